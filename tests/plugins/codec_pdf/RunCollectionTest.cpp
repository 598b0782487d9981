// Page interpretation and run collection: page results, clipping, rules and boxes, caps, runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PdfBuilder.h"
#include "extract/ExtractPage.h"
#include "extract/PDFParser.h"
#include "extract/PageReadInterrupt.h"
#include "extract/PdfExtractor.h"
#include "extract/RunCollector.h"

using namespace pdfimport;
using pdftest::PdfBuilder;
using enum PageResult;

namespace {

// The dictionary has no /Widths, so the figures expected below rest on Helvetica's standard
// metrics in thousandths of the size: H 722, i 222, A 667, a 556, space 278.
const char* const kRunCollectionFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// Takes the whole extractor path, so results arrive as warnings and a finished model; collect()
// below goes page by page instead. The span only borrows `data`, which must stay alive until
// extract returns.
ExtractResult run_run_collection(const PdfBuilder& pdf, bool images = false) {
    const std::vector<uint8_t> data = pdftest::bytes(pdf.build());
    ExtractOptions options;
    options.collect_images = images;
    return make_pdf_extractor()->extract(std::span<const uint8_t>(data), options);
}

// One 612 x 792 page showing `content` with font F1 (Helvetica) and image Im1.
PdfBuilder page(const std::string& content, const std::string& page_extra = "") {
    // `page_extra` lands inside the page dictionary, which is how /Rotate gets there. Objects 10,
    // 30 and 31 are taken by the content, the font and the image.
    PdfBuilder pdf;
    pdf.simple_pages(1, "/Contents 10 0 R /Resources << /Font << /F1 30 0 R >> "
                        "/XObject << /Im1 31 0 R >> >> " + page_extra);
    pdf.stream(10, "", content);
    pdf.object(30, kRunCollectionFont);
    // Width and height differ so that a swap would show, and the filter array has two entries
    // because the placement is expected to name the last one, FlateDecode. The data can stay
    // empty, since only the placement and the dictionary values are checked.
    pdf.stream(31, "/Type /XObject /Subtype /Image /Width 2 /Height 3 /BitsPerComponent 8 "
                   "/ColorSpace /DeviceGray /Filter [/ASCIIHexDecode /FlateDecode]",
               "");
    return pdf;
}

// `n` must not be negative, as it is cast to size_t. Reserving first spares the large inputs
// repeated reallocation: ten million "()" make 20 MB.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

using Warnings = std::vector<std::string>;

// Pages of `pdf` extracted one by one as the page loop does, with `setup` applied to the
// collector first (to lower its caps); the page results and the model.
struct Collected {
    // One entry per page in page order; empty when the document could not be parsed.
    std::vector<PageResult> results;
    PdfModel model;
    // Stays 0 for a document of fewer than two pages.
    uint64_t font_bytes_after_page_1 = 0;
};

// Does by hand what the extractor does around its page loop, so that a test can reach the
// collector before the first page. `setup` may be null, which leaves the default caps in place.
Collected collect(const PdfBuilder& pdf, const std::function<void(RunCollector&)>& setup) {
    Collected out;
    const std::vector<uint8_t> data = pdftest::bytes(pdf.build());
    PageReadInterrupt interrupt;
    PDFParser parser;
    PDFParser::ParsingOptions parsing;
    parsing.read_interrupt = &interrupt;
    // A parse failure returns no results at all, so a caller comparing them with its list of
    // expected pages fails there.
    if (parser.StartPDFParsing(data.data(), data.size(), parsing) != 0) return out;
    const int n = parser.GetPagesCount();
    out.model.pages.assign(static_cast<size_t>(n), PageInfo{});
    std::vector<PageBox> boxes(static_cast<size_t>(n));
    // One collector serves all the pages: the document's run cap and the fonts already held carry
    // over from page to page, and the tests of both depend on that.
    RunCollector collector(parser, out.model.runs, out.model.decorations, nullptr);
    if (setup) setup(collector);
    const ExtractOptions options;
    // The clock stands at 0 and the time value handed to extract_page is 2^62, so a slow machine
    // cannot change a page's result; only the caps and bounds can.
    const MonotonicClock clock = [] { return int64_t{0}; };
    for (int i = 0; i < n; ++i) {
        std::exception_ptr slot;
        out.results.push_back(extract_page(parser, interrupt, i, collector, out.model, boxes,
                                           int64_t{1} << 62, options, slot, clock));
        // Pages count from 0, so this is read after the second page, when the fonts of pages 0 and
        // 1 have been loaded.
        if (i == 1) out.font_bytes_after_page_1 = collector.text_layer().font_bytes();
    }
    return out;
}

// Pages each showing `strings[i]` strings in font `fonts[i]` (objects 30, 31, ... are fonts).
PdfBuilder pages_with_fonts(const std::vector<int>& fonts, const std::vector<int>& strings) {
    // `strings` needs an entry for each entry of `fonts`. Equal font numbers share one object:
    // fonts {0, 1, 2, 0} give pages 100 to 103 using objects 30, 31, 32 and 30. Contents start at
    // 200, so more than 100 pages would make the numbers collide.
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < fonts.size(); ++i) {
        const int page = 100 + static_cast<int>(i), content = 200 + static_cast<int>(i);
        const std::string font = std::to_string(30 + fonts[i]) + " 0 R";
        pdf.object(page, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                             std::to_string(content) + " 0 R /Resources << /Font << /F1 " + font +
                             " >> >> >>");
        // In a TJ array a number moves the pen back by thousandths of the size: 556 at 10 pt is
        // 5.56, the width of "a". Each string therefore starts again at x = 100 and counts as a
        // run of its own, rather than joining the one before.
        pdf.stream(content, "", "BT /F1 10 Tf 100 700 Td [" + repeat("(a) 556 ", strings[i]) +
                                    "] TJ ET");
        pdf.object(30 + fonts[i], "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        kids += std::to_string(page) + " 0 R ";
    }
    // Written after the loop because /Kids needs the number of every page.
    pdf.object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(fonts.size()) + " >>");
    return pdf;
}

}  // namespace

