/*
 * Exercises the service that keeps a file table per root, from queue order and stale jobs to
 * watching, saving and shutdown. Each test builds its own service, gives it roots under an owner's
 * address and observes it through signals, snapshots and the job queue. Jobs run beside the test
 * thread, so results are polled with the QTRY checks, while set_held(true) keeps jobs queued so
 * that their order can be read. Seams replace the scan, the reconcile or the clock where a test
 * must stop at an exact moment. Whatever a seam captures by reference is declared before the
 * service, so that it outlives the jobs using it.
 */
#include "app/services/FileTableService.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "app/services/FileTableStorage.h"
#include "editor/FolderScan.h"
#include "editor/platform/FolderLister.h"
#include "tests/app/services/ServicesTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;
using Kind = FileTableService::JobKind;

// Builds a new object on each call. Two calls with the same line thus give different pointers with
// equal fingerprints, which is what the unchanged-rules check in QueueOrderOfNewRoots depends on.
std::shared_ptr<const editor::RootRules> rules_excluding(const std::string& line) {
    editor::RootRules::Inputs inputs;
    inputs.exclude_lines = {line};
    return std::make_shared<const editor::RootRules>(std::move(inputs));
}

// Reduces each queued job to its kind and root, in queue order, so that a whole queue can be
// compared with a literal list. Differences in other job fields do not show here.
std::vector<std::pair<Kind, QString>> dump(const FileTableService& service) {
    std::vector<std::pair<Kind, QString>> out;
    for (const auto& job : service.queued_jobs()) {
        out.emplace_back(job.kind, job.root);
    }
    return out;
}

// A scan that never touches the disk and hands back a table of one file.
editor::ScanResult tiny_scan(const fs::path& root) {
    // The columns must agree with each other: one folder row, the root, which is its own parent
    // and has an empty name, and one file row in folder 0. The file's name is the one byte at
    // offset 0 of names, "f", with size 1. Its verdict starts at 0, so a later set_verdict on row
    // 0 is a real change to the table.
    editor::FileTable::Columns columns;
    columns.folder_parent = {0};
    columns.folder_name_offset = {0};
    columns.folder_name_length = {0};
    columns.file_folder = {0};
    columns.file_name_offset = {0};
    columns.file_name_length = {1};
    columns.file_size = {1};
    columns.file_mtime = {1};
    columns.verdicts = {0};
    columns.names = "f";
    editor::ScanResult result;
    result.table.emplace(root, std::move(columns));
    return result;
}

// With the service held, both jobs of each root stay queued. Opens are expected in reverse of the
// given order and ahead of the reconciles, which keep the given order: A, B, C gives Open C, B, A
// and then Reconcile A, B, C.
TEST(FileTableService, QueueOrderOfNewRoots) {
    test::TempHome home;
    FileTableService service;
    service.set_held(true);
    QSignalSpy progress(&service, &FileTableService::progressChanged);
    // The address alone serves, as the identity under which roots are set and released. The value
    // is not read, which holds for the owner variables of the other tests too.
    int owner = 0;
    service.set_roots(
        &owner,
        {{"/nowhere/A", "", nullptr}, {"/nowhere/B", "", nullptr}, {"/nowhere/C", "", nullptr}});
    using P = std::pair<Kind, QString>;
    EXPECT_EQ(dump(service), (std::vector<P>{{Kind::Open, "/nowhere/C"},
                                             {Kind::Open, "/nowhere/B"},
                                             {Kind::Open, "/nowhere/A"},
                                             {Kind::Reconcile, "/nowhere/A"},
                                             {Kind::Reconcile, "/nowhere/B"},
                                             {Kind::Reconcile, "/nowhere/C"}}));
    // Three new roots in one call are announced by one signal, not one per root.
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(service.progress().checking, (QStringList{"/nowhere/A", "/nowhere/B", "/nowhere/C"}));

    // The same list again queues and emits nothing; rules equal by fingerprint are no change.
    QSignalSpy released(&service, &FileTableService::rootReleased);
    // Going from no rules to "*.o" is a real change for A and accounts for the single release
    // counted below. The second call passes a new rules object with the same fingerprint and must
    // leave the queue as it was.
    service.set_roots(&owner, {{"/nowhere/A", "", rules_excluding("*.o")},
                               {"/nowhere/B", "", nullptr},
                               {"/nowhere/C", "", nullptr}});
    const auto before = dump(service);
    service.set_roots(&owner, {{"/nowhere/A", "", rules_excluding("*.o")},
                               {"/nowhere/B", "", nullptr},
                               {"/nowhere/C", "", nullptr}});
    EXPECT_EQ(dump(service), before);
    EXPECT_EQ(released.count(), 1);  // only the first rules change
}

// A root lives as long as at least one owner lists it. Both owners name the same root, so
// releasing the first must not emit rootReleased or forget the spec; releasing the last one does
// both.
TEST(FileTableService, OwnersAndRelease) {
    test::TempHome home;
    FileTableService service;
    service.set_held(true);
    QSignalSpy released(&service, &FileTableService::rootReleased);
    QSignalSpy reassigned(&service, &FileTableService::rootReassigned);
    int first = 0;
    int second = 0;
    service.set_roots(&first, {{"/nowhere/A", "", nullptr}});
    service.set_roots(&second, {{"/nowhere/A", "", nullptr}});
    service.release_owner(&first);
    EXPECT_EQ(released.count(), 0);
    EXPECT_FALSE(service.root_spec("/nowhere/A").root.isEmpty());

    // A project-file change alone keeps the root's jobs and announces it; no table: no reassign.
    service.set_roots(&second, {{"/nowhere/A", "/nowhere/.qel/.qelproject", nullptr}});
    // The release counted here comes from the changed project file, not from release_owner above.
    // As the jobs are held, no table has been opened or scanned that could be handed to the new
    // spec.
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(reassigned.count(), 0);
    // One Open and one Reconcile: neither the second owner nor the new project file has doubled
    // the root's jobs.
    EXPECT_EQ(service.queued_jobs().size(), 2u);

    service.release_owner(&second);
    EXPECT_EQ(released.count(), 2);
    // The queue empties because both waiting jobs belonged to the released root. A table with
    // unsaved changes would have left a SaveReleased job, as
    // OpenWaitsBehindTheSameRootsSaveReleased shows.
    EXPECT_TRUE(service.queued_jobs().empty());  // nothing to save: no SaveReleased
    EXPECT_TRUE(service.root_spec("/nowhere/A").root.isEmpty());
    EXPECT_FALSE(service.snapshot("/nowhere/A").table);
    EXPECT_FALSE(service.is_watched("/nowhere/A"));
}

