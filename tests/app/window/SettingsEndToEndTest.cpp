// The settings screen in the real program on a virtual display: a switch on the editor page takes
// the line numbers away at once, the files page writes what its controls show, and "Reset
// section" removes that page's keys only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Pixels of the editor's gutter strip in the dim grey-blue of the line numbers.
int number_pixels(const QString& shot) {
    const QImage image(shot);
    int count = 0;
    for (int y = 80; y < 760 && y < image.height(); ++y)
        for (int x = 330; x < 392 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() >= 60 && c.red() <= 95 && c.blue() - c.red() >= 15 &&
                             c.blue() <= 120
                         ? 1
                         : 0;
        }
    return count;
}

// The leftmost bright pixel of the text area: where the first column of text starts.
int text_left(const QString& shot) {
    const QImage image(shot);
    int left = image.width();
    for (int y = 80; y < 760 && y < image.height(); ++y)
        for (int x = 322; x < 700 && x < left; ++x)
            if (qGray(image.pixel(x, y)) > 150) left = x;
    return left;
}

// Coordinates are the window's own (at 0,0, 1280 by 800): the rail entries are 32 pixels apart
// below the menu bar; the controls sit at the right edge of the 720-pixel column.
TEST(SettingsEndToEnd, SwitchesWriteTheirKeysAndResetKeepsOtherPages) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "python3");
    const QString license = QStringLiteral("/usr/share/common-licenses/GPL-3");
    if (!QFile::exists(license)) GTEST_SKIP() << "base-files' GPL-3 is missing";
    QelHome home;
    const QString work = home.dir("work");
    ASSERT_TRUE(QFile::copy(license, work + "/GPL-3"));
    const QString shots = home.dir("tmp");
    const QString read_ini = QStringLiteral(
        "python3 -c \"import configparser, os; c = configparser.ConfigParser(interpolation=None); "
        "c.optionxform = str; c.read(os.environ['XDG_CONFIG_HOME'] + '/Brenx/Qel.conf'); "
        "s = c['settings'] if c.has_section('settings') else {}; "
        "print('$1', ' '.join(k + '=' + s[k] for k in sorted(s)))\"\n");
    const QString script =
        start_and_find_window(QStringLiteral("GPL-3"), QStringLiteral("^GPL-3")) +
        QStringLiteral(
            "keys() { %2}\n"
            "sleep 2\n"
            "import -window $w '%1/before.png'\n"
            "xdotool windowfocus --sync $w; xdotool key ctrl+comma; sleep 0.8\n"
            "xdotool mousemove 150 133 click 1; sleep 0.8\n"  // Editor
            "xdotool mousemove 1124 181 click 1; sleep 0.5\n"  // Line numbers
            "xdotool key Escape; sleep 0.8\n"
            "import -window $w '%1/after.png'\n"
            "xdotool key ctrl+comma; sleep 0.8\n"
            "xdotool mousemove 150 197 click 1; sleep 0.8\n"  // Files
            "for i in 1 2 3; do xdotool mousemove 1122 380 click 1; sleep 0.3; done\n"
            "xdotool mousemove 1007 576 click 1; sleep 0.5\n"  // Autosave
            "import -window $w '%1/files.png'\n"
            "keys changed\n"
            "xdotool mousemove 1187 49 click 1; sleep 0.8\n"  // Reset section
            "import -window $w '%1/reset.png'\n"
            "keys reset\n"
            "kill $pid; wait $pid; exit 0\n")
            .arg(shots, read_ini);
    int status = -1;
    const QString out = run_on_display(home, script, work, 190, &status);
    ASSERT_EQ(0, status) << out.toStdString();
    const QStringList lines = out.split('\n');
    const auto line = [&lines](const QString& head) {
        for (const QString& l : lines)
            if (l.startsWith(head + " ") || l == head) return l.mid(head.size()).trimmed();
        return QString("(none)");
    };
    EXPECT_EQ("autosave\\enabled=true editor\\lineNumbers=false file\\recentFilesMax=8",
              line("changed").toStdString())
        << out.toStdString();
    EXPECT_EQ("editor\\lineNumbers=false", line("reset").toStdString()) << out.toStdString();

    const int numbers_before = number_pixels(shots + "/before.png");
    const int numbers_after = number_pixels(shots + "/after.png");
    EXPECT_GT(numbers_before, 100);
    EXPECT_LT(numbers_after, numbers_before / 10) << numbers_after;
    EXPECT_LT(text_left(shots + "/after.png"), text_left(shots + "/before.png") - 10);
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    for (const char* name : {"before", "after", "files", "reset"})
        QFile::copy(shots + "/" + name + ".png",
                    QStringLiteral(QEL_APP_TEST_OUTPUT "/settings-xvfb-%1.png").arg(name));
}

}  // namespace

}  // namespace qel_app::test
