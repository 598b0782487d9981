// Filter chains, dimensions, JPEG pass-through, colour spaces, bit depths and Decode arrays.

#include <gtest/gtest.h>

#include "ImageFixtures.h"

using namespace pdftest;

namespace {

// Checks which image dictionaries and stream data decode to a PNG or JPEG and which end as a
// placeholder with a warning code. The tables of Case rows go through decode_image, and outcome
// reduces each result to one word that is compared with the expected one. The tests after the
// tables look at pixels, sizes or exact bytes, and build the document by hand when they need a
// second object or a damaged stream. A rejection row is meant to be wrong in one respect, since
// many causes share the code image_unreadable.
const std::string kGray2x1 = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ";

// Writes a PDF hex string with its angle brackets, so "\x10\x20" becomes <1020>. The loop variable
// is unsigned because a negative char would give a negative index after the shift.
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + ">";
}

// Outcome of one image: the warning code, or "png"/"jpeg" for a decoded image.
std::string outcome(const Decoded& d) {
    // A decoded image hides its warnings here, which is why IsAsExpected also checks their number.
    // A placeholder without a warning gives "placeholder", a word no row expects, so a missing
    // code fails the test.
    if (!d.image.placeholder) return d.image.mime == "image/jpeg" ? "jpeg" : "png";
    return d.warnings.empty() ? "placeholder" : d.warnings.front();
}

// One table row: the image dictionary's entries, the stream data and the word expected from
// outcome. A bare string literal ends at its first zero byte, so data that contains zeros needs a
// count or a length.
struct Case {
    const char* label;
    std::string dict;
    std::string data;
    std::string want;
};

class ImageOutcome : public testing::TestWithParam<Case> {};

TEST_P(ImageOutcome, IsAsExpected) {
    const Case& c = GetParam();
    const Decoded d = decode_image(c.dict, c.data);
    EXPECT_EQ(outcome(d), c.want) << c.label;
    EXPECT_LE(d.warnings.size(), 1u) << c.label;
}