TEST(FileTableService, RootSpecForPathTakesTheDeepestRoot) {
    test::TempHome home;
    FileTableService service;
    service.set_held(true);
    int owner = 0;
    service.set_roots(&owner, {{"/w", "", nullptr}, {"/w/sub/", "", nullptr}, {"/", "", nullptr}});
    // The answer is the root as it was spelled when set, trailing slash included. Matching goes by
    // whole path components, so "/w/subway/z" belongs to "/w" and not to "/w/sub/". It respects
    // case, so "/W/a.txt" falls through to "/". Dots are resolved first: "/w/./sub/../b" is "/w/b"
    // and therefore outside "/w/sub/".
    const std::pair<QString, QString> cases[] = {
        {"/w/a.txt", "/w"}, {"/w/sub/x/y", "/w/sub/"}, {"/w/sub", "/w/sub/"}, {"/w/subway/z", "/w"},
        {"/W/a.txt", "/"},  {"/w/./sub/../b", "/w"},   {"/elsewhere", "/"},
    };
    for (const auto& [path, root] : cases) {
        EXPECT_EQ(service.root_spec_for_path(path).root, root) << path.toStdString();
    }
}

TEST(FileTableService, ProjectFileForChange) {
    // A changed search.json counts for the .qelproject beside it. Folder and file names match
    // without regard to case, yet the result is spelled in lower case: "sub/.QEL/Search.JSON"
    // gives "sub/.qel/.qelproject". The folder must be named exactly ".qel", so "x.qel" yields
    // nothing.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {".qel/.qelproject", ".qel/.qelproject"},
        {"sub/.qel/search.json", "sub/.qel/.qelproject"},
        {"sub/.QEL/Search.JSON", "sub/.qel/.qelproject"},
        {"sub/x.qel/search.json", std::nullopt},
        {"sub/.qel/other.json", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(FileTableService::project_file_for_change(path), expected) << path;
    }
}

TEST(FileTableService, MergeBounds) {
    // The cases fit a bound that is the larger of 10000 and a hundredth of the table, and which
    // must be exceeded, not just reached. For 500000 rows a hundredth is 5000, so 10000 rules and
    // 10001 merges; for 2000000 it is 20000, so 20001 merges. An empty table still uses the 10000.
    const std::tuple<uint64_t, uint64_t, bool> cases[] = {
        {10000, 500000, false}, {10001, 500000, true}, {20000, 2000000, false},
        {20001, 2000000, true}, {10001, 0, true},
    };
    for (const auto& [overlay, table, merge] : cases) {
        EXPECT_EQ(FileTableService::overlay_needs_merge(overlay, table), merge) << overlay;
    }
}

TEST(FileTableService, StaleJobsAreSkippedSilently) {
    test::TempHome home;
    std::atomic<int> scans{0};
    FileTableService::Seams seams;
    // Runs on the service's side while the test thread waits, which is why the counter is atomic.
    // The count tells whether a job of the released root got as far as scanning.
    seams.scan = [&](const fs::path& root, const editor::RootRules&, const editor::FileTable*,
                     std::atomic<uint64_t>*, const std::atomic<bool>*) {
        ++scans;
        return tiny_scan(root);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    service.set_held(true);
    int a = 0;
    int b = 0;
    // A gets its jobs and loses its owner while the service is held, so none of them has started.
    // Once the hold ends, just B may scan and signal: one finish, one scan.
    service.set_roots(&a, {{"/nowhere/A", "", nullptr}});
    service.release_owner(&a);
    service.set_roots(&b, {{"/nowhere/B", "", nullptr}});
    service.set_held(false);
    QTRY_COMPARE(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), "/nowhere/B");
    EXPECT_EQ(scans.load(), 1);
    EXPECT_TRUE(service.snapshot("/nowhere/B").table);
    service.shutdown();
}

