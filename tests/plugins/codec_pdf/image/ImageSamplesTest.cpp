// Samples to pixels: the colour formulas, depths, stencil masks in the fill colour, soft masks
// and the length of the sample data.

#include <gtest/gtest.h>

#include "ImageFixtures.h"

using namespace pdftest;

namespace {

// Feeds tiny images with hand-computed results through ImageDecoder and checks the pixels or the
// warning codes that come back. Most tests build a one-image document with decode_image and read
// the PNG through Qt; with_soft_mask adds a second stream as the mask. Accepted images are
// compared as ARGB words, while refused ones must come back as a placeholder together with one
// exact warning. The size tests sit close to a limit or pass only one of several, so that the code
// shows which check refused the image.
struct PixelCase {
    const char* label;
    std::string dict;
    // Cases containing a zero byte pass an explicit length, since a string built from a bare
    // literal ends at the first zero.
    std::string data;
    std::vector<uint32_t> want;  // first row, ARGB
};

class ImagePixels : public testing::TestWithParam<PixelCase> {};

TEST_P(ImagePixels, FirstRowIsAsExpected) {
    const PixelCase& c = GetParam();
    // The width comes from the number of expected pixels, so a case cannot disagree with its own
    // dictionary.
    const std::string dict = "/Width " + std::to_string(c.want.size()) + " /Height 1 " + c.dict;
    const Decoded d = decode_image(dict, c.data);
    // A placeholder also carries an image, so without this stop the comparison below would report
    // confusing pixels instead of the warnings.
    ASSERT_FALSE(d.image.placeholder) << c.label << " " << testing::PrintToString(d.warnings);
    EXPECT_EQ(d.image.mime, "image/png");
    EXPECT_EQ(first_row(d.pixels()), c.want) << c.label;
}

// Samples are packed from the high bit: 0x1B at 2 bits is 0, 1, 2, 3, or gray 0, 85, 170, 255.
// 16-bit samples are scaled, so 0x0080 gives 0 and 0x0101 gives 1. CMYK multiplies the
// complements: 0x80 everywhere is 127 * 127 / 255, about 63 or 0x3F. /Decode [-1 2] runs past both
// ends and is clamped to 0 and 255. For indexed images /Decode [3 0] turns sample 0 into index 3,
// the palette entry 0x80.
INSTANTIATE_TEST_SUITE_P(
    Formulas, ImagePixels,
    testing::Values(
        PixelCase{"Gray1Bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", "\xA0",
                  {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u}},
        PixelCase{"Gray2Bit", "/ColorSpace /DeviceGray /BitsPerComponent 2", "\x1B",
                  {0xFF000000u, 0xFF555555u, 0xFFAAAAAAu, 0xFFFFFFFFu}},
        PixelCase{"Gray4Bit", "/ColorSpace /DeviceGray /BitsPerComponent 4", "\x0F\x70",
                  {0xFF000000u, 0xFFFFFFFFu, 0xFF777777u, 0xFF000000u}},
        PixelCase{"Gray8Bit", "/ColorSpace /DeviceGray /BitsPerComponent 8",
                  std::string("\x00\x80\xFF", 3),
                  {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu}},
        PixelCase{"Rgb8Bit", "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                  std::string("\x11\x22\x33\xFF\x00\x80", 6), {0xFF112233u, 0xFFFF0080u}},
        PixelCase{"Rgb16Bit", "/ColorSpace /DeviceRGB /BitsPerComponent 16",
                  std::string("\xFF\xFF\x80\x00\x00\x00\x00\x80\x01\x01\x7F\xFF", 12),
                  {0xFFFF8000u, 0xFF00017Fu}},
        PixelCase{"Gray16Bit", "/ColorSpace /DeviceGray /BitsPerComponent 16",
                  std::string("\x00\x00\x80\x00\xFF\xFF", 6),
                  {0xFF000000u, 0xFF808080u, 0xFFFFFFFFu}},
        PixelCase{"CmykBlack", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  std::string("\x00\x00\x00\xFF", 4), {0xFF000000u}},
        PixelCase{"CmykCyan", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  std::string("\xFF\x00\x00\x00", 4), {0xFF00FFFFu}},
        PixelCase{"CmykHalf", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  std::string("\x80\x80\x80\x80", 4), {0xFF3F3F3Fu}},
        PixelCase{"CmykWhite", "/ColorSpace /DeviceCMYK /BitsPerComponent 8",
                  std::string("\x00\x00\x00\x00", 4), {0xFFFFFFFFu}},
        PixelCase{"GrayDecodeInverted", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
                  std::string("\x00\x40\xFF", 3), {0xFFFFFFFFu, 0xFFBFBFBFu, 0xFF000000u}},
        PixelCase{"RgbDecodeOutOfRange",
                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [-1 2 0 1 0 1]",
                  std::string("\x00\x00\x00\xFF\x00\x00", 6), {0xFF000000u, 0xFFFF0000u}},
        PixelCase{"IndexedDecodeInverted",
                  "/ColorSpace [/Indexed /DeviceGray 3 <00405080>] /BitsPerComponent 2 "
                  "/Decode [3 0]",
                  std::string("\x1B", 1), {0xFF808080u, 0xFF505050u, 0xFF404040u, 0xFF000000u}}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.label); });

// The expected values fit a line from the second argument to the third over the sample range,
// multiplied by the fourth and capped at the fifth.
TEST(ImageSampleTable, MapsEachDepthAsDocumented) {
    const std::vector<uint8_t> one = pdfimport::build_sample_table(1, 0, 1, 255, 255);
    EXPECT_EQ(one, (std::vector<uint8_t>{0, 255}));
    const std::vector<uint8_t> four = pdfimport::build_sample_table(4, 0, 1, 255, 255);
    // 255 / 15 is 17, so 4-bit steps land on whole numbers.
    for (int s = 0; s < 16; ++s) EXPECT_EQ(four[s], 17 * s);
    const std::vector<uint8_t> eight = pdfimport::build_sample_table(8, 0, 1, 255, 255);
    for (int s = 0; s < 256; ++s) EXPECT_EQ(eight[s], s);
    const std::vector<uint8_t> sixteen = pdfimport::build_sample_table(16, 0, 1, 255, 255);
    ASSERT_EQ(sixteen.size(), 65536u);
    EXPECT_EQ(sixteen[0xFFFF], 255);
    // 0x8000 is 32768, and 32768 / 257 is about 127.5019, so the table must round; cutting off the
    // fraction would give 127.
    EXPECT_EQ(sixteen[0x8000], 128);
    EXPECT_EQ(sixteen[0x7F7F], 127);  // 127.0
    // A palette lookup: the range 0 to 255 with factor 1 keeps the sample as the index, and the
    // cap of 3 sends sample 200 to the last entry.
    const std::vector<uint8_t> indexes = pdfimport::build_sample_table(8, 0, 255, 1, 3);
    EXPECT_EQ(indexes[2], 2);
    EXPECT_EQ(indexes[200], 3);
}

// A stencil mask of four pixels: samples 0 1 0 1.
pdfimport::DecodedImage stencil(uint32_t color, const std::string& extra = "",
                                std::vector<std::string>* warnings = nullptr) {
    // 0x50 is 0101 0000: the four high bits are the pixels, the low four only fill the byte.
    Decoded d = decode_image("/Width 4 /Height 1 /ImageMask true " + extra, std::string("\x50", 1),
                             {}, placement(kImageObject, 10, 10, color));
    if (warnings) *warnings = d.warnings;
    return d.image;
}

TEST(ImageStencilMask, PaintsInTheFillColour) {
    struct Row {
        const char* label;
        uint32_t color;
        std::string extra;
        std::vector<uint32_t> want;
    };
    // By default sample 0 is painted, so pixels one and three take the colour and the others are
    // wholly transparent. Alpha in the fill colour is not kept: 0x80336699 paints as 0xFF336699.
    // In the last row, object 99 is not added by the fixture, so following /SMask would find no
    // mask.
    const std::vector<Row> rows = {
        {"FF336699", 0xFF336699u, "", {0xFF336699u, 0, 0xFF336699u, 0}},
        {"colour 0 is opaque black", 0u, "/BitsPerComponent 1", {0xFF000000u, 0, 0xFF000000u, 0}},
        {"half alpha made opaque", 0x80336699u, "", {0xFF336699u, 0, 0xFF336699u, 0}},
        {"Decode [1 0] paints the ones", 0xFF336699u, "/Decode [1 0]",
         {0, 0xFF336699u, 0, 0xFF336699u}},
        // A stencil mask reads no colour space and no soft mask.
        {"colour space ignored", 0xFF112233u, "/ColorSpace /DeviceRGB /SMask 99 0 R",
         {0xFF112233u, 0, 0xFF112233u, 0}},
    };
    for (const Row& row : rows) {
        const pdfimport::DecodedImage image = stencil(row.color, row.extra);
        ASSERT_FALSE(image.placeholder) << row.label;
        const QImage pixels =
            QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
        EXPECT_TRUE(pixels.hasAlphaChannel()) << row.label;
        EXPECT_EQ(first_row(pixels), row.want) << row.label;
    }
}

TEST(ImageStencilMask, OnlyOneBitSamples) {
    std::vector<std::string> warnings;
    EXPECT_TRUE(stencil(0xFF000000u, "/BitsPerComponent 8", &warnings).placeholder);
    EXPECT_EQ(warnings, std::vector<std::string>{"image_unreadable"});
    // A depth of 1.5 must be refused, not cut down to 1, which would let the mask decode.
    EXPECT_TRUE(stencil(0xFF000000u, "/BitsPerComponent 1.5", &warnings).placeholder);
}

// A 4 x 2 RGB image with a soft mask given by its own dictionary.
Decoded with_soft_mask(const std::string& mask_dict, const std::string& mask_data) {
    ImagePdf doc;
    doc.pdf.stream(20, "/Type /XObject /Subtype /Image " + mask_dict, mask_data);
    // Every colour byte is 0x20, 4 * 2 * 3 = 24 of them, so a mask that altered the colour would
    // show as anything other than 0x202020.
    doc.image(kImageObject,
              "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 20 0 R",
              std::string(24, '\x20'));
    const std::vector<uint8_t> bytes = doc.bytes();
    pdfimport::ImageDecoder decoder(bytes, {});
    Decoded out;
    out.image = decoder.decode(placement(kImageObject), &out.warnings);
    return out;
}

TEST(ImageSoftMask, SameSizeIsUsedAsTheAlphaChannel) {
    const Decoded d = with_soft_mask("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                     std::string("\x00\x40\x80\xFF\x10\x20\x30\x40", 8));
    ASSERT_FALSE(d.image.placeholder) << testing::PrintToString(d.warnings);
    const QImage pixels = d.pixels().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pixels.size(), QSize(4, 2));
    const int want[2][4] = {{0x00, 0x40, 0x80, 0xFF}, {0x10, 0x20, 0x30, 0x40}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(qAlpha(pixels.pixel(x, y)), want[y][x]) << x << "," << y;
            // The colour under alpha 0 is invisible, so it is left open.
            if (want[y][x] != 0) {
                EXPECT_EQ(pixels.pixel(x, y) & 0xFFFFFFu, 0x202020u);
            }
        }
    }
}

