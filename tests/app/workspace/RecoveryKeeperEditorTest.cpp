// The recovery keeper driving the real text tab: debounced writes while the user types, the flush
// waiting for the file's fingerprint, clean tabs deleting their record, the record following the
// tab's project, and a killed process whose record a new tab restores.
#include <gtest/gtest.h>
#include <signal.h>

#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryFingerprint.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/TestHostWindow.h"
#include "tests/app/workspace/RecoveryTestSupport.h"
#include "tests/app/workspace/WorkspaceTestSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::load;
using test::read_bytes;
using test::write_bytes;

// The text tab, counting what the keeper asks of it.
class WatchedEditor : public EditorWidget {
  public:
    WatchedEditor() : EditorWidget(test::no_plugins(), nullptr, nullptr) { resize(640, 400); }
    RecoverySnapshot recovery_snapshot() override {
        RecoverySnapshot snapshot = EditorWidget::recovery_snapshot();
        states.push_back(snapshot.state);
        return snapshot;
    }
    void wait_for_base_fingerprint(int ms) override {
        waits.push_back(ms);
        EditorWidget::wait_for_base_fingerprint(ms);
    }
    std::vector<SnapshotState> states;
    std::vector<int> waits;
};

std::string file_text_of(const QString& path) { return read_bytes(path.toStdString()); }

// What a new tab shows after restoring the record at `record_file` over the file it names.
std::string restored_text(const QString& record_file) {
    const auto read = test::read_record_at(record_file);
    EXPECT_EQ(editor::recovery::RecordStatus::ok, read.status) << record_file.toStdString();
    auto tab = test::make_tab();
    EXPECT_EQ(0, tab->restore_from_recovery(read.record, std::nullopt));
    return test::doc_text(*tab->document());
}

class KeeperOnEditorWidget : public ::testing::Test {
  protected:
    KeeperOnEditorWidget()
        : keeper_([this](DocumentTab* tab) { return project_of(tab); },
                  [](const QString&) { return true; }, nullptr) {}

    // A file under "<name>/" belongs to the project "<name>/.qel/.qelproject".
    QString project_of(DocumentTab* tab) const {
        const QString path = QString::fromStdWString(tab->path());
        for (const char* name : {"a", "b"}) {
            if (path.startsWith(tree_.path(QString::fromLatin1(name) + "/")))
                return project_file(QString::fromLatin1(name));
        }
        return {};
    }
    QString project_file(const QString& name) const {
        return tree_.path(name + "/.qel/.qelproject");
    }
    QString project_record(const QString& name, const DocumentTab& tab) const {
        return tree_.path(name + "/.qel/recovery/" + tab.tab_id() + ".qelrec");
    }
    QString app_record(const DocumentTab& tab) const {
        return recovery_file_path(recovery_dir(), tab.tab_id());
    }

    test::TempHome home_;
    test::Tree tree_;
    RecoveryKeeper keeper_;
};

TEST_F(KeeperOnEditorWidget, TypingBurstWritesOnceAfterTheLastKeyAndSaveDeletesAtOnce) {
    const QString file = tree_.write("plain/doc.txt", "alpha\nbeta\n");
    test::TestHostWindow host(test::no_plugins());
    ASSERT_EQ(0, host.open(file.toStdString()));
    EditorWidget* tab = host.current();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    tab->wait_for_base_fingerprint(5000);
    constexpr int kDebounce = 800;
    keeper_.set_debounce_ms(kDebounce);
    keeper_.track(tab);
    const auto timers = keeper_.findChildren<QTimer*>();
    ASSERT_EQ(1, timers.size());
    QSignalSpy steps(timers[0], &QTimer::timeout);

    // Keys closer together than the debounce: nothing is written until the last one.
    QWidget* view = tab->view();
    view->setFocus();
    for (const char key : std::string("burst ")) {
        QTest::keyClick(view, key);
        QTest::qWait(20);
    }
    EXPECT_EQ(0, steps.count());
    EXPECT_FALSE(QFileInfo::exists(app_record(*tab)));
    QTRY_COMPARE_WITH_TIMEOUT(steps.count(), 1, 10000);
    keeper_.wait_for_writes();
    ASSERT_EQ(app_record(*tab), keeper_.recovery_path(tab));
    const auto read = test::read_record_at(app_record(*tab));
    ASSERT_EQ(editor::recovery::RecordStatus::ok, read.status);
    EXPECT_EQ("text", read.record.kind);
    EXPECT_EQ(file.toStdString(), read.record.path);
    EXPECT_EQ("utf-8", read.record.encoding);
    EXPECT_EQ(editor::recovery::fingerprint(file.toStdString()), read.record.base);
    EXPECT_EQ("burst alpha\nbeta\n", restored_text(app_record(*tab)));
    // Quiet since: no second write.
    QTest::qWait(2 * kDebounce);
    EXPECT_EQ(1, steps.count());

    // Ctrl+S in the window: the tab turns clean and its record goes without waiting.
    QTest::keyClick(&host, Qt::Key_S, Qt::ControlModifier);
    ASSERT_FALSE(tab->is_dirty());
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(*tab)));
    EXPECT_EQ(QString(), keeper_.recovery_path(tab));
    EXPECT_EQ("burst alpha\nbeta\n", file_text_of(file));
    EXPECT_EQ(1, steps.count());

    // Typing again and undoing back to the saved text deletes the new record at once too.
    QTest::keyClick(view, 'x');
    ASSERT_TRUE(keeper_.flush(tab));
    ASSERT_TRUE(QFileInfo::exists(app_record(*tab)));
    tab->undo();
    ASSERT_FALSE(tab->is_dirty());
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(app_record(*tab)));
}

