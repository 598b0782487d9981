// The text layer: strings measured glyph by glyph, the running text matrix, and font loading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContentFixture.h"
#include "extract/TextInterpeter.h"

using namespace pdfimport;
using pdftest::PdfBuilder;

namespace {

// Forwards the graphics layer's facts to a text layer and keeps its placements.
struct TextLog : IGraphicContentInterpreterHandler, ITextInterpreterHandler {
    // The text layer reports back to this same object, so on_text below receives its placements.
    // It keeps that address, so a log must not be copied or moved once in use.
    TextInterpeter text{this};
    std::vector<TextPlacement> placements;
    int stop_after = -1;  // answer false at this placement (0-based)
    bool on_text_elements(std::vector<TextElement>& elements) override {
        return text.on_text_elements(elements);
    }
    // Paths and images do not matter here; true lets the interpretation go on.
    bool on_path(PaintedPath&) override { return true; }
    bool on_image(ImageDraw&) override { return true; }
    // Fonts have to be loaded as the resources are read, before the text elements that name them
    // arrive.
    bool on_resources_read(const ResourceFrame& frame, IInterpreterContext& context) override {
        return text.load_fonts(frame, context);
    }
    bool on_text(const TextPlacement& placement) override {
        placements.push_back(placement);
        // The placement is stored before the answer is given, so a stop at 0 still leaves one in
        // the list. With -1 the comparison never matches.
        return static_cast<int>(placements.size()) - 1 != stop_after;
    }
};

// Widths for codes 32..122: A 600, B 700, C 500, a 400, b 450, space 250, the rest 300.
std::string widths_font() {
    std::string widths;
    // Both ends are included, giving 91 widths to fit FirstChar and LastChar.
    for (int code = 32; code <= 122; ++code) {
        const int w = code == 'A' ? 600 : code == 'B' ? 700 : code == 'C' ? 500 : code == 'a' ? 400
                      : code == 'b' ? 450 : code == ' ' ? 250 : 300;
        widths += std::to_string(w) + " ";
    }
    // Ascent and descent set the height of the boxes: at size 12 they run from -2.4 to 8.4.
    return "<< /Type /Font /Subtype /TrueType /BaseFont /Test /FirstChar 32 /LastChar 122 "
           "/Widths [" + widths + "] /FontDescriptor << /Ascent 700 /Descent -200 >> >>";
}

// Members are destroyed in reverse order, so the log and its fonts go before the open document.
struct TextLayerRun {
    std::unique_ptr<pdftest::OpenPdf> open;
    TextLog log;
    bool result = false;
};

// Runs one page through the graphics and text layers. Objects 30 and 31 are added whatever the
// resources say, so a test can name them in its own resource string.
std::unique_ptr<TextLayerRun> run_text_layer(
    const std::string& content, int stop_after = -1,
    const std::string& resources = "/Font << /F1 30 0 R /F9 31 0 R >>") {
    PdfBuilder pdf = pdftest::content_page(content, resources);
    pdf.object(30, widths_font());
    pdf.object(31, "42");  // a font resource that is no dictionary
    // On the heap, because log.text holds the address of the log and the result is handed to the
    // caller.
    auto r = std::make_unique<TextLayerRun>();
    r->open = pdftest::open_pdf(pdf.build());
    EXPECT_EQ(r->open->status, 0);
    // Must be set before interpret_page, which delivers the placements while it runs.
    r->log.stop_after = stop_after;
    GraphicContentInterpreter interpreter;
    r->result = interpreter.interpret_page(r->open->parser, r->open->page(), &r->log);
    return r;
}

}  // namespace