TEST(FileTableService, RulesChangeCancelsTheRunningScan) {
    test::TempHome home;
    std::atomic<int> scans{0};
    std::atomic<bool> saw_cancel{false};
    FileTableService::Seams seams;
    seams.scan = [&](const fs::path& root, const editor::RootRules& rules, const editor::FileTable*,
                     std::atomic<uint64_t>* files, const std::atomic<bool>* stop) {
        // The first scan reports 42 files and then spins until its stop flag is set, so it cannot
        // end by itself. Leaving the loop proves that the rules change reached the running scan
        // and not just the queue.
        if (++scans == 1) {
            *files = 42;
            while (!*stop) {
                std::this_thread::yield();
            }
            saw_cancel = true;
            editor::ScanResult stopped;
            // A stopped scan carries a status and no table, so the table expected at the end must
            // come from the second scan.
            stopped.status = editor::ScanStatus::kStopped;
            return stopped;
        }
        // The replacement scan has to see the new rules. Fingerprints are compared because
        // rules_excluding returns another object each time.
        EXPECT_EQ(rules.fingerprint, rules_excluding("*.o")->fingerprint);
        return tiny_scan(root);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{"/nowhere/A", "", nullptr}});
    // Waiting for the 42 makes sure that the first scan is inside its loop. Changing the rules
    // sooner could replace the queued job before it started, and nothing would be cancelled.
    QTRY_COMPARE(service.progress().files_done, 42u);
    EXPECT_EQ(service.progress().current_root, "/nowhere/A");
    EXPECT_TRUE(service.progress().busy);

    service.set_roots(&owner, {{"/nowhere/A", "", rules_excluding("*.o")}});
    EXPECT_TRUE(service.is_rebuilding("/nowhere/A"));
    // Two finishes are expected, the stopped run and its replacement. Waiting for just one would
    // look at the root before the new table is there.
    QTRY_COMPARE(finished.count(), 2);
    EXPECT_TRUE(saw_cancel);
    EXPECT_TRUE(service.snapshot("/nowhere/A").table);
    EXPECT_FALSE(service.is_rebuilding("/nowhere/A"));
    // Polled rather than checked once, since the finish signal may arrive before the service has
    // gone idle.
    QTRY_VERIFY(!service.progress().busy);
    service.shutdown();
}

TEST(FileTableService, ThrowingJobsAreContained) {
    test::TempHome home;
    FileTableService::Seams seams;
    // Throws for the reconcile alone, so the Open job before it runs normally. The exception must
    // still lead to reconcileFinished, or the root would count as being checked forever. As the
    // throw comes before the scan, no table results.
    seams.before_job = [](const FileTableService::Job& job) {
        if (job.kind == Kind::Reconcile) {
            throw std::runtime_error("on cue");
        }
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{"/nowhere/A", "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    EXPECT_FALSE(service.is_being_checked("/nowhere/A"));
    EXPECT_FALSE(service.snapshot("/nowhere/A").table);
    service.shutdown();
}

// Real tree, real watcher: a stored table is used at once, and watched changes end equal to a
// fresh listing.
TEST(FileTableService, StoredTableAndWatchedChanges) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    tmp.write("d/b.txt", "bb");
    const QString root = QString::fromStdString(tmp.path().string());
    int owner = 0;
    {
        // The first service has a scope of its own: it scans the tree, writes the table and is
        // gone before the second one opens the same root.
        FileTableService first;
        QSignalSpy finished(&first, &FileTableService::reconcileFinished);
        first.set_roots(&owner, {{root, "", nullptr}});
        QTRY_COMPARE(finished.count(), 1);
        // The file is awaited separately from the signal, because the second half of the test has
        // nothing to load until the table is on disk.
        QTRY_VERIFY(QFileInfo::exists(table_path({root, "", nullptr})));
    }

    // The second run holds the stored table before its scan ends.
    std::atomic<bool> release_scan{false};
    FileTableService::Seams seams;
    seams.scan = [&](const fs::path& path, const editor::RootRules& rules,
                     const editor::FileTable* previous, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop) {
        // The stop flag is a second way out, so that cancelling the job does not hang on a gate
        // the test has not opened.
        while (!release_scan && !*stop) {
            std::this_thread::yield();
        }
        return editor::scan_root(path, rules, previous, 0, files, stop);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    service.set_roots(&owner, {{root, "", nullptr}});
    // The scan is still held at this point, so a table in the snapshot can only be the stored one.
    // Its two files are a.txt and d/b.txt.
    QTRY_VERIFY(service.snapshot(root).table);
    EXPECT_EQ(service.snapshot(root).table->file_count(), 2u);
    EXPECT_TRUE(service.is_being_checked(root));
    // The watcher starts beside the read, and the Open job ends with it in place.
    QTRY_VERIFY(service.is_watched(root));
    release_scan = true;
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));

    // Covers a new file, a file in a folder that is itself new, a move between folders, a removal,
    // and an ignore file followed by the name it lists. The expected result is not spelled out but
    // taken from a new scan with the default rules.
    tmp.write("new.txt", "nnn");
    tmp.write("d/e/f.txt", "f");
    fs::rename(tmp.path() / "a.txt", tmp.path() / "d/a2.txt");
    fs::remove(tmp.path() / "d/b.txt");
    tmp.write(".gitignore", "ignored.txt\n");
    tmp.write("ignored.txt", "i");
    const auto fresh_listing = [&] {
        auto scan = editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr,
                                      nullptr);
        return test::table_listing(*scan.table);
    };
    // Without an overlay the table is the whole truth; with one, the changes lie beside the table
    // and must be flattened into it before listing. If flattening yields nothing, the empty list
    // cannot equal the real one, and the poll tries again.
    const auto live_listing = [&] {
        const auto snap = service.snapshot(root);
        if (!snap.overlay) {
            return test::table_listing(*snap.table);
        }
        auto flat = editor::flatten_overlay(snap);
        return flat ? test::table_listing(*flat) : std::vector<std::string>{};
    };
    QTRY_COMPARE_WITH_TIMEOUT(live_listing(), fresh_listing(), 20000);
    service.shutdown();
}

