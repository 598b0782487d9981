// The help window of the real program: F1 in a Markdown preview opens the Markdown article, Ctrl+F
// and typing search it, Ctrl+W closes the help while the program runs on, and closing the main
// window still ends the program cleanly. The shots are kept in app-output for reading.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "app/frame/ThemeManager.h"
#include "tests/app/frame/FrameTestSupport.h"
#include "tests/app/window/XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Asks a window to close as a window manager would (WM_DELETE_WINDOW); xvfb runs none.
const char* const kCloseWindow = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
m = Message()
m.type = 33
m.window = int(sys.argv[1])
m.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
m.format = 32
m.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, m.window, 0, 0, ctypes.byref(m))
x.XFlush(d)
)";

}  // namespace

// A shell script drives the program on a virtual display and reports by printed words and its exit
// code; the checks read those first, then the pixels of the second screenshot. Exit 5 means the
// help window was not found, 4 that the program outlived its closed main window.
TEST(HelpEndToEnd, F1InAPreviewSearchAndClose) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "python3");
    const QString source = QStringLiteral(QEL_TEST_DATA_CACHE "/python3-httplib2/README.md");
    // A missing sample fails the test under CI, where a skip could go unnoticed, and skips it
    // elsewhere.
    if (!QFile::exists(source)) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "no " << source.toStdString();
        GTEST_SKIP() << "no " << source.toStdString();
    }
    QelHome home;
    const QString work = home.dir("work");
    ASSERT_TRUE(QFile::copy(source, work + "/README.md"));
    {
        // The inner block ends the QFile's life, which closes the file and writes out its buffer
        // before the shell script uses it.
        QFile close(home.dir("tmp") + "/close.py");
        ASSERT_TRUE(close.open(QIODevice::WriteOnly));
        close.write(kCloseWindow);
    }
    const QString article = home.dir("tmp") + "/article.png";
    const QString found = home.dir("tmp") + "/found.png";
    // The window is looked up again after switching to the preview, and the click in its middle
    // comes before F1 so that the key goes to the preview. The waiting loops make up to 100 tries
    // 0.1 s apart, about 10 seconds. "kill -0" sends no signal and just tells whether the process
    // exists. The arg call binds to the last literal alone and fills its three paths in one pass.
    const QString script =
        start_and_find_window(QStringLiteral("README.md"), QStringLiteral("^README.md")) +
        QStringLiteral(
            "sleep 1\n"
            "xdotool windowfocus --sync $w\n"
            "xdotool key ctrl+shift+m\n"
            "sleep 3\n") +
        find_window_again(QStringLiteral("^README.md")) +
        QStringLiteral(
            "eval $(xdotool getwindowgeometry --shell $w)\n"
            "xdotool mousemove --window $w $((WIDTH / 2)) $((HEIGHT / 2)) click 1\n"
            "sleep 0.5\n"
            "xdotool key F1\n"
            "for i in $(seq 1 100); do\n"
            "  h=$(xdotool search --onlyvisible --name '^Help — Qel$' 2>/dev/null | head -1)\n"
            "  [ -n \"$h\" ] && break; sleep 0.1\n"
            "done\n"
            "[ -z \"$h\" ] && { kill $pid; wait $pid; echo no-help; exit 5; }\n"
            "sleep 1\n"
            "import -window $h '%1'\n"
            "xdotool windowfocus --sync $h\n"
            "xdotool key ctrl+f\n"
            "xdotool type --delay 40 encoding\n"
            "sleep 1.5\n"
            "import -window $h '%2'\n"
            "xdotool key ctrl+w\n"
            "sleep 1\n"
            "if xdotool search --onlyvisible --name '^Help — Qel$' >/dev/null 2>&1;"
            " then echo help-shown; else echo help-closed; fi\n"
            "kill -0 $pid 2>/dev/null && echo running\n"
            "python3 '%3' $w\n"
            "for i in $(seq 1 100); do\n"
            "  kill -0 $pid 2>/dev/null || break; sleep 0.1\n"
            "done\n"
            "kill -0 $pid 2>/dev/null && { kill $pid; wait $pid; echo still-running; exit 4; }\n"
            "wait $pid; echo \"rc=$?\"\n")
            .arg(article, found, home.dir("tmp") + "/close.py");
    // Starts as a failure, so a status that is not set cannot pass for success.
    int status = -1;
    const QString out = run_on_display(home, script, work, 330, &status, true);
    ASSERT_EQ(0, status) << out.toStdString();
    const QStringList lines = out.split('\n');
    // The order matters: the help is gone while the program still runs, and the program then ends
    // by itself with code 0. The output must not end in a newline, as split would then add an
    // empty last line.
    EXPECT_EQ(QStringList({"help-closed", "running", "rc=0"}), lines.mid(lines.size() - 3))
        << out.toStdString();

    const QImage page(article);
    const QImage hits(found);
    ASSERT_FALSE(page.isNull());
    ASSERT_FALSE(hits.isNull());
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    page.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/help-e2e-article.png"));
    hits.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/help-e2e-search.png"));
    // The program starts dark: the search page's rows carry the tint of "match" over "bg".
    const ThemeManager& theme = ThemeManager::instance();
    // The expected colour comes from the test process's own theme, so it fits as long as the
    // program runs with the same one.
    const QColor tint = theme.match;
    const double a = tint.alphaF();
    // Blends one colour channel and rounds to the nearest integer: 10 under 60 at alpha 0.25 gives
    // 10 + 12.5 + 0.5 = 23.
    const auto mix = [a](int under, int over) { return int(under + (over - under) * a + 0.5); };
    const QColor expected(mix(theme.bg.red(), tint.red()), mix(theme.bg.green(), tint.green()),
                          mix(theme.bg.blue(), tint.blue()));
    int tinted = 0;
    for (int y = 0; y < hits.height(); ++y)
        for (int x = 0; x < hits.width(); ++x) {
            const QColor c = hits.pixelColor(x, y);
            // The comparison adds 1 for a matching pixel; a channel may be off by up to 4, which
            // leaves room for rounding when the tint is drawn.
            tinted += std::abs(c.red() - expected.red()) <= 4 &&
                      std::abs(c.green() - expected.green()) <= 4 &&
                      std::abs(c.blue() - expected.blue()) <= 4;
        }
    // More than 100 such pixels are asked for, so a few stray ones of that colour are not enough.
    EXPECT_GT(tinted, 100) << "no match tint of " << expected.name().toStdString();
}

}  // namespace qel_app::test
