// The real program opening a project and a file of it from the command line, on a virtual
// display: the window's name carries the file and the project.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Starts the real program with a project file and a text file as relative arguments, reads its
// window's name through a shell script, then stops it. The test next reads the stored settings,
// where the open project must stand under its absolute path.
TEST(ProjectEndToEnd, AProjectAndItsFileOnTheCommandLineNameTheWindow) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool");
    QelHome home;
    const QString work = home.dir("work");
    QDir().mkpath(work + "/Proj/.qel");
    {
        // The inner block closes both files at its end, so their bytes are on disk before the
        // program starts.
        QFile project(work + "/Proj/.qel/.qelproject");
        ASSERT_TRUE(project.open(QIODevice::WriteOnly));
        project.write(R"({"version": 1, "folders": [{"path": "."}]})");
        QFile text(work + "/Proj/a.txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("in the project\n");
    }
    // The killed program gives wait a non-zero result. The closing exit 0 hides that, so it cannot
    // fail the status check.
    const QString script = start_and_find_window(QStringLiteral("Proj/.qel/.qelproject Proj/a.txt"),
                                                 QStringLiteral("^a.txt")) +
                           QStringLiteral(
                               "sleep 0.5\n"
                               "echo \"name=$(xdotool getwindowname $w)\"\n"
                               "kill $pid; wait $pid; exit 0\n");
    int status = -1;
    const QString out = run_on_display(home, script, work, 170, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    EXPECT_EQ(QStringLiteral("name=a.txt — Proj — Qel"), out.split('\n').last());
    QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
    EXPECT_EQ(QStringList{work + "/Proj/.qel/.qelproject"},
              stored.value("project/open").toStringList());
}

}  // namespace

}  // namespace qel_app::test
