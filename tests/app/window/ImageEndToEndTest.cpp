// The image tab on the real program under a virtual display, in a home of its own: a transparent
// PNG shows over the 12-pixel checkerboard in light and dark, and Ctrl+C puts the pixels python's
// imaging library reads from the file on the clipboard xclip reads.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <cstdlib>

#include "../frame/FrameTestSupport.h"
#include "XvfbSupport.h"
#include "app/frame/UiThemeDocument.h"

namespace qel_app::test {

namespace {

using qel_test::QelHome;

// Compares the image tab of the real program with two independent sources: the pixels python reads
// from the same PNG, and the colours of the built-in theme. For each scheme a script opens the
// file, takes a shot of the whole screen, then copies and saves the clipboard as a PNG. The
// clipboard image must match python's bytes exactly, while the shot is searched for the
// checkerboard. Both sides zero fully transparent pixels first, since their hidden colour may
// differ without being visible.
QString pngsuite_file(const char* name) {
    const char* env = std::getenv("QEL_TEST_DATA_CACHE");
    // An unset or empty variable falls back to the folder set at build time.
    const QString cache = env != nullptr && *env != '\0' ? QString::fromUtf8(env)
                                                         : QStringLiteral(QEL_TEST_DATA_CACHE);
    return cache + "/golang-1.19-src/pngsuite/" + name;
}

// RGBA bytes as python's imaging library reads the file, fully transparent pixels zeroed.
QByteArray pil_rgba(const QString& path) {
    QProcess py;
    py.start("/usr/bin/python3",
             {"-c",
              "import sys\nfrom PIL import Image\n"
              "b = bytearray(Image.open(sys.argv[1]).convert('RGBA').tobytes())\n"
              "for i in range(0, len(b), 4):\n"
              "    if b[i + 3] == 0: b[i:i + 4] = bytes(4)\n"
              "sys.stdout.buffer.write(bytes(b))",
              path});
    // Failures are not reported here: if python or its library is missing the output is empty, and
    // the caller's size check catches it.
    py.waitForFinished(20000);
    return py.readAllStandardOutput();
}

// Brings an image into the layout pil_rgba returns, four bytes a pixel in the order R, G, B, A,
// row after row without padding, so the two can be compared as plain bytes.
QByteArray rgba_of(QImage image) {
    image = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray bytes;
    for (int y = 0; y < image.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(image.constScanLine(y)),
                     qsizetype(image.width()) * 4);
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4)
        if (bytes[i + 3] == 0) bytes.replace(i, 4, QByteArray(4, '\0'));
    return bytes;
}

TEST(ImageEndToEnd, CheckerboardAndCopyOnTheRealProgram) {
    QEL_REQUIRE_TOOLS("xvfb-run", "xdotool", "xclip", "import");
    const QString source = pngsuite_file("basn6a08.png");
    if (!QFile::exists(source)) {
        // In CI missing data is an error, so the test cannot drop out unnoticed; elsewhere it is
        // skipped.
        if (qEnvironmentVariable("CI") == "true") FAIL() << "missing " << source.toStdString();
        GTEST_SKIP() << "run scripts/fetch-test-data.sh (golang-1.19-src)";
    }
    const QByteArray expected = pil_rgba(source);
    ASSERT_EQ(32 * 32 * 4, expected.size()) << "python3-pil";
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        QelHome home;
        const QString work = home.dir("work");
        ASSERT_TRUE(QFile::copy(source, work + "/basn6a08.png"));
        QDir().mkpath(home.config("Brenx"));
        {
            // The block closes the file, so the mode is on disk before the program reads it.
            QFile conf(home.config("Brenx/Qel.conf"));
            ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
            conf.write(QByteArray("[appearance]\nmode=") + scheme + "\n");
        }
        const QString shot = home.dir("tmp") + "/screen.png";
        const QString clip = home.dir("tmp") + "/clip.png";
        const QString script =
            start_and_find_window(QStringLiteral("basn6a08.png"), QStringLiteral("^basn6a08.png")) +
            QStringLiteral(
                "sleep 1; xdotool windowfocus --sync $w; sleep 0.3\n"
                "import -window root '%1'\n"
                "xdotool key ctrl+c; sleep 0.5\n"
                "xclip -selection clipboard -t image/png -o > '%2'\n"
                "kill $pid; wait $pid; exit 0\n")
                .arg(shot, clip);
        int status = -1;
        const QString out = run_on_display(home, script, work, 470, &status);
        ASSERT_EQ(0, status) << out.toStdString();

        const QImage copied(clip);
        ASSERT_EQ(QSize(32, 32), copied.size());
        EXPECT_EQ(expected, rgba_of(copied));

        QImage screen(shot);
        ASSERT_FALSE(screen.isNull());
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        screen.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/viewers-image-xvfb-%1.png").arg(scheme));
        // The view's base colour and its checker partner, in 12-pixel squares: a square's colour
        // comes back 24 pixels on and turns 12 pixels on, across and down.
        const QColor base = load_builtin_ui_theme(false, scheme == QLatin1String("light")).bg;
        // Has to follow the view's own rule, as the shot is matched by exact colour: a light base
        // gets a darker partner, a dark base a lighter one.
        const QColor second = base.lightness() >= 128 ? base.darker(112) : base.lighter(135);
        const QRgb b = base.rgb();
        const QRgb s = second.rgb();
        int squares = 0;
        // Steps of 3 pixels give 4 by 4 samples in a 12-pixel square. The counter therefore counts
        // samples, not squares: more than 2000 means over 125 squares' worth. Stopping 24 short of
        // each edge keeps the lookups below inside the image.
        for (int y = 0; y + 24 < screen.height(); y += 3)
            for (int x = 0; x + 24 < screen.width(); x += 3) {
                if (screen.pixel(x, y) != s) continue;
                // No square's position needs to be known, as only distances are compared. From a
                // sample at (100, 100) in the partner colour, (124, 100), (100, 124) and the
                // diagonal (112, 112) must match it, while (112, 100) and (100, 112) must be the
                // base.
                if (screen.pixel(x + 24, y) == s && screen.pixel(x, y + 24) == s &&
                    screen.pixel(x + 12, y) == b && screen.pixel(x, y + 12) == b &&
                    screen.pixel(x + 12, y + 12) == s)
                    ++squares;
            }
        EXPECT_GT(squares, 2000) << "no 12-pixel checkerboard on screen";
    }
}

}  // namespace

}  // namespace qel_app::test
