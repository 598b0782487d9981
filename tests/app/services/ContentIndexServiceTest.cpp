/*
 * Drives a content index service against real folders on disk and checks when it builds, reuses,
 * rebuilds, cancels or refuses an index. A temporary project is attached to a file-table service,
 * whose finished reconcile leads the index service to queue a job. The tests then watch signals,
 * progress, the statistics file on disk and hooks that count file reads and waiting polls. Jobs
 * run on another thread, so the counters are atomic and results are awaited with a timeout. The
 * index service is built on top of the file tables and is stopped before they are shut down.
 */
#include "app/services/ContentIndexService.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/workspace/ProjectFile.h"
#include "editor/FileTable.h"
#include "editor/cidx/BuildStats.h"
#include "tests/app/services/ServicesTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;

// A project whose one root holds a few text files, a binary one and optionally a rich document.
struct Project {
    // The members below are initialised in this order and each default uses an earlier one, so the
    // order of declaration has to stay.
    editor::test::TempDir tmp;
    QString base = QString::fromStdString(tmp.path().string());
    QString root = base + "/src";
    QString project_file = base + "/.qel/.qelproject";

    explicit Project(bool rich = false) {
        tmp.write("src/a.c", "int zqxrare_one;\n");
        tmp.write("src/sub/b.h", "#define zqxrare_two 2\n");
        tmp.write("src/sub/c.txt", "nothing to see\n");
        // The length is given because the text starts with a NUL, which would otherwise end it at
        // once. 19 is 3 control bytes, 14 letters and blanks, the written NUL and the literal's
        // own terminator.
        tmp.write("src/blob.bin", std::string("\0\1\2binary zqxrare\0", 19));
        if (rich) tmp.write("src/doc.rich", "rich bytes");
        create_project_file(project_file, root);
    }
    RootSpec spec() const { return {root, project_file, nullptr}; }
    QString index() const { return content_index_path(spec()); }
    fs::path index_path() const { return to_wide_path(index()); }
    // Read from disk on each call, so a test that compares two calls sees what a job wrote in
    // between. Empty when no statistics can be read.
    std::optional<editor::cidx::BuildStats> stats() const {
        return editor::cidx::read_build_stats(index_path());
    }
};

// Stands in for the rich-text extractor: slow until released, and it gives up when cancelled.
struct SlowExtractor {
    std::atomic<int> entered{0};
    std::atomic<int> cancelled{0};
    std::atomic<bool> release{false};

    // The returned callbacks hold a pointer to this object, so it must live until the index
    // service is stopped.
    editor::TextExtractor make() {
        editor::TextExtractor out;
        // Only doc.rich matches, so a project made without the rich document never enters the slow
        // path.
        out.can_extract = [](const fs::path& p) { return p.extension() == ".rich"; };
        out.extract = [this](const fs::path&, std::string_view,
                             const std::function<bool()>& cancel) -> std::optional<std::string> {
            ++entered;
            // Once set, release stays set: the waiting call and later ones return their text
            // without looking at cancel again. Until then a build is pinned here, which lets a
            // test act while it is surely running.
            while (!release) {
                if (cancel()) {
                    ++cancelled;
                    return std::nullopt;
                }
                std::this_thread::yield();
            }
            return std::string("extracted zqxrare_rich text");
        };
        return out;
    }
};

// Counts what the jobs do through the hooks of seams_for. Zero reads is the tests' proof that
// nothing was built.
struct Counters {
    std::atomic<int> reads{0};
    std::atomic<int> polls{0};
};