TEST(RunCollection, PageResultsFromContents) {
    struct Case {
        const char* name;
        std::string page_extra;
        // Object number to the stream's extra dictionary entries and its data.
        std::map<int, std::pair<std::string, std::string>> streams;
        Warnings warnings;
    };
    // Absent or zero-length contents are a blank page and give no warning. Contents that are there
    // but yield no operator fail the page. When one stream of an array cannot be opened, the page
    // is partial if the others gave an operator and failed if they did not.
    const Case cases[] = {
        {"no Contents", "", {}, {}},
        {"a stream of Length 0", "/Contents 7 0 R", {{7, {"", ""}}}, {}},
        {"a positive Length without operators", "/Contents 7 0 R", {{7, {"", "  % note\n"}}},
         {"page_failed:0"}},
        {"a number", "/Contents 42", {}, {"page_failed:0"}},
        {"an array with a stream that cannot be opened", "/Contents [7 0 R 8 0 R]",
         {{7, {"", "0 0 m 1 1 l S"}}, {8, {"/Filter /JBIG2Decode", "xx"}}}, {"page_partial:0"}},
        {"the same without an operator", "/Contents [7 0 R 8 0 R]",
         {{7, {"", "% nothing"}}, {8, {"/Filter /JBIG2Decode", "xx"}}}, {"page_failed:0"}},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        pdf.simple_pages(1, c.page_extra);
        for (const auto& [n, s] : c.streams) pdf.stream(n, s.first, s.second);
        const ExtractResult r = run_run_collection(pdf);
        ASSERT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(r.model.warnings, c.warnings) << c.name;
        EXPECT_TRUE(r.model.runs.empty()) << c.name;
    }
}

TEST(RunCollection, OperatorLimit) {
    // Two million operators: the last one still shows text; one more stops the page.
    const std::string text = "BT /F1 10 Tf 100 100 Td (A) Tj ET\n";  // 5 operators
    // `n` ends a path without painting, so it counts as an operator but leaves no run or rule.
    // 1,999,995 of them and the five of `text` make exactly 2,000,000.
    const std::string filler = repeat("n\n", 2000000 - 5);
    const ExtractResult at = run_run_collection(page(filler + text));
    EXPECT_TRUE(at.model.warnings.empty());
    EXPECT_EQ(at.model.runs.size(), 1u);
    // With one more `n` in front, Tj is operator 2,000,000 and ET is the one over the limit. Still
    // no run is expected: a timed-out page gives up its text, unlike a page cut by a run cap.
    const ExtractResult over = run_run_collection(page("n\n" + filler + text));
    EXPECT_EQ(over.model.warnings, (Warnings{"page_timeout:0"}));
    EXPECT_TRUE(over.model.runs.empty());
}

