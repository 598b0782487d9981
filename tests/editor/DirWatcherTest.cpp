/*
 * Runs a directory watcher on real temporary folders and checks the batches its callback receives,
 * through ordinary edits, lost changes, failed starts and shutdown. The usual path is to build a
 * tree, start a watcher with some exclude rules, change the disk and wait on a Collector, which
 * the callback fills under a mutex on the watcher's thread. Delivery is asynchronous, so several
 * checks that something was not reported first create a marker file and wait for its path. The
 * callback points back at its Collector, so the watcher has to be destroyed before it. The filter
 * test starts no watcher and asks should_report directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/DirWatcher.h"
#include "editor/RootRules.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Longest wait for an expected batch; a healthy watcher answers in milliseconds.
constexpr auto kPatience = 5s;

std::shared_ptr<const RootRules> rules_with(std::vector<std::string> excludes,
                                            bool use_gitignore = false, bool fold = false) {
    RootRules::Inputs in;
    in.exclude_lines = std::move(excludes);
    in.use_gitignore = use_gitignore;
    in.case_insensitive = fold;
    return std::make_shared<const RootRules>(std::move(in));
}

// The deleter does nothing because default_root_rules() hands out a reference to an object that is
// not ours to free. With the usual deleter the last shared_ptr to go would delete it.
std::shared_ptr<const RootRules> default_rules() {
    return std::shared_ptr<const RootRules>(&default_root_rules(), [](const RootRules*) {});
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Append mode keeps what an existing file holds, so a touch both creates a missing file and grows
// a present one. The stream is closed on return, so the bytes have been handed to the system
// before the test goes on.
void touch(const fs::path& path, std::string_view bytes = "x") {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << bytes;
}

// Gathers batches from the watcher thread; tests wait on it with a bounded wait.
class Collector {
  public:
    // The returned function captures this, so the Collector must outlive the watcher that holds
    // it. Tests that use a local Collector declare it before the watcher for that reason.
    DirWatcher::Callback callback() {
        return [this](DirWatcher::Batch batch) {
            std::unique_lock lock(mutex_);
            // Parks the watcher's thread so that changes pile up behind it. waiting_ is raised
            // before the notify so that wait_blocked() sees it, and the wait releases mutex_,
            // which lets the test keep calling in. The batch is recorded only once unblock() has
            // run.
            if (blocked_) {
                ++waiting_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return !blocked_; });
                --waiting_;
            }
            if (closed_) ++after_close_;
            // The paths are copied out before the batch is moved into batches_ below; the other
            // way round, these loops would read a moved-from batch.
            for (auto& p : batch.paths) paths_.push_back(p);
            for (auto& p : batch.added) added_.push_back(p);
            if (batch.overflow) ++overflows_;
            if (batch.failed) ++failures_;
            batches_.push_back(std::move(batch));
            changed_.notify_all();
        };
    }

    // Waits until `done` holds (checked under the lock); false on time-out.
    template <class Pred>
    bool wait_until(Pred done) {
        // Predicates run with mutex_ held, so they must read fields such as overflows_ directly.
        // Calling overflows() or paths() from one would lock the same non-recursive mutex twice on
        // one thread.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return done(); });
    }
    // Looks through everything gathered since the last clear(), so it returns at once for a path
    // that was reported earlier.
    bool wait_for_path(const std::string& path) {
        return wait_until([&] { return contains(paths_, path); });
    }

    // Takes effect at the next batch; a callback already past its check is not held. Call
    // unblock() before destroying the watcher, whose destructor waits for a running callback.
    void block() {
        std::lock_guard lock(mutex_);
        blocked_ = true;
    }
    // Returns true once a callback is really parked. Changes made before that point might still be
    // delivered normally, so the overflow tests begin their burst after it.
    bool wait_blocked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return waiting_ > 0; });
    }
    void unblock() {
        std::lock_guard lock(mutex_);
        blocked_ = false;
        changed_.notify_all();
    }
    // To be called after the watcher's destructor has returned, since any batch recorded from here
    // on counts as late.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

    // Returns a copy, so the caller can loop over it without the lock while the watcher's thread
    // goes on appending.
    std::vector<std::string> paths() {
        std::lock_guard lock(mutex_);
        return paths_;
    }
    std::vector<std::string> added() {
        std::lock_guard lock(mutex_);
        return added_;
    }
    std::vector<DirWatcher::Batch> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }
    int overflows() {
        std::lock_guard lock(mutex_);
        return overflows_;
    }
    int failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }
    int after_close() {
        std::lock_guard lock(mutex_);
        return after_close_;
    }
    // Empties the two path lists only. The batches and the counters keep growing across clears.
    void clear() {
        std::lock_guard lock(mutex_);
        paths_.clear();
        added_.clear();
    }

    // Guards the fields below. They are public so that predicates given to wait_until() can read
    // them.
    std::mutex mutex_;
    // Serves both directions: tests wait on it for batches, and a parked callback waits on it for
    // unblock(). That is why the notifies use notify_all, as waking a single waiter could pick the
    // wrong one.
    std::condition_variable changed_;
    std::vector<std::string> paths_;
    std::vector<std::string> added_;
    std::vector<DirWatcher::Batch> batches_;
    int overflows_ = 0;
    int failures_ = 0;
    int after_close_ = 0;
    int waiting_ = 0;
    bool blocked_ = false;
    bool closed_ = false;
};

// gtest builds a new fixture for each test, so each begins with its own folder and an empty sink.
// Watchers live in locals of the test body and are therefore gone before sink and dir are
// destroyed.
class DirWatcherTest : public ::testing::Test {
  protected:
    // Uses EXPECT because a fatal ASSERT needs a function returning void. On failure the message
    // is recorded and the null pointer is still returned.
    std::unique_ptr<DirWatcher> start(std::shared_ptr<const RootRules> rules,
                                      const DirWatcher::Limits& limits = {}) {
        std::string error;
        auto watcher =
            DirWatcher::start(dir.path(), std::move(rules), sink.callback(), &error, limits);
        EXPECT_TRUE(watcher) << error;
        return watcher;
    }
    // Changes arrive in order, so once this marker is reported every earlier change has been.
    void sync(const std::string& marker = "marker.sync") {
        // The marker is matched against all gathered paths, so a second sync with the same name
        // waits for nothing unless the sink was cleared in between.
        touch(dir.path() / marker);
        ASSERT_TRUE(sink.wait_for_path(marker));
    }

    test::TempDir dir;
    Collector sink;
};

// Each entry of paths has to be reported, and each entry of added has to be listed as added too.
// An empty added list means that nothing but the marker may show up as added.
struct ChangeCase {
    const char* name;
    std::function<void(const fs::path&)> act;
    std::vector<std::string> paths;
    std::vector<std::string> added;
};

TEST_F(DirWatcherTest, ChangesDeepInTheTreeArriveAsRelativePaths) {
    const std::vector<ChangeCase> cases = {
        {"create file",
         [](const fs::path& r) { touch(r / "a/b/c/new.txt"); },
         {"a/b/c/new.txt"},
         {"a/b/c/new.txt"}},
        {"write file",
         [](const fs::path& r) { touch(r / "a/b/c/old.txt", "more"); },
         {"a/b/c/old.txt"},
         {}},
        {"set time only",
         [](const fs::path& r) {
             // Sets both times to 1000 seconds after the epoch and leaves the content alone, so a
             // change of attributes has to be reported like a write.
             struct timespec times[2] = {{1000, 0}, {1000, 0}};
             ::utimensat(AT_FDCWD, (r / "a/b/c/old.txt").c_str(), times, 0);
         },
         {"a/b/c/old.txt"},
         {}},
        {"rename file",
         [](const fs::path& r) { fs::rename(r / "a/b/c/old.txt", r / "a/b/c/renamed.txt"); },
         {"a/b/c/old.txt", "a/b/c/renamed.txt"},
         {"a/b/c/renamed.txt"}},
        {"delete file",
         [](const fs::path& r) { fs::remove(r / "a/b/c/old.txt"); },
         {"a/b/c/old.txt"},
         {}},
        {"create folder",
         [](const fs::path& r) { fs::create_directory(r / "a/b/c/d"); },
         {"a/b/c/d"},
         {"a/b/c/d"}},
        {"delete folder",
         [](const fs::path& r) { fs::remove_all(r / "a/b/c"); },
         {"a/b/c/old.txt", "a/b/c"},
         {}},
        {"rename folder",
         [](const fs::path& r) { fs::rename(r / "a/b", r / "a/z"); },
         {"a/b", "a/z"},
         {"a/z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a/b/c/old.txt", "old");
        // The file above is written while no watcher runs, so it is not reported itself. Clearing
        // here drops the previous case's paths, including its marker, which sync() would otherwise
        // find at once.
        sink.clear();
        auto watcher = start(rules_with({}));
        c.act(dir.path());
        for (const auto& p : c.paths) EXPECT_TRUE(sink.wait_for_path(p)) << p;
        // Waiting for the marker first means that an unexpected addition made by the change would
        // already be in the list read below.
        sync();
        auto added = sink.added();
        for (const auto& p : c.added) EXPECT_TRUE(contains(added, p)) << p;
        // Beyond what was asked, only what lies inside an added folder (reported when that
        // folder had to be watched anew).
        auto expected_added = [&](const std::string& p) {
            if (p == "marker.sync" || contains(c.added, p)) return true;
            // For the folder rename, "a/z" also admits "a/z/c/old.txt". The slash in the prefix
            // keeps a sibling such as "a/zz" from passing.
            for (const auto& a : c.added)
                if (p.starts_with(a + "/")) return true;
            return false;
        };
        for (const auto& p : added) EXPECT_TRUE(expected_added(p)) << p;
        // The watcher goes before the cleanup, so the removals below are not reported into the
        // next case.
        watcher.reset();
        fs::remove_all(dir.path() / "a");
        fs::remove(dir.path() / "marker.sync");
    }
}

TEST_F(DirWatcherTest, NewFoldersAreWatchedWithWhatTheyAlreadyHold) {
    dir.write("top/keep.txt", "");
    auto watcher = start(rules_with({}));
    // Made faster than a watch can be added: what the walk finds is reported as added.
    fs::create_directories(dir.path() / "top/n1/n2/n3");
    touch(dir.path() / "top/n1/n2/n3/early.txt");
    ASSERT_TRUE(sink.wait_for_path("top/n1/n2/n3/early.txt"));
    for (const char* p : {"top/n1", "top/n1/n2", "top/n1/n2/n3", "top/n1/n2/n3/early.txt"})
        EXPECT_TRUE(contains(sink.added(), p)) << p;
    // Written after early.txt was reported, so this file tests the live watch on the new folder,
    // whereas early.txt may have been found by the walk.
    touch(dir.path() / "top/n1/n2/n3/late.txt");
    EXPECT_TRUE(sink.wait_for_path("top/n1/n2/n3/late.txt"));
}

TEST_F(DirWatcherTest, RootReachedThroughALinkButLinksBelowItNotFollowed) {
    test::TempDir target;
    fs::create_directories(target.path() / "inside");
    fs::create_directory_symlink(target.path(), dir.path() / "link");
    fs::create_directory(dir.path() / "root");
    fs::create_directory_symlink(target.path(), dir.path() / "root/linked");
    std::string error;
    auto through = DirWatcher::start(dir.path() / "link", rules_with({}), sink.callback(), &error);
    ASSERT_TRUE(through) << error;
    Collector below;
    auto root = DirWatcher::start(dir.path() / "root", rules_with({}), below.callback(), &error);
    ASSERT_TRUE(root) << error;
    // This file can be reached from both roots, as link/inside/f.txt and as
    // root/linked/inside/f.txt. Only the first watcher may report it.
    touch(target.path() / "inside/f.txt");
    ASSERT_TRUE(sink.wait_for_path("inside/f.txt"));
    touch(dir.path() / "root/own.txt");
    ASSERT_TRUE(below.wait_for_path("own.txt"));
    // Had the inner link been followed, "linked/inside/f.txt" would be here as well, because that
    // file was written before own.txt.
    for (const auto& p : below.paths()) EXPECT_EQ("own.txt", p);
}

TEST_F(DirWatcherTest, MovedFoldersKeepReportingUnderTheirNewPaths) {
    dir.write("a/x/deep/f.txt", "");
    test::TempDir outside;
    fs::create_directories(outside.path() / "in/sub");
    auto watcher = start(rules_with({"build/"}));

    fs::rename(dir.path() / "a/x", dir.path() / "a/y");
    // An inotify watch stays with the folder itself when it is renamed, so a correct report
    // depends on the watcher updating the path it keeps for "deep" from a/x/deep to a/y/deep.
    touch(dir.path() / "a/y/deep/f.txt");
    ASSERT_TRUE(sink.wait_for_path("a/y/deep/f.txt"));

    // Moved in from outside the tree: its folders get watches.
    fs::rename(outside.path() / "in", dir.path() / "a/in");
    ASSERT_TRUE(sink.wait_for_path("a/in"));
    EXPECT_TRUE(contains(sink.added(), "a/in"));
    touch(dir.path() / "a/in/sub/g.txt");
    ASSERT_TRUE(sink.wait_for_path("a/in/sub/g.txt"));

    // Into an excluded name and back out again.
    fs::rename(dir.path() / "a/y", dir.path() / "build");
    touch(dir.path() / "build/deep/hidden.txt");
    fs::rename(dir.path() / "build", dir.path() / "b2");
    touch(dir.path() / "b2/deep/seen.txt");
    ASSERT_TRUE(sink.wait_for_path("b2/deep/seen.txt"));

    // Moved out of the tree: nothing more is heard from it.
    fs::rename(dir.path() / "b2", outside.path() / "gone");
    // "b2" may already be among the paths from the rename out of "build", so this wait can return
    // at once. The sync() below is what makes the final checks meaningful.
    ASSERT_TRUE(sink.wait_for_path("b2"));
    touch(outside.path() / "gone/deep/outside.txt");
    sync();
    // "b2/deep/hidden.txt" may come up when b2's folders had to be watched anew, which is
    // right: the file is there. Under the excluded name nothing is reported.
    for (const auto& p : sink.paths()) {
        // A watch still reporting for the departed folder would give "b2/deep/outside.txt";
        // searching for the bare word catches it under any prefix.
        EXPECT_EQ(std::string::npos, p.find("outside")) << p;
        EXPECT_FALSE(p.starts_with("build/")) << p;
    }
}

TEST_F(DirWatcherTest, ExcludedFoldersAndOwnFilesReportNothing) {
    for (bool use_gitignore : {false, true}) {
        SCOPED_TRACE(use_gitignore ? "reading ignore files" : "not reading ignore files");
        RootRules::Inputs in;
        in.exclude_lines = {".git/", "node_modules/", "build/"};
        in.case_insensitive = true;
        in.use_gitignore = use_gitignore;
        dir.write(".git/HEAD", "");
        // .git and src/node_modules exist before the watcher starts, while build appears later, so
        // exclusion is tried both on the first walk and on a newly created folder.
        dir.write("src/node_modules/m.js", "");
        sink.clear();
        auto watcher = start(std::make_shared<const RootRules>(std::move(in)));
        dir.write(".git/info/exclude", "*.o\n");
        touch(dir.path() / ".git/HEAD");
        touch(dir.path() / "src/node_modules/m.js");
        dir.write("build/deep/out.o", "");
        dir.write("table.qelftab", "");
        dir.write(".table.qelftab.123.tmp", "");
        dir.write("x.qelcidx/1.seg", "");
        dir.write("sub/y.qelcidx/manifest", "");
        dir.write(".qel/index-report.txt", "");
        dir.write(".qel/.index-report.txt.7.tmp", "");
        dir.write("src/kept.txt", "");
        sync();
        // The new folders themselves are reported; nothing inside the excluded ones.
        std::vector<std::string> allowed = {"build", ".qel", "sub", "src/kept.txt", "marker.sync"};
        // .git/info/exclude holds ignore rules itself, so when ignore files are read a change to
        // it has to come through although .git/ is excluded.
        if (use_gitignore) allowed.push_back(".git/info/exclude");
        // x.qelcidx and table.qelftab are absent from the allowed list: unlike "build", which is
        // reported by its own name, these must not be reported even as names.
        for (const auto& p : sink.paths()) EXPECT_TRUE(contains(allowed, p)) << p;
        EXPECT_TRUE(contains(sink.paths(), "src/kept.txt"));
        EXPECT_EQ(use_gitignore, contains(sink.paths(), ".git/info/exclude"));
        watcher.reset();
        for (const char* p : {".git", "src", "build", "x.qelcidx", "sub", ".qel", "marker.sync",
                              "table.qelftab", ".table.qelftab.123.tmp"})
            fs::remove_all(dir.path() / p);
    }
}

TEST(DirWatcherFilter, OwnFilesExcludedFoldersAndTheRuleFile) {
    // The leading slash ties a rule to the root: "top-only/a" is hidden, yet "x/top-only/a" is
    // reported. The second set leaves that rule out, folds case and reads ignore files, which
    // accounts for the rows where the two columns differ.
    auto plain = rules_with({".git/", "build/", "/top-only/"});
    auto git = rules_with({".git/", "build/"}, true, true);
    struct Case {
        const char* path;
        bool plain;
        bool git;
    };
    // The rule check looks at the folders above a path, so "build" is reported while "x/build/y.o"
    // is not. The empty path, which stands for the root, is reported under neither set.
    const std::vector<Case> cases = {
        {"", false, false},
        {"a.txt", true, true},
        {"a/b/c.txt", true, true},
        {".git", true, true},  // the folder itself is not tested, only those above
        {".git/HEAD", false, false},
        {".git/info/exclude", false, true},
        {".GIT/INFO/EXCLUDE", true, true},  // ".GIT" is not excluded by a case-exact rule
        {"build", true, true},
        {"x/build/y.o", false, false},
        {"top-only/a", false, true},
        {"x/top-only/a", true, true},
        {"t.qelftab", false, false},
        {"d/t.qelftab", false, false},
        {".t.qelftab.12.tmp", false, false},
        {".a.tmp", true, true},
        {"t.qelftab.bak", true, true},
        {"i.qelcidx", false, false},
        {"i.qelcidx/1.seg", false, false},
        {"a/i.qelcidx/b/c", false, false},
        {".qel/index-report.txt", false, false},
        {"x/.qel/index-report.txt", false, false},
        {".qel/.index-report.txt.3.tmp", false, false},
        {"index-report.txt", true, true},
        {"qel/index-report.txt", true, true},
        {".qel/index-report.txt.tmp", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.plain, should_report(c.path, *plain)) << c.path;
        // Folded: ".GIT" is the excluded ".git", but "exclude" below it is the rule file.
        bool git_expected = c.git;
        if (std::string_view(c.path) == ".GIT/INFO/EXCLUDE") git_expected = true;
        EXPECT_EQ(git_expected, should_report(c.path, *git)) << c.path;
    }
    EXPECT_FALSE(should_report(".GIT/x", *git));
    EXPECT_FALSE(should_report("a/node_modules/x.js", *default_rules()));
    EXPECT_FALSE(should_report(".Git/HEAD", *default_rules()));
    // No exclude line hides .git here, so a path that merely passes through a folder named
    // "exclude" is reported like any other.
    EXPECT_TRUE(should_report(".git/info/exclude/x", *rules_with({}, true)));
}

TEST_F(DirWatcherTest, NamesThatAreNotUtf8ReportTheirFolder) {
    fs::create_directory(dir.path() / "a");
    auto watcher = start(rules_with({}));
    touch(dir.path() / "a/bad\xff.txt");
    ASSERT_TRUE(sink.wait_for_path("a"));
    touch(dir.path() / "top\xc0\xaf");  // overlong "/"
    // A file directly in the root has no folder path that could be reported in its place, so the
    // watcher signals an overflow instead.
    ASSERT_TRUE(sink.wait_until([&] { return sink.overflows_ > 0; }));
    for (const auto& p : sink.paths()) EXPECT_TRUE(p == "a") << p;
    EXPECT_EQ(0, sink.failures());
}

TEST_F(DirWatcherTest, OverflowIsReportedAndWatchingRecovers) {
    fs::create_directory(dir.path() / "sub");
    // Forty files against a first limit of 8 are enough to overflow while the callback is parked.
    auto watcher = start(rules_with({}), DirWatcher::Limits{8, 0});
    sink.block();
    // Its only job is to bring the callback to the point where it parks, so that the burst below
    // meets a consumer that is not draining.
    touch(dir.path() / "first.txt");
    ASSERT_TRUE(sink.wait_blocked());
    for (int i = 0; i < 40; ++i) touch(dir.path() / ("sub/f" + std::to_string(i)));
    fs::create_directories(dir.path() / "late/deeper");
    sink.unblock();
    ASSERT_TRUE(sink.wait_until([&] { return sink.overflows_ > 0; }));
    // Folders made while changes were lost are watched again after the recovery.
    touch(dir.path() / "late/deeper/after.txt");
    ASSERT_TRUE(sink.wait_for_path("late/deeper/after.txt"));
    EXPECT_EQ(0, sink.failures());
}

TEST_F(DirWatcherTest, OverflowOfTheSystemQueue) {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    std::size_t limit = 0;
    // Skips when the setting is unreadable, zero or above 20000. With a limit of 16384, the loop
    // below makes 16384 / 2 + 100 = 8292 files, hence 16584 changes, 200 more than the queue
    // holds.
    if (!(in >> limit) || limit == 0 || limit > 20000)
        GTEST_SKIP() << "system queue too large to fill quickly";
    fs::create_directory(dir.path() / "burst");
    auto watcher = start(rules_with({}));
    sink.block();
    touch(dir.path() / "first.txt");
    ASSERT_TRUE(sink.wait_blocked());
    // Each created file queues two changes: its creation and its write.
    for (std::size_t i = 0; i < limit / 2 + 100; ++i)
        touch(dir.path() / ("burst/" + std::to_string(i)));
    sink.unblock();
    ASSERT_TRUE(sink.wait_until([&] { return sink.overflows_ > 0; }));
    touch(dir.path() / "burst/after.txt");
    ASSERT_TRUE(sink.wait_for_path("burst/after.txt"));
    EXPECT_EQ(0, sink.failures());
}

TEST_F(DirWatcherTest, StartFailuresGiveNullAndTheErrorText) {
    dir.write("file.txt", "");
    struct Case {
        fs::path root;
        DirWatcher::Limits limits;
        std::string error;
    };
    // Together with t itself these make five folders to watch, two more than the limit of 3 used
    // for that case.
    for (int i = 0; i < 4; ++i) dir.write("t/d" + std::to_string(i) + "/f", "");
    // The numbers are Linux errno values: 2 is no such file, 20 is not a directory, and 28 is what
    // inotify_add_watch gives when the watches run out.
    const std::vector<Case> cases = {
        {dir.path() / "missing", {}, "open failed, error 2"},
        {dir.path() / "file.txt", {}, "open failed, error 20"},
        {dir.path() / "t", {0, 3}, "inotify_add_watch failed, error 28"},
    };
    for (const auto& c : cases) {
        // Starts non-empty so that the comparison below proves that start() replaced the text.
        std::string error = "untouched";
        auto watcher = DirWatcher::start(c.root, rules_with({}), sink.callback(), &error, c.limits);
        EXPECT_FALSE(watcher) << c.root;
        EXPECT_EQ(c.error, error);
        // The same failure with a null error pointer must still return null, without writing
        // through the pointer.
        EXPECT_FALSE(DirWatcher::start(c.root, rules_with({}), sink.callback(), nullptr, c.limits));
    }
    EXPECT_TRUE(sink.batches().empty());
}

struct EndCase {
    const char* name;
    std::function<void(const fs::path& root, const fs::path& elsewhere)> act;
};

TEST_F(DirWatcherTest, LosingTheRootOrTheWatchLimitEndsWithOneFailedBatch) {
    const std::vector<EndCase> cases = {
        {"root deleted", [](const fs::path& r, const fs::path&) { fs::remove_all(r); }},
        {"root moved", [](const fs::path& r, const fs::path& e) { fs::rename(r, e / "moved"); }},
        {"watch limit reached",
         [](const fs::path& r, const fs::path&) { fs::create_directories(r / "n1/n2/n3"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir holder;
        test::TempDir elsewhere;
        // The root is a folder inside the holder, so a case can delete or move it while the
        // holder's own folder stays in place.
        fs::path root = holder.path() / "root";
        fs::create_directories(root / "a");
        Collector local;
        std::string error;
        // The root and "a" take two of the three watches. The last case adds n1, n2 and n3, which
        // would make five, so it runs into the limit while the other two cases do not.
        auto watcher = DirWatcher::start(root, rules_with({}), local.callback(), &error,
                                         DirWatcher::Limits{0, 3});
        ASSERT_TRUE(watcher) << error;
        c.act(root, elsewhere.path());
        ASSERT_TRUE(local.wait_until([&] { return local.failures_ > 0; }));
        // The thread has ended: further changes are never delivered.
        std::error_code ec;
        // In the "root moved" case this lands inside the former root, where a watch left over
        // could still hear it. In the other cases it simply creates new folders.
        fs::create_directories(elsewhere.path() / "moved/later", ec);
        touch(elsewhere.path() / "moved/later.txt");
        // Destroying the watcher before reading the batches rules out one arriving between the
        // reads.
        watcher.reset();
        auto batches = local.batches();
        ASSERT_FALSE(batches.empty());
        EXPECT_TRUE(batches.back().failed);
        EXPECT_TRUE(batches.back().overflow);
        EXPECT_EQ(1, local.failures());
    }
}

TEST_F(DirWatcherTest, NoBatchAfterTheDestructorReturns) {
    // Repeated because the outcome depends on where the watcher's thread happens to be when the
    // destructor begins.
    for (int round = 0; round < 10; ++round) {
        Collector local;
        auto watcher = DirWatcher::start(dir.path(), rules_with({}), local.callback(), nullptr);
        ASSERT_TRUE(watcher);
        std::atomic<bool> stop{false};
        std::thread churn([&] {
            // Names repeat after 50 files, so changes keep coming without the folder growing
            // endlessly.
            for (int i = 0; !stop; ++i) touch(dir.path() / ("churn" + std::to_string(i % 50)));
        });
        // Waits for a first report, so the watcher is known to be delivering when it is destroyed.
        ASSERT_TRUE(local.wait_until([&] { return !local.paths_.empty(); }));
        watcher.reset();
        // Set only after reset() has returned, because batches delivered while the destructor is
        // still running are allowed.
        local.close();
        // Changes go on after the watcher is gone; none of them may be delivered.
        touch(dir.path() / "after-close");
        stop = true;
        churn.join();
        EXPECT_EQ(0, local.after_close());
    }
}

TEST_F(DirWatcherTest, DestructorWaitsForARunningCallback) {
    std::atomic<bool> returned{false};
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    // Stays true once set, so a further batch passes straight through the callback.
    bool release = false;
    auto watcher = DirWatcher::start(
        dir.path(), rules_with({}),
        [&](DirWatcher::Batch) {
            std::unique_lock lock(m);
            entered = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            // Set as the last step, so reading false elsewhere means that the callback has not
            // finished.
            returned = true;
        },
        nullptr);
    ASSERT_TRUE(watcher);
    touch(dir.path() / "wake");
    {
        // Without this wait the watcher could be destroyed before any callback had begun, leaving
        // the destructor nothing to wait for.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return entered; }));
    }
    std::atomic<bool> destroyed_before_return{false};
    // reset() blocks until the callback returns, and the callback waits for release, which this
    // thread sets below. Calling reset() here directly would therefore deadlock.
    std::thread destroyer([&] {
        watcher.reset();
        // Sampled straight after the destructor returns: if returned is still false then, the
        // destructor did not wait.
        destroyed_before_return = !returned;
    });
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    destroyer.join();
    EXPECT_FALSE(destroyed_before_return);
    EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace editor
