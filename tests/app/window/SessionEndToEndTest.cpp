// The real program across runs that did not end well: killed with unsaved text, and dead on a file
// a format plug-in crashes on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include "../frame/FrameTestSupport.h"
#include "SaveCloseSupport.h"
#include "XvfbSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/QuarantineList.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;
using qel_test::read_file;
using qel_test::QelRun;

bool write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Typed into a.txt, killed once its record exists, started again: the text is back, dirty, in
// the title, and Ctrl+S writes it into the file.
TEST(SessionEndToEnd, AKilledRunsUnsavedTextComesBackAndSaves) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "cmp");
    QelHome home;
    const QString work = home.dir("work");
    ASSERT_TRUE(write_all(work + "/a.txt", "remember the milk\n"));
    ASSERT_TRUE(write_all(work + "/expected.txt", "buy bread, remember the milk\n"));
    const QString records = home.dir("data") + "/Brenx/Qel/recovery";
    const QString script =
        start_and_find_window(QStringLiteral("a.txt 2>first.err"), QStringLiteral("^a\\.txt")) +
        QStringLiteral(
            "sleep 1\n"
            "xdotool windowfocus --sync $w\n"
            "xdotool type --delay 30 'buy bread, '\n"
            "rec=\n"
            "for i in $(seq 1 150); do\n"
            "  rec=$(ls '%1' 2>/dev/null | grep '[.]qelrec$' | head -1)\n"
            "  [ -n \"$rec\" ] && break; sleep 0.1\n"
            "done\n"
            "[ -z \"$rec\" ] && { kill $pid; echo no-record; exit 5; }\n"
            // Killed while the open's crash marker still stands, the run would count as a crash
            // on a.txt and quarantine it; the marker goes 5 s after the open.
            "for i in $(seq 1 150); do\n"
            "  [ -e '%2' ] || break; sleep 0.1\n"
            "done\n"
            "kill -9 $pid; wait $pid 2>/dev/null\n"
            // The X server resets once its last client is gone; the next start waits for that.
            "sleep 2\n")
            .arg(records, home.config("Brenx/Qel.pendingOpen")) +
        start_and_find_window(QStringLiteral("2>second.err"), QStringLiteral("^a\\.txt\\*")) +
        QStringLiteral(
            "sleep 1\n"
            "echo \"name=$(xdotool getwindowname $w)\"\n"
            "xdotool windowfocus --sync $w\n"
            "xdotool key ctrl+s\n"
            "sleep 1\n"
            "kill $pid; wait $pid\n"
            "cmp a.txt expected.txt && echo same\n");
    int status = -1;
    const QString out = run_on_display(home, script, work, 150, &status);
    ASSERT_EQ(0, status) << out.toStdString() << read_file(work + "/second.err").toStdString();
    const QStringList lines = out.split('\n');
    ASSERT_GE(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(QStringLiteral("name=a.txt* — Qel"), lines[lines.size() - 2]);
    EXPECT_EQ("same", lines.last().toStdString());
    EXPECT_TRUE(read_file(work + "/second.err").contains("Previous run did not exit cleanly"));
}

// A copy of the program beside a "plugins" folder holding a reader that aborts on "*.crash".
TEST(SessionEndToEnd, AFileTheProgramDiedOnIsQuarantinedAtTheNextStart) {
    QEL_REQUIRE_TOOLS("stat");
    QelHome home;
    const QString bin = home.dir("tmp") + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin + "/plugins"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QEL_BINARY), bin + "/qel"));
    const QString plugin = QString::fromUtf8(QEL_CRASH_PLUGIN);
    ASSERT_TRUE(QFile::copy(plugin, bin + "/plugins/" + QFileInfo(plugin).fileName()));
    const QString work = home.dir("work");
    const QString crash = work + "/x.crash";
    ASSERT_TRUE(write_all(crash, "boom\n"));

    QProcess dying;
    dying.setProcessEnvironment(home.environment());
    dying.setWorkingDirectory(work);
    dying.start(bin + "/qel", {QStringLiteral("x.crash")});
    ASSERT_TRUE(dying.waitForFinished(60000));
    EXPECT_EQ(QProcess::CrashExit, dying.exitStatus());

    {
        QelRun next(home, {});
        ASSERT_TRUE(next.wait_ready()) << next.err().toStdString();
        EXPECT_TRUE(next.err().contains("Previous run did not exit cleanly"));
    }
    const QString conf = home.config("Brenx/Qel.conf");
    const QuarantineList list =
        parse_quarantine(QSettings(conf, QSettings::IniFormat).value("session/quarantine").toByteArray());
    ASSERT_EQ(1u, list.items.size());
    const QuarantineItem& item = list.items.front();
    EXPECT_EQ(crash.toStdString(), item.path);
    EXPECT_EQ(1, item.strikes);
    QProcess stat;
    stat.start("stat", {"-c", "%s %.3Y", crash});
    ASSERT_TRUE(stat.waitForFinished(10000));
    const QStringList reported = QString::fromUtf8(stat.readAllStandardOutput()).trimmed().split(' ');
    ASSERT_EQ(2, reported.size());
    EXPECT_EQ(reported[0].toLongLong(), item.size);
    EXPECT_EQ(qRound64(reported[1].toDouble() * 1000), item.mtime / 1000000);

    // In this process on that settings file: the banner names it and opening it asks first.
    TempHome private_home;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.dir("config"));
    auto neighbours = std::make_shared<CloseNeighbours>();
    auto prompts = std::make_shared<SavePrompts>();
    MainWindow::set_seams_for_new_windows({neighbours, prompts});
    {
        MainWindow window(nullptr, MainWindow::Folders::Empty);
        window.show_quarantined(crash);
        EXPECT_EQ("x.crash not opened: the app crashed on it",
                  window.quarantine_banner()->message().toStdString());
        prompts->answers["Open"] = QMessageBox::Cancel;
        EXPECT_FALSE(window.open_file(crash, false, std::nullopt));
        ASSERT_EQ(1, prompts->asked.size());
        EXPECT_TRUE(prompts->asked.first().startsWith(
            "Open: On x.crash the application previously terminated abnormally."))
            << prompts->asked.first().toStdString();
        EXPECT_EQ(0, window.tabs()->count());
    }
    MainWindow::set_seams_for_new_windows({});
}

}  // namespace

}  // namespace qel_app::test