TEST(RunCollection, TextRuns) {
    struct Case {
        const char* name;
        std::string content;
        std::string page_extra;
        size_t runs;
        // Null when only the number of runs matters; otherwise it gets the first run, so `runs`
        // must be at least 1.
        std::function<void(const TextRun&)> check;
    };
    // In the colour cases 0.5 * 255 = 127.5 becomes 0x80, and 0 differs from opaque black,
    // 0xFF000000. In the edge cases "A" is 6.67 wide at 10 pt, so a start at -6.67 ends exactly at
    // x = 0 and still counts as touching.
    const Case cases[] = {
        {"a run and its fields",
         "BT 0 0 0 1 k 2 Tr /F1 10 Tf 2 0 0 2 100 700 Tm (Hi) Tj ET", "", 1,
         [](const TextRun& r) {
             EXPECT_EQ(r.text, "Hi");
             // The text matrix doubles the font size of 10, and the widths, heights and space
             // below scale with it.
             EXPECT_FLOAT_EQ(r.size, 20);
             EXPECT_FLOAT_EQ(r.left, 100);
             EXPECT_FLOAT_EQ(r.right, 100 + 2 * 10 * (0.722 + 0.222));
             // Runs measure y downwards from the top of the page: 792 - 714.36 = 77.64 for the
             // ascent, and 792 - 695.86 = 96.14 for the descent.
             EXPECT_FLOAT_EQ(r.top, 792 - (700 + 2 * 7.18));
             EXPECT_FLOAT_EQ(r.bottom, 792 - (700 - 2 * 2.07));
             EXPECT_FLOAT_EQ(r.space_width, 2 * 2.78);
             EXPECT_EQ(r.font_name, "Helvetica");
             EXPECT_TRUE(r.bold);  // render mode 2
             EXPECT_EQ(r.color, 0xFF000000u);
             EXPECT_EQ(r.page, 0);
         }},
        {"RGB rounds half away from zero", "BT 0.5 1 0 rg /F1 10 Tf (A) Tj ET", "", 1,
         [](const TextRun& r) { EXPECT_EQ(r.color, 0xFF80FF00u); }},
        {"another colour space gives 0", "BT /CS0 cs 1 sc /F1 10 Tf (A) Tj ET", "", 1,
         [](const TextRun& r) { EXPECT_EQ(r.color, 0u); }},
        {"touching the crop box edge is kept", "BT /F1 10 Tf 612 100 Td (A) Tj ET", "", 1,
         nullptr},
        {"touching the left edge is kept", "BT /F1 10 Tf -6.67 100 Td (A) Tj ET", "", 1, nullptr},
        {"wholly outside is dropped", "BT /F1 10 Tf 612.5 100 Td (A) Tj ET", "", 0, nullptr},
        {"a turned page measures on the turned page",
         "BT /F1 10 Tf 100 700 Td (A) Tj ET", "/Rotate 90", 1,
         [](const TextRun& r) {
             // After the quarter turn the old y runs along the new x axis, so ascent and descent
             // give left and right (697.93 to 707.18), while the advance of 6.67 from x = 100
             // gives top and bottom.
             EXPECT_FLOAT_EQ(r.left, 700 - 2.07f);
             EXPECT_FLOAT_EQ(r.right, 700 + 7.18f);
             EXPECT_FLOAT_EQ(r.top, 100);
             EXPECT_FLOAT_EQ(r.bottom, 106.67f);
             EXPECT_FLOAT_EQ(r.size, 10);
         }},
    };
    for (const Case& c : cases) {
        const ExtractResult r = run_run_collection(page(c.content, c.page_extra));
        ASSERT_EQ(r.status, 0) << c.name;
        ASSERT_EQ(r.model.runs.size(), c.runs) << c.name;
        if (c.check) c.check(r.model.runs[0]);
    }
    const ExtractResult turned = run_run_collection(page("", "/Rotate 90"));
    EXPECT_EQ(turned.model.pages[0].width, 792);

    // A composite font without ToUnicode: its text is dropped and the page reported.
    PdfBuilder cid = page("BT /F1 10 Tf <0041> Tj ET");
    // Takes the place of the Helvetica that page() put at object 30, so the resources need no
    // change.
    cid.object(30, "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>");
    const ExtractResult dropped = run_run_collection(cid);
    EXPECT_TRUE(dropped.model.runs.empty());
    EXPECT_EQ(dropped.model.warnings, (Warnings{"text_not_extractable:0"}));
}

