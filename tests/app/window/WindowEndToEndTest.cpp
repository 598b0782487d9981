// The real program on a virtual display in a home of its own: the window the window manager
// sees, its colours on screen, and the order in which the program entry calls the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTest>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;
using qel_test::QelRun;

TEST(WindowEndToEnd, StartCallsTheWindowInItsOrder) {
    QelHome home;
    // The project exists: a missing one would stop the start at its error message.
    QDir().mkpath(home.dir("work") + "/p/.qel");
    {
        QFile project(home.dir("work") + "/p/.qel/.qelproject");
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(R"({"version": 1, "folders": [{"path": "."}]})");
    }
    QelRun qel(home, {"b.txt", "p/.qel/.qelproject"});
    ASSERT_TRUE(qel.wait_ready()) << qel.err().toStdString();
    const QString err = qel.err();
    const QStringList order = {"MainWindow::load_plugins",       "MainWindow::load_web_plugins",
                               "MainWindow::begin_state_saving", "MainWindow::restore_project 1",
                               "MainWindow::open_path",          "MainWindow::restore_session"};
    qsizetype at = -1;
    for (const QString& call : order) {
        const qsizetype next = err.indexOf(call);
        EXPECT_GT(next, at) << call.toStdString() << "\n" << err.toStdString();
        at = next;
    }
}

// The real window on a virtual X display: xdotool finds it by name and size, and a screenshot of
// the screen shows the rail's colour at its left edge.
TEST(WindowEndToEnd, RealWindowOnAVirtualDisplay) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
    QelHome home;
    const QString shot = home.dir("tmp") + "/screen.png";
    // One X server for the program and the tools: the script starts qel, waits for its window,
    // reports what xdotool sees and takes the screenshot.
    const QString script =
        start_and_find_window(QString(), QStringLiteral("^Qel$")) +
        QStringLiteral(
            "sleep 1\n"
            "echo \"sockets=$(ls \"$XDG_RUNTIME_DIR\" | grep -c '^Qel-instance-')\"\n"
            "eval $(xdotool getwindowgeometry --shell $w)\n"
            "echo \"name=$(xdotool getwindowname $w) size=${WIDTH}x${HEIGHT}\"\n"
            "import -window root '%1'\n"
            "kill $pid; wait $pid; exit 0\n")
            .arg(shot);
    int status = -1;
    const QString out = run_on_display(home, script, home.dir("work"), 100, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    const QStringList lines = out.split('\n');
    ASSERT_GE(lines.size(), 2) << out.toStdString();
    // The instance socket lives in the private runtime folder.
    EXPECT_EQ("sockets=1", lines[lines.size() - 2].toStdString());
    EXPECT_EQ("name=Qel size=1280x800", lines.last().toStdString());
    QImage screen(shot);
    ASSERT_FALSE(screen.isNull());
    // Without a window manager the window sits at the screen's top left; the rail is the
    // leftmost column below the menu bar, in the default (dark) theme's chrome colour.
    const QColor at = screen.pixelColor(10, 400);
    EXPECT_EQ(load_builtin_ui_theme(false, false).chrome.name().toStdString(),
              at.name().toStdString());
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    screen.save(QEL_APP_TEST_OUTPUT "/main-window-xvfb.png");
}

// A file and a folder on the command line: the title names the file once its tab is shown, and
// the folder becomes a root of the folders panel (kept in the stored workspace folders).
TEST(WindowEndToEnd, CommandLineFileNamesTheWindowAndAFolderAddsARoot) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool");
    QelHome home;
    const QString work = home.dir("work");
    {
        QFile notes(work + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("remember the milk\n");
    }
    QDir().mkpath(work + "/proj");
    const QString script =
        start_and_find_window(QStringLiteral("notes.txt proj"), QStringLiteral("^notes.txt")) +
        QStringLiteral(
            "sleep 0.5\n"
            "echo \"name=$(xdotool getwindowname $w)\"\n"
            "kill $pid; wait $pid; exit 0\n");
    int status = -1;
    const QString out = run_on_display(home, script, work, 110, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    EXPECT_EQ(QStringLiteral("name=notes.txt — Qel"), out.split('\n').last());
    QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
    EXPECT_TRUE(stored.value("workspace/folders").toStringList().contains(work + "/proj"))
        << stored.value("workspace/folders").toStringList().join(",").toStdString();
}

// Typing, File > Save by its key and File > Exit by its mnemonics on the real program: the file
// holds the typed text and the run ends cleanly.
TEST(WindowEndToEnd, TypeSaveAndExitThroughTheMenus) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool");
    QelHome home;
    const QString work = home.dir("work");
    {
        QFile notes(work + "/notes.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("remember the milk\n");
        QFile expected(work + "/expected.txt");
        ASSERT_TRUE(expected.open(QIODevice::WriteOnly));
        expected.write("buy bread, remember the milk\n");
    }
    const QString script =
        start_and_find_window(QStringLiteral("notes.txt"), QStringLiteral("^notes.txt")) +
        QStringLiteral(
            "sleep 1\n"
            "xdotool windowfocus --sync $w\n"
            "xdotool type --delay 30 'buy bread, '\n"
            "sleep 0.5\n"
            "xdotool key ctrl+s\n"
            "sleep 0.5\n"
            "xdotool key alt+f\n"
            "sleep 0.5\n"
            "xdotool key x\n"
            "for i in $(seq 1 100); do\n"
            "  kill -0 $pid 2>/dev/null || break; sleep 0.1\n"
            "done\n"
            "kill -0 $pid 2>/dev/null && { kill $pid; wait $pid; echo still-running; exit 4; }\n"
            "wait $pid; echo \"rc=$?\"\n"
            "cmp notes.txt expected.txt && echo same\n");
    int status = -1;
    const QString out = run_on_display(home, script, work, 120, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    const QStringList lines = out.split('\n');
    ASSERT_GE(lines.size(), 2) << out.toStdString();
    EXPECT_EQ("rc=0", lines[lines.size() - 2].toStdString()) << out.toStdString();
    EXPECT_EQ("same", lines.last().toStdString()) << out.toStdString();
    QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
    EXPECT_TRUE(stored.value("session/cleanShutdown").toBool());
}

}  // namespace

}  // namespace qel_app::test
