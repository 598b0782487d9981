/*
 * Tests the image plug-in through its C interface, mostly with pictures built in memory: its
 * record, each format, scaling to a pixel budget, JPEG orientation and the refusal of bad input.
 * Small builders produce the bytes, and the fixture's decode checks what must hold for any result
 * before a test looks at its own sizes and colours. A successful result belongs to the test, which
 * must pass it to the fixture's release; a refused one must come back zeroed and needs no release.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <string>

#include "editor/PluginManager.h"

namespace {

using editor::PluginManager;

// Has no destructor, so it can be returned by value without the buffer being released along the
// way; a successful result leaks unless it is given to release.
struct ImagePluginDecoded {
    int32_t status = 0;
    EditorImage image{};
};

class CodecImage : public ::testing::Test {
  protected:
    void SetUp() override {
        plugin_ = manager_.load(std::filesystem::path(QEL_PLUGIN_DIR) / "libcodec_image.so");
        ASSERT_NE(plugin_, nullptr);
    }

    // Decodes and checks what the host checks before it shows a frame; the caller releases.
    ImagePluginDecoded decode(const QByteArray& bytes,
                              std::optional<uint64_t> budget = std::nullopt) {
        ImagePluginDecoded d;
        // No budget reaches the plug-in as a null pointer, a budget of 0 as a pointer to 0, so
        // tests can tell the two apart. The pointer is to a local and is good only during the
        // call.
        const uint64_t value = budget.value_or(0);
        d.status = plugin_->info->image_decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                               static_cast<uint64_t>(bytes.size()),
                                               budget ? &value : nullptr, &d.image);
        if (d.status == EDITOR_OK) {
            // These are EXPECT checks because ASSERT can't be used in a function that returns a
            // value; a test still has to check the status itself.
            EXPECT_NE(d.image.pixels, nullptr);
            // The cap is in pixels, not bytes, and holds for every successful decode here, with or
            // without a budget.
            EXPECT_LE(uint64_t{d.image.width} * d.image.height, 32'000'000u);
            // Rows carry no padding, which lets the tests compare a whole frame as one block.
            EXPECT_EQ(d.image.stride, 4 * d.image.width);
            EXPECT_GE(d.image.size, uint64_t{d.image.height} * d.image.stride);
            EXPECT_NE(d.image.release, nullptr);
        } else {
            // A refusal must leave nothing behind that the host might show or try to free.
            expect_zero(d.image);
        }
        return d;
    }

    static void expect_zero(const EditorImage& image) {
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(image.size, 0u);
        EXPECT_EQ(image.format, nullptr);
        EXPECT_EQ(image.release, nullptr);
    }

    // The callback must clear the struct as well as free the pixels. Since that includes the
    // callback pointer, a second call finds null and does nothing.
    static void release(ImagePluginDecoded& d) {
        if (d.image.release) d.image.release(&d.image);
        expect_zero(d.image);
    }

    PluginManager manager_;
    const PluginManager::LoadedPlugin* plugin_ = nullptr;
};

// Red grows with x and green with y while blue stays at 90, so a flipped, shifted or
// channel-swapped result differs from the source. At 12 x 8 the last pixel has red 11 * 255 / 12 =
// 233 and green 7 * 255 / 8 = 223. Alpha is 255 throughout, so a format that drops it can still
// compare equal.
QImage pattern(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor(x * 255 / width, y * 255 / height, 90, 255));
    return image;
}

// A format that Qt can't write is reported here with Qt's own message, which separates a missing
// writer from a decoding failure.
QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Gives a picture of any nominal size in a few bytes. The percent signs in '100%' have no digit
// after them, so arg leaves them alone.
QByteArray svg(int width, int height) {
    return QStringLiteral(
               "<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
               "<rect width='100%' height='100%' fill='#3070b0'/></svg>")
        .arg(width)
        .arg(height)
        .toUtf8();
}

QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    // Window bits of 15 plus 16 make zlib write a gzip wrapper instead of its own.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can reach
    // Z_STREAM_END; the array is cut to the real length afterwards.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A PNG signature and IHDR chunk claiming the given size, with a correct checksum.
QByteArray png_header(uint32_t width, uint32_t height) {
    QByteArray ihdr("IHDR");
    char field[4];
    qToBigEndian(width, field);
    ihdr.append(field, 4);
    qToBigEndian(height, field);
    ihdr.append(field, 4);
    // The length is given because the zero bytes would otherwise end the string early.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The length field counts the data alone, 4 + 4 + 5 = 13 bytes, and leaves out the four
    // letters of the type.
    qToBigEndian(uint32_t{13}, field);
    png.append(field, 4);
    png.append(ihdr);
    // The checksum covers type and data but not the length. It has to be right, or a reader could
    // refuse the file for its checksum and never judge the claimed size.
    qToBigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()),
                                             static_cast<uInt>(ihdr.size()))),
                 field);
    png.append(field, 4);
    return png;
}

// Lays out length, type, data and checksum. The type must have at least four characters, since
// exactly four are read; the length counts only the data, while the checksum covers the type too.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type, 4) + data;
    char field[4];
    QByteArray chunk;
    qToBigEndian(static_cast<uint32_t>(data.size()), field);
    chunk.append(field, 4);
    chunk.append(body);
    qToBigEndian(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                             static_cast<uInt>(body.size()))),
                 field);
    chunk.append(field, 4);
    return chunk;
}

// A whole black 8-bit RGB PNG, its rows deflated one at a time so that no frame is ever held.
QByteArray black_png(uint32_t width, uint32_t height) {
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    // After the two four-byte sizes come the bit depth and the colour type; the remaining bytes
    // stay zero.
    ihdr[8] = 8;
    ihdr[9] = 2;
    // Each row is a filter byte followed by three bytes per pixel, so 30001 bytes at a width of
    // 10000. All zeros means no filter and black, and one buffer serves for every row.
    const QByteArray row(static_cast<qsizetype>(3 * width + 1), '\0');
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    QByteArray idat;
    char out[1 << 16];
    // Runs once more than there are rows: the extra pass has no input and finishes the stream. At
    // 10000 x 8000 the rows add up to 240,008,000 bytes that never sit in memory together.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output buffer may mean that deflate holds more, so it is called again until some
        // room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(out, static_cast<qsizetype>(sizeof out - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", {});
}

// A 2 x 1 GIF: red then blue.
QByteArray gif() {
    static const unsigned char bytes[] = {
        'G',  'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xff, 0,    0, 0,  0,
        0xff, ',', 0,   0,   0,   0,   2, 0, 1, 0, 0,    2, 2, 0x44, 0x0a, 0, ';'};
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

TEST_F(CodecImage, RecordAndLookup) {
    const EditorPluginInfo& info = *plugin_->info;
    EXPECT_EQ(info.api_version, 20);
    EXPECT_STREQ(info.id, "com.editor.codec.image");
    EXPECT_STREQ(info.name, "Images");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_EQ(info.author, nullptr);
    EXPECT_STREQ(info.description, "Decodes raster and SVG images for the image viewer tab");
    EXPECT_EQ(info.capabilities, 0x1000u);
    const char* expected[] = {"png", "jpg", "jpeg", "webp", "bmp",
                              "gif", "svg", "ico",  "tif",  "tiff"};
    // The order of the list is checked as well as its content, and the manager must lead each
    // extension back to this very plug-in.
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(info.image_extensions[i], expected[i]);
        EXPECT_EQ(manager_.image_decoder_for(expected[i]), plugin_) << expected[i];
    }
    // A null entry ends the list, so an extension added to the plug-in but not to this test fails
    // here.
    EXPECT_EQ(info.image_extensions[std::size(expected)], nullptr);
    EXPECT_EQ(info.read, nullptr);
    EXPECT_EQ(manager_.image_decoder_for("webp"), plugin_);
}

// Every listed extension decodes here: a missing image reader fails this test.
TEST_F(CodecImage, EveryListedFormatDecodes) {
    const QImage source = pattern(12, 8);
    // The extension only labels the case and picks out the GIF check. The decoder is given bytes
    // without a name, so the expected format must come from the content, also for the gzipped SVG.
    struct Case {
        const char* ext;
        QByteArray bytes;
        const char* format;
        int width, height;
        bool exact;
    };
    const Case cases[] = {
        {"png", encode(source, "png"), "PNG", 12, 8, true},
        {"jpg", encode(source, "jpg"), "JPEG", 12, 8, false},
        {"jpeg", encode(source, "jpeg"), "JPEG", 12, 8, false},
        {"webp", encode(source, "webp"), "WEBP", 12, 8, false},
        {"bmp", encode(source, "bmp"), "BMP", 12, 8, true},
        {"gif", gif(), "GIF", 2, 1, false},
        {"svg", svg(30, 20), "SVG", 30, 20, false},
        {"svgz", gzip(svg(30, 20)), "SVG", 30, 20, false},
        {"ico", encode(source, "ico"), "ICO", 12, 8, true},
        {"tif", encode(source, "tif"), "TIFF", 12, 8, true},
        {"tiff", encode(source, "tiff"), "TIFF", 12, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        ImagePluginDecoded d = decode(c.bytes);
        ASSERT_EQ(d.status, EDITOR_OK);
        EXPECT_STREQ(d.image.format, c.format);
        EXPECT_EQ(d.image.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(d.image.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(d.image.source_width, c.width);
        EXPECT_EQ(d.image.source_height, c.height);
        EXPECT_EQ(d.image.size, uint64_t{d.image.stride} * d.image.height);
        // Exact cases must return the source byte for byte, 12 * 8 * 4 = 384 bytes. JPEG and WebP
        // are written lossily here, and the GIF and SVG cases don't contain the pattern.
        if (c.exact) {
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.image.pixels),
                                 static_cast<qsizetype>(d.image.size)),
                      QByteArray(reinterpret_cast<const char*>(source.constBits()),
                                 source.sizeInBytes()));
        }
        // Two RGBA pixels, opaque red then opaque blue. The explicit length of 8 keeps the zero
        // bytes in the string.
        if (QByteArray(c.ext) == "gif") {
            const uint8_t* p = d.image.pixels;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 8),
                      std::string("\xff\x00\x00\xff\x00\x00\xff\xff", 8));
        }
        release(d);
    }
}

// Both sides shrink by the square root of budget / pixels and are rounded down. For 10000 x 8000
// that is sqrt(32 / 80) = 0.63245, giving 6324 x 5059. For 1 x 100000 with a budget of 10 it is
// 0.01, giving 1 x 1000: the minimum side of 1 wins, so the result may exceed the budget. The
// source size must keep reporting the unscaled picture.
TEST_F(CodecImage, ScalesToTheBudget) {
    struct Case {
        int width, height;
        std::optional<uint64_t> budget;
        uint32_t out_width, out_height;
    };
    const Case cases[] = {
        {10000, 8000, 32'000'000, 6324, 5059},
        {100, 50, 5000, 100, 50},  // exactly the budget
        {1, 100000, 10, 1, 1000},  // a side never drops below 1
        {300, 200, 0, 300, 200},   // 0 means no limit
        {300, 200, std::nullopt, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ImagePluginDecoded d = decode(svg(c.width, c.height), c.budget);
        ASSERT_EQ(d.status, EDITOR_OK);
        EXPECT_EQ(d.image.width, c.out_width);
        EXPECT_EQ(d.image.height, c.out_height);
        EXPECT_EQ(d.image.source_width, c.width);
        EXPECT_EQ(d.image.source_height, c.height);
        release(d);
    }
}

// A full 10000 x 8000 frame is above Qt's reader allocation limit, which the plug-in keeps (on
// its own JPEG road too): without a budget it is refused, with the host's budget read scaled.
TEST_F(CodecImage, FrameAboveTheReaderLimitNeedsABudget) {
    // As RGBA the full frame would take 10000 * 8000 * 4 = 320,000,000 bytes.
    const QByteArray png = black_png(10000, 8000);
    // Null and 0 both mean no limit on the output, and neither may lift the reader's own limit.
    for (const std::optional<uint64_t> budget :
         {std::optional<uint64_t>(), std::optional<uint64_t>(0)}) {
        SCOPED_TRACE(budget ? "budget 0" : "no budget");
        EXPECT_EQ(decode(png, budget).status, EDITOR_ERR_INVALID);
    }
    // A JPEG whose frame header claims as much is refused too, before any pixel is decoded.
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray jpeg = encode(small, "jpg");
    // Finds the baseline frame header. After the two marker bytes come a two-byte length and one
    // byte of precision, so the height is at offset 5 and the width at offset 7. Only these claims
    // change; the compressed data is still that of a 16 x 16 picture.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(sof, 0);
    qToBigEndian(quint16(8000), jpeg.data() + sof + 5);
    qToBigEndian(quint16(10000), jpeg.data() + sof + 7);
    EXPECT_EQ(decode(jpeg).status, EDITOR_ERR_INVALID);

    // The same bytes that were refused above must now decode, so the refusal came from the frame
    // size and not from a malformed file.
    ImagePluginDecoded d = decode(png, 32'000'000);
    ASSERT_EQ(d.status, EDITOR_OK);
    EXPECT_EQ(d.image.width, 6324u);
    EXPECT_EQ(d.image.height, 5059u);
    EXPECT_EQ(d.image.source_width, 10000);
    EXPECT_EQ(d.image.source_height, 8000);
    release(d);
}

TEST_F(CodecImage, JpegOrientationIsApplied) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Left half red, right half blue as stored; a quarter turn clockwise puts red on top.
    QImage stored(40, 30, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) stored.setPixelColor(x, y, Qt::red);
    const QString path = dir.filePath("turned.jpg");
    // High quality keeps the colours close enough to pure red and blue for the thresholds below.
    ASSERT_TRUE(stored.save(path, "JPEG", 95));
    QProcess exiftool;
    // With -n exiftool takes 6 as the raw tag value. Only the tag is written, so the file still
    // stores 40 x 30 pixels and the turn is left to the decoder.
    exiftool.start("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=6", path});
    ASSERT_TRUE(exiftool.waitForFinished(60000));
    ASSERT_EQ(exiftool.exitCode(), 0) << exiftool.readAllStandardError().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    ImagePluginDecoded d = decode(bytes);
    ASSERT_EQ(d.status, EDITOR_OK);
    EXPECT_STREQ(d.image.format, "JPEG");
    EXPECT_EQ(d.image.width, 30u);
    EXPECT_EQ(d.image.height, 40u);
    // The source size is also given as shown, after the turn.
    EXPECT_EQ(d.image.source_width, 30);
    EXPECT_EQ(d.image.source_height, 40);
    const auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = d.image.pixels + y * d.image.stride + 4 * x;
        return QColor(p[0], p[1], p[2]);
    };
    // A stored pixel (x, y) is shown at (29 - y, x), so the colours meet between rows 19 and 20.
    // Rows 5 and 35 lie well away from that edge, where JPEG may blend them.
    EXPECT_GT(pixel(15, 5).red(), 200);
    EXPECT_LT(pixel(15, 5).blue(), 60);
    EXPECT_GT(pixel(15, 35).blue(), 200);
    EXPECT_LT(pixel(15, 35).red(), 60);
    release(d);

    // Scaled from the stored 40 x 30: the budget of 300 gives 20 x 15, shown as 15 x 20.
    ImagePluginDecoded scaled = decode(bytes, 300);
    // 300 of 1200 pixels is a quarter, so each side is halved. The source size still reports the
    // full turned picture.
    ASSERT_EQ(scaled.status, EDITOR_OK);
    EXPECT_EQ(scaled.image.width, 15u);
    EXPECT_EQ(scaled.image.height, 20u);
    EXPECT_EQ(scaled.image.source_width, 30);
    EXPECT_EQ(scaled.image.source_height, 40);
    release(scaled);
}

TEST_F(CodecImage, BadInputIsRefused) {
    const QByteArray png = encode(pattern(4, 4), "png");
    // Gigabytes of blanks inside an SVG comment, compressed to little.
    const QByteArray bomb = gzip(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<!--" +
        QByteArray(64 << 20, ' ') + "--></svg>");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Twenty bytes of PNG hold the signature, the chunk length, the type and the width, and stop
    // before the height. The size claim has a valid checksum, and the bomb unpacks to well-formed
    // SVG of just 10 x 10, so neither is refused for plain damage.
    const Case cases[] = {
        {"no bytes", QByteArray()},
        {"truncated PNG header", png.left(20)},
        {"header claiming 100000 x 100000", png_header(100000, 100000)},
        {"gzip SVG bomb", bomb},
        {"broken gzip", gzip(svg(10, 10)).left(30)},
        {"no image at all", QByteArray("just some words, no picture")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's decode also checks that each refused image is left zeroed.
        EXPECT_EQ(decode(c.bytes).status, EDITOR_ERR_INVALID);
    }
    // 64 << 20 is 67,108,864 blanks, yet the packed form must stay below 1,048,576 bytes. This
    // keeps the case about the unpacked size, not the size of the input.
    EXPECT_LT(bomb.size(), 1 << 20);
    // The PNG itself is valid, so the missing output struct is the only reason to refuse.
    EXPECT_EQ(plugin_->info->image_decode(reinterpret_cast<const uint8_t*>(png.constData()),
                                          static_cast<uint64_t>(png.size()), nullptr, nullptr),
              EDITOR_ERR_INVALID);
    EditorImage image{};
    // Called directly because the fixture can't pass null: constData returns a valid pointer even
    // for an empty array. The length of 10 makes the pointer, not the size, the thing to be
    // checked.
    EXPECT_EQ(plugin_->info->image_decode(nullptr, 10, nullptr, &image), EDITOR_ERR_INVALID);
    expect_zero(image);
}

}  // namespace
