// The text tab's crash recovery: a child process edits, a keeper flushes a real record, the child
// is killed, and the record is restored into a new tab in this process.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>

#include <signal.h>

#include <filesystem>
#include <thread>

#include "app/editor/RecoveryBanner.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"

namespace qel_app {
namespace {

using editor::encoding::TextEncoding;
using test::load;
using test::read_bytes;
using test::write_bytes;

// The flush of the recovery keeper: ask, wait for the file's fingerprint once, then take what
// the tab has without waiting. Writes a record for a dirty tab and removes it for a clean one.
bool keeper_flush(DocumentTab& tab, const std::string& record_file) {
    RecoverySnapshot snapshot = tab.recovery_snapshot();
    if (snapshot.state == kSnapshotPending) {
        tab.wait_for_base_fingerprint(5000);
        snapshot = tab.recovery_snapshot();
        if (snapshot.state == kSnapshotPending) snapshot = tab.recovery_snapshot_now();
    }
    if (snapshot.state == kSnapshotClean) {
        std::filesystem::remove(record_file);
        return true;
    }
    if (snapshot.state != kSnapshotDirty) return false;
    editor::recovery::Record record{snapshot.kind,  snapshot.fingerprint,   snapshot.path,
                                    snapshot.title, snapshot.encoding_name, snapshot.eol,
                                    snapshot.patch};
    return editor::recovery::write_record(record_file, record);
}

// Child side: QEL_RECOVERY_CHILD names the folder; "file" there (absent: untitled) is edited,
// flushed to "record.qelrec", "ready" is written, and the child waits to be killed.
TEST(EditorRecoveryChild, EditFlushAndWait) {
    const QByteArray folder = qgetenv("QEL_RECOVERY_CHILD");
    if (folder.isEmpty()) GTEST_SKIP() << "run by EditorRecovery tests";
    const std::string dir = folder.toStdString();
    auto tab = test::make_tab();
    tab->show();
    const std::string file = dir + "/file.txt";
    if (std::filesystem::exists(file)) {
        ASSERT_EQ(0, load(*tab, file));
    } else {
        tab->set_title(QStringLiteral("Untitled 3"));
    }
    test::place_caret(*tab, 0);
    test::type(*tab, QStringLiteral("head "));
    test::place_caret(*tab, tab->document()->table().size());
    test::type(*tab, QStringLiteral("tail"));
    ASSERT_TRUE(keeper_flush(*tab, dir + "/record.qelrec"));
    write_bytes(dir + "/ready", "1");
    for (;;) QTest::qWait(100);
}

class EditorRecovery : public ::testing::Test {
  protected:
    // Runs the child on the folder's file until it is ready, then kills it.
    editor::recovery::Record crash_child() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QEL_RECOVERY_CHILD"), dir.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=EditorRecoveryChild.EditFlushAndWait")});
        EXPECT_TRUE(child.waitForStarted(10000));
        const std::string ready = dir.filePath("ready").toStdString();
        for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) {
            if (child.state() == QProcess::NotRunning) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(std::filesystem::exists(ready));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(10000);
        EXPECT_EQ(QProcess::CrashExit, child.exitStatus());
        const auto read = editor::recovery::read_record(dir.filePath("record.qelrec").toStdString());
        EXPECT_EQ(editor::recovery::RecordStatus::ok, read.status);
        return read.record;
    }

    test::TempHome home;
    QTemporaryDir dir;
    std::string file = dir.filePath("file.txt").toStdString();
};

TEST_F(EditorRecovery, UnchangedFileIsRestoredSilentlyAsOneUndoStep) {
    write_bytes(file, "body\nof the file\n");
    const editor::recovery::Record record = crash_child();
    ASSERT_TRUE(record.base.has_value());
    auto tab = test::make_tab();
    ASSERT_EQ(0, tab->restore_from_recovery(record, std::nullopt));
    EXPECT_EQ(std::string("head body\nof the file\ntail"), test::doc_text(*tab->document()));
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_FALSE(tab->recovery_pending());
    tab->undo();
    EXPECT_EQ(std::string("body\nof the file\n"), test::doc_text(*tab->document()));
    EXPECT_FALSE(tab->is_dirty());
}

TEST_F(EditorRecovery, FileChangedMeanwhileAsksOnTheBannerAndApplyRestores) {
    write_bytes(file, "body\nof the file\n");
    const editor::recovery::Record record = crash_child();
    write_bytes(file, "body\nof the file\nand a line added elsewhere\n");
    auto tab = test::make_tab();
    ASSERT_EQ(1, tab->restore_from_recovery(record, std::nullopt));
    EXPECT_TRUE(tab->recovery_pending());
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_TRUE(tab->is_read_only());
    EXPECT_FALSE(tab->recovery_banner()->isHidden());
    // Saving waits for the answer.
    EXPECT_FALSE(tab->save());
    EXPECT_TRUE(tab->save_cancelled());
    tab->recovery_banner()->apply_button()->click();
    EXPECT_FALSE(tab->recovery_pending());
    EXPECT_FALSE(tab->is_read_only());
    EXPECT_TRUE(tab->recovery_banner()->isHidden());
    const std::string restored = test::doc_text(*tab->document());
    EXPECT_EQ(0u, restored.find("head body\n")) << restored;
    EXPECT_NE(std::string::npos, restored.find("tail")) << restored;
    tab->undo();
    EXPECT_EQ(std::string("body\nof the file\nand a line added elsewhere\n"),
              test::doc_text(*tab->document()));
}