// The hooks keep a reference to the counters, so these must be declared before the service that
// gets the hooks.
ContentIndexService::Seams seams_for(Counters& counters) {
    ContentIndexService::Seams seams;
    seams.file_read = [&counters](const fs::path&) { ++counters.reads; };
    seams.poll_wait = [&counters] {
        ++counters.polls;
        // A short real pause, so that a waiting job neither spins nor makes the test slow to reach
        // its third poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return seams;
}

// Attaches the project root and waits until the index service has nothing left to do.
void attach_and_settle(FileTableService& tables, ContentIndexService& index, const void* owner,
                       const RootSpec& spec) {
    // The spy exists before the root is attached, so an early signal can't be missed.
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    tables.set_roots(owner, {spec});
    // Waiting for the reconcile comes first: before it no job is queued and idle() could already
    // be true, which would end the wait too soon.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(index.idle(), 20000);
}

// Attaches the root with a rebuild asked for it before its first reconcile.
void attach_with_rebuild(FileTableService& tables, ContentIndexService& index, const void* owner,
                         const RootSpec& spec) {
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    // Held before the root is attached, so that the reconcile can't overtake the rebuild request
    // made in between.
    tables.set_held(true);
    tables.set_roots(owner, {spec});
    index.index_project(spec.project_file);  // attached, not reconciled: parked
    // The request must not become a job yet; it has to wait for the reconcile that follows when
    // the hold is lifted.
    EXPECT_TRUE(index.queued_jobs().empty());
    tables.set_held(false);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(index.idle(), 20000);
}

// Describes a folder as a set of "name@time" entries. A file rewritten under its old name gets a
// new time and so changes the set, which a comparison of names alone would miss. A folder that
// can't be opened gives an empty set.
std::set<std::string> segment_files(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        out.insert(entry.path().filename().string() + "@" +
                   std::to_string(entry.last_write_time().time_since_epoch().count()));
    return out;
}

// Shows that an attachment costs one job, and that a finished index is taken over by later
// services from disk alone.
TEST(ContentIndexService, OneJobPerAttachmentAndReuseWithoutReading) {
    test::TempHome home;
    Project project;
    int owner = 0;
    Counters counters;
    std::set<std::string> files_after_build;
    {
        // The block ends the life of both services, so the second start below has only the files
        // on disk to go by. The counters live outside it.
        FileTableService tables;
        ContentIndexService index(&tables, seams_for(counters));
        attach_and_settle(tables, index, &owner, project.spec());
        ASSERT_TRUE(project.stats());
        EXPECT_EQ(project.stats()->outcome, "finished");
        EXPECT_GT(counters.reads.load(), 0);
        EXPECT_TRUE(QFileInfo::exists(project.base + "/.qel/.gitignore"));

        // Another reconcile of the attached root queues nothing.
        const int reads = counters.reads;
        // Emitted by hand to act as a repeated reconcile. The root is the same attachment as
        // before, so the checks follow at once, with no job to wait for.
        emit tables.reconcileFinished(project.root);
        EXPECT_TRUE(index.queued_jobs().empty());
        EXPECT_TRUE(index.idle());
        EXPECT_EQ(counters.reads.load(), reads);
        files_after_build = segment_files(project.index_path());
        index.stop();
        tables.shutdown();
    }

    // A second start reuses the index without reading a file and without touching it.
    counters.reads = 0;
    {
        FileTableService tables;
        ContentIndexService index(&tables, seams_for(counters));
        attach_and_settle(tables, index, &owner, project.spec());
        EXPECT_EQ(counters.reads.load(), 0);
        EXPECT_EQ(segment_files(project.index_path()), files_after_build);

        // Released and attached again: one more job, which finds stale statistics and only
        // rewrites them.
        editor::cidx::BuildStats stale = *project.stats();
        // The true count is kept because the job must bring it back: with 3 segments the file is
        // made to claim 10, and the test waits until it says 3 again.
        const uint64_t segments = stale.segments;
        stale.segments = segments + 7;
        ASSERT_TRUE(editor::cidx::write_build_stats(project.index_path(), stale));
        QSignalSpy released(&tables, &FileTableService::rootReleased);
        tables.release_owner(&owner);
        // The release must be complete before the root is attached again, or the second set_roots
        // might not count as a new attachment.
        QTRY_COMPARE(released.count(), 1);
        // Created only now, so that it counts signals of the new job and none of the earlier ones.
        QSignalSpy progress(&index, &ContentIndexService::progressChanged);
        attach_and_settle(tables, index, &owner, project.spec());
        QTRY_COMPARE(project.stats()->segments, segments);
        EXPECT_EQ(counters.reads.load(), 0);
        // The finishing phase was shown; its signal is queued from the job's thread and may
        // arrive after the statistics are on disk.
        QTRY_VERIFY(progress.count() >= 1);
        index.stop();
        tables.shutdown();
    }
}

// Compares the files the index names for a literal with those a real search finds, so neither a
// missing nor a surplus file goes unnoticed.
TEST(ContentIndexService, LentIndexAnswersLikeRipgrep) {
    const QString rg = QStandardPaths::findExecutable("rg");
    if (rg.isEmpty()) GTEST_SKIP() << "rg is not installed";
    test::TempHome home;
    Project project;
    // Rows 0, 7, 14, 21, 28 and 35 get the word, so 6 of the 40 files match and the other 34 must
    // be ruled out.
    for (int i = 0; i < 40; ++i)
        project.tmp.write("src/many/f" + std::to_string(i) + ".txt",
                          i % 7 == 0 ? "zqxrare_many\n" : "plain words only\n");
    int owner = 0;
    FileTableService tables;
    ContentIndexService index(&tables);
    attach_and_settle(tables, index, &owner, project.spec());

    const auto lent = index.search_index(project.root);
    ASSERT_TRUE(lent);
    EXPECT_EQ(index.search_index(project.root), lent);  // cached for the next search
    const auto table = tables.snapshot(project.root).table;
    // The index has its own idea of the files; this match ties it to the rows of the current
    // table, and the query below needs that mapping.
    const auto match = lent->match_table(table, nullptr);
    ASSERT_TRUE(match);
    // The three words match six files, one file and eight files. The last also occurs in blob.bin,
    // but behind a NUL byte, where a recursive rg gives up, so the index has to leave that file
    // out as well.
    for (const char* literal : {"zqxrare_many", "zqxrare_two", "zqxrare"}) {
        const auto result = editor::cidx::query(*lent, match->rows, *table, literal, {}, nullptr);
        ASSERT_TRUE(result.valid) << literal;
        std::set<std::string> from_index;
        std::string path;
        for (uint64_t row = 0; row < table->file_count(); ++row) {
            // Candidates are numbered by table row, so the same row gives the path.
            if (!result.candidates[row]) continue;
            table->relative_path(row, path);
            from_index.insert(path);
        }
        QProcess process;
        process.setWorkingDirectory(project.root);
        // The two switches turn off rg's own filters for ignored and hidden files, which would
        // otherwise shrink its answer for reasons the index knows nothing of.
        process.start(rg, {"-l", "--no-ignore", "--hidden", literal, "."});
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(20000));
        std::set<std::string> from_rg;
        // The output ends in a newline, so the split leaves an empty last piece to skip. A path
        // such as "./many/f0.txt" loses its first two characters to match the table's
        // "many/f0.txt".
        for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                from_rg.insert(line.startsWith("./") ? line.mid(2).toStdString()
                                                     : line.toStdString());
        EXPECT_EQ(from_index, from_rg) << literal;
    }
    index.stop();
    tables.shutdown();
}

