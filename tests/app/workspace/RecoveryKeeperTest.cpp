/*
 * Scripts a tab's edits, snapshot states and project, then checks on disk which recovery record
 * the keeper leaves. An edit starts a debounced step whose write is queued, so tests wait for the
 * snapshot counter to move and then call wait_for_writes() before they look at files; flush()
 * writes within the call and reports the outcome. A record goes to the project's folder or,
 * failing that, to the application folder, and the keeper is expected to remove the copy it
 * supersedes. Tests of the folder functions at the end need no keeper: they cover which of two
 * records is found and which files count as orphans. The ids claimed by tracked tabs connect the
 * two halves, since a claimed record is not an orphan.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

#include <memory>

#include "app/workspace/RecoveryFiles.h"
#include "app/workspace/RecoveryId.h"
#include "app/workspace/RecoveryKeeper.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/frame/WarningCounter.h"
#include "tests/app/workspace/RecoveryTestSupport.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::FakeRecoveryTab;
using test::payload_at;

class Keeper : public ::testing::Test {
  protected:
    // Both callbacks read the fixture's members when the keeper calls them, so a test moves the
    // tab to another project or turns keeping off just by assigning project_ or keeps_. Each
    // question about keeping is logged in asked_ with the project it was asked for.
    Keeper()
        : keeper_([this](DocumentTab*) { return project_; },
                  [this](const QString& project) {
                      asked_.append(project);
                      return keeps_;
                  },
                  nullptr) {}

    QString project_file(const QString& name) const {
        return tree_.path(name + "/.qel/.qelproject");
    }
    QString project_record(const QString& name, const DocumentTab& tab) const {
        return tree_.path(name + "/.qel/recovery/" + tab.tab_id() + ".qelrec");
    }
    QString app_record(const DocumentTab& tab) const {
        return recovery_file_path(recovery_dir(), tab.tab_id());
    }
    // The mask drops the file type bits and keeps the permission bits, so a private file compares
    // equal to 0600. A path that cannot be examined gives -1, which no expected mode equals.
    static int mode_of(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

    test::TempHome home_;
    test::Tree tree_;
    QString project_;
    bool keeps_ = true;
    QStringList asked_;
    // Declared last, so it is destroyed first, while the folders and the members its callbacks
    // read still exist.
    RecoveryKeeper keeper_;
};

TEST_F(Keeper, BurstOfEditsWritesOnceAfterTheLast) {
    FakeRecoveryTab tab;
    keeper_.track(&tab);
    keeper_.track(&tab);  // a second track changes nothing
    const auto timers = keeper_.findChildren<QTimer*>();
    ASSERT_EQ(1, timers.size());
    EXPECT_EQ(1500, timers[0]->interval());
    EXPECT_TRUE(timers[0]->isSingleShot());
    EXPECT_TRUE(is_recovery_id_claimed(tab.tab_id()));

    // Long enough that consecutive edits of the loop fall within one interval, yet the test need
    // not sit through the default 1500 ms.
    keeper_.set_debounce_ms(200);
    for (int i = 0; i < 20; ++i) {
        tab.edit("edit " + std::to_string(i));
        // Lets a due timer fire between edits; without it the zero count below would hold even if
        // the debounce were not restarted.
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(0, tab.snapshots);
    QTRY_VERIFY_WITH_TIMEOUT(tab.snapshots > 0, 5000);
    keeper_.wait_for_writes();
    // Counted again after the queue has drained: twenty edits gave one snapshot, and the payload
    // is that of the last one, i = 19.
    EXPECT_EQ(1, tab.snapshots);
    EXPECT_EQ("edit 19", payload_at(app_record(tab)));
    EXPECT_EQ(app_record(tab), keeper_.recovery_path(&tab));
    EXPECT_EQ(QStringList{QString()}, asked_);  // no project: the application setting

    // The record is the core's, with every field the tab gave.
    const auto read = test::read_record_at(app_record(tab));
    EXPECT_EQ("text", read.record.kind);
    EXPECT_EQ("/w/doc.txt", read.record.path);
    EXPECT_EQ("UTF-8", read.record.encoding);
    EXPECT_FALSE(read.record.base.has_value());
    // Records hold unsaved text, so the file and its folder are open to their owner alone.
    EXPECT_EQ(0600, mode_of(app_record(tab)));
    EXPECT_EQ(0700, mode_of(recovery_dir()));
}

TEST_F(Keeper, CleanDeletesAtOnceAndUntrackChoosesWhetherRecordsStay) {
    FakeRecoveryTab tab;
    keeper_.track(&tab);
    tab.edit("unsaved");
    ASSERT_TRUE(keeper_.flush(&tab));
    ASSERT_TRUE(QFileInfo::exists(app_record(tab)));
    tab.become_clean();  // no debounce: the step runs on the signal
    // One snapshot came from flush() and the second from the dirtyChanged(false) signal. No event
    // loop runs in between, so the step must happen inside the emit.
    EXPECT_EQ(2, tab.snapshots);
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));
    EXPECT_EQ(QString(), keeper_.recovery_path(&tab));

    tab.edit("again");
    ASSERT_TRUE(keeper_.flush(&tab));
    keeper_.discard(&tab);
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));
    EXPECT_TRUE(keeper_.is_tracked(&tab));  // a later edit writes again
    // discard() removed the file but the tab still reports a dirty snapshot, so a flush writes the
    // record again even without a new edit.
    ASSERT_TRUE(keeper_.flush(&tab));

    keeper_.untrack(&tab, false);  // the window closing: the record is for the next start
    keeper_.wait_for_writes();
    EXPECT_TRUE(QFileInfo::exists(app_record(tab)));
    EXPECT_FALSE(is_recovery_id_claimed(tab.tab_id()));
    EXPECT_FALSE(keeper_.flush(&tab));

    // The tab is untracked at this point, so track_restored() has to start tracking as well as
    // adopt the file. The adopted path is what lets the untrack below delete a record this
    // tracking never wrote.
    keeper_.track_restored(&tab, app_record(tab));
    EXPECT_EQ(app_record(tab), keeper_.recovery_path(&tab));
    keeper_.untrack(&tab, true);  // the tab closed anyway
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));

    // A tab destroyed without untrack loses its entry and keeps its record.
    auto other = std::make_unique<FakeRecoveryTab>();
    // Copied now because the tab is gone when the claim is checked.
    const QString id = other->tab_id();
    keeper_.track(other.get());
    other->edit("kept");
    ASSERT_TRUE(keeper_.flush(other.get()));
    const QString record = app_record(*other);
    other.reset();
    EXPECT_FALSE(is_recovery_id_claimed(id));
    EXPECT_TRUE(keeper_.findChildren<QTimer*>().isEmpty());
    EXPECT_EQ("kept", payload_at(record));
}

// Runs each snapshot state through the timer step and then through flush(). The two differ for a
// pending fingerprint: the timer step leaves the record unwritten, while flush() waits and, if the
// wait was not enough, writes without a base.
TEST_F(Keeper, SnapshotStatesDecideTheStep) {
    struct Case {
        SnapshotState state;
        bool slow;
        bool flushed;
        bool base;
    };
    const Case cases[] = {
        {kSnapshotNone, false, false, false},
        {kSnapshotPending, false, true, true},  // the fingerprint arrives within the wait
        {kSnapshotPending, true, true, false},  // slower than the wait: written without base
        {kSnapshotClean, false, true, false},
        {kSnapshotDirty, false, true, false},
    };
    for (const Case& c : cases) {
        // Adds the slow flag to ten times the state, so the two pending cases show different
        // numbers in a failure message.
        SCOPED_TRACE(static_cast<int>(c.state) * 10 + c.slow);
        FakeRecoveryTab tab;
        tab.slow_fingerprint = c.slow;
        keeper_.track(&tab);
        keeper_.set_debounce_ms(0);
        tab.edit("text", c.state);
        if (c.state == kSnapshotPending || c.state == kSnapshotNone) {
            // The timer step writes nothing for these.
            QTRY_COMPARE_WITH_TIMEOUT(tab.snapshots, 1, 5000);
            keeper_.wait_for_writes();
            EXPECT_FALSE(QFileInfo::exists(app_record(tab)));
        }
        EXPECT_EQ(c.flushed, keeper_.flush(&tab));
        // The fake starts waited_ms at -1 and sets it only when asked to wait, so this also proves
        // that the other states cause no wait.
        EXPECT_EQ(c.state == kSnapshotPending ? RecoveryKeeper::kFingerprintWaitMs : -1,
                  tab.waited_ms);
        const auto read = test::read_record_at(app_record(tab));
        // A clean tab flushes successfully although no file results: having nothing to save is not
        // a failure. With no snapshot at all, flush() returns false.
        const bool written = c.flushed && c.state != kSnapshotClean;
        EXPECT_EQ(written, read.status == editor::recovery::RecordStatus::ok);
        if (written) {
            EXPECT_EQ(c.base, read.record.base.has_value());
        }
        // Ends tracking before the tab goes out of scope at the end of the iteration, and removes
        // the record the case may have written.
        keeper_.untrack(&tab, true);
        keeper_.wait_for_writes();
    }
}

TEST_F(Keeper, ProjectFolderFirstApplicationFolderAsFallback) {
    FakeRecoveryTab tab;
    project_ = project_file("p");
    keeper_.track(&tab);
    tab.edit("one");
    ASSERT_TRUE(keeper_.flush(&tab));
    const QString in_project = project_record("p", tab);
    EXPECT_EQ("one", payload_at(in_project));
    EXPECT_EQ(0700, mode_of(tree_.path("p/.qel/recovery")));
    // The pattern makes git ignore everything in the .qel folder, so unsaved text does not show up
    // as files to commit.
    EXPECT_EQ("*\n", tree_.read("p/.qel/.gitignore"));
    EXPECT_EQ(QStringList{project_}, asked_);

    // A non-empty folder in the record's place makes the project write fail, also as root.
    ASSERT_TRUE(QFile::remove(in_project));
    tree_.write("p/.qel/recovery/" + tab.tab_id() + ".qelrec/x", "x");
    test::WarningCounter warnings;
    tab.edit("two");
    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ("two", payload_at(app_record(tab)));
    EXPECT_EQ(app_record(tab), keeper_.recovery_path(&tab));
    EXPECT_EQ(1, warnings.count());  // the superseded "record" could not be removed
    EXPECT_TRUE(warnings.last().startsWith("RecoveryKeeper: could not remove the superseded"));

    // Every write tries the project first; the first that lands there removes the other.
    QDir(in_project).removeRecursively();
    tab.edit("three");
    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ("three", payload_at(in_project));
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));

    // Neither folder writable: false.
    ASSERT_TRUE(QFile::remove(in_project));
    // Blocks both places the same way, with a non-empty folder where the record file would go, so
    // the fallback fails too.
    tree_.write("p/.qel/recovery/" + tab.tab_id() + ".qelrec/x", "x");
    QDir().mkpath(app_record(tab) + "/y");
    tab.edit("four");
    EXPECT_FALSE(keeper_.flush(&tab));
    QDir(app_record(tab)).removeRecursively();
    QDir(in_project).removeRecursively();

    // The queued write logs its failure.
    tree_.write("p/.qel/recovery/" + tab.tab_id() + ".qelrec/x", "x");
    QDir().mkpath(app_record(tab) + "/y");
    keeper_.set_debounce_ms(0);
    // Earlier steps may have logged warnings of their own, so only the increase is checked.
    const int before = warnings.count();
    tab.edit("five");
    // The four flushes above took one snapshot each; the fifth can only come from the timer step.
    QTRY_VERIFY_WITH_TIMEOUT(tab.snapshots >= 5, 5000);
    keeper_.wait_for_writes();
    EXPECT_EQ(before + 1, warnings.count());
    EXPECT_EQ("RecoveryKeeper: could not write a recovery file", warnings.last());
}

// Here the project folder cannot be set up at all, unlike a single failed write, after which the
// project is tried again. The choice of the application folder then sticks, even once the obstacle
// is gone.
TEST_F(Keeper, ProjectWithoutAUsableFolderWritesToTheApplicationFolder) {
    FakeRecoveryTab tab;
    tree_.write("p/.qel", "a file where the folder goes");
    project_ = project_file("p");
    keeper_.track(&tab);
    tab.edit("text");
    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ("text", payload_at(app_record(tab)));
    // Chosen once: later writes stay there while the project is the same.
    QFile::remove(tree_.path("p/.qel"));
    tab.edit("more");
    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ("more", payload_at(app_record(tab)));
    EXPECT_FALSE(QFileInfo::exists(project_record("p", tab)));
}

TEST_F(Keeper, SaveAsIntoAnotherProjectMovesTheRecord) {
    FakeRecoveryTab tab;
    project_ = project_file("a");
    keeper_.track(&tab);
    tab.edit("first");
    ASSERT_TRUE(keeper_.flush(&tab));
    ASSERT_TRUE(QFileInfo::exists(project_record("a", tab)));
    project_ = project_file("b");
    tab.edit("second");
    // Set after the edit has already started the debounce. The 5000 ms limit below also covers the
    // default 1500 ms, so the test does not depend on the running timer being shortened.
    keeper_.set_debounce_ms(0);
    QTRY_VERIFY_WITH_TIMEOUT(tab.snapshots >= 2, 5000);
    keeper_.wait_for_writes();
    EXPECT_EQ("second", payload_at(project_record("b", tab)));
    EXPECT_FALSE(QFileInfo::exists(project_record("a", tab)));
    EXPECT_EQ(project_record("b", tab), keeper_.recovery_path(&tab));
}

TEST_F(Keeper, KeepUnsavedOffWritesNothing) {
    FakeRecoveryTab tab;
    keeper_.track(&tab);
    tab.edit("kept while allowed");
    ASSERT_TRUE(keeper_.flush(&tab));
    keeps_ = false;
    keeper_.set_debounce_ms(0);
    tab.edit("not kept");
    // The second snapshot shows that the timer step ran; the unchanged payload checked below shows
    // that it wrote nothing.
    QTRY_VERIFY_WITH_TIMEOUT(tab.snapshots >= 2, 5000);
    EXPECT_FALSE(keeper_.flush(&tab));
    keeper_.wait_for_writes();
    EXPECT_EQ("kept while allowed", payload_at(app_record(tab)));  // stays until clean
    tab.become_clean();
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));
}

TEST_F(Keeper, RestoredRecordIsTakenOverWithItsOlderTwin) {
    FakeRecoveryTab tab;
    const QString id = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    ASSERT_TRUE(tab.set_tab_id(id));
    project_ = project_file("p");
    ASSERT_FALSE(recovery_dir_for(project_).isEmpty());
    ASSERT_TRUE(make_recovery_folder(recovery_dir()));
    editor::recovery::Record record;
    record.kind = "text";
    record.payload = "old";
    const auto put = [](const QString& path, const editor::recovery::Record& r) {
        return editor::recovery::write_record(QFile::encodeName(path).toStdString(), r);
    };
    ASSERT_TRUE(put(project_record("p", tab), record));
    record.payload = "new";
    ASSERT_TRUE(put(app_record(tab), record));
    // Sets access and modification time to a moment long past. Both files were just written and
    // could share a timestamp, and on a tie the project's record would be chosen.
    const utimbuf old_time{1600000000, 1600000000};
    ::utime(QFile::encodeName(project_record("p", tab)).constData(), &old_time);

    const QString found = find_recovery_file(project_, id);
    ASSERT_EQ(app_record(tab), found);  // the newer text wins
    keeper_.track_restored(&tab, found);
    EXPECT_TRUE(is_recovery_id_claimed(id));
    EXPECT_EQ(found, keeper_.recovery_path(&tab));
    tab.edit("newest");
    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ("newest", payload_at(app_record(tab)));           // the same file is replaced
    EXPECT_FALSE(QFileInfo::exists(project_record("p", tab)));  // and the older twin goes
    tab.become_clean();
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(tab)));
}

TEST_F(Keeper, OnlyRecordsInRecoveryFoldersAreAdopted) {
    FakeRecoveryTab tab;
    keeper_.track(&tab);
    const QString id = tab.tab_id();
    const QString outside = tree_.write("elsewhere/" + id + ".qelrec", "not ours");
    const QString wrong_id =
        recovery_file_path(recovery_dir(), QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    test::WarningCounter warnings;
    // Each path breaks one rule: a folder that is no recovery folder, a file named by another id,
    // a subfolder of the recovery folder, and a folder called recovery whose parent is not .qel.
    for (const QString& path : {outside, wrong_id, recovery_dir() + "/sub/" + id + ".qelrec",
                                tree_.write("p/recovery/" + id + ".qelrec", "not in .qel")}) {
        keeper_.track_restored(&tab, path);
        EXPECT_EQ(QString(), keeper_.recovery_path(&tab)) << path.toStdString();
    }
    EXPECT_EQ(4, warnings.count());
    tab.edit("x");
    ASSERT_TRUE(keeper_.flush(&tab));
    tab.become_clean();
    keeper_.wait_for_writes();
    // The tab has written and then turned clean, which deletes its own record; the refused file
    // must come through untouched.
    EXPECT_EQ("not ours", tree_.read("elsewhere/" + id + ".qelrec"));
}

TEST_F(Keeper, TrackRestoredTakesTheTabsNewId) {
    FakeRecoveryTab tab;
    const QString first = tab.tab_id();
    keeper_.track(&tab);
    const QString id = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    ASSERT_TRUE(tab.set_tab_id(id));
    ASSERT_TRUE(make_recovery_folder(recovery_dir()));
    const QString record = recovery_file_path(recovery_dir(), id);
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The tab was tracked under its first id, so taking over the record must also swap the claim.
    // Otherwise the first id would stay claimed with no tab using it, and its record would never
    // be listed as an orphan.
    keeper_.track_restored(&tab, record);
    EXPECT_FALSE(is_recovery_id_claimed(first));
    EXPECT_TRUE(is_recovery_id_claimed(id));
    EXPECT_EQ(record, keeper_.recovery_path(&tab));
}

TEST(RecoveryFolders, FindPrefersTheNewerReadableRecord) {
    test::TempHome home;
    test::Tree tree;
    const QString id = QStringLiteral("12345678-9abc-def0-1234-56789abcdef0");
    const QString project = tree.path("p/.qel/.qelproject");
    const QString in_project = recovery_file_path(project_recovery_dir(project), id);
    const QString in_app = recovery_file_path(recovery_dir(), id);
    EXPECT_EQ(tree.path("p/.qel/recovery"), project_recovery_dir(project));
    EXPECT_EQ(QDir::homePath() + "/.qttest/share/Brenx/Qel/recovery", recovery_dir());

    editor::recovery::Record record;
    // Writes a readable record and gives it a chosen modification time, so the comparisons do not
    // depend on the clock. An ASSERT inside leaves only this lambda, not the test.
    const auto put = [&](const QString& path, time_t when) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_TRUE(editor::recovery::write_record(QFile::encodeName(path).toStdString(), record));
        const utimbuf t{when, when};
        ::utime(QFile::encodeName(path).constData(), &t);
    };
    EXPECT_EQ(QString(), find_recovery_file(project, id));
    put(in_app, 1000);
    EXPECT_EQ(in_app, find_recovery_file(project, id));
    // Without a project only the application folder is searched, which is why this answer stays
    // the same after the project gets its own copy.
    EXPECT_EQ(in_app, find_recovery_file(QString(), id));
    put(in_project, 1000);
    EXPECT_EQ(in_project, find_recovery_file(project, id));  // a tie: the project's
    EXPECT_EQ(in_app, find_recovery_file(QString(), id));
    put(in_app, 2000);
    EXPECT_EQ(in_app, find_recovery_file(project, id));  // the newer
    // Replaces the project's record with text that does not read as one; the utime call then
    // stamps it with the current time, far later than 2000. By age alone it would win.
    tree.write("p/.qel/recovery/" + id + ".qelrec", "torn");
    ::utime(QFile::encodeName(in_project).constData(), nullptr);
    EXPECT_EQ(in_app, find_recovery_file(project, id));  // newer but unreadable
    put(in_project, 3000);
    EXPECT_EQ(in_project, find_recovery_file(project, id));

    // Ids that are not one never reach the disk, even when such a file exists.
    tree.write("p/.qel/recovery/notes.qelrec", "");
    EXPECT_EQ(QString(), find_recovery_file(project, "notes"));
    EXPECT_EQ(QString(), find_recovery_file(project, "{" + id + "}"));
    // With this folder in place the path below resolves: going into it and back up ends at the
    // real record. The empty result therefore comes from rejecting the id, not from a missing
    // file.
    QDir().mkpath(tree.path("p/.qel/recovery/" + id));
    EXPECT_EQ(QString(), find_recovery_file(project, id + "/../" + id));
}

TEST(RecoveryFolders, OrphansAreUnclaimedRecordsNamedByIds) {
    test::Tree tree;
    const QString a = QStringLiteral("a0000000-0000-0000-0000-000000000001");
    const QString b = QStringLiteral("b0000000-0000-0000-0000-000000000002");
    const QString skipped = QStringLiteral("c0000000-0000-0000-0000-000000000003");
    const QString claimed = QStringLiteral("d0000000-0000-0000-0000-000000000004");
    const QString folder_like = QStringLiteral("e0000000-0000-0000-0000-000000000005");
    // Written with b before a, while the expected list has a first, so the result does not follow
    // the order of creation.
    for (const QString& id : {b, a, skipped, claimed}) tree.write("rec/" + id + ".qelrec", "");
    tree.write("rec/notes.qelrec", "");
    tree.write("rec/" + a + ".qelrec.bak", "");
    tree.write("rec/." + a + ".qelrec.123456.tmp", "");  // left by a killed write
    tree.write("rec/{" + a + "}.qelrec", "");
    // Has a valid record name but is a folder, so it must not be listed.
    tree.mkdir("rec/" + folder_like + ".qelrec");
    claim_recovery_id(claimed);
    EXPECT_EQ((QStringList{a, b}), list_orphan_recovery_files(tree.path("rec"), {skipped}));
    // Claims are not tied to the tree, so this one would outlast the test. Once released, the same
    // record counts as an orphan, while the id passed as skipped stays out.
    release_recovery_id(claimed);
    EXPECT_EQ((QStringList{a, b, claimed}),
              list_orphan_recovery_files(tree.path("rec"), {skipped}));
    EXPECT_TRUE(list_orphan_recovery_files(tree.path("missing"), {}).isEmpty());
}

}  // namespace
}  // namespace qel_app
