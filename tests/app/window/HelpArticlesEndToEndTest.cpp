// The shipped help files as any Markdown file in the real program: the contents index and an
// article open, Ctrl+Shift+M shows their preview, light and dark; the shots are kept for reading.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Opens two shipped help files in the real program, once in dark and once in light mode, and
// switches each to its preview. A generated shell script does the key presses, prints the window
// title and takes a shot; the test then checks the title and that the shot can be read. How the
// preview looks is not compared, so the shots are copied to the output folder for a person to
// judge.
TEST(HelpArticlesEndToEnd, ShippedFilesShowInTheMarkdownPreview) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import");
    const QString help = QStringLiteral(QEL_TEST_DATA "/../../app/resources/help");
    const struct {
        const char* path;
        const char* name;
        const char* shot;
    } files[] = {
        {"ru/README.md", "README.md", "help-ru-readme"},
        {"en/60-formats/csv.md", "csv.md", "help-en-csv"},
    };
    // Each run gets its own display number, five apart: 250, 255, 260 and 265 when both files are
    // there.
    int display = 250;
    for (const auto& f : files) {
        const QString path = help + "/" + QString::fromLatin1(f.path);
        if (!QFile::exists(path)) {
            ADD_FAILURE() << "not shipped: " << path.toStdString();
            // Goes on to the next file, so one missing article fails the test without hiding the
            // result of the other.
            continue;
        }
        for (const char* mode : {"dark", "light"}) {
            QelHome home;
            {
                // The settings object has to be gone before the program starts, as its destructor
                // writes the mode to the file; hence the block.
                QSettings stored(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
                stored.setValue("appearance/mode", QString::fromLatin1(mode));
            }
            const QString shot = home.dir("tmp") + "/shot.png";
            const QString script =
                start_and_find_window("'" + path + "'",
                                      QStringLiteral("^%1").arg(QString::fromLatin1(f.name))) +
                QStringLiteral(
                    "sleep 1\n"
                    "xdotool windowfocus --sync $w\n"
                    "xdotool key ctrl+shift+m\n"
                    "sleep 4\n") +
                find_window_again(QStringLiteral("^%1").arg(QString::fromLatin1(f.name))) +
                QStringLiteral(
                    "echo \"name=$(xdotool getwindowname $w)\"\n"
                    "import -window $w '%1'\n"
                    "kill $pid; wait $pid; exit 0\n")
                    .arg(shot);
            int status = -1;
            const QString out = run_on_display(home, script, home.dir("work"), display, &status, true);
            display += 5;
            ASSERT_EQ(0, status) << out.toStdString();
            // The script's echo is the last thing expected in the output, so the last line holds
            // the title.
            EXPECT_EQ(QStringLiteral("name=%1 — Qel").arg(QString::fromLatin1(f.name)),
                      out.split('\n').last())
                << f.path;
            const QImage image(shot);
            // A null image means that import left no readable file, even though the script itself
            // ended with 0.
            ASSERT_FALSE(image.isNull()) << f.path;
            QDir().mkpath(QEL_APP_TEST_OUTPUT);
            image.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/%1-%2.png")
                           .arg(QString::fromLatin1(f.shot), QString::fromLatin1(mode)));
        }
    }
}

}  // namespace
}  // namespace qel_app::test