// GoogleTest uses the label as part of the test name, so it must be made of letters, digits or
// underscores and be unique within its table.
std::string name_of(const testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

// Encoded once and shared. The dictionaries with /Width 16 /Height 8 match it, and the
// pass-through test compares the output with exactly these bytes.
const std::string kJpeg = jpeg_bytes(16, 8);

// A DCT stream is accepted only without another filter in front: FlateThenDct holds a valid JPEG
// and is still refused. The codes that name a filter are for one that stands alone; with JPX ahead
// of Flate the general code is expected. The Ccitt row has a width of 0 and must still report the
// filter. For AsciiHexThenFlate, substr(1) drops the opening bracket and keeps the closing one,
// which is the end mark of ASCIIHex data.
INSTANTIATE_TEST_SUITE_P(
    FilterChains, ImageOutcome,
    testing::Values(
        Case{"DctAlone", "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
             kJpeg, "jpeg"},
        Case{"FlateThenDct",
             "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
             "/Filter [/FlateDecode /DCTDecode]",
             flate(kJpeg), "image_unreadable"},
        // The unsupported filters are named before the dimensions are looked at.
        Case{"Jpx", "/Filter /JPXDecode", "xx", "image_unsupported_filter:JPX"},
        Case{"Jbig2", "/Filter [/JBIG2Decode]", "xx", "image_unsupported_filter:JBIG2"},
        Case{"Ccitt", "/Filter /CCITTFaxDecode /Width 0", "xx", "image_unsupported_filter:CCITT"},
        Case{"UnsupportedEarlierInChain", kGray2x1 + "/Filter [/JPXDecode /FlateDecode]",
             flate(std::string("\x10\x20", 2)), "image_unreadable"},
        Case{"Flate", kGray2x1 + "/Filter /FlateDecode", flate(std::string("\x10\x20", 2)), "png"},
        Case{"FlateInArray", kGray2x1 + "/Filter [/FlateDecode]", flate("\x10\x20"), "png"},
        Case{"EmptyArray", kGray2x1 + "/Filter []", std::string("\x10\x20", 2), "png"},
        Case{"AsciiHexThenFlate", kGray2x1 + "/Filter [/ASCIIHexDecode /FlateDecode]",
             hex(flate("\x10\x20")).substr(1), "png"},
        Case{"FilterNotAName", kGray2x1 + "/Filter 5", "\x10\x20", "image_unreadable"},
        Case{"ArrayElementNotAName", kGray2x1 + "/Filter [/FlateDecode 3]", "\x10\x20",
             "image_unreadable"},
        Case{"UnknownFilter", kGray2x1 + "/Filter /FooDecode", "\x10\x20", "image_unreadable"}),
    name_of);

// The limit is inclusive: 10000 x 10000 is exactly 100 million pixels and passes, then fails
// because one bit per pixel still needs 12,500,000 bytes. A width of 0.5 is truncated to 0 and so
// is unreadable. The width of 10^12 does not fit 32 bits; it has to stay large, since a wrapped
// value could slip under the limit or be reported with the wrong code.
INSTANTIATE_TEST_SUITE_P(
    Dimensions, ImageOutcome,
    testing::Values(
        Case{"WidthZero", "/Width 0 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
             "image_unreadable"},
        Case{"HeightMissing", "/Width 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
             "image_unreadable"},
        Case{"WidthString", "/Width (1) /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "\x01", "image_unreadable"},
        Case{"HeightNegative", "/Width 1 /Height -1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "\x01", "image_unreadable"},
        Case{"WidthBelowOne", "/Width 0.5 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "\x01", "image_unreadable"},
        Case{"Above100Megapixels",
             "/Width 20000 /Height 20000 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
             "image_too_large"},
        // At the limit the dimensions pass; the one byte of data is then too short.
        Case{"At100Megapixels",
             "/Width 10000 /Height 10000 /ColorSpace /DeviceGray /BitsPerComponent 1", "\x01",
             "image_unreadable"},
        Case{"HugeWidthClamped",
             "/Width 1000000000000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x01",
             "image_too_large"}),
    name_of);

// An Indexed table needs (hival + 1) x components bytes. For RGB with hival 255 that is 256 x 3 =
// 768, so 767 is refused while 770 passes with bytes to spare. Hival must be a whole number from 0
// to 255: the real 2.0 counts as whole, 1.5 does not. The Hival256 row supplies all 257 entries,
// so the range alone is at fault. Lab, Separation and Pattern are refused, as is a device space
// wrapped in a one-element array.
INSTANTIATE_TEST_SUITE_P(
    ColorSpaces, ImageOutcome,
    testing::Values(
        Case{"Missing", "/Width 1 /Height 1 /BitsPerComponent 8", "\x01", "image_unreadable"},
        Case{"DeviceCMYK", "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
             std::string(4, '\0'), "png"},
        Case{"CalGray", "/Width 1 /Height 1 /ColorSpace [/CalGray << /WhitePoint [1 1 1] >>] "
                        "/BitsPerComponent 8",
             "\x01", "png"},
        Case{"CalRGB", "/Width 1 /Height 1 /ColorSpace [/CalRGB << >>] /BitsPerComponent 8",
             "\x01\x02\x03", "png"},
        Case{"Lab", "/Width 1 /Height 1 /ColorSpace [/Lab << >>] /BitsPerComponent 8",
             "\x01\x02\x03", "image_unreadable"},
        Case{"Separation",
             "/Width 1 /Height 1 /ColorSpace [/Separation /Spot /DeviceGray 3 0 R] "
             "/BitsPerComponent 8",
             "\x01", "image_unreadable"},
        Case{"OneElementArray", "/Width 1 /Height 1 /ColorSpace [/DeviceRGB] /BitsPerComponent 8",
             "\x01\x02\x03", "image_unreadable"},
        Case{"Pattern", "/Width 1 /Height 1 /ColorSpace /Pattern /BitsPerComponent 8", "\x01",
             "image_unreadable"},
        Case{"IccWithoutStream", "/Width 1 /Height 1 /ColorSpace [/ICCBased 5] /BitsPerComponent 8",
             "\x01", "image_unreadable"},
        Case{"IccAlone", "/Width 1 /Height 1 /ColorSpace [/ICCBased] /BitsPerComponent 8", "\x01",
             "image_unreadable"},
        Case{"IndexedThreeElements",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 0] /BitsPerComponent 8", "\x00",
             "image_unreadable"},
        Case{"IndexedOfIndexed",
             "/Width 1 /Height 1 /ColorSpace [/Indexed [/Indexed /DeviceGray 0 <00>] 0 <00>] "
             "/BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"},
        Case{"IndexedRgb767",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 255 " +
                 hex(std::string(767, '\x11')) + "] /BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"},
        Case{"IndexedRgb770",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 255 " +
                 hex(std::string(770, '\x11')) + "] /BitsPerComponent 8",
             std::string(1, '\0'), "png"},
        Case{"HivalFraction",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1.5 <0011>] /BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"},
        Case{"HivalNegative",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray -1 <00>] /BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"},
        Case{"Hival256",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 256 " +
                 hex(std::string(257, '\x11')) + "] /BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"},
        Case{"HivalReal2",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 2.0 <001122>] "
             "/BitsPerComponent 8",
             std::string(1, '\0'), "png"},
        Case{"IndexedLookupNumber",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 0 7] /BitsPerComponent 8",
             std::string(1, '\0'), "image_unreadable"}),
    name_of);

// 16 bits are accepted for gray, even written as 16.0, but not for Indexed; both rows carry the
// two bytes one sample needs, so the data length is not the cause. Gray needs exactly two Decode
// numbers. In DecodeOverflow each bound is a finite double, but their distance, 2e308, is beyond
// the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    BitsAndDecode, ImageOutcome,
    testing::Values(
        Case{"Bpc16Indexed",
             "/Width 1 /Height 1 /ColorSpace [/Indexed /DeviceGray 1 <0011>] /BitsPerComponent 16",
             std::string(2, '\0'), "image_unreadable"},
        Case{"Bpc16RealGray", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16.0",
             std::string(2, '\0'), "png"},
        Case{"BpcMissing", "/Width 1 /Height 1 /ColorSpace /DeviceGray", "\x01",
             "image_unreadable"},
        Case{"Bpc3", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 3", "\x01",
             "image_unreadable"},
        Case{"BpcName", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent /Eight",
             "\x01", "image_unreadable"},
        Case{"DecodeThreeNumbers",
             "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0 1 0]",
             "\x01", "image_unreadable"},
        Case{"DecodeNotAnArray",
             "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode 1", "\x01",
             "image_unreadable"},
        Case{"DecodeElementName",
             "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [0 /One]",
             "\x01", "image_unreadable"},
        Case{"DecodeOverflow",
             "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
             "/Decode [-1e308 1e308]",
             "\x01", "image_unreadable"}),
    name_of);

