// The decoder's face: defaults, caches per object and per mask colour, the byte budget,
// placeholders, stops and warnings.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ImageFixtures.h"
#include "extract/MonotonicClock.h"

using namespace pdftest;

namespace {

// Drives ImageDecoder with small PDFs built in memory and checks what a caller can observe:
// delivered bytes, the placeholder and stop flags, bytes_used and the warning list. Most tests
// take their document from three_images and request objects by number through placement. The
// caches and the byte budget belong to one decoder, so the order of decode calls within a test
// matters, and a test that needs fresh state makes a second decoder. The is_cancelled lambdas
// count questions or change their answer, which shows from outside whether a decode was served
// from a cache.
const std::string kGray4 = "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
const std::string kMask4 = "/Width 4 /Height 1 /ImageMask true";

// A document with a gray image (10), a stencil mask (11) and a bad image (12).
std::vector<uint8_t> three_images() {
    ImagePdf doc;
    doc.image(10, kGray4, "\x10\x20\x30\x40");
    // 0x50 is 0101 0000, so the four samples are 0 1 0 1 and half of them paint. The test that
    // compares two mask colours needs painted samples, or both results could look alike.
    doc.image(11, kMask4, "\x50");
    doc.image(12, "/Width 4 /Height 1", "x");
    return doc.bytes();
}

TEST(ImageDecoderOptions, ZeroMeansTheDefaults) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoder zero(bytes, {});
    EXPECT_EQ(zero.options().max_pixels, 100'000'000u);
    EXPECT_EQ(zero.options().max_bytes, 536'870'912u);
    pdfimport::ImageDecoderOptions set;
    set.max_pixels = 7;
    set.max_bytes = 9;
    pdfimport::ImageDecoder given(bytes, set);
    EXPECT_EQ(given.options().max_pixels, 7u);
    EXPECT_EQ(given.options().max_bytes, 9u);
}

TEST(ImageDecoderCache, DecodesAnImageOncePerObjectAndAMaskOncePerColour) {
    const std::vector<uint8_t> bytes = three_images();
    int asked = 0;  // every decode that misses the caches asks the stop question
    pdfimport::ImageDecoderOptions options;
    // The counter is captured by reference and keeps growing across calls, so an unchanged count
    // after a decode means a cache hit. The answer stays false, so nothing is stopped.
    options.is_cancelled = [&asked] {
        ++asked;
        return false;
    };
    pdfimport::ImageDecoder decoder(bytes, options);
    std::vector<std::string> warnings;

    const auto red = decoder.decode(placement(10, 10, 10, 0xFFFF0000u), &warnings);
    const int after_first = asked;
    // Box size and colour both differ from the first call, yet the count must not move: for an
    // ordinary image neither belongs to the cache key.
    const auto blue = decoder.decode(placement(10, 20, 20, 0xFF0000FFu), &warnings);
    EXPECT_EQ(asked, after_first);
    EXPECT_EQ(red.bytes, blue.bytes);
    EXPECT_FALSE(red.placeholder);

    const auto mask_red = decoder.decode(placement(11, 10, 10, 0xFFFF0000u), &warnings);
    const int after_mask = asked;
    EXPECT_GT(after_mask, after_first);
    // Only the colour changes, and the count has to rise: a mask's pixels carry the fill colour,
    // so the entry made for red cannot serve blue.
    const auto mask_blue = decoder.decode(placement(11, 10, 10, 0xFF0000FFu), &warnings);
    EXPECT_GT(asked, after_mask);
    EXPECT_NE(mask_red.bytes, mask_blue.bytes);
    const int after_masks = asked;
    EXPECT_EQ(decoder.decode(placement(11, 10, 10, 0xFF0000FFu), &warnings).bytes,
              mask_blue.bytes);
    EXPECT_EQ(asked, after_masks);

    // Failures are cached too: the code again, once in the list.
    EXPECT_TRUE(decoder.decode(placement(12), &warnings).placeholder);
    const int after_bad = asked;
    EXPECT_TRUE(decoder.decode(placement(12), &warnings).placeholder);
    EXPECT_EQ(asked, after_bad);
    EXPECT_EQ(warnings, std::vector<std::string>{"image_unreadable"});
}