// The rich document pins the first build inside the extractor, so the rebuild request is sure to
// meet a running job.
TEST(ContentIndexService, ForcedRebuildCancelsTheRunningBuildAndStartsEmpty) {
    test::TempHome home;
    Project project(true);
    int owner = 0;
    SlowExtractor slow;
    Counters counters;
    FileTableService tables;
    ContentIndexService index(&tables, seams_for(counters));
    // Set before the root is attached, so that the very first build already uses the slow
    // extractor.
    index.set_callbacks(slow.make());
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    tables.set_roots(&owner, {project.spec()});
    QTRY_VERIFY_WITH_TIMEOUT(slow.entered >= 1, 20000);
    EXPECT_TRUE(index.progress().active);
    EXPECT_EQ(index.progress().root, project.root);
    // A marker no build would write. It can only vanish if the rebuild empties the folder instead
    // of adding to it.
    project.tmp.write(project.index_path() / "left-over", "x");

    index.index_project(project.project_file);
    QTRY_VERIFY_WITH_TIMEOUT(slow.cancelled >= 1, 20000);
    // The second entry belongs to the rebuild, which is now pinned in turn. The marker is
    // therefore checked while the new build is under way, after the folder was emptied.
    QTRY_VERIFY_WITH_TIMEOUT(slow.entered >= 2, 20000);
    EXPECT_FALSE(fs::exists(project.index_path() / "left-over"));
    slow.release = true;
    QTRY_VERIFY_WITH_TIMEOUT(index.idle(), 20000);
    ASSERT_TRUE(project.stats());
    EXPECT_EQ(project.stats()->outcome, "finished");
    EXPECT_FALSE(index.progress().active);
    index.stop();
    tables.shutdown();
}