TEST(ImageColorSpaces, IccBasedReadsByItsComponentCount) {
    struct Row {
        int n;
        std::string data;
        bool ok;
    };
    for (const Row& row : {Row{3, "\x10\x20\x30", true}, Row{2, "\x10\x20", false},
                           Row{1, "\x10", true}, Row{4, std::string("\0\0\0\0", 4), true}}) {
        ImagePdf doc;
        // The stream holds the word "profile" and no real ICC data, yet N of 1, 3 and 4 must
        // decode. The component count alone picks the colour handling, and for N 3 the samples
        // arrive unchanged as RGB.
        doc.pdf.stream(20, "/N " + std::to_string(row.n), "profile");
        doc.image(kImageObject,
                  "/Width 1 /Height 1 /ColorSpace [/ICCBased 20 0 R] /BitsPerComponent 8",
                  row.data);
        const std::vector<uint8_t> bytes = doc.bytes();
        pdfimport::ImageDecoder decoder(bytes, {});
        std::vector<std::string> warnings;
        const pdfimport::DecodedImage image = decoder.decode(placement(kImageObject), &warnings);
        EXPECT_EQ(!image.placeholder, row.ok) << "N " << row.n;
        if (row.n == 3) {
            const QImage pixels =
                QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
            EXPECT_EQ(first_row(pixels), std::vector<uint32_t>{0xFF102030u});
        }
    }
}