TEST(TextLayer, AdvancesAndBoxes) {
    struct Case {
        const char* name;
        std::string content;
        // Per placement: text, matrix e and f, local box x0, y0, x1, y1.
        std::vector<std::tuple<std::string, double, double, double, double, double, double>> want;
    };
    // Widths count in thousandths of the size: AB at 12 is 1.3 × 12 = 15.6, so C starts at 115.6.
    // With Tw 3 at size 10, "a b" is 4 + (2.5 + 3) + 4.5 = 14. At size -10 with Tc 1 each A
    // advances -6 + 1 = -5, so the box runs from -10 to 0 and its y values change sign.
    const Case cases[] = {
        {"AB then C continue on the same line",
         "BT /F1 12 Tf 100 700 Td (AB) Tj (C) Tj ET",
         {{"AB", 100, 700, 0, -2.4, 15.6, 8.4}, {"C", 115.6, 700, 0, -2.4, 6, 8.4}}},
        {"Td between two Tj starts afresh",
         "BT /F1 12 Tf 100 700 Td (AB) Tj 0 -14 Td (C) Tj ET",
         {{"AB", 100, 700, 0, -2.4, 15.6, 8.4}, {"C", 100, 686, 0, -2.4, 6, 8.4}}},
        {"TJ -250 moves right by 2.5 at size 10",
         "BT /F1 10 Tf [(A) -250 (B)] TJ ET",
         {{"A", 0, 0, 0, -2, 6, 7}, {"B", 8.5, 0, 0, -2, 7, 7}}},
        {"word spacing on code 32 only",
         "BT /F1 10 Tf 3 Tw (a b) Tj (C) Tj ET",
         {{"a b", 0, 0, 0, -2, 4 + 5.5 + 4.5, 7}, {"C", 14, 0, 0, -2, 5, 7}}},
        {"horizontal scaling 50 halves every advance",
         "BT /F1 10 Tf 3 Tw 50 Tz (a b) Tj ET", {{"a b", 0, 0, 0, -2, 7, 7}}},
        {"rise 5 lifts the box",
         "BT /F1 10 Tf 5 Ts (A) Tj ET", {{"A", 0, 0, 0, 3, 6, 12}}},
        {"character spacing and a negative size",
         "BT /F1 -10 Tf 1 Tc (AA) Tj ET", {{"AA", 0, 0, -10, 2, 0, -7}}},
        {"an element without a font is skipped and the next continues before it",
         "BT /F1 10 Tf (A) Tj /F9 10 Tf (BBB) Tj /F1 10 Tf (C) Tj ET",
         {{"A", 0, 0, 0, -2, 6, 7}, {"C", 6, 0, 0, -2, 5, 7}}},
        {"a CTM lands in the matrix, not in the local box",
         "2 0 0 2 10 20 cm BT /F1 10 Tf (A) Tj ET", {{"A", 10, 20, 0, -2, 6, 7}}},
        {"an empty string is still reported",
         "BT /F1 10 Tf () Tj ET", {{"", 0, 0, 0, -2, 0, 7}}},
    };
    for (const Case& c : cases) {
        auto r = run_text_layer(c.content);
        // ASSERT, since the loop below indexes the placements by the expected count.
        ASSERT_EQ(r->log.placements.size(), c.want.size()) << c.name;
        for (size_t i = 0; i < c.want.size(); ++i) {
            const TextPlacement& p = r->log.placements[i];
            const auto& [text, e, f, x0, y0, x1, y1] = c.want[i];
            EXPECT_EQ(p.text, text) << c.name << " #" << i;
            // The origin of the string is held in e and f of the matrix; the local box is measured
            // from there.
            EXPECT_NEAR(p.matrix.e, e, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.matrix.f, f, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.local_box.x0, x0, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.local_box.y0, y0, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.local_box.x1, x1, 1e-9) << c.name << " #" << i;
            EXPECT_NEAR(p.local_box.y1, y1, 1e-9) << c.name << " #" << i;
        }
    }
    // The CTM scales the box in user space.
    auto scaled = run_text_layer("2 0 0 2 10 20 cm BT /F1 10 Tf (A) Tj ET");
    ASSERT_EQ(scaled->log.placements.size(), 1u);
    // The local box 0, -2, 6, 7 is doubled and moved by 10 and 20: x runs to 10 + 12 = 22, y from
    // 20 - 4 = 16 to 20 + 14 = 34.
    const PdfBox& box = scaled->log.placements[0].box;
    EXPECT_NEAR(box.x0, 10, 1e-9);
    EXPECT_NEAR(box.x1, 22, 1e-9);
    EXPECT_NEAR(box.y0, 16, 1e-9);
    EXPECT_NEAR(box.y1, 34, 1e-9);
    // The space: (size × 0.25 + Tc + Tw) × Tz / 100, carried through the matrix.
    auto space = run_text_layer("BT /F1 10 Tf 1 Tc 2 Tw 50 Tz 0 2 -2 0 0 0 Tm (a) Tj ET");
    ASSERT_EQ(space->log.placements.size(), 1u);
    // (2.5 + 1 + 2) × 0.5 = 2.75. The matrix turns by 90 degrees and doubles, so this width
    // becomes 0 across and 5.5 up.
    EXPECT_NEAR(space->log.placements[0].space_width, 2.75, 1e-9);
    EXPECT_NEAR(space->log.placements[0].space_extent[0], 0, 1e-9);
    EXPECT_NEAR(space->log.placements[0].space_extent[1], 5.5, 1e-9);
    // Stays false although F1 lists a width of 250 for code 32, so an entry in Widths alone does
    // not make the space known.
    EXPECT_FALSE(space->log.placements[0].space_width_known);
}

