// The one image rule: SVG drawings rendered at the rule's size (checked against rsvg-convert on
// real icons), other images by Qt's readers (checked against ImageMagick on Go's test images),
// and gzip data inflated only under the cap.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

#include "app/rich/RichImages.h"
#include "common/BoundedImage.h"

namespace qel_test {
namespace {

using qel_app::decode_image_bytes;
using qel_app::image_from_bytes;

QByteArray svg(const char* size_attributes) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + size_attributes +
           "><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";
}

QByteArray encoded(const char* format) {
    QImage image(9, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// python3's gzip of `bytes`.
QByteArray python_gzip(const QByteArray& bytes) {
    QProcess python;
    python.start("python3", {"-c",
                             "import gzip,sys; sys.stdout.buffer.write(gzip.compress("
                             "sys.stdin.buffer.read()))"});
    python.write(bytes);
    python.closeWriteChannel();
    python.waitForFinished(60000);
    return python.readAllStandardOutput();
}

// The rule's size for a drawing of natural size w × h.
QSize rule_size(double w, double h) {
    const double grow = std::max(1.0, 1280.0 / std::max(w, h));
    double rw = std::round(w * grow), rh = std::round(h * grow);
    if (std::max(rw, rh) > 2048) {
        const double shrink = 2048.0 / std::max(rw, rh);
        rw = std::round(rw * shrink);
        rh = std::round(rh * shrink);
    }
    return QSize(int(rw), int(rh));
}

QString data_cache() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env);
}

#define REQUIRE_DIR(dir)                                                                      \
    do {                                                                                      \
        if (!QDir(dir).exists()) {                                                            \
            if (qgetenv("CI") == "true") FAIL() << "missing test data " << dir.toStdString(); \
            GTEST_SKIP() << "no " << dir.toStdString() << "; run scripts/fetch-test-data.sh"; \
        }                                                                                     \
    } while (0)

TEST(RichImages, SvgSizesByTheRule) {
    const struct {
        const char* attributes;
        QSize size;
    } cases[] = {
        {"width=\"100\" height=\"50\"", {1280, 640}},      // small drawings grow to 1280
        {"width=\"4000\" height=\"1000\"", {2048, 512}},   // large ones shrink to 2048
        {"width=\"1500\" height=\"1500\"", {1500, 1500}},  // in between they keep their size
        {"viewBox=\"0 0 30 20\"", {1280, 853}},            // 853.33 rounds down
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const QImage image = decode_image_bytes(svg(c.attributes));
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image_from_bytes(svg(c.attributes), QString()).size(), c.size) << "sniffed";
        EXPECT_EQ(image_from_bytes(python_gzip(svg(c.attributes)), QString()).size(), c.size)
            << "gzip";
    }
    EXPECT_TRUE(decode_image_bytes("not an svg").isNull());
    EXPECT_TRUE(decode_image_bytes(encoded("PNG")).isNull());
}

TEST(RichImages, TheRuleChoosesTheReader) {
    const QByteArray png = encoded("PNG");
    const QByteArray jpeg = encoded("JPEG");
    const struct {
        const char* what;
        QByteArray bytes;
        QString mime;
        QSize size;  // empty: a null image
    } cases[] = {
        {"PNG", png, "image/png", {9, 4}},
        {"JPEG without a MIME", jpeg, "", {9, 4}},
        {"PNG declared as SVG falls through to the readers", png, "image/SVG+xml", {9, 4}},
        {"SVG declared as PNG is still sniffed",
         svg("width=\"10\" height=\"10\""),
         "image/png",
         {1280, 1280}},
        {"gzip PNG is inflated under the cap", python_gzip(png), "", {9, 4}},
        {"garbage", "garbage bytes", "image/png", {}},
        {"gzip garbage", python_gzip("garbage bytes"), "image/svg+xml", {}},
        {"broken gzip", QByteArray("\x1f\x8b\x08\x00garbage", 12), "", {}},
        {"gzip in gzip is not unpacked twice",
         python_gzip(python_gzip(svg("width=\"5\""))),
         "",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(image_from_bytes(c.bytes, c.mime).size(), c.size.isEmpty() ? QSize() : c.size);
    }
}

TEST(RichImages, AGzipBombStopsAtTheCap) {
    // 64 MiB of drawing in a few dozen kilobytes: Qt's own readers would inflate all of it.
    QByteArray huge = svg("width=\"10\" height=\"10\"");
    huge.insert(huge.indexOf("<rect"), QByteArray(64 << 20, ' '));
    const QByteArray bomb = python_gzip(huge);
    ASSERT_LT(bomb.size(), 1 << 20);
    EXPECT_FALSE(qel_app::inflate_gzip(bomb, qel_app::kMaxInflatedImageBytes).has_value());
    EXPECT_TRUE(decode_image_bytes(bomb).isNull());
    EXPECT_TRUE(image_from_bytes(bomb, "image/svg+xml").isNull());
    EXPECT_TRUE(image_from_bytes(bomb, QString()).isNull());

    // Under the cap the same drawing renders.
    QByteArray large = svg("width=\"10\" height=\"10\"");
    large.insert(large.indexOf("<rect"), QByteArray(8 << 20, ' '));
    EXPECT_EQ(image_from_bytes(python_gzip(large), QString()).size(), QSize(1280, 1280));
}

TEST(RichImages, AdwaitaIconsAtRsvgConvertsSizeByTheRule) {
    const QString root = data_cache() + "/adwaita-icon-theme/Adwaita";
    REQUIRE_DIR(root);
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty())
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    QStringList files;
    for (QDirIterator it(root, {"*.svg"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    files.sort();
    ASSERT_GT(files.size(), 100);
    int checked = 0;
    for (qsizetype i = 0; i < files.size(); i += files.size() / 60) {
        const QString& file = files[i];
        SCOPED_TRACE(file.toStdString());
        QProcess rsvg;
        rsvg.start("rsvg-convert", {file});
        ASSERT_TRUE(rsvg.waitForFinished(30000));
        const QImage natural = QImage::fromData(rsvg.readAllStandardOutput(), "PNG");
        ASSERT_FALSE(natural.isNull());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QImage image = image_from_bytes(f.readAll(), "image/svg+xml");
        EXPECT_EQ(image.size(), rule_size(natural.width(), natural.height()));
        ++checked;
    }
    EXPECT_GE(checked, 60);
}

TEST(RichImages, GoTestImagesAtIdentifysSize) {
    const QString root = data_cache() + "/golang-1.19-src/testdata";
    REQUIRE_DIR(root);
    if (QStandardPaths::findExecutable("identify").isEmpty())
        GTEST_SKIP() << "identify is not installed (imagemagick)";
    int checked = 0;
    for (const QFileInfo& info : QDir(root).entryInfoList(QDir::Files, QDir::Name)) {
        SCOPED_TRACE(info.fileName().toStdString());
        QProcess identify;
        identify.start("identify", {"-format", "%w %h", info.filePath() + "[0]"});
        ASSERT_TRUE(identify.waitForFinished(30000));
        const QList<QByteArray> size = identify.readAllStandardOutput().split(' ');
        if (identify.exitCode() != 0 || size.size() != 2) continue;  // not an image to ImageMagick
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(image_from_bytes(f.readAll(), QString()).size(),
                  QSize(size[0].toInt(), size[1].toInt()));
        ++checked;
    }
    EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace qel_test