TEST(FileTableService, OverflowTurnsTheRootDirtyAndReconcilesIt) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    const QString root = QString::fromStdString(tmp.path().string());
    FileTableService::Seams seams;
    // Four queued events against bursts of 200 files make an overflow very likely, but not
    // certain, hence the retry loop below.
    seams.watch_limits.queue_limit = 4;
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    // Writes made before the watcher is in place would produce no events, so the bursts have to
    // wait for it.
    QTRY_VERIFY(service.is_watched(root));
    // The small queue holds what arrived since the watcher's last read, so a watcher that keeps up
    // with the writes sees every change and no overflow: bursts are written until one overflows.
    for (int burst = 0; burst < 10 && finished.count() < 2; ++burst) {
        for (int i = 0; i < 200; ++i) {
            tmp.write("burst" + std::to_string(burst) + "/f" + std::to_string(i), "x");
        }
        (void)QTest::qWaitFor([&] { return finished.count() >= 2; }, 5000);
    }
    // Ends the test here if no burst led to a second reconcile, since the checks below would then
    // say nothing about overflow.
    ASSERT_GE(finished.count(), 2);
    // One scan is enough as the reference, because the writing is over by now and the tree no
    // longer changes.
    const auto fresh =
        editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr, nullptr);
    // Files written after the reconcile's scan arrive as changes over its table.
    const auto live_listing = [&] {
        const auto snap = service.snapshot(root);
        if (!snap.overlay) return test::table_listing(*snap.table);
        auto flat = editor::flatten_overlay(snap);
        return flat ? test::table_listing(*flat) : std::vector<std::string>{};
    };
    // A burst can overflow again while the first reconcile runs; the root is clean once the last
    // one ends.
    QTRY_VERIFY_WITH_TIMEOUT(!service.is_dirty(root), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(live_listing(), test::table_listing(*fresh.table), 20000);
    service.shutdown();
}

// Paths handed to a running ApplyChanges stay in changed_files, after the paths that arrived
// since, until the job has applied them.
TEST(FileTableService, ChangedFilesHoldThePathsBeingApplied) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    const QString root = QString::fromStdString(tmp.path().string());
    // entered tells the test that the job has taken its paths; release lets the job go on. Between
    // the two, the state of a half-done ApplyChanges can be inspected.
    std::atomic<bool> entered{false}, release{false};
    FileTableService::Seams seams;
    // Wraps the real reconcile_root and delays it. The root's first full reconcile does not come
    // through here: it finishes before release is ever set.
    seams.reconcile = [&](const editor::TableSnapshot& snap, const editor::RootRules& rules,
                          const std::vector<std::string>& changed,
                          const std::vector<std::string>& added, const std::atomic<bool>* stop) {
        entered = true;
        while (!release && !*stop) {
            std::this_thread::yield();
        }
        return editor::reconcile_root(snap, rules, changed, added, stop);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));
    // Moved in whole from outside the root: one event per file.
    editor::test::TempDir outside;
    const auto move_in = [&](const std::string& name) {
        // The file is complete before it appears under the root, so there are no separate create
        // and write events. A rename works within one file system only, which both temporary
        // folders must therefore share.
        fs::rename(outside.write(name, name), tmp.path() / name);
    };
    move_in("first.txt");
    QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 20000);
    // Since entered is set, first.txt has already been handed to the job; it must still be listed,
    // because the table does not contain it yet.
    EXPECT_EQ(service.changed_files(root), std::vector<std::string>{"first.txt"});
    move_in("second.txt");
    QTRY_COMPARE_WITH_TIMEOUT(service.changed_files(root),
                              (std::vector<std::string>{"second.txt", "first.txt"}), 20000);
    // Opening the gate lets the held job finish and the second path be applied after it. Only when
    // both are in the table may the list become empty.
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(service.changed_files(root).empty(), 20000);
    const auto fresh =
        editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(test::table_listing(*editor::flatten_overlay(service.snapshot(root))),
                              test::table_listing(*fresh.table), 20000);
    service.shutdown();
}

TEST(FileTableService, ShutdownRunsQueuedDeletionsWithoutFollowingLinks) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    const RootSpec project{base + "/src", base + "/.qel/.qelproject", nullptr};
    tmp.write("src/keep.txt", "k");
    // For a root with a project file the table lies in the .qel folder beside that file. The last
    // component of table_path supplies the file name, so the test need not know how it is formed.
    tmp.write(".qel/" + table_path(project).section('/', -1).toStdString(), "old");
    // The index folder is a link to the root: the link goes, the root stays.
    fs::create_directory_symlink(tmp.path() / "src", content_index_path(project).toStdString());
    FileTableService service;
    // Holding the service keeps both deletions waiting, so the files can only disappear if
    // shutdown runs the queued jobs itself.
    service.set_held(true);
    service.delete_root_files(project.project_file, project.root);
    EXPECT_EQ(service.queued_jobs().size(), 2u);
    service.shutdown();
    EXPECT_FALSE(QFileInfo::exists(table_path(project)));
    // Asks about the link itself, as exists() would follow it and report on the target. The check
    // after it shows that the deletion did not descend through the link into the root.
    EXPECT_FALSE(QFileInfo(content_index_path(project)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base + "/src/keep.txt"));
}

// Real time for tests that shift the service's clock by an offset. The steady clock does not jump
// when the system time is set, so the intervals under test stay exact.
int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One second in nanoseconds, the unit in which Seams::now reports.
constexpr int64_t kSecond = 1'000'000'000;

// tiny_scan in the form of the scan seam. It ignores the rules, the progress counter and the stop
// flag, which is fine for a scan that returns at once.
editor::ScanResult tiny_scan_seam(const fs::path& root, const editor::RootRules&,
                                  const editor::FileTable*, std::atomic<uint64_t>*,
                                  const std::atomic<bool>*) {
    return tiny_scan(root);
}