// A rebuild asked for between attaching and reconciling must be remembered, carried out, and then
// forgotten.
TEST(ContentIndexService, RebuildBeforeTheFirstReconcileIsForcedOnce) {
    test::TempHome home;
    Project project;
    int owner = 0;
    Counters counters;
    {
        // Leaves a finished index behind. A plain attachment would reuse it without reading a
        // file, so any read further down comes from the forced rebuild.
        FileTableService tables;
        ContentIndexService index(&tables);
        attach_and_settle(tables, index, &owner, project.spec());
        index.stop();
        tables.shutdown();
    }
    project.tmp.write(project.index_path() / "left-over", "x");
    FileTableService tables;
    ContentIndexService index(&tables, seams_for(counters));
    index.index_project(project.project_file);  // not attached: nothing to rebuild
    EXPECT_TRUE(index.queued_jobs().empty());
    attach_with_rebuild(tables, index, &owner, project.spec());
    EXPECT_GT(counters.reads.load(), 0);
    EXPECT_FALSE(fs::exists(project.index_path() / "left-over"));
    const int reads = counters.reads;
    // A further reconcile must not find the request still standing: the number of reads stays as
    // it was.
    emit tables.reconcileFinished(project.root);
    QTRY_VERIFY(index.idle());
    EXPECT_EQ(counters.reads.load(), reads);
    index.stop();
    tables.shutdown();
}

// A rebuild can't replace an index that a search still holds, so it polls. Both ways of ending
// that wait are tried, and each must leave the old index as it was.
TEST(ContentIndexService, LentIndexMakesARebuildPollUntilCancelledOrStopped) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "release");
        test::TempHome home;
        Project project;
        int owner = 0;
        Counters counters;
        FileTableService tables;
        ContentIndexService index(&tables, seams_for(counters));
        attach_and_settle(tables, index, &owner, project.spec());
        const auto stats_before = project.stats();
        const int reads = counters.reads;
        // Held in a variable to the end of the round; letting go of it earlier would allow the
        // rebuild to go ahead.
        auto lent = index.search_index(project.root);
        ASSERT_TRUE(lent);

        index.index_project(project.project_file);
        // Several polls show that the job keeps waiting, not that it looked once and went on.
        QTRY_VERIFY_WITH_TIMEOUT(counters.polls >= 3, 20000);
        EXPECT_FALSE(index.search_index(project.root));  // closing: nothing is lent meanwhile
        if (stop)
            index.stop();
        else
            tables.release_owner(&owner);
        QTRY_VERIFY_WITH_TIMEOUT(index.idle(), 20000);
        EXPECT_EQ(counters.reads.load(), reads);  // no build
        // Equal statistics also mean that giving up while waiting is not recorded as an
        // interrupted build, unlike a cancel during the build itself.
        EXPECT_EQ(project.stats(), stats_before);
        // The holder can go on using its index after the rebuild was dropped or the service
        // stopped.
        EXPECT_FALSE(lent->loaded().segments.empty());
        // In the stop round this is the second call, so stop() has to bear being repeated.
        index.stop();
        tables.shutdown();
    }
}

