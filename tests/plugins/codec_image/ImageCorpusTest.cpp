/*
 * Checks the image plug-in against independent decoders over folders of fetched pictures. Each
 * test collects a sorted file list, obtains a reference from a Python script, Qt's reader or
 * rsvg-convert, decodes the same bytes through the plug-in and compares sizes, pixels or both. The
 * fixture loads the plug-in before each test body runs, and every decoded image is handed back
 * through its own release callback when its holder goes out of scope. Minimum file counts keep a
 * test from passing on a nearly empty folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>

#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;

// A file that can't be opened looks the same as an empty one; the callers notice through their
// status and size assertions.
QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Thinning happens in directory iteration order, before the sort: with every = 7 the files met as
// number 0, 7, 14 and so on are kept. The value must not be 0, since it is a divisor.
QStringList files_under(const QString& root, const QStringList& patterns, int every = 1) {
    QStringList files;
    QDirIterator it(root, patterns, QDir::Files, QDirIterator::Subdirectories);
    for (int n = 0; it.hasNext(); ++n) {
        const QString path = it.next();
        if (n % every == 0) files << path;
    }
    files.sort();
    return files;
}

// One fetched package's folder (scripts/fetch-test-data.sh); missing data fails the test under
// CI=true and skips it elsewhere.
#define REQUIRE_TEST_DATA(package, folder_var)                                                   \
    const QString folder_var = [] {                                                              \
        const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");                                   \
        return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) +    \
               "/" + package;                                                                    \
    }();                                                                                         \
    if (!QDir(folder_var).exists()) {                                                            \
        if (qgetenv("CI") == "true") FAIL() << "missing test data " << folder_var.toStdString(); \
        GTEST_SKIP() << "run scripts/fetch-test-data.sh for " << package;                        \
    }

// Owns one decode result, so an ASSERT that leaves the test early still frees the pixels. A failed
// decode leaves release null and nothing is called. Pass it by reference: a copy would carry the
// same callback and release the buffer twice.
struct Decoded {
    int32_t status = 0;
    EditorImage image{};
    ~Decoded() {
        if (image.release) image.release(&image);
    }
};

class CodecImageCorpus : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin_ = manager_.load(std::filesystem::path(QEL_PLUGIN_DIR) / "libcodec_image.so");
        // A fatal failure in SetUp keeps the test body from running, so decode can use plugin_
        // unchecked.
        ASSERT_NE(plugin_, nullptr);
    }
    // The null argument means no pixel budget. Callers pass a temporary byte array and read the
    // pixels after it is gone, so the result must not point into the input.
    void decode(const QByteArray& bytes, Decoded& d) {
        d.status =
            plugin_->info->image_decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        static_cast<uint64_t>(bytes.size()), nullptr, &d.image);
    }
    PluginManager manager_;
    const PluginManager::LoadedPlugin* plugin_ = nullptr;
};

// The pixels python's imaging library reads: exact for PNG, within a small tolerance for JPEG.
TEST_F(CodecImageCorpus, PixelsMatchPythonImagingLibrary) {
    REQUIRE_TEST_DATA("golang-1.19-src", go);
    REQUIRE_TEST_DATA("adwaita-icon-theme", adwaita);
    QStringList files = files_under(go + "/pngsuite", {"*.png"});
    files << files_under(go + "/testdata", {"*.png", "*.jpeg"});
    files << files_under(adwaita + "/Adwaita", {"*.png"}, 7);
    ASSERT_GT(files.size(), 500) << "golang-1.19-src and adwaita-icon-theme";

    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QProcess python;
    // The script refers to files by their position in this argument list, so the list must not be
    // reordered or filtered between here and the lookup below.
    python.start("/usr/bin/python3", QStringList{QEL_PIL_SCRIPT, out.path()} + files);
    // One run handles the whole batch, hence five minutes. This is also false when the interpreter
    // can't be started.
    ASSERT_TRUE(python.waitForFinished(300000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    int compared = 0;
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // A line reads index, width, height and an optional word. The piece after the final
        // newline has one part and is dropped here, as is a file whose width is given as "-".
        if (parts.size() < 2 || parts[1] == "-") continue;
        const int n = parts[0].toInt();
        const QString& path = files.at(n);
        SCOPED_TRACE(path.toStdString());
        Decoded d;
        decode(read_all(path), d);
        ASSERT_EQ(d.status, EDITOR_OK);
        ASSERT_EQ(d.image.width, parts[1].toUInt());
        ASSERT_EQ(d.image.height, parts[2].toUInt());
        const QByteArray expected = read_all(out.filePath(QString::number(n) + ".rgba"));
        // The loops below index the plug-in's pixels up to the size of the expected data, so the
        // sizes must agree first.
        ASSERT_EQ(static_cast<uint64_t>(expected.size()), d.image.size);
        const auto* got = d.image.pixels;
        if (path.endsWith(".png")) {
            const QByteArray how = parts.value(3);
            const bool key = how.contains("key");
            // Pictures marked "wide" may be off by one step in each channel; other PNGs must match
            // exactly.
            const int slack = how.contains("wide") ? 1 : 0;
            int differing = 0;
            for (qsizetype i = 0; i < expected.size(); i += 4) {
                // Fully transparent pixels carry no colour worth comparing. The library matches a
                // 16-bit key colour on the high bytes only, so with a key neither alpha counts.
                const bool clear_got = got[i + 3] == 0;
                const bool clear_expected = static_cast<uint8_t>(expected[i + 3]) == 0;
                // Without a key, a pixel that is transparent on one side only is still compared,
                // and its alpha then counts as a difference.
                if (key ? (clear_got || clear_expected) : (clear_got && clear_expected)) continue;
                for (int c = 0; c < (key ? 3 : 4); ++c) {
                    // QByteArray holds char, which may be signed: without the cast an expected 255
                    // could read as -1 and differ from 255 by 256.
                    const int diff =
                        std::abs(int(got[i + c]) - int(static_cast<uint8_t>(expected[i + c])));
                    if (diff > slack) {
                        ++differing;
                        break;
                    }
                }
            }
            EXPECT_EQ(differing, 0);
        } else {
            // The mean catches a slight drift over the whole picture, the worst value a gross
            // local error. For 100 pixels, or 400 bytes, the differences must sum to less than
            // 800.
            long total = 0;
            int worst = 0;
            for (qsizetype i = 0; i < expected.size(); ++i) {
                const int diff = std::abs(int(got[i]) - int(static_cast<uint8_t>(expected[i])));
                total += diff;
                worst = std::max(worst, diff);
            }
            EXPECT_LT(double(total) / double(expected.size()), 2.0);
            EXPECT_LE(worst, 48);
        }
        ++compared;
    }
    // Files skipped by the script don't count, so a script that skips too many fails here.
    EXPECT_GT(compared, 500);
}

// JPEG's own road (grey, RGB, YCbCr of every subsampling, progressive, truncated) gives the very
// pixels of Qt's reader, and what it leaves to Qt (CMYK) decodes as before.
TEST_F(CodecImageCorpus, JpegPixelsEqualQtsReader) {
    REQUIRE_TEST_DATA("golang-1.19-src", go);
    const QStringList files = files_under(go + "/testdata", {"*.jpeg"});
    ASSERT_GE(files.size(), 20);
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QImageReader reader(path);
        // The plug-in turns pictures by their orientation tag, so the reference must do so too.
        reader.setAutoTransform(true);
        QImage qt = reader.read();
        ASSERT_FALSE(qt.isNull());
        qt.convertTo(QImage::Format_RGBA8888);
        Decoded d;
        decode(read_all(path), d);
        ASSERT_EQ(d.status, EDITOR_OK);
        ASSERT_EQ(d.image.width, uint32_t(qt.width()));
        ASSERT_EQ(d.image.height, uint32_t(qt.height()));
        EXPECT_STREQ(d.image.format, "JPEG");
        // Counting rows gives one failure per file instead of one per row. The comparison takes
        // the stride as the length of a row in both images, which for RGBA8888 is 4 * width.
        int differing_rows = 0;
        for (int y = 0; y < qt.height(); ++y)
            differing_rows += std::memcmp(d.image.pixels + uint64_t(y) * d.image.stride,
                                          qt.constScanLine(y), d.image.stride) != 0;
        EXPECT_EQ(differing_rows, 0);
    }
}

// SVG icons decode at the size rsvg-convert gives them.
TEST_F(CodecImageCorpus, SvgSizesMatchRsvgConvert) {
    REQUIRE_TEST_DATA("adwaita-icon-theme", adwaita);
    const QStringList files = files_under(adwaita + "/Adwaita", {"*.svg"}, 40);
    ASSERT_GT(files.size(), 5) << "adwaita-icon-theme";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        // Each round overwrites this file, so the exit code is checked before loading it;
        // otherwise the previous icon could pass as the reference.
        const QString png = out.filePath("icon.png");
        QProcess rsvg;
        rsvg.start("rsvg-convert", {"-o", png, path});
        ASSERT_TRUE(rsvg.waitForFinished(60000));
        ASSERT_EQ(rsvg.exitCode(), 0);
        const QImage reference(png);
        ASSERT_FALSE(reference.isNull());
        Decoded d;
        decode(read_all(path), d);
        ASSERT_EQ(d.status, EDITOR_OK);
        EXPECT_STREQ(d.image.format, "SVG");
        EXPECT_EQ(int(d.image.width), reference.width());
        EXPECT_EQ(int(d.image.height), reference.height());
    }
}

}  // namespace