TEST(ImageColorSpaces, IndexedLookupsFromStringsAndStreams) {
    // Palette entries 0..3 of an RGB lookup; the 770-byte table's extra bytes are ignored.
    std::string table;
    // Entry i is (i, 255 - i, 7), so a pixel reveals which index was looked up: index 5 gives 05
    // FA 07.
    for (int i = 0; i < 256; ++i) table += std::string{char(i), char(255 - i), char(7)};
    struct Row {
        const char* label;
        std::string space;
        std::string extra_object;
        int bpc;
        std::string data;
        std::vector<uint32_t> want;
    };
    // In the stream row, 0x1B is 00 01 10 11, which at two bits per sample gives the indexes 0, 1,
    // 2, 3; its lookup is the first 12 bytes of the table, four RGB entries. In the limited row,
    // 0xC8 is index 200, which is cut to 3 and gives 0x40. The CMYK entry has only black at full
    // strength, so the pixel is black.
    const std::vector<Row> rows = {
        {"770 bytes", "[/Indexed /DeviceRGB 255 " + hex(table + "zz") + "]", "", 8,
         std::string("\x00\x05\xFF", 3), {0xFF00FF07u, 0xFF05FA07u, 0xFFFF0007u}},
        {"stream lookup", "[/Indexed /DeviceRGB 3 20 0 R]", table.substr(0, 12), 2,
         std::string("\x1B", 1), {0xFF00FF07u, 0xFF01FE07u, 0xFF02FD07u, 0xFF03FC07u}},
        // An 8-bit index past hival is limited to hival.
        {"index limited", "[/Indexed /DeviceGray 3 <10203040>]", "", 8,
         std::string("\x02\xC8", 2), {0xFF303030u, 0xFF404040u}},
        {"CMYK base", "[/Indexed /DeviceCMYK 0 <000000FF>]", "", 8, std::string(1, '\0'),
         {0xFF000000u}},
    };
    for (const Row& row : rows) {
        ImagePdf doc;
        if (!row.extra_object.empty()) doc.pdf.stream(20, "", row.extra_object);
        const int width = static_cast<int>(row.want.size());
        doc.image(kImageObject,
                  "/Width " + std::to_string(width) + " /Height 1 /ColorSpace " + row.space +
                      " /BitsPerComponent " + std::to_string(row.bpc),
                  row.data);
        const std::vector<uint8_t> bytes = doc.bytes();
        pdfimport::ImageDecoder decoder(bytes, {});
        std::vector<std::string> warnings;
        const pdfimport::DecodedImage image = decoder.decode(placement(kImageObject), &warnings);
        // Stops here because a placeholder is a readable PNG too, and comparing its pixels would
        // only hide the real cause, which the message prints.
        ASSERT_FALSE(image.placeholder) << row.label << " " << testing::PrintToString(warnings);
        const QImage pixels =
            QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
        EXPECT_EQ(first_row(pixels), row.want) << row.label;
    }
}

// /Decode and /ImageMask are there to be ignored: the inverted ranges or a stencil would change
// the picture if they were applied, but the output has to equal the input byte for byte.
TEST(ImageJpeg, PassesTheStreamBytesThroughUnchanged) {
    const Decoded d = decode_image(
        "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode "
        "/Decode [1 0 1 0 1 0] /ImageMask true",
        kJpeg);
    ASSERT_FALSE(d.image.placeholder);
    EXPECT_EQ(d.image.mime, "image/jpeg");
    EXPECT_EQ(std::string(d.image.bytes.begin(), d.image.bytes.end()), kJpeg);
    EXPECT_EQ(d.image.width, 16);
    EXPECT_EQ(d.image.height, 8);
    EXPECT_TRUE(d.warnings.empty());
}

TEST(ImageJpeg, BadJpegDataIsUnreadable) {
    const std::string dct = "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                            "/Filter /DCTDecode";
    // A valid PNG is still no JPEG.
    QImage png_image(4, 4, QImage::Format_RGB32);
    png_image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    png_image.save(&buffer, "PNG");
    struct Row {
        const char* label;
        std::string data;
    };
    // The short rows end inside or right after the two-byte start marker, so a check of the header
    // must not read past the data. The last row has a proper start but stops after 20 bytes.
    for (const Row& row : {Row{"png data", png.toStdString()},
                           Row{"marker only", std::string("\xFF\xD8", 2)},
                           Row{"one byte", std::string("\xFF", 1)},
                           Row{"header cut", kJpeg.substr(0, 20)}}) {
        EXPECT_EQ(outcome(decode_image(dct, row.data)), "image_unreadable") << row.label;
    }
}

