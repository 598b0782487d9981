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
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/rich/RichImages.h"
#include "common/BoundedImage.h"

namespace qel_test {
namespace {

using qel_app::decode_image_bytes;
using qel_app::image_from_bytes;

// The attributes are inserted as written, so a case can give a width and height, only a width, or
// a viewBox. The rectangle keeps its 10 by 10 size whatever they say.
QByteArray svg(const char* size_attributes) {
    return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + size_attributes +
           "><rect width=\"10\" height=\"10\" fill=\"red\"/></svg>";
}

// 9 by 4 pixels in any format that Qt can write. The sides differ, so a swap of width and height
// would fail the size checks.
QByteArray encoded(const char* format) {
    QImage image(9, 4, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// python3's gzip of each input, in one run of it.
std::vector<QByteArray> python_gzip(const std::vector<QByteArray>& inputs) {
    // Inputs and outputs are exchanged as files named by index in a directory that is removed when
    // the function returns.
    QTemporaryDir dir;
    QStringList args{"-c",
                     "import gzip,sys\nfor p in sys.argv[1:]:\n"
                     "    open(p + '.gz', 'wb').write(gzip.compress(open(p, 'rb').read()))"};
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The file object ends with each pass of the loop, which writes out and closes the file
        // before python3 reads it.
        QFile f(dir.filePath(QString::number(i)));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(inputs[i]);
        args << f.fileName();
    }
    QProcess::execute("python3", args);
    std::vector<QByteArray> out;
    // An output that cannot be opened becomes an empty array, so results stay at the index of
    // their input.
    for (size_t i = 0; i < inputs.size(); ++i) {
        QFile f(dir.filePath(QString::number(i) + ".gz"));
        out.push_back(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

QByteArray python_gzip(const QByteArray& bytes) {
    return python_gzip(std::vector{bytes})[0];
}

// The rule's size for a drawing of natural size w × h.
QSize rule_size(double w, double h) {
    // Worked out apart from the code under test. For 30 × 20 the factor is 1280 / 30, which gives
    // 1280 × 853 after rounding. The 1.0 keeps drawings above 1280 from being shrunk at this step.
    const double grow = std::max(1.0, 1280.0 / std::max(w, h));
    double rw = std::round(w * grow), rh = std::round(h * grow);
    // Only drawings with a side above 2048 get here: 4000 × 1000 is multiplied by 0.512 and
    // becomes 2048 × 512.
    if (std::max(rw, rh) > 2048) {
        const double shrink = 2048.0 / std::max(rw, rh);
        rw = std::round(rw * shrink);
        rh = std::round(rh * shrink);
    }
    return QSize(int(rw), int(rh));
}

// The environment variable takes precedence over the directory compiled in, so a built test can be
// pointed at another cache.
QString data_cache() {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env);
}

// This is a macro because FAIL and GTEST_SKIP return from the function they stand in, so they have
// to expand in the test body itself. Missing data fails the test when CI is "true" and only skips
// it elsewhere. The argument must be a QString.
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
    // All drawings are compressed in one call, which starts python3 once instead of once per case.
    std::vector<QByteArray> plain;
    for (const auto& c : cases) plain.push_back(svg(c.attributes));
    const std::vector<QByteArray> gzipped = python_gzip(plain);
    ASSERT_EQ(gzipped.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.attributes);
        const QImage image = decode_image_bytes(svg(c.attributes));
        EXPECT_EQ(image.size(), c.size);
        // Callers get one pixel format for rendered drawings, whatever their size.
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // With an empty MIME type the content alone must show that this is an SVG.
        EXPECT_EQ(image_from_bytes(svg(c.attributes), QString()).size(), c.size) << "sniffed";
        EXPECT_EQ(image_from_bytes(gzipped[i], QString()).size(), c.size) << "gzip";
    }
    // decode_image_bytes handles drawings only: even a valid PNG gives a null image, and reading
    // it is left to image_from_bytes.
    EXPECT_TRUE(decode_image_bytes("not an svg").isNull());
    EXPECT_TRUE(decode_image_bytes(encoded("PNG")).isNull());
}

TEST(RichImages, TheRuleChoosesTheReader) {
    const QByteArray png = encoded("PNG");
    const QByteArray jpeg = encoded("JPEG");
    const std::vector<QByteArray> gz = python_gzip({png, "garbage bytes", svg("width=\"5\"")});
    ASSERT_EQ(gz.size(), 3u);
    // Compresses the already compressed SVG again, so inflating it once yields gzip data and not a
    // drawing.
    const QByteArray twice = python_gzip(gz[2]);
    // The MIME type is a hint that may be missing or wrong, and the bytes decide. The broken gzip
    // entry gives its length because the data contains a zero byte, at which a plain C string
    // would end.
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
        {"gzip PNG is inflated under the cap", gz[0], "", {9, 4}},
        {"garbage", "garbage bytes", "image/png", {}},
        {"gzip garbage", gz[1], "image/svg+xml", {}},
        {"broken gzip", QByteArray("\x1f\x8b\x08\x00garbage", 12), "", {}},
        {"gzip in gzip is not unpacked twice", twice, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = image_from_bytes(c.bytes, c.mime);
        // QSize {} is invalid and counts as empty, which marks the inputs that must give a null
        // image.
        if (c.size.isEmpty())
            EXPECT_TRUE(image.isNull());
        else
            EXPECT_EQ(image.size(), c.size);
    }
}

TEST(RichImages, AGzipBombStopsAtTheCap) {
    // 64 MiB of drawing in a few dozen kilobytes: Qt's own readers would inflate all of it.
    QByteArray huge = svg("width=\"10\" height=\"10\"");
    // The spaces go between the opening tag and the rectangle, where XML allows them, so the
    // drawing is valid and only its size can be the reason to refuse it.
    huge.insert(huge.indexOf("<rect"), QByteArray(64 << 20, ' '));
    QByteArray large = svg("width=\"10\" height=\"10\"");
    // 8 MiB of padding, enough to be a large file and still below the cap. It shows that the limit
    // does not turn away every heavily compressed drawing.
    large.insert(large.indexOf("<rect"), QByteArray(8 << 20, ' '));
    const std::vector<QByteArray> gz = python_gzip({huge, large});
    ASSERT_EQ(gz.size(), 2u);
    const QByteArray& bomb = gz[0];
    // Confirms that the compressed input is below 1 MiB, so the refusals that follow are not
    // caused by the input's own length.
    ASSERT_LT(bomb.size(), 1 << 20);
    EXPECT_FALSE(qel_app::inflate_gzip(bomb, qel_app::kMaxInflatedImageBytes).has_value());
    // The cap must hold on each way in: decoding as a drawing, a declared SVG, and bytes without a
    // type.
    EXPECT_TRUE(decode_image_bytes(bomb).isNull());
    EXPECT_TRUE(image_from_bytes(bomb, "image/svg+xml").isNull());
    EXPECT_TRUE(image_from_bytes(bomb, QString()).isNull());

    // Under the cap the same drawing renders.
    EXPECT_EQ(image_from_bytes(gz[1], QString()).size(), QSize(1280, 1280));
}

TEST(RichImages, AdwaitaIconsAtRsvgConvertsSizeByTheRule) {
    const QString root = data_cache() + "/adwaita-icon-theme/Adwaita";
    REQUIRE_DIR(root);
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty())
        GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
    QStringList files;
    for (QDirIterator it(root, {"*.svg"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    // The directory iterator promises no order, and sorting makes the sample the same on every
    // run.
    files.sort();
    ASSERT_GT(files.size(), 100);
    int checked = 0, exact = 0;
    // Takes an even sample across the sorted list. More than 100 files make the step at least 1:
    // 150 files give a step of 2 and 75 icons checked.
    for (qsizetype i = 0; i < files.size(); i += files.size() / 60) {
        const QString& file = files[i];
        SCOPED_TRACE(file.toStdString());
        QProcess rsvg;
        rsvg.start("rsvg-convert", {file});
        ASSERT_TRUE(rsvg.waitForFinished(30000));
        // rsvg-convert draws the icon at its natural size, which is then the input to rule_size.
        const QImage natural = QImage::fromData(rsvg.readAllStandardOutput(), "PNG");
        ASSERT_FALSE(natural.isNull());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QImage image = image_from_bytes(f.readAll(), "image/svg+xml");
        // rsvg-convert rounds a fractional size up, Qt to the nearest: a side may be one less.
        const int w = natural.width(), h = natural.height();
        // The natural size may be too large by one in either direction, so the rule is applied to
        // all four combinations. The first entry is the one without any correction, counted as
        // exact below.
        const QSize sizes[] = {rule_size(w, h), rule_size(w - 1, h), rule_size(w, h - 1),
                               rule_size(w - 1, h - 1)};
        EXPECT_NE(std::find(std::begin(sizes), std::end(sizes), image.size()), std::end(sizes))
            << image.width() << "x" << image.height() << " for " << w << "x" << h;
        exact += image.size() == sizes[0] ? 1 : 0;
        ++checked;
    }
    EXPECT_GE(checked, 60);
    // Accepting four sizes makes the comparison loose. Asking for three quarters of exact matches,
    // 56 of 75 for instance, keeps a steady error of one pixel from passing.
    EXPECT_GE(exact, checked * 3 / 4) << "most icons have whole-pixel sizes";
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
        // "[0]" asks ImageMagick for the first frame only, so an animated file prints one pair of
        // numbers and not one per frame.
        identify.start("identify", {"-format", "%w %h", info.filePath() + "[0]"});
        ASSERT_TRUE(identify.waitForFinished(30000));
        const QList<QByteArray> size = identify.readAllStandardOutput().split(' ');
        // Files that are not images are passed over without being counted. The output must split
        // into exactly a width and a height.
        if (identify.exitCode() != 0 || size.size() != 2) continue;  // not an image to ImageMagick
        QFile f(info.filePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(image_from_bytes(f.readAll(), QString()).size(),
                  QSize(size[0].toInt(), size[1].toInt()));
        ++checked;
    }
    // Without a minimum the test would pass even if every file had been passed over.
    EXPECT_GE(checked, 10);
}

}  // namespace
}  // namespace qel_test
