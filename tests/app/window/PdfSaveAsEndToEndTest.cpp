// Save As ".pdf" on the real program under a virtual display, typed into the real dialog: with
// the PDF plug-in the copy passes qpdf and holds the document's first heading; with the plug-in
// switched off a box says why and no file is made.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include "../editor/SaveTestSupport.h"
#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

QString readme() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) +
           "/python3-httplib2/README.md";
}

// Opens README.md, Save As through Ctrl+Shift+S, types "readme.pdf" and Return; a box that then
// shows is grabbed into `shot` and closed. Prints "box" or "no box", then quits.
QString save_as_script(const QString& shot) {
    return start_and_find_window("README.md", "^README.md") +
           QStringLiteral(
               "sleep 1; xdotool windowfocus --sync $w; xdotool key ctrl+shift+s\n"
               "d=; for i in $(seq 1 100); do\n"
               "  d=$(xdotool search --name '^Save As$' 2>/dev/null | head -1)\n"
               "  [ -n \"$d\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$d\" ] && { echo 'no dialog'; kill $pid; exit 4; }\n"
               "sleep 1; xdotool windowfocus --sync $d; xdotool type --delay 50 readme.pdf\n"
               "sleep 0.3; xdotool key Return; sleep 2\n"
               "b=$(xdotool search --name '^Save As$' 2>/dev/null | head -1)\n"
               "if [ -n \"$b\" ]; then\n"
               "  echo box; import -window root '%1'\n"
               "  xdotool windowfocus --sync $b; xdotool key Return; sleep 0.5\n"
               "else echo 'no box'; fi\n"
               "xdotool windowfocus --sync $w; xdotool key alt+f; sleep 0.5; xdotool key x\n"
               "for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done\n"
               "kill $pid 2>/dev/null; wait $pid\n")
               .arg(shot);
}

}  // namespace

// A bare X server has no desktop key theme: Ctrl+Shift+S is then the window's own key.
TEST(PdfSaveAsEndToEnd, APdfCopyOnlyThroughAnEnabledPdfWriter) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "import", "qpdf", "pdftotext");
    if (!QFile::exists(readme())) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << readme().toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh";
    }
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    const struct {
        const char* what;
        bool disabled;
        int display;
    } cases[] = {{"enabled", false, 230}, {"disabled", true, 240}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QelHome home;
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(readme(), work + "/README.md"));
        if (c.disabled) {
            QDir().mkpath(home.config("Brenx"));
            write_bytes(home.config("Brenx/Qel.conf"),
                        "[plugins]\ndisabled=com.editor.codec.pdf\n");
        }
        const QString shot = QStringLiteral(QEL_APP_TEST_OUTPUT "/pdf-save-as-%1.png").arg(c.what);
        QFile::remove(shot);
        int status = -1;
        const QString out = run_on_display(home, save_as_script(shot), work, c.display, &status);
        ASSERT_EQ(0, status) << out.toStdString();
        const QString pdf = work + "/readme.pdf";
        if (c.disabled) {
            EXPECT_TRUE(out.contains("box") && !out.contains("no box")) << out.toStdString();
            EXPECT_FALSE(QFile::exists(pdf));
            EXPECT_FALSE(QImage(shot).isNull());
            continue;
        }
        EXPECT_TRUE(out.contains("no box")) << out.toStdString();
        ASSERT_TRUE(QFile::exists(pdf)) << out.toStdString();
        EXPECT_TRUE(run_tool("qpdf", {"--check", pdf}).has_value());
        const std::optional<QByteArray> text = run_tool("pdftotext", {pdf, "-"});
        ASSERT_TRUE(text.has_value());
        EXPECT_TRUE(text->contains("Introduction")) << text->left(300).toStdString();
    }
}

}  // namespace qel_app::test