TEST(ImageJpeg, DataShorterThanLengthIsUnreadable) {
    // The stream says more bytes than it holds: in the middle of a file, and cut off at the end.
    const std::string entries =
        "/Width 16 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode";
    const std::string dict = "/Type /XObject /Subtype /Image " + entries;
    ImagePdf doc;
    // Written as a raw object so that /Length can be wrong: it claims 40 bytes more than the JPEG
    // has. The JPEG itself is complete, so the mismatch alone must make it unreadable.
    doc.pdf.object(kImageObject, "<< " + dict + " /Length " + std::to_string(kJpeg.size() + 40) +
                                     " >>\nstream\n" + kJpeg + "\nendstream");
    const std::string whole = doc.pdf.build();
    const size_t start = whole.find("stream\n") + 7;
    ImagePdf plain;
    plain.image(kImageObject, entries, kJpeg);
    // Here /Length is left as the fixture writes it and the file ends too early, halfway through
    // the JPEG. The 7 skips "stream" and its newline. Everything after the cut is gone as well,
    // including the end of the file.
    const std::string cut = plain.pdf.build().substr(0, plain.pdf.build().find("stream\n") + 7 +
                                                            kJpeg.size() / 2);
    // If the keyword were not found, npos + 7 would wrap round to 6, so this also catches a failed
    // search.
    ASSERT_GT(start, 7u);
    for (const std::string& file : {whole, cut}) {
        // The namespace is needed: the new variable is already in scope in its own initializer and
        // hides the function of the same name.
        const std::vector<uint8_t> bytes = pdftest::bytes(file);
        pdfimport::ImageDecoder decoder(bytes, {});
        std::vector<std::string> warnings;
        const pdfimport::DecodedImage image = decoder.decode(placement(kImageObject), &warnings);
        EXPECT_TRUE(image.placeholder);
        EXPECT_EQ(warnings, std::vector<std::string>{"image_unreadable"});
    }
}

// The dictionary's single pixel passes the limit, but the header's 16 x 8 = 128 is above 100. The
// limit must therefore be applied again to the size read from the JPEG.
TEST(ImageJpeg, HeaderSizeAboveThePixelLimitIsTooLarge) {
    pdfimport::ImageDecoderOptions options;
    options.max_pixels = 100;  // the dictionary says 1 x 1, the JPEG header 16 x 8
    const Decoded d = decode_image(
        "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", kJpeg,
        options);
    EXPECT_EQ(outcome(d), "image_too_large");
}

// The 20 bytes fit 10 x 2 exactly. Rounding up to 11 x 3 would need 33 bytes and make the image
// unreadable.
TEST(ImageDimensions, FractionalSizesAreTruncated) {
    const Decoded d = decode_image(
        "/Width 10.9 /Height 2.5 /ColorSpace /DeviceGray /BitsPerComponent 8",
        std::string(20, '\x40'));
    ASSERT_FALSE(d.image.placeholder) << testing::PrintToString(d.warnings);
    EXPECT_EQ(d.image.width, 10);
    EXPECT_EQ(d.image.height, 2);
    EXPECT_EQ(d.pixels().size(), QSize(10, 2));
}

TEST(ImageDecodeArray, InvertsAOneBitGrayImage) {
    const std::string base = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1";
    // 0x40 is 01 followed by six padding bits. By default 0 is black and 1 is white; /Decode [1 0]
    // swaps them.
    const std::string data("\x40", 1);  // samples 0, 1
    EXPECT_EQ(first_row(decode_image(base, data).pixels()),
              (std::vector<uint32_t>{0xFF000000u, 0xFFFFFFFFu}));
    EXPECT_EQ(first_row(decode_image(base + " /Decode [1 0]", data).pixels()),
              (std::vector<uint32_t>{0xFFFFFFFFu, 0xFF000000u}));
}

}  // namespace