// The extractor is never released here, so the build can end only by noticing the cancel. The
// folder must then be gone, with no new build to bring it back.
TEST(ContentIndexService, DeletionCancelsTheRunningBuildAndWaitsForIt) {
    test::TempHome home;
    Project project(true);
    int owner = 0;
    SlowExtractor slow;
    FileTableService tables;
    ContentIndexService index(&tables);
    index.set_callbacks(slow.make());
    tables.set_roots(&owner, {project.spec()});
    QTRY_VERIFY_WITH_TIMEOUT(slow.entered >= 1, 20000);
    tables.delete_root_files(project.project_file, project.root);
    QTRY_VERIFY_WITH_TIMEOUT(slow.cancelled >= 1, 20000);
    // symlink_status looks at the path itself, so a dangling link would still count as present.
    QTRY_VERIFY_WITH_TIMEOUT(!fs::exists(fs::symlink_status(project.index_path())), 20000);
    QTRY_VERIFY(index.idle());
    EXPECT_EQ(slow.entered.load(), 1);  // the dropped job did not run again
    index.stop();
    tables.shutdown();
}

TEST(ContentIndexService, StoppedFirstAQuitDeletionLeavesALentFolder) {
    test::TempHome home;
    Project project;
    int owner = 0;
    FileTableService tables;
    ContentIndexService index(&tables);
    attach_and_settle(tables, index, &owner, project.spec());
    const auto lent = index.search_index(project.root);
    ASSERT_TRUE(lent);
    // The order of the quit handler: the index service first, then the file tables.
    index.stop();
    tables.set_held(true);
    tables.delete_root_files(project.project_file, project.root);
    tables.shutdown();
    // The index is still lent at this point, so its folder has to survive the deletion; the
    // statistics file stands for the rest.
    EXPECT_TRUE(fs::exists(project.index_path() / editor::cidx::kBuildStatsName));
    // After stop nothing is queued any more.
    emit tables.reconcileFinished(project.root);
    index.index_project(project.project_file);
    EXPECT_TRUE(index.queued_jobs().empty());
}

// While indexing, a build learns which files are binary. The test follows that finding into the
// table in memory and then into the stored one.
TEST(ContentIndexService, BuildVerdictsAreAdoptedAndSaved) {
    test::TempHome home;
    Project project;
    int owner = 0;
    {
        FileTableService tables;
        ContentIndexService index(&tables);
        attach_and_settle(tables, index, &owner, project.spec());
        // Takes a new snapshot on each call, so a repeated check sees verdicts that arrive later.
        // The result -1 means no such path, which differs from both expected values, 1 for a.c and
        // 2 for blob.bin.
        const auto verdict_of = [&](const std::string& name) -> int {
            const auto table = tables.snapshot(project.root).table;
            std::string path;
            for (uint64_t row = 0; row < table->file_count(); ++row) {
                table->relative_path(row, path);
                if (path == name) return static_cast<int>(table->verdict(row));
            }
            return -1;
        };
        // Retried because the verdict may reach the table after the job is done; once it is there,
        // a.c can be checked directly.
        QTRY_COMPARE(verdict_of("blob.bin"), 2);
        EXPECT_EQ(verdict_of("a.c"), 1);
        index.stop();
        tables.shutdown();
    }
    // Both services are gone by now, so the verdict can only come from the file.
    const auto stored = editor::read_file_table(
        to_wide_path(table_path(project.spec())), root_key(project.spec()).toStdString(),
        editor::default_root_rules().fingerprint, to_wide_path(project.root));
    ASSERT_TRUE(stored);
    std::string path;
    // Starts at 0, so a missing row fails the check below just as an unsaved verdict does.
    int binary = 0;
    for (uint64_t row = 0; row < stored->file_count(); ++row) {
        stored->relative_path(row, path);
        if (path == "blob.bin") binary = static_cast<int>(stored->verdict(row));
    }
    EXPECT_EQ(binary, 2);
}