TEST(TextLayer, CharacterSpacingWiderThanAWordGapPartsTheGlyphs) {
    // F1 has no space glyph of its own (a gap of 0.1 of the size parts words), F2 is Helvetica
    // with its space of 0.278 (0.4 of it parts words).
    struct Case {
        const char* content;
        const char* text;
    };
    // The spacing must exceed the limit. For F1 at size 10 that is 1, so Tc 1 keeps "ab" together
    // and 1.2 parts it. For F2 it is 0.278 × 0.4 × 10 = 1.112, between 1.1 and 1.2. Tz 50 changes
    // nothing, negative spacing does not part, and a space already in the string is not doubled.
    const Case cases[] = {
        {"BT /F1 10 Tf 1 Tc (ab) Tj ET", "ab"},
        {"BT /F1 10 Tf 1.2 Tc (abC) Tj ET", "a b C"},
        {"BT /F1 10 Tf 1.2 Tc 50 Tz (ab) Tj ET", "a b"},
        {"BT /F1 10 Tf 1.2 Tc (a b) Tj ET", "a b"},
        {"BT /F1 10 Tf -3 Tc (ab) Tj ET", "ab"},
        {"BT /F2 10 Tf 1.1 Tc (ab) Tj ET", "ab"},
        {"BT /F2 10 Tf 1.2 Tc [(ab) -500 (C)] TJ ET", "a b|C"},
    };
    for (const Case& c : cases) {
        auto r = run_text_layer(c.content, -1,
                                "/Font << /F1 30 0 R /F2 << /Type /Font /Subtype /Type1 "
                                "/BaseFont /Helvetica >> >>");
        // The bar marks where one placement ends, so a space put inside a string can be told from
        // a new TJ element.
        std::string text;
        for (const TextPlacement& p : r->log.placements) text += (text.empty() ? "" : "|") + p.text;
        EXPECT_EQ(text, c.text) << c.content;
    }
}

TEST(TextLayer, HandlerStopAndFontLoading) {
    // The refusal at the first string ends the whole page: B and C of the same array are not
    // reported, nor is D in the next text object.
    auto stopped = run_text_layer("BT /F1 10 Tf [(A) (B) (C)] TJ ET BT (D) Tj ET", 0);
    EXPECT_EQ(stopped->log.placements.size(), 1u);
    EXPECT_FALSE(stopped->result);

    // A font named only by a graphics-state dictionary is never loaded.
    const std::string gs = "/ExtGState << /G1 << /Font [31 0 R 10] >> >>";
    // The font is a sound one, so the missing placement comes from where it is named and not from
    // the font itself.
    PdfBuilder only_gs = pdftest::content_page("BT /G1 gs (A) Tj ET", gs);
    only_gs.object(31, widths_font());
    auto open = pdftest::open_pdf(only_gs.build());
    TextLog log;
    GraphicContentInterpreter interpreter;
    interpreter.interpret_page(open->parser, open->page(), &log);
    EXPECT_TRUE(log.placements.empty());
    // Listed under Font too, it is.
    auto both =
        run_text_layer("BT /G1 gs (A) Tj ET", -1,
                       "/Font << /F1 30 0 R >> /ExtGState << /G1 << /Font [30 0 R 10] >> >>");
    EXPECT_EQ(both->log.placements.size(), 1u);

    // The same object number on two pages is read once; a direct dictionary once per page.
    PdfBuilder two;
    // F1 is a reference and F2 a dictionary written into the resources, so both ways of loading
    // are tried on the same two pages.
    two.simple_pages(2, "/Contents 10 0 R /Resources << /Font << /F1 30 0 R /F2 " +
                            widths_font() + " >> >>");
    two.stream(10, "", "BT /F1 10 Tf (A) Tj /F2 10 Tf (B) Tj ET");
    two.object(30, widths_font());
    auto pages = pdftest::open_pdf(two.build());
    // One log serves both pages, because fonts can only be reused within the same text layer.
    TextLog shared;
    const PdfFont* first_indirect = nullptr;
    for (int i = 0; i < 2; ++i) {
        // Called before each page is read. On the first there is nothing to forget yet.
        shared.text.forget_direct_fonts();
        if (i == 1) {
            // The first page's direct dictionary is gone, its indirect font is not.
            EXPECT_EQ(shared.text.font_for(shared.placements[1].text_state.font), nullptr);
            EXPECT_EQ(shared.text.font_for(shared.placements[0].text_state.font), first_indirect);
        }
        GraphicContentInterpreter page;
        page.interpret_page(pages->parser, pages->parser.ParsePage(i), &shared);
        // Each page adds A and then B, so the count is 2 and then 4; the indexes used below depend
        // on it.
        ASSERT_EQ(shared.placements.size(), 2u * (i + 1));
        // Remembered after the first page, so the second can be checked against the same pointer.
        if (i == 0) first_indirect = shared.text.font_for(shared.placements[0].text_state.font);
    }
    // Without this check the comparisons would also pass if the font had never been loaded, as
    // null equals null.
    ASSERT_NE(first_indirect, nullptr);
    EXPECT_EQ(shared.text.font_for(shared.placements[2].text_state.font), first_indirect);
    // The direct font was forgotten between the pages, so B appears here only because it was
    // loaded again.
    EXPECT_EQ(shared.placements[3].text, "B");
}