TEST(ImageDecoderCache, EveryDeliveryCountsAgainstTheBudget) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoder decoder(bytes, {});
    const auto first = decoder.decode(placement(10), nullptr);
    EXPECT_EQ(decoder.bytes_used(), first.bytes.size());
    // A cache hit that is still charged in full. The budget limits the bytes handed to the caller,
    // not the bytes held in the cache.
    decoder.decode(placement(10), nullptr);
    EXPECT_EQ(decoder.bytes_used(), 2 * first.bytes.size());
}

TEST(ImageDecoderBudget, AnImageAboveTheBudgetIsAPlaceholder) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoderOptions options;
    pdfimport::ImageDecoder probe(bytes, {});
    // The PNG's size depends on the encoder, so a first decoder measures it and the limit is
    // derived from the result. One byte less is the largest budget the image cannot fit.
    const size_t png = probe.decode(placement(10), nullptr).bytes.size();
    options.max_bytes = png - 1;
    pdfimport::ImageDecoder decoder(bytes, options);
    std::vector<std::string> warnings;
    const auto image = decoder.decode(placement(10), &warnings);
    EXPECT_TRUE(image.placeholder);
    EXPECT_EQ(warnings, std::vector<std::string>{"image_too_large"});
    // Placeholders are still handed out once the budget is spent, and the code stays single.
    for (int i = 0; i < 20; ++i) {
        const auto more = decoder.decode(placement(i % 2 ? 10 : 11, 30.0f + i, 10), &warnings);
        EXPECT_TRUE(more.placeholder);
        EXPECT_FALSE(more.bytes.empty());
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"image_too_large"});
    // Placeholders are charged as well but not refused, so the total can end at or past max_bytes.
    // The limit is no hard ceiling on the bytes a caller receives.
    EXPECT_GE(decoder.bytes_used(), options.max_bytes);
}

TEST(ImageDecoderBudget, ACachedImageBeyondTheRestIsAPlaceholder) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoder probe(bytes, {});
    const size_t png = probe.decode(placement(10), nullptr).bytes.size();
    pdfimport::ImageDecoderOptions options;
    // Room for one and a half deliveries. With a PNG of 80 bytes the limit would be 120: the first
    // delivery leaves 40, so the second is refused although the image is cached.
    options.max_bytes = png + png / 2;
    pdfimport::ImageDecoder decoder(bytes, options);
    std::vector<std::string> warnings;
    EXPECT_FALSE(decoder.decode(placement(10), &warnings).placeholder);
    const auto again = decoder.decode(placement(10), &warnings);
    EXPECT_TRUE(again.placeholder);
    EXPECT_EQ(again.bytes, pdfimport::ImageDecoder::builtin_png());
    EXPECT_EQ(warnings, std::vector<std::string>{"image_too_large"});
}

struct BoxCase {
    const char* label;
    float left, top, right, bottom;
    int width, height;
};

// The parameterised tests run as Boxes/ImagePlaceholder. The plain TESTs below with the same suite
// name do not derive from this class and cannot call GetParam.
class ImagePlaceholder : public testing::TestWithParam<BoxCase> {};

