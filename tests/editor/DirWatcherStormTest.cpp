/*
 * Makes random changes to a real folder while a DirWatcher runs, then checks that its reports are
 * enough to bring an older picture of the tree up to date. Storm makes the changes and ends each
 * burst with a marker file. The watcher's callback collects batches in Gathered, and take_until()
 * hands them over once the marker shows up. The first test applies them to a simple in-memory
 * Tree, the second to the real table through reconcile_root(), and both compare the outcome with a
 * fresh listing. The disk is quiet from the marker until the next burst, so the comparison is
 * exact.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "editor/DirWatcher.h"
#include "editor/Reconcile.h"
#include "editor/RootRules.h"
#include "tests/editor/TableTestSupport.h"
#include "tests/editor/TempDir.h"

// A burst of random changes, then the reported paths applied the way the table reconciliation
// uses them (each path relists its folder; an added folder is listed as a tree; an overflow
// relists the root): the result must equal a fresh listing. A lost change shows up as a stale
// folder.

namespace editor {
namespace {

namespace fs = std::filesystem;

// Holds both size and time in nanoseconds, since a change of timestamp alone leaves the size as it
// was and must still be noticed.
struct FileRow {
    uintmax_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileRow&) const = default;
};
using Folder = std::map<std::string, FileRow>;
using Tree = std::map<std::string, Folder>;  // folder path relative to the root -> its files

fs::path at(const fs::path& root, const std::string& rel) {
    // Joining an empty name would add a trailing separator to the root, so the root is returned as
    // it is.
    return rel.empty() ? root : root / rel;
}

std::string parent_of(const std::string& path) {
    auto slash = path.rfind('/');
    // A name without a slash lies directly in the root, so "f5" gives "" while "a/b/f2" gives
    // "a/b".
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string child_of(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    // Looks at the entry itself, so a symbolic link to a folder does not count as one and is never
    // followed.
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

// Files and subfolders of one folder; false when it is not a folder.
bool read_one(const fs::path& root, const std::string& rel, Folder& files,
              std::vector<std::string>& subfolders) {
    if (!is_folder(at(root, rel))) return false;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(at(root, rel), ec)) {
        std::string name = entry.path().filename().string();
        auto type = entry.symlink_status().type();
        if (type == fs::file_type::directory) {
            subfolders.push_back(child_of(rel, name));
        } else if (type == fs::file_type::regular) {
            struct stat st;
            // A file that is gone by the time it is examined is left out rather than failing the
            // whole folder.
            if (::lstat(entry.path().c_str(), &st) != 0) continue;
            files[name] = FileRow{static_cast<uintmax_t>(st.st_size),
                                  st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
        }
    }
    return true;
}

void drop_tree(Tree& tree, const std::string& rel) {
    if (rel.empty()) {
        tree.clear();
        return;
    }
    tree.erase(rel);
    // The character 0 comes right after / in ASCII, so this range holds exactly the paths that
    // begin with "rel/". Dropping "a" removes "a/b" but leaves "ab" and "a.x".
    tree.erase(tree.lower_bound(rel + "/"), tree.lower_bound(rel + "0"));
}

void list_tree(const fs::path& root, Tree& tree, const std::string& rel) {
    // Old entries go first, so folders that no longer exist below `rel` don't survive. If `rel`
    // itself is gone, nothing is put back.
    drop_tree(tree, rel);
    std::vector<std::string> stack = {rel};
    while (!stack.empty()) {
        std::string folder = stack.back();
        stack.pop_back();
        Folder files;
        std::vector<std::string> subfolders;
        if (!read_one(root, folder, files, subfolders)) continue;
        tree[folder] = std::move(files);
        for (auto& s : subfolders) stack.push_back(s);
    }
}

void relist_folder(const fs::path& root, Tree& tree, std::string rel) {
    while (!rel.empty() && !tree.contains(rel)) rel = parent_of(rel);
    // `rel` is now the nearest folder the tree already knows, or the root. Relisting that one
    // finds the unknown folder as a new subfolder and lists it whole, so no entry appears without
    // its parents.
    Folder files;
    std::vector<std::string> subfolders;
    if (!read_one(root, rel, files, subfolders)) {
        drop_tree(tree, rel);
        return;
    }
    tree[rel] = std::move(files);
    std::set<std::string> present(subfolders.begin(), subfolders.end());
    // Collected before anything is dropped, because drop_tree() erases from the map this loop
    // walks.
    std::vector<std::string> known;
    for (const auto& [path, rows] : tree) {
        if (path != rel && parent_of(path) == rel && (!rel.empty() || !path.empty()))
            known.push_back(path);
    }
    for (const auto& k : known) {
        if (!present.contains(k)) drop_tree(tree, k);
    }
    // Only unknown subfolders are read in full. Known ones keep their rows and rely on reports of
    // their own, which is how a lost change stays visible to the test.
    for (const auto& p : present) {
        if (!tree.contains(p)) list_tree(root, tree, p);
    }
}

// Shared between the watcher's callback and the test, with `mutex` guarding the other fields. The
// callback holds a shared pointer to it, so it lives as long as the callback does.
struct Gathered {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> paths;
    std::vector<std::string> added;
    bool overflow = false;
    bool failed = false;
};

// Starts a watcher whose batches accumulate in `gathered`.
std::unique_ptr<DirWatcher> watch_into(const fs::path& root, std::shared_ptr<const RootRules> rules,
                                       const std::shared_ptr<Gathered>& gathered,
                                       std::string& error) {
    return DirWatcher::start(
        root, std::move(rules),
        [gathered](DirWatcher::Batch batch) {
            std::lock_guard lock(gathered->mutex);
            for (auto& p : batch.paths) gathered->paths.push_back(p);
            for (auto& p : batch.added) gathered->added.push_back(p);
            // Flags are added up, not assigned, so a later batch can't hide an earlier overflow or
            // failure.
            gathered->overflow |= batch.overflow;
            gathered->failed |= batch.failed;
            gathered->changed.notify_all();
        },
        &error);
}

// Waits (at most 5 s) until `marker` was reported, then takes everything gathered so far.
bool take_until(Gathered& gathered, const std::string& marker, std::vector<std::string>& paths,
                std::vector<std::string>& added, bool& overflow) {
    std::unique_lock lock(gathered.mutex);
    const bool seen = gathered.changed.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::find(gathered.paths.begin(), gathered.paths.end(), marker) !=
               gathered.paths.end();
    });
    // The swaps happen under the lock, so a batch falls wholly into this pass or the next. The
    // caller's old values go back into `gathered`, so it must pass empty lists and a false flag.
    // This also runs after a timeout, which the return value reports.
    paths.swap(gathered.paths);
    added.swap(gathered.added);
    std::swap(overflow, gathered.overflow);
    EXPECT_FALSE(gathered.failed);
    return seen;
}

// Changes the tree under `root_` one random operation at a time, with `outside_` as the place
// folders move to and come from. The seed fixes the random numbers, but the picks also depend on
// the order in which the directory is listed.
class Storm {
  public:
    Storm(const fs::path& root, const fs::path& outside, uint32_t seed)
        : root_(root), outside_(outside), random_(seed) {}

    void step(int i) {
        // The empty string stands for the root, so there is always a folder to pick. `below`
        // leaves it out, because the root itself must not be moved or removed.
        std::vector<std::string> folders = {""};
        std::vector<std::string> files;
        for (auto it = fs::recursive_directory_iterator(root_);
             it != fs::recursive_directory_iterator(); ++it) {
            std::string rel = it->path().string().substr(root_.string().size() + 1);
            (it->is_directory() ? folders : files).push_back(rel);
        }
        const std::vector<std::string> below(folders.begin() + 1, folders.end());
        // The list must not be empty, as size() - 1 would wrap around. The cases below check for
        // that where it can happen.
        auto pick = [&](const std::vector<std::string>& from) {
            return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
        };
        // The step number makes the name new within a run, so moves and new files don't land on
        // existing entries.
        std::string name = "n" + std::to_string(i);
        // Failures are ignored on purpose: an operation that fails changes nothing or only part,
        // and the final comparison reads the disk anyway.
        std::error_code ec;
        // Weighted so the tree keeps growing: removals and moves out are the rare ones.
        std::discrete_distribution<int> op({25, 15, 8, 12, 4, 8, 10, 8, 10});
        switch (op(random_)) {
            case 0:
                write(at(root_, child_of(pick(folders), name)), "new");
                break;
            case 1:
                if (!files.empty()) write(at(root_, pick(files)), "more");
                break;
            case 2:
                if (!files.empty()) fs::remove(at(root_, pick(files)), ec);
                break;
            // Creates nested folders and a file in quick succession, so the inner ones may exist
            // before the watcher has begun to watch the outer one.
            case 3: {
                std::string top = child_of(pick(folders), name);
                fs::create_directories(at(root_, top + "/inner"), ec);
                write(at(root_, top + "/inner/f"), "x");
                break;
            }
            case 4:
                // At least eight subfolders must exist, which stops a run of removals from
                // emptying the tree.
                if (below.size() >= 8) fs::remove_all(at(root_, pick(below)), ec);
                break;
            case 5:
                if (!files.empty())
                    fs::rename(at(root_, pick(files)), at(root_, child_of(pick(folders), name)),
                               ec);
                break;
            case 6:
                if (!below.empty()) {
                    std::string from = pick(below);
                    std::string into = pick(folders);
                    // A folder can't be moved into itself or below itself: with "a" as the source,
                    // both "a" and "a/b" are refused as targets.
                    if (into != from && !into.starts_with(from + "/"))
                        fs::rename(at(root_, from), at(root_, child_of(into, name)), ec);
                }
                break;
            case 7:
                // With enough subfolders, one time in three a folder leaves the watched tree.
                // Otherwise one comes in.
                if (below.size() >= 8 && std::uniform_int_distribution<int>(0, 2)(random_) == 0) {
                    fs::rename(at(root_, pick(below)), outside_ / name, ec);
                } else {
                    // Filled before it is moved in, so its contents get no creation events inside
                    // the root and must be found by listing the new folder.
                    fs::create_directories(outside_ / name / "deep", ec);
                    write(outside_ / name / "deep/g", "in");
                    fs::rename(outside_ / name, at(root_, child_of(pick(folders), name)), ec);
                }
                break;
            case 8:
                if (!files.empty()) {
                    // Sets both times to `i` seconds after the epoch, which changes neither the
                    // size nor the content.
                    struct timespec times[2] = {{i, 0}, {i, 0}};
                    ::utimensat(AT_FDCWD, at(root_, pick(files)).c_str(), times, 0);
                }
                break;
        }
    }

    // `steps` random changes, then a marker file; takes what the watcher reported up to the marker.
    bool burst(int round, int steps, Gathered& gathered, std::vector<std::string>& paths,
               std::vector<std::string>& added, bool& overflow) {
        // Keeps step numbers apart between rounds: round 2 of 60 steps uses 120 to 179. This holds
        // only if `steps` stays the same for a whole run.
        for (int i = 0; i < steps; ++i) step(round * steps + i);
        const std::string marker = "storm." + std::to_string(round);
        // Written last and directly in the root, so its report comes after the changes that need
        // to be collected.
        write(root_ / marker, "");
        return take_until(gathered, marker, paths, added, overflow);
    }

  private:
    static void write(const fs::path& p, std::string_view bytes) {
        // Appending creates a missing file and lengthens an existing one, so one helper serves new
        // files, changes and the empty marker.
        std::ofstream out(p, std::ios::binary | std::ios::app);
        out << bytes;
    }

    fs::path root_;
    fs::path outside_;
    std::mt19937 random_;
};

TEST(DirWatcherStorm, ReportedPathsRelistedGiveTheSameTreeAsAFreshListing) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        test::TempDir dir;
        test::TempDir outside;
        for (const char* p : {"a/b/c/f1", "a/b/f2", "a/x/f3", "d/f4", "f5"}) dir.write(p, "seed");

        auto gathered = std::make_shared<Gathered>();
        std::string error;
        auto watcher = watch_into(
            dir.path(), std::make_shared<const RootRules>(RootRules::Inputs{}), gathered, error);
        ASSERT_TRUE(watcher) << error;
        Tree model;
        // The watcher is already running when the first listing is made, so no change can slip in
        // between the two.
        list_tree(dir.path(), model, "");

        // Several passes, as the table service makes them while changes go on: each pass uses
        // only the paths reported since the previous one.
        Storm storm(dir.path(), outside.path(), seed);
        for (int round = 0; round < 5; ++round) {
            std::vector<std::string> paths;
            std::vector<std::string> added;
            bool overflow = false;
            ASSERT_TRUE(storm.burst(round, 60, *gathered, paths, added, overflow));
            if (overflow) {
                list_tree(dir.path(), model, "");
                continue;
            }
            // Relisting a parent leaves known subfolders untouched, so a folder reported as added
            // is read as a tree here. It may have been moved or removed since, hence the check.
            for (const auto& p : added) {
                if (is_folder(at(dir.path(), p))) list_tree(dir.path(), model, p);
            }
            for (const auto& p : paths) relist_folder(dir.path(), model, parent_of(p));
        }
        watcher.reset();

        Tree fresh;
        list_tree(dir.path(), fresh, "");
        // The comparison goes both ways: the loop over `fresh` finds missing and outdated entries,
        // the file counts find files that should be gone, and the last loop does the same for
        // folders.
        EXPECT_EQ(fresh.size(), model.size());
        for (const auto& [folder, files] : fresh) {
            auto it = model.find(folder);
            ASSERT_NE(model.end(), it) << "folder never listed: " << folder;
            for (const auto& [name, row] : files) {
                auto f = it->second.find(name);
                ASSERT_NE(it->second.end(), f) << "file missed: " << child_of(folder, name);
                EXPECT_TRUE(row == f->second) << "stale file: " << child_of(folder, name);
            }
            EXPECT_EQ(files.size(), it->second.size()) << "stale folder: " << folder;
        }
        for (const auto& [folder, files] : model)
            EXPECT_TRUE(fresh.contains(folder)) << "vanished folder kept: " << folder;
    }
}

using test::dump;
using test::scan_table;

// End to end: the watcher's batches after each burst, fed to reconciliation, keep the table equal
// to a fresh scan of the tree.
TEST(DirWatcherStorm, BatchesFedToReconciliationGiveTheSameTableAsAFreshScan) {
    for (uint32_t seed : {4u, 5u}) {
        SCOPED_TRACE(seed);
        test::TempDir dir;
        test::TempDir outside;
        for (const char* p : {"a/b/c/f1", "a/b/f2", "a/x/f3", "d/f4", "f5"}) dir.write(p, "seed");
        auto rules = std::make_shared<const RootRules>(RootRules::Inputs{});

        auto gathered = std::make_shared<Gathered>();
        std::string error;
        auto watcher = watch_into(dir.path(), rules, gathered, error);
        ASSERT_TRUE(watcher) << error;
        // The table is the base and the null overlay means no changes yet. Later rounds replace
        // the overlay and keep the base until a relist is needed.
        TableSnapshot snap{scan_table(dir.path(), *rules), nullptr};
        ASSERT_TRUE(snap.table);

        Storm storm(dir.path(), outside.path(), seed);
        for (int round = 0; round < 4; ++round) {
            std::vector<std::string> paths;
            std::vector<std::string> added;
            bool overflow = false;
            ASSERT_TRUE(storm.burst(round, 50, *gathered, paths, added, overflow));
            // The snapshot passed in carries the previous round's overlay, so an error in one
            // round would carry into the next. After an overflow the reported paths are not used
            // at all.
            const auto r =
                overflow ? ReconcileResult{} : reconcile_root(snap, *rules, paths, added, nullptr);
            if (r.status == ReconcileStatus::kRelist) {
                // A new scan makes the old overlay meaningless, so both are replaced together.
                snap = {scan_table(dir.path(), *rules), nullptr};
            } else {
                ASSERT_EQ(ReconcileStatus::kDone, r.status);
                snap.overlay = r.overlay;
            }
            // Merges base and overlay into one table, so that its dump can be compared directly
            // with that of a new scan. Doing this in each round shows the first one that goes
            // wrong.
            auto flat = flatten_overlay(snap);
            ASSERT_TRUE(flat);
            auto fresh = scan_table(dir.path(), *rules);
            ASSERT_TRUE(fresh);
            ASSERT_EQ(dump(*fresh), dump(*flat)) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace editor