TEST_F(KeeperOnEditorWidget, FlushWaitsForTheFingerprintAndANewTabRestoresTheRecord) {
    // Large enough that hashing it is still running when the first key lands.
    std::string body;
    for (int i = 0; body.size() < (48u << 20); ++i) body += "line " + std::to_string(i) + "\n";
    const QString file = tree_.write("plain/big.txt", QByteArray::fromStdString(body));
    WatchedEditor tab;
    ASSERT_EQ(0, load(tab, file.toStdString()));
    keeper_.track(&tab);
    test::place_caret(tab, 0);
    test::type(tab, QStringLiteral("X"));
    ASSERT_TRUE(tab.base_fingerprint_computing());

    ASSERT_TRUE(keeper_.flush(&tab));
    EXPECT_EQ((std::vector<SnapshotState>{kSnapshotPending, kSnapshotDirty}), tab.states);
    EXPECT_EQ(std::vector<int>{RecoveryKeeper::kFingerprintWaitMs}, tab.waits);
    const QString record_file = keeper_.recovery_path(&tab);
    ASSERT_EQ(app_record(tab), record_file);
    const auto read = test::read_record_at(record_file);
    ASSERT_EQ(editor::recovery::RecordStatus::ok, read.status);
    ASSERT_TRUE(read.record.base.has_value());
    EXPECT_EQ(editor::recovery::fingerprint(file.toStdString()), read.record.base);
    // With the base proven the patch is the edit alone, not the whole text.
    EXPECT_LT(read.record.payload.size(), 1024u);

    // As at the next start: a new tab of the record's id restores it and takes the record over.
    auto restored = test::make_tab();
    ASSERT_TRUE(restored->set_tab_id(tab.tab_id()));
    keeper_.untrack(&tab, false);
    ASSERT_EQ(0, restored->restore_from_recovery(read.record, std::nullopt));
    const std::string text = test::doc_text(*restored->document());
    ASSERT_EQ(body.size() + 1, text.size());
    EXPECT_EQ("X" + body.substr(0, 100), text.substr(0, 101));
    EXPECT_TRUE(restored->is_dirty());
    keeper_.track_restored(restored.get(), record_file);
    EXPECT_EQ(record_file, keeper_.recovery_path(restored.get()));
    test::place_caret(*restored, 1);
    test::type(*restored, QStringLiteral("Y"));
    ASSERT_TRUE(keeper_.flush(restored.get()));
    EXPECT_EQ(record_file, keeper_.recovery_path(restored.get()));  // the same file, replaced
    EXPECT_EQ("XY" + body.substr(0, 100), restored_text(record_file).substr(0, 102));
    ASSERT_TRUE(restored->save());
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(record_file));
}