TEST(FileTableService, OpenWaitsBehindTheSameRootsSaveReleased) {
    test::TempHome home;
    FileTableService::Seams seams;
    seams.scan = tiny_scan_seam;
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{"/nowhere/A", "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    // A verdict learned after the last write: the released table must go out first.
    service.snapshot("/nowhere/A").table->set_verdict(0, editor::FileVerdict::kVerdictText);
    // Held before the release, so that the save and the new jobs stay in the queue together and
    // their order can be read.
    service.set_held(true);
    service.release_owner(&owner);
    service.set_roots(&owner, {{"/nowhere/A", "", nullptr}, {"/nowhere/B", "", nullptr}});
    using P = std::pair<Kind, QString>;
    // B's Open goes to the front as usual, but A's Open has to stay behind A's SaveReleased. Run
    // the other way round, it would read the file written before the verdict was set, and the
    // verdict would be lost.
    EXPECT_EQ(dump(service), (std::vector<P>{{Kind::Open, "/nowhere/B"},
                                             {Kind::SaveReleased, "/nowhere/A"},
                                             {Kind::Open, "/nowhere/A"},
                                             {Kind::Reconcile, "/nowhere/A"},
                                             {Kind::Reconcile, "/nowhere/B"}}));
    service.shutdown();
}

// Lets the walk list `free_calls` folders, then holds it until released (or stopped).
class HoldingLister : public editor::platform::FolderLister {
  public:
    explicit HoldingLister(int free_calls) : free_calls_(free_calls) {}
    editor::platform::ListStatus list(const fs::path& folder,
                                      editor::platform::FolderEntrySink& sink) const override {
        // Counts from zero, so with free_calls 4 the calls 0 to 3 pass and the fifth one waits.
        // Equality, not "at least", means that a single call is held and later ones go straight
        // through. The counter is mutable because list is const, and atomic so that concurrent
        // calls each get their own number.
        if (calls_++ == free_calls_) {
            while (!released && !(stop != nullptr && *stop)) {
                std::this_thread::yield();
            }
        }
        return FolderLister::list(folder, sink);
    }
    mutable std::atomic<bool> released{false};
    // Borrowed from the running scan and not owned. It is a plain pointer, so it must be set
    // before the walk starts; while it is null, released alone ends the wait.
    const std::atomic<bool>* stop = nullptr;

  private:
    int free_calls_;
    mutable std::atomic<int> calls_{0};
};

TEST(FileTableService, ProgressCountsFilesDuringARealScan) {
    test::TempHome home;
    editor::test::TempDir tmp;
    for (int d = 0; d < 8; ++d) {
        for (int f = 0; f < 10; ++f) {
            tmp.write("d" + std::to_string(d) + "/f" + std::to_string(f), "x");
        }
    }
    const QString root = QString::fromStdString(tmp.path().string());
    HoldingLister lister(4);
    FileTableService::Seams seams;
    seams.scan = [&](const fs::path& path, const editor::RootRules& rules,
                     const editor::FileTable* previous, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop) {
        // The stop flag belongs to this one scan, so the lister has to receive it anew each time,
        // before scan_root makes its first call.
        lister.stop = stop;
        return editor::scan_root(path, rules, previous, 1, files, stop, &lister);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    // The root and three folders are listed, the fifth folder holds the walk.
    QTRY_COMPARE(service.progress().files_done, uint64_t(30));
    const auto held = service.progress();
    EXPECT_TRUE(held.busy);
    EXPECT_EQ(held.current_root, root);
    EXPECT_EQ(held.checking, QStringList{root});
    EXPECT_EQ(held.estimated_total, 0u);  // no table to start from
    lister.released = true;
    QTRY_COMPARE(finished.count(), 1);
    // All 8 folders with 10 files each, which shows that the held walk went on to the end and
    // skipped nothing.
    EXPECT_EQ(service.snapshot(root).table->file_count(), 80u);
    // The current root is cleared after the finish signal, so it is awaited; the file count must
    // be back at zero by then.
    QTRY_VERIFY(service.progress().current_root.isEmpty());
    EXPECT_EQ(service.progress().files_done, 0u);
    service.shutdown();
}

TEST(FileTableService, MoreThan50000PendingPathsTurnTheRootDirty) {
    test::TempHome home;
    editor::test::TempDir tmp;
    // Both files exist before the first scan, so what follows are pure time changes and no
    // creations.
    const fs::path files[] = {tmp.write("a", "a"), tmp.write("b", "b")};
    const QString root = QString::fromStdString(tmp.path().string());
    FileTableService service;
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));
    service.set_held(true);  // nothing applies the pending paths meanwhile
    // Each time change is one reported path; alternating files keeps the kernel from folding
    // repeats. Paced, so that the kernel's own queue never overflows.
    size_t touched = 0;
    const auto touch = [&](size_t count) {
        // touched runs on across calls, so the alternation between the two files continues where
        // the last batch ended. Null times set the file to the current time. A failing ASSERT
        // leaves just this lambda, not the test.
        for (size_t i = 0; i < count; ++i, ++touched) {
            ASSERT_EQ(::utimensat(AT_FDCWD, files[touched % 2].c_str(), nullptr, 0), 0);
        }
    };
    // Each batch of 1000 must have arrived in full before the next one starts. Just two files are
    // involved, yet the size has to equal the number of touches, so repeated paths are kept as
    // separate entries.
    while (touched < FileTableService::kMaxPendingPaths) {
        touch(1000);
        QTRY_COMPARE_WITH_TIMEOUT(service.changed_files(root).size(), touched, 20000);
    }
    // A list filled exactly to the limit is still usable; it takes one more path to make the root
    // dirty.
    EXPECT_FALSE(service.is_dirty(root));
    touch(1);
    QTRY_VERIFY_WITH_TIMEOUT(service.is_dirty(root), 20000);
    // The collected paths are dropped at that point, since the full reconcile that now follows
    // looks at the whole root anyway.
    EXPECT_TRUE(service.changed_files(root).empty());
    // The reconcile was queued during the hold and can run only from here on, which gives the
    // second finish and a clean root.
    service.set_held(false);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    EXPECT_FALSE(service.is_dirty(root));
    service.shutdown();
}