TEST(ImageSoftMask, HalfSizeIsScaledUp) {
    // 2 x 1 mask, 1-bit with Decode [1 0]: opaque left, clear right.
    const Decoded d = with_soft_mask(
        "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0]",
        std::string("\x40", 1));
    ASSERT_FALSE(d.image.placeholder) << testing::PrintToString(d.warnings);
    const QImage pixels = d.pixels().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(pixels.size(), QSize(4, 2));
    // Only the outer columns are checked, with margins, because scaling 2 x 1 up to 4 x 2 may
    // blend the columns between them.
    for (int y = 0; y < 2; ++y) {
        EXPECT_GT(qAlpha(pixels.pixel(0, y)), 200);
        EXPECT_LT(qAlpha(pixels.pixel(3, y)), 55);
    }
}

TEST(ImageSoftMask, RefusedMasksMakeTheImageAPlaceholder) {
    struct Row {
        const char* label;
        std::string dict;
        std::string data;
        std::string want;
    };
    // Each row aims at one reason for refusal. The DeviceRGB mask has its full 24 bytes, so its
    // length is not at fault, and the short one lacks a single byte of 8. The 20000 x 20000 mask
    // holds 400 million pixels but one byte of data; its code shows that the size is judged before
    // the missing data.
    const std::vector<Row> rows = {
        {"DeviceRGB", "/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         std::string(24, '\x10'), "image_unreadable"},
        {"no colour space", "/Width 4 /Height 2 /BitsPerComponent 8", std::string(8, '\x10'),
         "image_unreadable"},
        {"DCT", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
         jpeg_bytes(4, 2), "image_unreadable"},
        {"JPX is not reported as unsupported",
         "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode", "xx",
         "image_unreadable"},
        {"too short", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
         std::string(7, '\x10'), "image_unreadable"},
        {"above the pixel limit", "/Width 20000 /Height 20000 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8",
         "x", "image_too_large"},
    };
    for (const Row& row : rows) {
        const Decoded d = with_soft_mask(row.dict, row.data);
        EXPECT_TRUE(d.image.placeholder) << row.label;
        // Comparing the whole list also rules out a second warning, such as the separate code a
        // base image with the JPX filter reports.
        EXPECT_EQ(d.warnings, std::vector<std::string>{row.want}) << row.label;
    }
}

TEST(ImageSampleData, ShortIsUnreadableAndASmallSurplusIsAccepted) {
    // 100 x 1 gray: 100 bytes; the allowance is 100 + 1 + 1.
    struct Row {
        size_t size;
        std::string want;
    };
    // The sizes sit on both sides of each edge: 99 is one byte short, 102 is the last accepted
    // surplus and 103 the first refused. Too little and too much data report different codes.
    for (const Row& row : {Row{99, "image_unreadable"}, Row{100, ""}, Row{102, ""},
                           Row{103, "image_too_large"}, Row{5000, "image_too_large"}}) {
        const Decoded d = decode_image("/Width 100 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                       std::string(row.size, '\x33'));
        EXPECT_EQ(d.image.placeholder, !row.want.empty()) << row.size;
        EXPECT_EQ(d.warnings, row.want.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{row.want})
            << row.size;
    }
}

TEST(ImageSampleData, MoreThan256MiBOfSamplesIsTooLarge) {
    pdfimport::ImageDecoderOptions options;
    // 30000 * 10000 is exactly 300 million, so the raised limit lets the pixel count through. The
    // samples would take 900 million bytes against 268435456, which leaves the byte limit as the
    // reason for refusal.
    options.max_pixels = 300'000'000;
    const Decoded d = decode_image(
        "/Width 30000 /Height 10000 /ColorSpace /DeviceRGB /BitsPerComponent 8", "x", options);
    EXPECT_TRUE(d.image.placeholder);
    EXPECT_EQ(d.warnings, std::vector<std::string>{"image_too_large"});
}

// The image itself is only 4 pixels; the size comes from /Columns, where one predictor row would
// need 300 million bytes. The refused stream must not be taken for missing sample data, which
// would report image_unreadable.
TEST(ImageSampleData, StreamRefusedAtTheCapIsTooLarge) {
    // The predictor's row would pass the 256 MiB stream cap: the parser refuses the stream and
    // counts it as truncated.
    const Decoded d = decode_image(
        "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
        "/DecodeParms << /Predictor 12 /Columns 300000000 >>",
        flate(std::string(8, '\0')));
    EXPECT_TRUE(d.image.placeholder);
    EXPECT_EQ(d.warnings, std::vector<std::string>{"image_too_large"});
}

TEST(ImageRunLength, DecodesRunsAndStopsAtEndOfData) {
    // Data after the end code 128 would make 9 bytes, past the 6 + 1 the image allows.
    struct Row {
        const char* label;
        std::string data;
        std::vector<uint32_t> want;
    };
    // A length byte below 128 copies that many bytes plus one; above 128 it repeats the next byte
    // 257 minus length times. So 0x02 copies 41 42 43, and 0xFE repeats 44 three times. In the cut
    // rows 0x05 asks for six bytes and finds two, and 0xFD asks for four repeats but has no byte
    // left to repeat.
    const std::vector<Row> rows = {
        {"literal, repeat, end", std::string("\x02\x41\x42\x43\xFE\x44\x80\xFE\x5A", 9),
         {0xFF414141u, 0xFF424242u, 0xFF434343u, 0xFF444444u, 0xFF444444u, 0xFF444444u}},
        // A literal run cut short by the end of the source ends the data without an error.
        {"cut literal", std::string("\x05\x41\x42", 3), {0xFF414141u, 0xFF424242u}},
        {"cut repeat", std::string("\x01\x41\x42\xFD", 4), {0xFF414141u, 0xFF424242u}},
    };
    for (const Row& row : rows) {
        // The width follows the expected pixels, so the two bytes left by a cut run are just
        // enough and the image is not refused as short.
        const Decoded d = decode_image("/Width " + std::to_string(row.want.size()) +
                                           " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                                           "/Filter /RunLengthDecode",
                                       row.data);
        ASSERT_FALSE(d.image.placeholder) << row.label << testing::PrintToString(d.warnings);
        EXPECT_EQ(first_row(d.pixels()), row.want) << row.label;
    }
}

}  // namespace
