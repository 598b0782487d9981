// The image pass of a rich run with the real decoder: names by page and count, shared resources,
// mask colours, the time-out code.

#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "PdfRichRead.h"
#include "PdfRun.h"
#include "extract/PdfExtractor.h"
#include "image/ImageDecoderFactory.h"

using namespace pdftest;

namespace {

// Five pages: A on 1 and 3, B and C on 2, the stencil mask M in red and blue on 4, D on 5.
std::vector<uint8_t> five_pages() {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const char* contents[5] = {
        "q 200 0 0 100 50 600 cm /A Do Q",
        "q 200 0 0 100 50 600 cm /B Do Q q 200 0 0 100 50 300 cm /C Do Q",
        "q 200 0 0 100 50 600 cm /A Do Q",
        "1 0 0 rg q 200 0 0 100 50 600 cm /M Do Q 0 0 1 rg q 200 0 0 100 50 300 cm /M Do Q",
        "q 200 0 0 100 50 600 cm /D Do Q",
    };
    std::string kids;
    for (int i = 0; i < 5; ++i) {
        kids += std::to_string(3 + i) + " 0 R ";
        pdf.object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                              std::to_string(30 + i) +
                              " 0 R /Resources << /XObject << /A 10 0 R /B 11 0 R /C 12 0 R "
                              "/M 13 0 R /D 14 0 R >> >> >>");
        pdf.stream(30 + i, "", contents[i]);
    }
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>");
    const std::string gray = "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace "
                             "/DeviceGray /BitsPerComponent 8";
    pdf.stream(10, gray, "AAAAAAAA");
    pdf.stream(11, gray, "BBBBBBBB");
    pdf.stream(12, gray, "CCCCCCCC");
    pdf.stream(13, "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ImageMask true",
               "\x50\x50");
    pdf.stream(14, "/Type /XObject /Subtype /Image /Filter /JPXDecode", "x");
    std::vector<uint8_t> out = bytes(pdf.build());
    keep_seed(out);
    return out;
}

std::vector<std::string> names_of(const richtext::PdfReadResult& r) {
    std::vector<std::string> names;
    for (const richtext::PdfResource& resource : r.resources) names.push_back(resource.name);
    return names;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ImagePass, NamesImagesByPageAndSharesRepeatedOnes) {
    const std::vector<uint8_t> bytes = five_pages();
    richtext::PdfRunOptions options;
    options.extract_images = true;
    const richtext::PdfReadResult r =
        richtext::run_pdf_extraction(bytes, options, richtext::image_decoder_factory());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(names_of(r), (std::vector<std::string>{"p1-i1", "p2-i1", "p2-i2", "p4-i1",
                                                     "p4-i2", "p5-i1"}));
    // Page 3 shows page 1's image again: no resource of its own.
    EXPECT_EQ(count(r.html, "p1-i1"), 2u) << r.html;
    EXPECT_EQ(count(r.html, "p3-i"), 0u);
    for (const richtext::PdfResource& resource : r.resources) EXPECT_EQ(resource.mime, "image/png");
    // The mask in two colours gives two different images.
    EXPECT_NE(r.resources[3].bytes, r.resources[4].bytes);
    const QImage red = QImage::fromData(reinterpret_cast<const uchar*>(r.resources[3].bytes.data()),
                                        static_cast<int>(r.resources[3].bytes.size()));
    EXPECT_EQ(red.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(red.pixel(1, 0), 0u);
    // The JPX image is a placeholder with its code.
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), "image_unsupported_filter:JPX"),
              r.warnings.end());
}

TEST(ImagePass, APassedDeadlineGivesPlaceholdersAndOneTimeout) {
    const std::vector<uint8_t> bytes = five_pages();
    richtext::PdfRunOptions options;
    options.extract_images = true;
    options.image_deadline_set = true;
    options.image_deadline_ns = 1;
    const richtext::PdfReadResult r =
        richtext::run_pdf_extraction(bytes, options, richtext::image_decoder_factory());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.resources.size(), 6u);
    for (const richtext::PdfResource& resource : r.resources) {
        EXPECT_EQ(std::vector<uint8_t>(resource.bytes.begin(), resource.bytes.end()),
                  pdfimport::ImageDecoder::builtin_png());
    }
    EXPECT_EQ(count_if(r.warnings.begin(), r.warnings.end(),
                       [](const std::string& w) { return w == "image_timeout"; }),
              1);
    EXPECT_EQ(std::find(r.warnings.begin(), r.warnings.end(), "image_unsupported_filter:JPX"),
              r.warnings.end());
}

TEST(ImagePass, CancelDuringThePassCancelsTheRun) {
    const std::vector<uint8_t> bytes = five_pages();
    richtext::PdfRunOptions options;
    options.extract_images = true;
    int asked = 0;
    int limit = 1 << 30;
    options.is_cancelled = [&] { return ++asked > limit; };
    // Count the questions of a whole run, then stop just before its last one.
    richtext::run_pdf_extraction(bytes, options, richtext::image_decoder_factory());
    limit = asked - 1;
    asked = 0;
    const richtext::PdfReadResult r =
        richtext::run_pdf_extraction(bytes, options, richtext::image_decoder_factory());
    EXPECT_EQ(r.status, 4);
}

}  // namespace

namespace {

// The fixture documents draw their image, so that the fuzz target's seeds reach the decoder.
TEST(ImagePass, FixtureDocumentsDrawTheirImage) {
    ImagePdf doc;
    doc.image(kImageObject, "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "ab");
    const std::vector<uint8_t> bytes = doc.bytes();
    pdfimport::ExtractOptions options;
    options.collect_images = true;
    const pdfimport::ExtractResult r = pdfimport::make_pdf_extractor()->extract(bytes, options);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.model.images.size(), 1u);
    EXPECT_EQ(r.model.images[0].object_number, kImageObject);
    EXPECT_FLOAT_EQ(r.model.images[0].right - r.model.images[0].left, 100.0f);
}

}  // namespace

namespace {

// The C entry hands the images out: named resources under the "pdf" scheme.
TEST(ImagePass, TheRichReadEntryReturnsTheImages) {
    const std::vector<uint8_t> bytes = five_pages();
    EditorRichReadOptions options{};
    options.struct_size = sizeof options;
    options.flags = EDITOR_RICH_READ_IMAGES;
    EditorRichResult out{};
    ASSERT_EQ(richtext::rich_read_ex(bytes.data(), bytes.size(), &options, &out), EDITOR_OK);
    ASSERT_EQ(out.resource_count, 6u);
    EXPECT_STREQ(out.image_scheme, "pdf");
    EXPECT_STREQ(out.resources[0].name, "p1-i1");
    EXPECT_STREQ(out.resources[0].mime, "image/png");
    const QImage first = QImage::fromData(out.resources[0].data, static_cast<int>(out.resources[0].size));
    EXPECT_EQ(first.size(), QSize(4, 2));
    const std::string body(reinterpret_cast<const char*>(out.body), out.body_size);
    EXPECT_NE(body.find("pdf:p5-i1"), std::string::npos) << body;
    out.release(&out);

    // Without the images flag a document of images alone has no content.
    options.flags = 0;
    EditorRichResult plain{};
    EXPECT_EQ(richtext::rich_read_ex(bytes.data(), bytes.size(), &options, &plain),
              EDITOR_ERR_INVALID);
}

}  // namespace