TEST(RunCollection, RulesAndBoxes) {
    struct Case {
        const char* name;
        std::string content;
        // x0, y0, x1, thickness, filled, small box of each decoration.
        std::vector<std::tuple<float, float, float, float, bool, bool>> want;
    };
    // y0 is the middle of the shape measured from the top: a bar from 100 to 102 gives 792 - 101 =
    // 691. An empty list means the path counts as no rule. Only a square stroked alone is a small
    // box; beside other subpaths it falls into its two horizontal edges, at 692 and 686, and the
    // upright ones are not recorded.
    const Case cases[] = {
        {"a filled bar of 100 x 2", "10 100 100 2 re f", {{10, 691, 110, 2, true, false}}},
        {"a filled bar of 100 x 4", "10 100 100 4 re f", {}},
        {"a filled 6 x 6 square", "10 100 6 6 re f", {{10, 689, 16, 6, true, false}}},
        {"a stroked 6 x 6 square", "10 100 6 6 re S", {{10, 689, 16, 6, false, true}}},
        {"the square among three subpaths goes by segments",
         "10 100 6 6 re 100 300 m 150 300 l 100 400 m 150 400 l S",
         {{10, 692, 16, 1, false, false},
          {10, 686, 16, 1, false, false},
          {100, 492, 150, 1, false, false},
          {100, 392, 150, 1, false, false}}},
        {"a stroked line of width 0.5", "0.5 w 10 100 m 200 100 l S",
         {{10, 692, 200, 0.5, false, false}}},
        {"a line sloping by more than 1", "10 100 m 200 101.5 l S", {}},
        {"a curve is not a segment", "10 100 m 50 100 100 100 200 100 c S", {}},
        {"a thick line", "4 w 10 100 m 200 100 l S", {}},
    };
    for (const Case& c : cases) {
        const ExtractResult r = run_run_collection(page(c.content));
        // Must be an ASSERT, since the loop below indexes the decorations by the expected count.
        ASSERT_EQ(r.model.decorations.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const PageDecoration& d = r.model.decorations[i];
            const auto& [x0, y0, x1, thickness, filled, small] = c.want[i];
            EXPECT_FLOAT_EQ(d.x0, x0) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(d.y0, y0) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(d.x1, x1) << c.name << " #" << i;
            // Both ends are expected at the same height, even for the boxes, whose height is held
            // in the thickness.
            EXPECT_FLOAT_EQ(d.y1, y0) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(d.thickness, thickness) << c.name << " #" << i;
            EXPECT_EQ(d.filled, filled) << c.name << " #" << i;
            EXPECT_EQ(d.small_box, small) << c.name << " #" << i;
        }
    }
}

TEST(RunCollection, CapsPerPage) {
    // The line past the cap is dropped without a warning, whereas a run past its cap ends the page
    // and is reported.
    const ExtractResult lines = run_run_collection(page(repeat("10 100 m 200 100 l S\n", 10001)));
    EXPECT_EQ(lines.model.decorations.size(), 10000u);
    EXPECT_TRUE(lines.model.warnings.empty());

    const ExtractResult images =
        run_run_collection(page(repeat("q 10 0 0 10 50 50 cm /Im1 Do Q\n", 10001)), true);
    ASSERT_EQ(images.model.images.size(), 10000u);
    const ImagePlacement& image = images.model.images[0];
    // The matrix lays the unit square over 50 to 60 on both axes; turned to measure from the top,
    // that is 792 - 60 = 732 to 792 - 50 = 742.
    EXPECT_FLOAT_EQ(image.left, 50);
    EXPECT_FLOAT_EQ(image.top, 732);
    EXPECT_FLOAT_EQ(image.bottom, 742);
    EXPECT_EQ(image.object_number, 31);
    EXPECT_EQ(image.filter, "FlateDecode");
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 3);
    // Placements are collected only on request, and run_run_collection leaves them off by default.
    EXPECT_TRUE(run_run_collection(page("q 10 0 0 10 50 50 cm /Im1 Do Q")).model.images.empty());
}