// "path size ticks" of every file, sorted; ticks are 100 ns since 1601 as the table keeps them.
std::vector<std::string> listing_with_times(const editor::FileTable& table) {
    std::vector<std::string> out;
    // One string is refilled by relative_path for every row, and the row number also indexes the
    // size and time columns.
    std::string path;
    for (uint64_t row = 0; row < table.file_count(); ++row) {
        table.relative_path(row, path);
        out.push_back(path + " " + std::to_string(table.columns.file_size[row]) + " " +
                      std::to_string(table.columns.file_mtime[row]));
    }
    // Row order depends on how a table came about, by scan or by flattening, so the lines are
    // sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

// Starts the program directly, without a shell, so arguments need no quoting. A failure is
// recorded against the running test and returns an empty list, which is also what a successful run
// without output returns.
QStringList tool_lines(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    // waitForFinished is false both when the program cannot start and when it runs longer than 30
    // seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed";
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// find's "%P %s %T@" line in the table's form: the time as 100 ns ticks since 1601.
std::string find_line_as_ticks(const QString& line) {
    // The time is the last field, so searching from the end keeps a path with spaces in one piece.
    const qsizetype time_at = line.lastIndexOf(' ');
    const QString time = line.mid(time_at + 1);
    const qsizetype dot = time.indexOf('.');
    const int64_t seconds = time.left(dot).toLongLong();
    // Pads and then cuts the fraction to exactly seven digits, the number that 100 ns steps need:
    // "5" becomes 5000000, and "1234567890" becomes 1234567. Digits beyond that are cut off, not
    // rounded.
    const int64_t fraction = (time.mid(dot + 1) + "0000000").left(7).toLongLong();
    // 11644473600 is the number of seconds from 1601 to 1970. A time of 1.5 gives 11644473601 *
    // 10000000 + 5000000 = 116444736015000000.
    const int64_t ticks = (seconds + 11644473600LL) * 10'000'000 + fraction;
    return line.left(time_at).toStdString() + " " + std::to_string(ticks);
}

TEST(FileTableService, WatchedStormEndsEqualToScanGitAndFind) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    tmp.write("d/b.txt", "bb");
    tmp.write("d/e/f.txt", "f");
    tmp.write("keep/k.txt", "k");
    tmp.write("x.log", "log");
    tmp.write("n/gone/g.txt", "g");
    tmp.write(".gitignore", "*.log\n");
    const QString root = QString::fromStdString(tmp.path().string());
    // A quiet init prints nothing, hence the empty list. The repository is needed so that git can
    // later list the tree by its own ignore rules.
    ASSERT_EQ(tool_lines("git", {"-C", root, "init", "-q"}), QStringList{});
    editor::RootRules::Inputs inputs;
    // git leaves its own folder out of its listing, so the service must exclude it too for the two
    // sets to agree.
    inputs.exclude_lines = {".git/"};
    inputs.use_gitignore = true;
    const auto rules = std::make_shared<const editor::RootRules>(std::move(inputs));
    FileTableService service;
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", rules}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));

    // Creates n/f0 to n/f29 with sizes 0 to 29, an empty file included. The pattern f1* written
    // further down then takes out f1 and f10 to f19.
    for (int i = 0; i < 30; ++i) {
        tmp.write("n/f" + std::to_string(i), std::string(size_t(i), 'n'));
    }
    tmp.write("new.txt", "nnn");
    fs::remove(tmp.path() / "d/b.txt");
    fs::rename(tmp.path() / "a.txt", tmp.path() / "d/a2.txt");
    fs::rename(tmp.path() / "d/e", tmp.path() / "e2");
    fs::rename(tmp.path() / "keep", tmp.path() / "kept");
    tmp.write("e2/g.txt", "gg");
    tmp.write("n/.gitignore", "f1*\n");
    // kept/k.txt is already in the table, under its old folder name, when this rule arrives. A
    // changed ignore file therefore has to remove known files and not just filter new ones.
    tmp.write(".gitignore", "*.log\nkept/k.txt\n");
    tmp.write("y.log", "y");
    tmp.write("kept/k2.txt", "k2");
    fs::remove_all(tmp.path() / "n/gone");

    const auto live = [&] {
        const auto snap = service.snapshot(root);
        if (!snap.overlay) {
            return listing_with_times(*snap.table);
        }
        auto flat = editor::flatten_overlay(snap);
        return flat ? listing_with_times(*flat) : std::vector<std::string>{};
    };
    const auto fresh = [&] {
        auto scan = editor::scan_root(tmp.path(), *rules, nullptr, 1, nullptr, nullptr);
        return listing_with_times(*scan.table);
    };
    // Comparing with a new scan shows when the service has caught up. Both sides share the
    // scanner's code, however, so git and find serve below as independent judges of the same
    // result.
    QTRY_COMPARE_WITH_TIMEOUT(live(), fresh(), 20000);

    const std::vector<std::string> ours = live();
    std::set<std::string> git;
    // Nothing has been added to the repository, so the untracked files that are not ignored are
    // all the files the service should list.
    for (const QString& path :
         tool_lines("git", {"-C", root, "ls-files", "--others", "--exclude-standard"})) {
        git.insert(path.toStdString());
    }
    std::vector<std::string> from_find;
    for (const QString& line :
         tool_lines("find", {root, "-type", "f", "-printf", "%P %s %T@\n"})) {
        // find reports everything, the .git folder and ignored files included, so git's list
        // decides what counts. The path ends at the first space, here as well as in our_paths
        // below, so the names in this test must contain none.
        if (git.contains(line.left(line.indexOf(' ')).toStdString())) {
            from_find.push_back(find_line_as_ticks(line));
        }
    }
    std::sort(from_find.begin(), from_find.end());
    std::set<std::string> our_paths;
    for (const std::string& line : ours) {
        our_paths.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(our_paths, git);
    // Beyond the names, this compares size and time of each file with what the file system reports
    // through find.
    EXPECT_EQ(ours, from_find);
    EXPECT_TRUE(our_paths.contains("kept/k2.txt"));
    EXPECT_FALSE(our_paths.contains("kept/k.txt"));
    EXPECT_FALSE(our_paths.contains("n/f12"));
    service.shutdown();
}

TEST(FileTableService, DeletedRootIsMissingWithoutARescanLoop) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("r/a.txt", "a");
    // The root is a subfolder, so it can be deleted as a whole while the temporary folder around
    // it remains.
    const QString root = QString::fromStdString((tmp.path() / "r").string());
    std::atomic<int64_t> offset{0};
    FileTableService::Seams seams;
    // Real time plus an offset lets the test skip minutes at once. The offset is atomic because
    // jobs may read the clock while the test thread moves it.
    seams.now = [&] { return steady_ns() + offset; };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));

    fs::remove_all(tmp.path() / "r");
    // Deleting the root must lead to exactly one more reconcile. The checks that follow make sure
    // that nothing is left queued that would start another.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QTRY_VERIFY(!service.is_being_checked(root));
    EXPECT_TRUE(service.is_root_missing(root));
    EXPECT_FALSE(service.is_watched(root));  // the one restart found no root
    EXPECT_FALSE(service.is_dirty(root));
    EXPECT_TRUE(service.queued_jobs().empty());
    EXPECT_TRUE(service.snapshot(root).table);  // the last table stays in use

    // Searches ask again at most once per 10 minutes.
    const std::pair<int64_t, int> asks[] = {{1, 2}, {599, 2}, {601, 3}, {602, 3}};
    // Each pair is the clock's offset in seconds and the total of finishes expected after asking.
    // At 599 s the last reconcile is less than 600 s ago, so nothing runs; at 601 s a third one
    // does; at 602 s that one is just a second old, so the ask is turned down again.
    for (const auto& [seconds, reconciles] : asks) {
        offset = seconds * kSecond;
        service.request_reconcile({root});
        QTRY_VERIFY(!service.is_being_checked(root));
        QTRY_COMPARE(finished.count(), reconciles);
        EXPECT_TRUE(service.is_root_missing(root)) << seconds;
    }
    EXPECT_TRUE(service.queued_jobs().empty());
    service.shutdown();
}