TEST_P(ImagePlaceholder, HasTheBoxProportions) {
    const BoxCase& c = GetParam();
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoder decoder(bytes, {});
    pdfimport::ImagePlacement where = placement(99);  // no such object
    where.left = c.left;
    where.top = c.top;
    where.right = c.right;
    where.bottom = c.bottom;
    std::vector<std::string> warnings;
    const auto image = decoder.decode(where, &warnings);
    EXPECT_TRUE(image.placeholder);
    EXPECT_EQ(image.mime, "image/png");
    EXPECT_EQ(warnings, std::vector<std::string>{"image_unreadable"});
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    const QImage pixels = QImage::fromData(image.bytes.data(), static_cast<int>(image.bytes.size()));
    ASSERT_EQ(pixels.size(), QSize(c.width, c.height)) << c.label;
    if (c.width == 1 && c.height == 1) return;
    EXPECT_EQ(pixels.pixel(0, 0), 0xFFA0A0A0u);
    EXPECT_EQ(pixels.pixel(c.width - 1, c.height - 1), 0xFFA0A0A0u);
    // The light interior needs more than two rows.
    const uint32_t inside = pixels.pixel(c.width / 2, c.height / 2);
    // The border is one pixel thick, so it fills both rows of a 50 x 2 image and the middle, pixel
    // (25, 1), is border grey. With 50 x 3 the middle row is free and light. The 1 x 10 image is
    // all border too.
    EXPECT_EQ(inside, c.height > 2 && c.width > 2 ? 0xFFE6E6E6u : 0xFFA0A0A0u) << c.label;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// An empty, inverted or NaN extent becomes 1 pixel, judged per side: NaNWidth keeps its height of
// 10. Scaled4000x1000 halves both sides, so the longer one comes to 2000 and the proportions hold.
// Fraction rounds to the nearest pixel, 10.4 to 10 and 10.6 to 11. Wide300x100 starts at 5, so
// taking the size from the right and bottom edges alone would fail.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ImagePlaceholder,
    testing::Values(BoxCase{"Empty", 0, 0, 0, 0, 1, 1}, BoxCase{"NaN", kNaN, kNaN, kNaN, kNaN, 1, 1},
                    BoxCase{"NaNWidth", 0, 0, kNaN, 10, 1, 10},
                    BoxCase{"Inverted", 10, 10, 0, 0, 1, 1},
                    BoxCase{"Wide300x100", 5, 5, 305, 105, 300, 100},
                    BoxCase{"Scaled4000x1000", 0, 0, 4000, 1000, 2000, 500},
                    BoxCase{"TwoHigh", 0, 0, 50, 2, 50, 2}, BoxCase{"ThreeHigh", 0, 0, 50, 3, 50, 3},
                    BoxCase{"Fraction", 0, 0, 10.4f, 10.6f, 10, 11}),
    [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.label); });

TEST(ImagePlaceholder, TheBuiltInPngIsOneLightGreyPixel) {
    const std::vector<uint8_t>& png = pdfimport::ImageDecoder::builtin_png();
    ASSERT_EQ(png.size(), 67u);
    const QImage image = QImage::fromData(png.data(), static_cast<int>(png.size()));
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixel(0, 0), 0xFFE6E6E6u);
}

TEST(ImagePlaceholder, TheBuiltInPngWhenTheBoxDoesNotFitTheBudget) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoderOptions options;
    options.max_bytes = 100;  // a 300 x 100 box PNG is larger
    pdfimport::ImageDecoder decoder(bytes, options);
    const auto image = decoder.decode(placement(99, 300, 100), nullptr);
    // The reported size describes the bytes delivered, 1 x 1, not the 300 x 100 box, and the
    // charge is the built-in PNG's 67 bytes.
    EXPECT_EQ(image.bytes, pdfimport::ImageDecoder::builtin_png());
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(decoder.bytes_used(), 67u);
}

TEST(ImagePlaceholder, AtMost64SizesAreEncoded) {
    const std::vector<uint8_t> bytes = three_images();
    pdfimport::ImageDecoder decoder(bytes, {});
    // Widths 10 to 73 at one height make 64 sizes. Asking for width 10 again still gives that
    // size, while width 500 would be the 65th and falls back to the built-in PNG.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(decoder.decode(placement(99, 10.0f + i, 10), nullptr).width, 10 + i);
    }
    EXPECT_EQ(decoder.decode(placement(99, 10, 10), nullptr).width, 10);  // already encoded
    const auto later = decoder.decode(placement(99, 500, 10), nullptr);
    EXPECT_EQ(later.bytes, pdfimport::ImageDecoder::builtin_png());
}