TEST(RunCollection, RunCapEndsThePage) {
    // Runs: 200,000 per page, then the page ends as truncated.
    // Each string steps back by its own width, so that all stay on the page.
    const ExtractResult runs = run_run_collection(
        page("BT /F1 1 Tf 100 100 Td [" + repeat("(a) 556 ", 200001) + "] TJ ET"));
    // The runs collected before the cap are kept; only the 200,001st is lost.
    EXPECT_EQ(runs.model.runs.size(), 200000u);
    EXPECT_EQ(runs.model.warnings, (Warnings{"stream_too_large:0"}));
}

TEST(RunCollection, DocumentRunCapEndsEveryLaterPage) {
    EXPECT_EQ(RunCollector::kMaxRuns, 10000000u);
    // The document cap lowered to 5: the page that reaches it and every later one are truncated,
    // keeping what came before; the page cap is lowered to 3 beside it.
    const Collected document = collect(pages_with_fonts({0, 0, 0, 0}, {2, 2, 2, 1}),
                                       [](RunCollector& c) { c.set_run_caps(1000, 5); });
    // Pages 0 and 1 bring 4 runs. Page 2 adds the fifth and is cut at its second string, and page
    // 3 finds no room for its only one.
    EXPECT_EQ(document.results,
              (std::vector<PageResult>{page_ok, page_ok, page_truncated, page_truncated}));
    ASSERT_EQ(document.model.runs.size(), 5u);
    EXPECT_EQ(document.model.runs[4].page, 2);
    const Collected per_page = collect(pages_with_fonts({0, 0}, {4, 3}),
                                       [](RunCollector& c) { c.set_run_caps(3, 1000); });
    // The fourth string of page 0 is over the cap of 3, while page 1 fills it exactly and stays
    // ok. The page count starts afresh with each page, hence 3 + 3 runs.
    EXPECT_EQ(per_page.results, (std::vector<PageResult>{page_truncated, page_ok}));
    EXPECT_EQ(per_page.model.runs.size(), 6u);
}

TEST(RunCollection, FontBoundPerDocument) {
    EXPECT_EQ(TextInterpeter::kMaxFontBytes, 268435456u);
    // Pages 0..2 load their own fonts, page 3 uses page 0's. With the bound at what the first two
    // fonts hold, the third font is refused: its page is truncated and shows nothing, while the
    // fonts already held still serve later pages.
    const PdfBuilder pdf = pages_with_fonts({0, 1, 2, 0}, {1, 1, 1, 1});
    // The first pass is unbounded to measure what the fonts hold, so the test needs no fixed byte
    // figure that would change with the font structures.
    const Collected free = collect(pdf, nullptr);
    EXPECT_EQ(free.results, (std::vector<PageResult>(4, page_ok)));
    EXPECT_EQ(free.model.runs.size(), 4u);
    const uint64_t two_fonts = free.font_bytes_after_page_1;
    ASSERT_GT(two_fonts, 0u);
    const Collected bounded =
        collect(pdf, [&](RunCollector& c) { c.text_layer().set_font_byte_bound(two_fonts); });
    // The bound is inclusive: two fonts that reach it exactly are both accepted.
    EXPECT_EQ(bounded.results,
              (std::vector<PageResult>{page_ok, page_ok, page_truncated, page_ok}));
    std::vector<int32_t> pages;
    for (const TextRun& run_run_collection : bounded.model.runs)
        pages.push_back(run_run_collection.page);
    // Page 2 is absent because its font was refused; page 3 still shows its text through the font
    // loaded for page 0.
    EXPECT_EQ(pages, (std::vector<int32_t>{0, 1, 3}));
    // At half of that only the first font fits.
    const Collected one_font =
        collect(pdf, [&](RunCollector& c) { c.text_layer().set_font_byte_bound(two_fonts / 2); });
    // Pages 1 and 2 are each refused a new font, and page 3 again reuses the one held since page
    // 0.
    EXPECT_EQ(one_font.results,
              (std::vector<PageResult>{page_ok, page_truncated, page_truncated, page_ok}));
}

TEST(RunCollection, TenMillionStringTJStaysBounded) {
    // Ten million strings in one TJ: the operand limit of the reader ends the page first.
    const ExtractResult bomb =
        run_run_collection(page("BT /F1 1 Tf [" + repeat("()", 10000000) + "] TJ ET"));
    // Such a page must not fail the document; the extraction still ends with status 0.
    EXPECT_EQ(bomb.status, 0);
    EXPECT_LE(bomb.model.runs.size(), 200000u);
}