TEST_F(KeeperOnEditorWidget, RecordFollowsTheTabIntoAnotherProjectOnSaveAs) {
    const QString file = tree_.write("a/doc.txt", "text of a\n");
    auto tab = test::make_tab();
    keeper_.track(tab.get());
    ASSERT_EQ(0, load(*tab, file.toStdString()));
    test::type(*tab, QStringLiteral("unsaved "));
    ASSERT_TRUE(keeper_.flush(tab.get()));
    EXPECT_EQ(project_record("a", *tab), keeper_.recovery_path(tab.get()));
    EXPECT_FALSE(QFileInfo::exists(app_record(*tab)));

    // Saved under project b: clean, so project a's record goes at once; the next edit writes
    // into b's folder.
    QDir().mkpath(tree_.path("b"));
    const QString moved = tree_.path("b/doc.txt");
    ASSERT_TRUE(tab->save_as(moved.toStdWString()));
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(project_record("a", *tab)));
    test::type(*tab, QStringLiteral("more "));
    ASSERT_TRUE(keeper_.flush(tab.get()));
    EXPECT_EQ(project_record("b", *tab), keeper_.recovery_path(tab.get()));
    EXPECT_EQ("unsaved more text of a\n", restored_text(project_record("b", *tab)));
    EXPECT_FALSE(QFileInfo::exists(project_record("a", *tab)));
    EXPECT_EQ("text of a\n", file_text_of(file));
}

// Child side: QEL_KEEPER_CHILD names a folder whose "file.txt" is opened in the host window and
// typed into; once the keeper's debounced write has landed the record's path goes to "ready" and
// the child waits to be killed.
TEST(KeeperOnEditorWidgetChild, TypeAndWaitForTheWrite) {
    const QByteArray folder = qgetenv("QEL_KEEPER_CHILD");
    if (folder.isEmpty()) GTEST_SKIP() << "run by KeeperOnEditorWidget tests";
    const std::string dir = folder.toStdString();
    RecoveryKeeper keeper([](DocumentTab*) { return QString(); },
                          [](const QString&) { return true; }, nullptr);
    keeper.set_debounce_ms(100);
    test::TestHostWindow host(test::no_plugins());
    ASSERT_EQ(0, host.open(dir + "/file.txt"));
    EditorWidget* tab = host.current();
    keeper.track(tab);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    tab->view()->setFocus();
    QTest::keyClicks(tab->view(), QStringLiteral("typed "));
    QTRY_VERIFY_WITH_TIMEOUT(!keeper.recovery_path(tab).isEmpty(), 10000);
    keeper.wait_for_writes();
    write_bytes(dir + "/ready", keeper.recovery_path(tab).toStdString());
    for (;;) QTest::qWait(100);
}

TEST_F(KeeperOnEditorWidget, KilledProcessLeavesARecordThatANewTabRestores) {
    const QString file = tree_.write("plain/file.txt", "first line\nsecond line\n");
    const QString folder = QFileInfo(file).absolutePath();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();  // the same home
    env.insert(QStringLiteral("QEL_KEEPER_CHILD"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeeperOnEditorWidgetChild.TypeAndWaitForTheWrite")});
    ASSERT_TRUE(child.waitForStarted(10000));
    const std::string ready = (folder + "/ready").toStdString();
    for (int i = 0; i < 1200 && !std::filesystem::exists(ready); ++i) {
        if (child.state() == QProcess::NotRunning) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(std::filesystem::exists(ready));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());

    // The next start finds the record among the orphans of the application folder.
    const QString record_file = QString::fromStdString(read_bytes(ready));
    const QStringList orphans = list_orphan_recovery_files(recovery_dir(), {});
    ASSERT_EQ(1, orphans.size());
    const QString id = orphans.first();
    EXPECT_EQ(recovery_file_path(recovery_dir(), id), record_file);
    EXPECT_EQ(record_file, find_recovery_file(QString(), id));
    const auto read = test::read_record_at(record_file);
    ASSERT_EQ(editor::recovery::RecordStatus::ok, read.status);
    EXPECT_EQ(editor::recovery::fingerprint(file.toStdString()), read.record.base);

    auto tab = test::make_tab();
    ASSERT_TRUE(tab->set_tab_id(id));
    ASSERT_EQ(0, tab->restore_from_recovery(read.record, std::nullopt));
    EXPECT_EQ("typed first line\nsecond line\n", test::doc_text(*tab->document()));
    EXPECT_EQ(file.toStdString(), tab->document()->path().string());
    keeper_.track_restored(tab.get(), record_file);
    EXPECT_TRUE(list_orphan_recovery_files(recovery_dir(), {}).isEmpty());  // claimed now
    tab->undo();  // one step back to the file as it is on disk: clean, the record goes
    EXPECT_FALSE(tab->is_dirty());
    keeper_.wait_for_writes();
    EXPECT_FALSE(QFileInfo::exists(record_file));
    EXPECT_EQ("first line\nsecond line\n", file_text_of(file));
}

}  // namespace
}  // namespace qel_app