TEST(FileTableService, AFailedWatcherIsRestartedOnce) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "a");
    const QString root = QString::fromStdString(tmp.path().string());
    std::atomic<int> reconciles{0};
    std::atomic<bool> gate{false};
    FileTableService::Seams real;
    // Each folder takes one watch. The root, x and y use up the three, and z is the one too many.
    real.watch_limits.watch_limit = 3;
    // The reconcile counter makes the seam hold the second reconcile only; the first and third go
    // through at once.
    real.before_job = [&](const FileTableService::Job& job) {
        // The second reconcile waits until the tree fits the watch limit again.
        if (job.kind == Kind::Reconcile && ++reconciles == 2) {
            while (!gate) {
                std::this_thread::yield();
            }
        }
    };
    FileTableService service(real);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));

    const auto overfill = [&](bool make) {
        for (const char* name : {"x", "y", "z"}) {
            if (make) {
                fs::create_directory(tmp.path() / name);
            } else {
                fs::remove(tmp.path() / name);
            }
        }
    };
    overfill(true);  // a fourth watch is refused: the watcher fails
    QTRY_VERIFY_WITH_TIMEOUT(!service.is_watched(root), 20000);
    // The folders have to be gone before the gate opens. Otherwise the restarted watcher would
    // meet the same limit and fail again.
    overfill(false);
    gate = true;
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
    QTRY_VERIFY(service.is_watched(root));  // restarted

    // Fails the watcher a second time. A third reconcile still picks up the changes, but the root
    // then stays unwatched.
    overfill(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 20000);
    QTRY_VERIFY(!service.is_being_checked(root));
    overfill(false);
    EXPECT_FALSE(service.is_watched(root));  // the restart is spent
    EXPECT_FALSE(service.is_dirty(root));
    EXPECT_TRUE(service.queued_jobs().empty());
    service.shutdown();
}

