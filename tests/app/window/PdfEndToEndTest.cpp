// The PDF tab on the real program under a virtual display, in a home of its own: shared-mime-info's
// specification opens in its tab, a search for a word of its first page paints the hit overlay's
// blend on page 1, and the page field takes the user to page 5.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

int pixels_near(const QImage& image, QRgb colour, int tolerance, QRect area = {}) {
    if (area.isNull()) area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(c) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(c) - qBlue(colour)) <= tolerance)
                ++count;
        }
    return count;
}

TEST(PdfEndToEnd, SearchPaintsTheHitAndThePageFieldMoves) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "xclip", "import", "pdftotext");
    const QString source =
        QStringLiteral("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf");
    if (!QFile::exists(source)) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "shared-mime-info missing";
        GTEST_SKIP() << "shared-mime-info missing";
    }
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        QelHome home;
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(source, work + "/spec.pdf"));
        QDir().mkpath(home.config("Brenx"));
        {
            QFile conf(home.config("Brenx/Qel.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QByteArray("[appearance]\nmode=") + scheme + "\n");
        }
        const QString hit = home.dir("tmp") + "/hit.png";
        const QString paged = home.dir("tmp") + "/page5.png";
        // "database" is on page 1 six times (pdftotext -f 1 -l 1), so F3 stays on page 1.
        const QString script =
            start_and_find_window(QStringLiteral("spec.pdf"), QStringLiteral("^spec.pdf")) +
            QStringLiteral(
                "sleep 1; xdotool windowfocus --sync $w; sleep 0.3\n"
                "echo \"name=$(xdotool getwindowname $w)\"\n"
                "xdotool key ctrl+f; sleep 0.3; xdotool type --delay 40 database; sleep 2.5\n"
                "xdotool key F3; sleep 0.8\n"
                "import -window root '%1'\n"
                "xdotool key ctrl+g; sleep 0.2; xdotool type 5; xdotool key Return; sleep 1\n"
                "import -window root '%2'\n"
                "xdotool key ctrl+g; sleep 0.2; xdotool key ctrl+c; sleep 0.3\n"
                "echo \"field=$(xclip -selection clipboard -o)\"\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(hit, paged);
        int status = -1;
        const QString out = run_on_display(home, script, work, 520, &status);
        ASSERT_EQ(0, status) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("name=spec.pdf — Qel"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("field=5"))) << out.toStdString();

        QImage screen(hit);
        ASSERT_FALSE(screen.isNull());
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        screen.save(
            QStringLiteral(QEL_APP_TEST_OUTPUT "/viewers-pdf-xvfb-search-%1.png").arg(scheme));
        QImage(paged).save(
            QStringLiteral(QEL_APP_TEST_OUTPUT "/viewers-pdf-xvfb-page5-%1.png").arg(scheme));
        // The overlay (#80B0C4DE) over the white page: about #D7E1EE.
        EXPECT_GT(pixels_near(screen, qRgb(0xD7, 0xE1, 0xEE), 3), 200);
        const QColor accent = load_builtin_ui_theme(false, scheme == QLatin1String("light")).accent;
        const QImage five(paged);
        // One sheet of the page list is selected: its outline is the accent colour.
        EXPECT_GT(pixels_near(five, accent.rgb(), 8, QRect(0, 0, 400, five.height())), 100);
    }
}

}  // namespace

}  // namespace qel_app::test