// An index that stopped early must not pass for a finished one. Two unfinished outcomes are
// produced in turn, and after each the next attachment has to build again.
TEST(ContentIndexService, DiskSpaceAndCancelledOutcomesAreBuiltAgain) {
    test::TempHome home;
    Project project(true);
    int owner = 0;
    Counters counters;
    {
        std::atomic<uint64_t> free_bytes{0};
        auto seams = seams_for(counters);
        // Reads the variable anew on each call, so the test can change the free space while the
        // service lives.
        seams.free_space = [&] { return free_bytes.load(); };
        FileTableService tables;
        ContentIndexService index(&tables, seams);
        attach_and_settle(tables, index, &owner, project.spec());
        ASSERT_TRUE(project.stats());
        EXPECT_EQ(project.stats()->outcome, "stopped: disk space");

        // Cancelled: the root goes while its build runs.
        SlowExtractor slow;
        index.set_callbacks(slow.make());
        // The largest possible value, so space can't stop the next build. That build reaching the
        // extractor below proves that the disk-space outcome was not reused.
        free_bytes = ~uint64_t{0};
        QSignalSpy released(&tables, &FileTableService::rootReleased);
        tables.release_owner(&owner);
        QTRY_COMPARE(released.count(), 1);
        tables.set_roots(&owner, {project.spec()});
        QTRY_VERIFY_WITH_TIMEOUT(slow.entered >= 1, 20000);
        tables.release_owner(&owner);
        QTRY_VERIFY_WITH_TIMEOUT(index.idle(), 20000);
        EXPECT_GE(slow.cancelled.load(), 1);
        ASSERT_TRUE(project.stats());
        EXPECT_EQ(project.stats()->outcome, "interrupted");
        // The extractor was declared after the service and is destroyed before it, so the service
        // must be stopped while the callbacks still have their object.
        index.stop();
        tables.shutdown();
    }
    counters.reads = 0;
    FileTableService tables;
    ContentIndexService index(&tables, seams_for(counters));
    attach_and_settle(tables, index, &owner, project.spec());
    // The interrupted index would be left unread if it were reused, so reads above zero mean a new
    // build.
    EXPECT_GT(counters.reads.load(), 0);
    EXPECT_EQ(project.stats()->outcome, "finished");
    index.stop();
    tables.shutdown();
}

// The index path is a link to a folder of the user's. Building there would mix files in, and a
// forced rebuild, which empties its folder, would delete them; hence both rounds.
TEST(ContentIndexService, IndexPathThatIsNoRealFolderIsNeverBuiltInto) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "forced" : "plain");
        test::TempHome home;
        Project project;
        project.tmp.write("user/precious.txt", "keep me");
        project.tmp.write("user/sub/also.txt", "keep me too");
        // No build has made the parent folder yet, and the link can't be created without it.
        fs::create_directories(project.index_path().parent_path());
        fs::create_directory_symlink(project.tmp.path() / "user", project.index_path());
        int owner = 0;
        Counters counters;
        FileTableService tables;
        ContentIndexService index(&tables, seams_for(counters));
        if (force)
            attach_with_rebuild(tables, index, &owner, project.spec());
        else
            attach_and_settle(tables, index, &owner, project.spec());
        EXPECT_EQ(counters.reads.load(), 0);
        EXPECT_TRUE(fs::exists(project.tmp.path() / "user/precious.txt"));
        EXPECT_TRUE(fs::exists(project.tmp.path() / "user/sub/also.txt"));
        EXPECT_FALSE(fs::exists(project.tmp.path() / "user" / editor::cidx::kBuildStatsName));
        EXPECT_FALSE(index.search_index(project.root));

        // Deleting the index removes the link, never what it points at.
        tables.delete_root_files(project.project_file, project.root);
        QTRY_VERIFY(!fs::exists(fs::symlink_status(project.index_path())));
        EXPECT_TRUE(fs::exists(project.tmp.path() / "user/sub/also.txt"));
        index.stop();
        tables.shutdown();
    }
}

// Without a project file there is no place for an index, so a reconcile of the root must neither
// queue a job nor lend anything.
TEST(ContentIndexService, PlainFolderNeverGetsAJob) {
    test::TempHome home;
    editor::test::TempDir tmp;
    tmp.write("a.txt", "zqxrare");
    const QString root = QString::fromStdString(tmp.path().string());
    int owner = 0;
    Counters counters;
    FileTableService tables;
    ContentIndexService index(&tables, seams_for(counters));
    QSignalSpy finished(&tables, &FileTableService::reconcileFinished);
    tables.set_roots(&owner, {{root, "", nullptr}});
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() >= 1, 20000);
    EXPECT_TRUE(index.idle());
    EXPECT_EQ(counters.reads.load(), 0);
    EXPECT_FALSE(index.search_index(root));
    index.stop();
    tables.shutdown();
}

}  // namespace
}  // namespace qel_app