TEST_F(EditorRecovery, DeletedFileGivesThree) {
    write_bytes(file, "body\n");
    const editor::recovery::Record record = crash_child();
    std::filesystem::remove(file);
    auto tab = test::make_tab();
    ASSERT_EQ(3, tab->restore_from_recovery(record, std::nullopt));
    EXPECT_TRUE(tab->recovery_pending());
    EXPECT_EQ(file, tab->document()->path().string());
    EXPECT_TRUE(tab->recovery_banner()->message().contains(QStringLiteral("file.txt")));
}

// A deleted file's text comes back whole; CRs in it mean the text kept its own line breaks, and
// the save writes them as they were rather than adding the line ending to each LF.
TEST_F(EditorRecovery, ADeletedFilesMixedBreaksComeBackAsTheyWere) {
    const std::string text = "head a\r\nb\nc\rd\r\n";
    editor::recovery::Record record;
    record.kind = "text";
    record.path = file;
    record.encoding = "utf-8";
    record.eol = uint8_t(editor::EolKind::Crlf);
    record.payload = editor::patch::encode(editor::patch::diff({}, text, 64));
    auto tab = test::make_tab();
    ASSERT_EQ(4, tab->restore_from_recovery(record, std::nullopt));
    tab->apply_pending_recovery();
    EXPECT_EQ(text, test::doc_text(*tab->document()));
    ASSERT_TRUE(tab->save());
    EXPECT_EQ(text, test::read_bytes(file));
}

TEST_F(EditorRecovery, UntitledTextComesBackAtOnce) {
    const editor::recovery::Record record = crash_child();
    EXPECT_FALSE(record.base.has_value());
    EXPECT_EQ(std::string("Untitled 3"), record.title);
    auto tab = test::make_tab();
    ASSERT_EQ(0, tab->restore_from_recovery(record, std::nullopt));
    EXPECT_EQ(std::string("head tail"), test::doc_text(*tab->document()));
    EXPECT_EQ(QStringLiteral("Untitled 3"), tab->title());
    EXPECT_TRUE(tab->is_untitled());
}

TEST(EditorRecoveryCases, DamagedRecordFailsAndBlocksEditingUntilDiscarded) {
    test::TempHome home;
    auto tab = test::make_tab();
    editor::recovery::Record record;
    record.kind = "text";
    record.payload = "not a patch";
    EXPECT_EQ(5, tab->restore_from_recovery(record, std::nullopt));
    EXPECT_TRUE(tab->recovery_pending());
    EXPECT_TRUE(tab->is_read_only());
    QSignalSpy discarded(tab.get(), &EditorWidget::recoveryDiscarded);
    tab->recovery_banner()->discard_button()->click();
    EXPECT_EQ(1, discarded.count());
    EXPECT_FALSE(tab->recovery_pending());
    EXPECT_FALSE(tab->is_read_only());
}

TEST(EditorRecoveryCases, SnapshotStatesAndThePatchLimit) {
    test::TempHome home;
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.txt").toStdString();
    write_bytes(file, "abc\n");
    auto tab = test::make_tab();
    ASSERT_EQ(0, load(*tab, file));
    EXPECT_EQ(kSnapshotClean, tab->recovery_snapshot_now().state);
    tab->wait_for_base_fingerprint(5000);
    ASSERT_TRUE(tab->base_fingerprint().has_value());
    test::type(*tab, QStringLiteral("x"));
    const RecoverySnapshot with_base = tab->recovery_snapshot();
    EXPECT_EQ(kSnapshotDirty, with_base.state);
    EXPECT_TRUE(with_base.fingerprint.has_value());
    // Without waiting there is no proof of the base: the patch carries the whole text.
    const RecoverySnapshot now = tab->recovery_snapshot_now();
    EXPECT_EQ(kSnapshotDirty, now.state);
    EXPECT_FALSE(now.fingerprint.has_value());
    const auto hunks = editor::patch::decode(now.patch);
    ASSERT_TRUE(hunks.has_value());
    EXPECT_EQ(std::string("xabc\n"), editor::patch::apply("", *hunks, {0}));
    tab->undo();
    EXPECT_EQ(kSnapshotClean, tab->recovery_snapshot().state);

    // Over 64 MiB of changes: clean, so the keeper drops the older, now stale record; said once.
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    tab->document()->insert(0, std::string((64u << 20) + 1, 'y'), 0);
    EXPECT_EQ(kSnapshotClean, tab->recovery_snapshot().state);
    EXPECT_EQ(kSnapshotClean, tab->recovery_snapshot_now().state);
    EXPECT_EQ(1, messages.count());
}

}  // namespace
}  // namespace qel_app
