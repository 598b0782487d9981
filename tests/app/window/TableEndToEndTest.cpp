// The table tab on the real program under a virtual display, in a home of its own: the keys move
// the active cell, Ctrl+C copies it to the clipboard xclip reads, "Open as text" opens a text tab
// beside the table, and screenshots in light and dark.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <cstdlib>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

QString smallpop() {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    const QString cache = env != nullptr && *env != '\0' ? QString::fromUtf8(env)
                                                         : QStringLiteral(QEL_TEST_DATA_CACHE);
    return cache + "/librust-csv-dev/data/smallpop.csv";
}

// python's csv module's rows[2][1] of the file.
QString python_cell(const QString& path) {
    QProcess py;
    py.start("python3", {"-c",
                         "import csv,sys\nrows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                         "sys.stdout.write(rows[2][1])",
                         path});
    py.waitForFinished(20000);
    return QString::fromUtf8(py.readAllStandardOutput());
}

TEST(TableEndToEnd, KeysCopyAndOpenAsTextOnTheRealProgram) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "xclip", "import", "python3");
    if (!QFile::exists(smallpop())) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << smallpop().toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh (librust-csv-dev)";
    }
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        QelHome home;
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(smallpop(), work + "/smallpop.csv"));
        QDir().mkpath(home.config("Brenx"));
        {
            QFile conf(home.config("Brenx/Qel.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QByteArray("[appearance]\nmode=") + scheme + "\n");
        }
        const QString shot = home.dir("tmp") + "/screen.png";
        // Down and Right from the first data row, then Ctrl+C; the clipboard is printed. Then the
        // bar's button (the grid's previous focus stop) opens the text tab, where typing and
        // Ctrl+S write the file: only a text tab can.
        const QString script =
            start_and_find_window(QStringLiteral("smallpop.csv"), QStringLiteral("^smallpop.csv")) +
            QStringLiteral(
                "sleep 1; xdotool windowfocus --sync $w; sleep 0.3\n"
                "xdotool key Down; sleep 0.2; xdotool key Right; sleep 0.2\n"
                "xdotool key ctrl+c; sleep 0.5\n"
                "echo \"clip=$(xclip -o -selection clipboard)\"\n"
                "import -window root '%1'\n"
                "xdotool key shift+Tab; sleep 0.3; xdotool key space; sleep 1\n"
                "xdotool key ctrl+Home; xdotool type --delay 50 'zz'; sleep 0.3; xdotool key ctrl+s\n"
                "sleep 1\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(shot);
        int status = -1;
        const QString out = run_on_display(home, script, work, 400, &status);
        ASSERT_EQ(0, status) << out.toStdString();
        const QString expected = python_cell(smallpop());
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_TRUE(out.contains(QStringLiteral("clip=") + expected)) << out.toStdString();
        QFile saved(work + "/smallpop.csv");
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().startsWith("zzcity,")) << "no text tab took the keys";
        QImage screen(shot);
        ASSERT_FALSE(screen.isNull());
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        screen.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/viewers-table-xvfb-%1.png").arg(scheme));
    }
}

}  // namespace

}  // namespace qel_app::test