TEST(FileTableService, SaveTimerWindow) {
    test::TempHome home;
    struct Step {
        int64_t at_s;
        bool restart;
        int interval_ms;  // the timer's interval afterwards
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The window case counts from the first request: at 280 s just 20 s of the 300 remain, at 295
    // s just 5, and at 301 s the interval is 0 and not negative. In the case without restart the
    // interval is still 30000 at 280 s, where a restart would have cut it to 20000.
    const Case cases[] = {
        // Two requests 10 s apart: with restart the write is 30 s after the second.
        {"restart", {{0, true, 30000}, {10, true, 30000}}},
        // Without restart the running timer is left alone: 30 s after the first.
        {"no restart", {{0, false, 30000}, {10, false, 30000}, {280, false, 30000}}},
        // Batches keep pushing the write out, but never past 300 s after the first request.
        {"window", {{0, true, 30000}, {280, true, 20000}, {295, true, 5000}, {301, true, 0}}},
    };
    for (const Case& c : cases) {
        // Clock and service are new for each case, so no timer or window carries over. The clock
        // moves only when a step sets it.
        std::atomic<int64_t> clock{1000 * kSecond};
        FileTableService::Seams seams;
        seams.now = [&] { return clock.load(); };
        FileTableService service(seams);
        EXPECT_FALSE(service.save_timer_active());
        for (const Step& step : c.steps) {
            clock = (1000 + step.at_s) * kSecond;
            service.schedule_save(step.restart);
            EXPECT_TRUE(service.save_timer_active()) << c.name << " " << step.at_s;
            EXPECT_EQ(service.save_timer_interval(), step.interval_ms) << c.name << " " << step.at_s;
        }
        service.shutdown();
        EXPECT_FALSE(service.save_timer_active());
    }
    // Nothing needs saving: a search's wake starts no timer.
    FileTableService idle;
    // The service has no roots here, so there is no table that could have changed.
    idle.wake_if_pending();
    EXPECT_FALSE(idle.save_timer_active());
}

TEST(FileTableService, ShutdownDeletesThenStopsWritingAtItsBudget) {
    test::TempHome home;
    editor::test::TempDir tmp;
    std::atomic<int64_t> clock{1000 * kSecond};
    FileTableService::Seams seams;
    seams.now = [&] { return clock.load(); };
    seams.scan = tiny_scan_seam;
    // Every write that is started takes a second of the injected clock.
    seams.slow_volume = [&](const QString&) {
        clock += kSecond;
        return false;
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    QList<RootSpec> specs;
    for (int i = 0; i < 5; ++i) {
        specs.append({"/nowhere/R" + QString::number(i), "", nullptr});
    }
    int owner = 0;
    service.set_roots(&owner, specs);
    QTRY_COMPARE(finished.count(), 5);
    for (const RootSpec& spec : specs) {
        // With the first file gone, a file found later must have been written by shutdown. The new
        // verdict makes the table differ from what was saved, so there is something to write.
        ASSERT_TRUE(QFile::remove(table_path(spec)));
        service.snapshot(spec.root).table->set_verdict(0, editor::FileVerdict::kVerdictText);
    }
    const QString base = QString::fromStdString(tmp.path().string());
    const RootSpec project{base + "/src", base + "/.qel/.qelproject", nullptr};
    tmp.write(".qel/" + table_path(project).section('/', -1).toStdString(), "old");
    // The deletion must still be waiting when shutdown begins, so that its place before the writes
    // is tested.
    service.set_held(true);
    service.delete_root_files(project.project_file, project.root);

    service.shutdown();
    EXPECT_FALSE(QFileInfo::exists(table_path(project)));
    // Written at 0, 1 and 2 s of the budget; the fourth finds the 3 s gone.
    for (int i = 0; i < 5; ++i) {
        // Writes follow the order in which the roots were given, so R0, R1 and R2 get their files
        // and R3 and R4 do not.
        EXPECT_EQ(QFileInfo::exists(table_path(specs[i])), i < 3) << i;
    }
}

TEST(FileTableService, OldCacheTablesGoEvenInUseAndReturnWithTheNextReconcile) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("A/a.txt", "a");
    tmp.write("B/b.txt", "b");
    const RootSpec a{QString::fromStdString((tmp.path() / "A").string()), "", nullptr};
    const RootSpec b{QString::fromStdString((tmp.path() / "B").string()), "", nullptr};
    std::atomic<int64_t> offset{0};
    FileTableService::Seams seams;
    seams.now = [&] { return steady_ns() + offset; };
    // A on a network volume: searches may ask for its reconcile.
    seams.remote_volume = [&](const QString& root) { return root == a.root; };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {a});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(QFileInfo::exists(table_path(a)));
    // Backdates the file itself, since its age on disk is what makes it old; the injected clock
    // plays no part here.
    ASSERT_EQ(QProcess::execute("touch", {"-d", "31 days ago", table_path(a)}), 0);

    // A stays in the list unchanged and is not reconciled again, so the second finish is B's.
    // Otherwise A's table would be written anew and its removal could not be seen.
    service.set_roots(&owner, {a, b});  // writing B's table prunes the cache
    QTRY_COMPARE(finished.count(), 2);
    QTRY_VERIFY(QFileInfo::exists(table_path(b)));
    EXPECT_FALSE(QFileInfo::exists(table_path(a)));

    // Sizes as du counts them, temporary files of the pattern included.
    QFile stray(table_cache_dir() + "/.stray.qelftab.tmp");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write(QByteArray(3000, 's'));
    stray.close();
    // The folder is passed as $0 and not pasted into the script, and names travel separated by
    // null bytes, so odd characters do no harm. du counts bytes, not disk blocks, and ends with
    // the total, which tail picks out.
    const QStringList du = tool_lines(
        "sh", {"-c", "find \"$0\" -maxdepth 1 -type f -name '*.qelftab*' -print0 | "
                     "du -bc --files0-from=- | tail -n 1",
               table_cache_dir()});
    ASSERT_EQ(du.size(), 1);
    // The total line has the form number, tab, word, so the first field is the number.
    EXPECT_EQ(table_cache_size(), du.front().section('\t', 0, 0).toLongLong());

    // Past the 600 s during which a search's request is turned down, as in
    // DeletedRootIsMissingWithoutARescanLoop.
    offset = 601 * kSecond;
    service.request_reconcile({a.root, b.root});
    QTRY_COMPARE(finished.count(), 3);  // B is watched and local: not asked
    // The reconcile of A writes its table again even though the files under A have not changed, so
    // a pruned table costs no more than the wait for the next reconcile.
    QTRY_VERIFY(QFileInfo::exists(table_path(a)));
    service.shutdown();
}

}  // namespace
}  // namespace qel_app
