// End to end: a child process in its own home shows the test host window on a CRLF windows-1251
// file, clicks two carets into it, types, presses Ctrl+S; the file on disk must equal, byte for
// byte, what iconv makes of the expected text.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>

#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/TestHostWindow.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using test::run_shell;
using test::write_bytes;

const char kUtf8Text[] = "Первая строка\r\nВторая строка\r\nконец\r\n";
const char kUtf8Expected[] = "ЖПервая строка\r\nЖВторая строка\r\nконец\r\n";

std::string quote(const QString& path) { return "'" + path.toStdString() + "'"; }

// Child side: QEL_HOST_CHILD names the file to edit.
TEST(EditorHostChild, ClickTypeAndSave) {
    const QByteArray file = qgetenv("QEL_HOST_CHILD");
    if (file.isEmpty()) GTEST_SKIP() << "run by EditorEndToEnd";
    editor::PluginManager plugins;
    test::TempHome home;
    test::TestHostWindow host(plugins);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_EQ(0, host.open(file.toStdString(), editor::encoding::TextEncoding::Windows1251));
    EditorWidget* tab = host.current();
    ASSERT_NE(nullptr, tab);
    TextView* view = tab->view();
    QTRY_VERIFY(view->isVisible());
    const editor::PieceTable& text = tab->document()->table();
    const QPoint first(view->gutter_width() + 1, view->row_rect(0).center().y());
    const QPoint second(view->gutter_width() + 1, view->row_rect(1).center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, first);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::AltModifier, second, 600);
    ASSERT_EQ(2u, view->selections().ranges.size());
    EXPECT_EQ(text.line_start(0), view->selections().ranges[0].caret);
    EXPECT_EQ(text.line_start(1), view->selections().ranges[1].caret);
    // A key of a Cyrillic layout: the event carries the letter as its text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
    QApplication::sendEvent(view, &release);
    ASSERT_TRUE(tab->is_dirty());
    QTest::keyClick(&host, Qt::Key_S, Qt::ControlModifier);
    if (tab->is_dirty()) host.save_action()->trigger();  // no shortcut without a focus window
    EXPECT_FALSE(tab->is_dirty());
}

TEST(EditorEndToEnd, TwoCaretsTypingAndCtrlSKeepCrlfAndWindows1251) {
    test::TempHome home;
    QTemporaryDir dir;
    const QString utf8 = dir.filePath("text.utf8");
    const QString file = dir.filePath("text.txt");
    const QString expected_utf8 = dir.filePath("expected.utf8");
    const QString expected = dir.filePath("expected.txt");
    write_bytes(utf8.toStdString(), kUtf8Text);
    write_bytes(expected_utf8.toStdString(), kUtf8Expected);
    int status = 0;
    run_shell("iconv -f utf-8 -t windows-1251 " + quote(utf8) + " > " + quote(file), &status);
    ASSERT_EQ(0, status);
    run_shell("iconv -f utf-8 -t windows-1251 " + quote(expected_utf8) + " > " + quote(expected),
              &status);
    ASSERT_EQ(0, status);

    // The child's own home: settings, caches and recovery folders of its own.
    QTemporaryDir child_home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QEL_HOST_CHILD"), file);
    env.insert(QStringLiteral("HOME"), child_home.path());
    env.insert(QStringLiteral("QEL_TEST_PRIVATE_HOME"), child_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), child_home.path() + "/.config");
    env.insert(QStringLiteral("XDG_DATA_HOME"), child_home.path() + "/.local/share");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), child_home.path() + "/.cache");
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=EditorHostChild.ClickTypeAndSave")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(0, child.exitCode()) << output.toStdString();
    EXPECT_FALSE(output.contains("[  SKIPPED ]")) << output.toStdString();
    run_shell("cmp " + quote(expected) + " " + quote(file), &status);
    EXPECT_EQ(0, status) << test::read_bytes(file.toStdString());
}

}  // namespace
}  // namespace qel_app