TEST(ImageDecoderStops, CancelAndDeadlineGivePlaceholdersWithoutWarnings) {
    const std::vector<uint8_t> bytes = three_images();
    bool cancel = false;
    pdfimport::ImageDecoderOptions cancelling;
    cancelling.is_cancelled = [&cancel] { return cancel; };
    pdfimport::ImageDecoder decoder(bytes, cancelling);
    std::vector<std::string> warnings;
    const auto before = decoder.decode(placement(10), &warnings);
    EXPECT_FALSE(before.placeholder);
    cancel = true;
    // None of these is cached yet. Without the stop, 12 and 99 would give image_unreadable; the
    // stop takes precedence, so no code is recorded.
    for (int object : {11, 12, 99}) {
        const auto image = decoder.decode(placement(object, 300, 100), &warnings);
        EXPECT_TRUE(image.placeholder);
        EXPECT_TRUE(image.cancelled);
        EXPECT_FALSE(image.timed_out);
        // After a stop no box is encoded any more.
        EXPECT_EQ(image.bytes, pdfimport::ImageDecoder::builtin_png());
    }
    // Cached entries are still delivered.
    EXPECT_EQ(decoder.decode(placement(10), &warnings).bytes, before.bytes);
    EXPECT_TRUE(warnings.empty());

    pdfimport::ImageDecoderOptions late;
    // One nanosecond before now, so the deadline has passed before the first decode. A new decoder
    // is needed because the old one holds object 10 in its cache and would deliver it.
    late.deadline = pdfimport::steady_now_ns() - 1;
    pdfimport::ImageDecoder expired(bytes, late);
    const auto image = expired.decode(placement(10), &warnings);
    EXPECT_TRUE(image.placeholder);
    EXPECT_TRUE(image.timed_out);
    EXPECT_FALSE(image.cancelled);
    EXPECT_TRUE(warnings.empty());
}

TEST(ImageDecoderStops, CancelDuringTheRowsIsNotCached) {
    ImagePdf doc;
    doc.image(10, "/Width 8 /Height 200 /ColorSpace /DeviceGray /BitsPerComponent 8",
              std::string(1600, '\x55'));
    const std::vector<uint8_t> bytes = doc.bytes();
    int asked = 0;
    int stop_at = 3;  // the first decode asks before it, then at rows 0, 64, ...
    pdfimport::ImageDecoderOptions options;
    // Both variables are captured by reference, so raising stop_at later acts on the same decoder.
    // Question 1 comes before the decode, question 2 at row 0 and question 3 at row 64, which
    // stops it partway. The image therefore needs more than 64 rows.
    options.is_cancelled = [&] { return ++asked >= stop_at; };
    pdfimport::ImageDecoder decoder(bytes, options);
    std::vector<std::string> warnings;
    const auto stopped = decoder.decode(placement(10), &warnings);
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(warnings.empty());
    stop_at = 1 << 30;
    // Nothing was cached: once the question answers false again the image is decoded.
    EXPECT_FALSE(decoder.decode(placement(10), &warnings).placeholder);
    EXPECT_TRUE(warnings.empty());
}

TEST(ImageDecoderParser, UnreadableInputGivesOneCode) {
    const std::string junk = "%PDF-1.4\nthis is not a PDF at all";
    const std::vector<uint8_t> bytes(junk.begin(), junk.end());
    // The constructor has to accept bytes that hold no objects; the failure appears in each decode
    // as a placeholder.
    pdfimport::ImageDecoder decoder(bytes, {});
    std::vector<std::string> warnings;
    for (int object : {1, 10, 10, 11}) {
        EXPECT_TRUE(decoder.decode(placement(object), &warnings).placeholder);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"image_unreadable"});
}

TEST(ImageDecoderWarnings, EachCodeOnceWhateverTheNumberOfImages) {
    ImagePdf doc;
    for (int i = 0; i < 5; ++i) {
        doc.image(10 + i, "/Width 1 /Height 1", "x");
        doc.image(20 + i, "/Filter /JPXDecode", "x");
        // 400 million pixels against the default limit of 100 million. The dictionary has no
        // colour space either, so the expected image_too_large shows that size is judged first.
        doc.image(30 + i, "/Width 20000 /Height 20000", "x");
    }
    const std::vector<uint8_t> bytes = doc.bytes();
    pdfimport::ImageDecoder decoder(bytes, {});
    // The list holds a code before the decoder sees it. That code must not be added again, so the
    // duplicate check has to look at the caller's list, not just at what this decoder has
    // reported.
    std::vector<std::string> warnings{"image_too_large"};
    for (int i = 0; i < 5; ++i) {
        for (int base : {10, 20, 30}) decoder.decode(placement(base + i), &warnings);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"image_too_large", "image_unreadable",
                                                  "image_unsupported_filter:JPX"}));
}

}  // namespace
