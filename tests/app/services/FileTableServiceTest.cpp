#include "services/FileTableService.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "editor/FolderScan.h"
#include "services/FileTableStorage.h"
#include "tests/app/services/ServicesTestSupport.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;
using Kind = FileTableService::JobKind;

std::shared_ptr<const editor::RootRules> rules_excluding(const std::string& line) {
    editor::RootRules::Inputs inputs;
    inputs.exclude_lines = {line};
    return std::make_shared<const editor::RootRules>(std::move(inputs));
}

std::vector<std::pair<Kind, QString>> dump(const FileTableService& service) {
    std::vector<std::pair<Kind, QString>> out;
    for (const auto& job : service.queued_jobs()) {
        out.emplace_back(job.kind, job.root);
    }
    return out;
}

// A scan that never touches the disk and hands back a table of one file.
editor::ScanResult tiny_scan(const fs::path& root) {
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

TEST(FileTableService, QueueOrderOfNewRoots) {
    test::TempHome home;
    FileTableService service;
    service.set_held(true);
    QSignalSpy progress(&service, &FileTableService::progressChanged);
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
    EXPECT_EQ(progress.count(), 1);
    EXPECT_EQ(service.progress().checking, (QStringList{"/nowhere/A", "/nowhere/B", "/nowhere/C"}));

    // The same list again queues and emits nothing; rules equal by fingerprint are no change.
    QSignalSpy released(&service, &FileTableService::rootReleased);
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
    EXPECT_EQ(released.count(), 1);
    EXPECT_EQ(reassigned.count(), 0);
    EXPECT_EQ(service.queued_jobs().size(), 2u);

    service.release_owner(&second);
    EXPECT_EQ(released.count(), 2);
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
    const std::pair<QString, QString> cases[] = {
        {"/w/a.txt", "/w"}, {"/w/sub/x/y", "/w/sub/"}, {"/w/sub", "/w/sub/"}, {"/w/subway/z", "/w"},
        {"/W/a.txt", "/"},  {"/w/./sub/../b", "/w"},   {"/elsewhere", "/"},
    };
    for (const auto& [path, root] : cases) {
        EXPECT_EQ(service.root_spec_for_path(path).root, root) << path.toStdString();
    }
}

TEST(FileTableService, ProjectFileForChange) {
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
        if (++scans == 1) {
            *files = 42;
            while (!*stop) {
                std::this_thread::yield();
            }
            saw_cancel = true;
            editor::ScanResult stopped;
            stopped.status = 1;
            return stopped;
        }
        EXPECT_EQ(rules.fingerprint, rules_excluding("*.o")->fingerprint);
        return tiny_scan(root);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{"/nowhere/A", "", nullptr}});
    QTRY_COMPARE(service.progress().files_done, 42u);
    EXPECT_EQ(service.progress().current_root, "/nowhere/A");
    EXPECT_TRUE(service.progress().busy);

    service.set_roots(&owner, {{"/nowhere/A", "", rules_excluding("*.o")}});
    EXPECT_TRUE(service.is_rebuilding("/nowhere/A"));
    QTRY_COMPARE(finished.count(), 2);
    EXPECT_TRUE(saw_cancel);
    EXPECT_TRUE(service.snapshot("/nowhere/A").table);
    EXPECT_FALSE(service.is_rebuilding("/nowhere/A"));
    QTRY_VERIFY(!service.progress().busy);
    service.shutdown();
}

TEST(FileTableService, ThrowingJobsAreContained) {
    test::TempHome home;
    FileTableService::Seams seams;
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
        FileTableService first;
        QSignalSpy finished(&first, &FileTableService::reconcileFinished);
        first.set_roots(&owner, {{root, "", nullptr}});
        QTRY_COMPARE(finished.count(), 1);
        QTRY_VERIFY(QFileInfo::exists(table_path({root, "", nullptr})));
    }

    // The second run holds the stored table before its scan ends.
    std::atomic<bool> release_scan{false};
    FileTableService::Seams seams;
    seams.scan = [&](const fs::path& path, const editor::RootRules& rules,
                     const editor::FileTable* previous, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop) {
        while (!release_scan && !*stop) {
            std::this_thread::yield();
        }
        return editor::scan_root(path, rules, previous, 0, files, stop);
    };
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_VERIFY(service.snapshot(root).table);
    EXPECT_EQ(service.snapshot(root).table->file_count(), 2u);
    EXPECT_TRUE(service.is_being_checked(root));
    release_scan = true;
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));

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
    seams.watch_limits.queue_limit = 4;
    FileTableService service(seams);
    QSignalSpy finished(&service, &FileTableService::reconcileFinished);
    int owner = 0;
    service.set_roots(&owner, {{root, "", nullptr}});
    QTRY_COMPARE(finished.count(), 1);
    QTRY_VERIFY(service.is_watched(root));
    for (int i = 0; i < 200; ++i) {
        tmp.write("burst/f" + std::to_string(i), "x");
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 2, 20000);
    const auto fresh =
        editor::scan_root(tmp.path(), editor::default_root_rules(), nullptr, 1, nullptr, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(test::table_listing(*service.snapshot(root).table),
                              test::table_listing(*fresh.table), 20000);
    EXPECT_FALSE(service.is_dirty(root));
    service.shutdown();
}

TEST(FileTableService, ShutdownRunsQueuedDeletionsWithoutFollowingLinks) {
    test::TempHome home;
    editor::test::TempDir tmp;
    const QString base = QString::fromStdString(tmp.path().string());
    const RootSpec project{base + "/src", base + "/.qel/.qelproject", nullptr};
    tmp.write("src/keep.txt", "k");
    tmp.write(".qel/" + table_path(project).section('/', -1).toStdString(), "old");
    // The index folder is a link to the root: the link goes, the root stays.
    fs::create_directory_symlink(tmp.path() / "src", content_index_path(project).toStdString());
    FileTableService service;
    service.set_held(true);
    service.delete_root_files(project.project_file, project.root);
    EXPECT_EQ(service.queued_jobs().size(), 2u);
    service.shutdown();
    EXPECT_FALSE(QFileInfo::exists(table_path(project)));
    EXPECT_FALSE(QFileInfo(content_index_path(project)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(base + "/src/keep.txt"));
}

}  // namespace
}  // namespace qel_app
