// The graphics layer: state, paths, text elements, marked content, resources and forms.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ContentFixture.h"

using namespace pdfimport;
using pdftest::FactLog;
using pdftest::PdfBuilder;

namespace {

// Keeps the opened document next to the facts taken from it, because the facts hold object handles
// into that document and the tests look up more objects after the run. Members are destroyed in
// reverse order, so the facts go before the document.
struct Run {
    std::unique_ptr<pdftest::OpenPdf> open;
    FactLog facts;
    bool result = false;
    int32_t inline_images = 0;
};

// Opens the built PDF, walks its page with a fresh interpreter and logs what the handler receives.
// The result lives on the heap, so the FactLog whose address is passed to the interpreter stays in
// place when the function returns.
std::unique_ptr<Run> run_graphic_interpreter(const PdfBuilder& pdf) {
    auto r = std::make_unique<Run>();
    r->open = pdftest::open_pdf(pdf.build());
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. A
    // failed open is therefore recorded, but the walk below still runs.
    EXPECT_EQ(r->open->status, 0);
    GraphicContentInterpreter interpreter;
    r->result = interpreter.interpret_page(r->open->parser, r->open->page(), &r->facts);
    // The interpreter is a local, so its count has to be copied out before it is destroyed.
    r->inline_images = interpreter.inline_image_count();
    return r;
}

// Shortcut for tests that need one page and no extra objects; resources is the inner text of the
// page's resource dictionary.
std::unique_ptr<Run> run_graphic_interpreter(const std::string& content,
                                             const std::string& resources = "") {
    return run_graphic_interpreter(pdftest::content_page(content, resources));
}

// Reduces a subpath to its end points so it can be compared in one EXPECT. Curve control points
// and the segment kind are lost, so the curve case reads the points directly.
std::vector<std::pair<double, double>> points(const Subpath& sub) {
    std::vector<std::pair<double, double>> out;
    for (const PathPoint& p : sub.points) out.emplace_back(p.x, p.y);
    return out;
}

using GraphicInterpreterPoints = std::vector<std::pair<double, double>>;

// Compares identity, not content: two separate dictionaries with equal entries are not the same.
// The font checks depend on this difference.
bool same(QPDFObjectHandle a, QPDFObjectHandle b) {
    return a.isSameObjectAs(b);
}

// Refers to object 30, so a builder using this text must also define that object, as with_font
// does.
const char* const kFont = "/Font << /F1 30 0 R >>";

// Builds a page whose /F1 is an indirect font, object 30. The more text goes after the font entry
// inside the same resource dictionary, so it must not contain a second /Font key.
PdfBuilder with_font(const std::string& content, const std::string& more = "") {
    PdfBuilder pdf = pdftest::content_page(content, std::string(kFont) + " " + more);
    pdf.object(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return pdf;
}

}  // namespace

// Each case runs a short content stream and checks the paths the handler was given. A path reaches
// the handler through a painting operator, so an empty list means that nothing was painted.
TEST(GraphicInterpreter, PathBuildingAndClosing) {
    struct Case {
        const char* name;
        std::string content;
        std::function<void(const std::vector<PaintedPath>&)> check;
    };
    const Case cases[] = {
        {"re W n paints nothing", "0 0 10 10 re W n",
         [](const auto& paths) { EXPECT_TRUE(paths.empty()); }},
        {"re W f fills one closed rectangle", "0 0 10 20 re W f",
         [](const auto& paths) {
             ASSERT_EQ(paths.size(), 1u);
             ASSERT_EQ(paths[0].subpaths.size(), 1u);
             EXPECT_TRUE(paths[0].subpaths[0].closed);
             // The four corners run from the origin along x first, then the start is repeated. A
             // closed subpath thus has one point more than its corners: five here.
             EXPECT_EQ(points(paths[0].subpaths[0]),
                       (GraphicInterpreterPoints{{0, 0}, {10, 0}, {10, 20}, {0, 20}, {0, 0}}));
             EXPECT_TRUE(paths[0].fill);
             EXPECT_FALSE(paths[0].stroke);
         }},
        {"l before m is ignored", "5 5 l S", [](const auto& paths) { EXPECT_TRUE(paths.empty()); }},
        {"a segment after h starts at the closed subpath's end", "0 0 m 10 0 l h 5 5 l S",
         [](const auto& paths) {
             // After h the current point is back at 0,0. The next l has no m of its own, so it
             // opens a second subpath that begins at that point and stays open.
             ASSERT_EQ(paths.size(), 1u);
             const auto& subs = paths[0].subpaths;
             ASSERT_EQ(subs.size(), 2u);
             EXPECT_TRUE(subs[0].closed);
             EXPECT_EQ(points(subs[0]), (GraphicInterpreterPoints{{0, 0}, {10, 0}, {0, 0}}));
             EXPECT_FALSE(subs[1].closed);
             EXPECT_EQ(points(subs[1]), (GraphicInterpreterPoints{{0, 0}, {5, 5}}));
             EXPECT_TRUE(paths[0].stroke);
         }},
        {"f closes an open triangle", "0 0 m 10 0 l 5 5 l f",
         [](const auto& paths) {
             // Three points were drawn; the fourth is the return to 0,0 added by the nonzero fill.
             ASSERT_EQ(paths.size(), 1u);
             EXPECT_TRUE(paths[0].subpaths[0].closed);
             EXPECT_EQ(paths[0].subpaths[0].points.size(), 4u);
             EXPECT_FALSE(paths[0].even_odd);
         }},
        {"f* leaves it open", "0 0 m 10 0 l 5 5 l f*",
         [](const auto& paths) {
             // Same triangle as above, but the even-odd fill adds no closing point, so the count
             // stays at three.
             ASSERT_EQ(paths.size(), 1u);
             EXPECT_FALSE(paths[0].subpaths[0].closed);
             EXPECT_EQ(paths[0].subpaths[0].points.size(), 3u);
             EXPECT_TRUE(paths[0].even_odd);
         }},
        {"curves c v y", "0 0 m 1 2 3 4 5 6 c 7 8 9 10 v 11 12 13 14 y S",
         [](const auto& paths) {
             ASSERT_EQ(paths.size(), 1u);
             // Four points: the m and three curves. Each curve is stored with two control points
             // and its end, whichever operator wrote it.
             const auto& p = paths[0].subpaths[0].points;
             ASSERT_EQ(p.size(), 4u);
             EXPECT_EQ(p[1].kind, 1);
             EXPECT_EQ((std::vector<double>{p[1].x1, p[1].y1, p[1].x2, p[1].y2, p[1].x, p[1].y}),
                       (std::vector<double>{1, 2, 3, 4, 5, 6}));
             // v gives four numbers, so the first control point is the current point, here 5,6
             // from the end of the c before it.
             EXPECT_EQ((std::vector<double>{p[2].x1, p[2].y1, p[2].x2, p[2].y2, p[2].x, p[2].y}),
                       (std::vector<double>{5, 6, 7, 8, 9, 10}));
             // y also gives four numbers; here the end point 13,14 doubles as the second control
             // point.
             EXPECT_EQ((std::vector<double>{p[3].x1, p[3].y1, p[3].x2, p[3].y2, p[3].x, p[3].y}),
                       (std::vector<double>{11, 12, 13, 14, 13, 14}));
         }},
        {"v without a current point is ignored", "7 8 9 10 v S",
         [](const auto& paths) { EXPECT_TRUE(paths.empty()); }},
        {"s, b, b* close the last subpath; B closes all; B* none",
         "0 0 m 1 0 l s 0 0 m 1 0 l 0 0 m 2 0 l b 0 0 m 1 0 l b* 0 0 m 1 0 l 0 0 m 2 0 l B "
         "0 0 m 1 0 l B*",
         [](const auto& paths) {
             // Five painting operators give five paths in stream order: s, b, b*, B and B*. Each
             // one starts with no subpaths left over from the one before, so the indexes below
             // match that order.
             ASSERT_EQ(paths.size(), 5u);
             EXPECT_TRUE(paths[0].subpaths[0].closed);
             // The first of these two subpaths is closed as well, although b itself closes the
             // last one: the nonzero fill closes the rest, as it does for B.
             EXPECT_TRUE(paths[1].subpaths[0].closed && paths[1].subpaths[1].closed);
             EXPECT_TRUE(paths[1].fill && paths[1].stroke && !paths[1].even_odd);
             EXPECT_TRUE(paths[2].subpaths[0].closed && paths[2].even_odd);
             EXPECT_TRUE(paths[3].subpaths[0].closed && paths[3].subpaths[1].closed);
             EXPECT_FALSE(paths[4].subpaths[0].closed);
         }},
        {"missing operands do nothing", "0 m 0 0 m 5 l 1 2 3 re S",
         [](const auto& paths) {
             // Of the four building operators only 0 0 m has enough operands. The 5 l and the
             // three-number re add no points, and the lone start point is still reported as a
             // path.
             ASSERT_EQ(paths.size(), 1u);
             EXPECT_EQ(points(paths[0].subpaths[0]), (GraphicInterpreterPoints{{0, 0}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_graphic_interpreter(c.content);
        // Ignored or malformed operators do not make the walk fail; the result stays true in all
        // these cases.
        EXPECT_TRUE(r->result);
        c.check(r->facts.paths);
    }
}

// The graphics state is seen through the snapshot attached to a painted path, which is why each
// content string paints exactly one path at the point where the state matters.
TEST(GraphicInterpreter, StateStackMatricesAndColours) {
    struct Case {
        const char* name;
        std::string content;
        std::function<void(const GraphicsState&)> check;
    };
    const Case cases[] = {
        {"Q restores the line width", "q 5 w Q 0 0 m 1 1 l S",
         [](const auto& s) { EXPECT_EQ(s.line_width, 1.0); }},
        {"inside q", "q 5 w 0 0 m 1 1 l S Q", [](const auto& s) { EXPECT_EQ(s.line_width, 5.0); }},
        {"the bottom state is never popped", "Q Q 3 w 0 0 m 1 1 l S",
         [](const auto& s) { EXPECT_EQ(s.line_width, 3.0); }},
        {"cm multiplies on the left", "2 0 0 2 10 20 cm 1 0 0 1 5 5 cm 0 0 m 1 1 l S",
         [](const auto& s) {
             // The new matrix applies first, then the old one: 5 * 2 + 10 = 20 and 5 * 2 + 20 =
             // 30. The opposite order would give 15 and 25.
             EXPECT_EQ((std::vector<double>{s.matrix.a, s.matrix.b, s.matrix.c, s.matrix.d,
                                            s.matrix.e, s.matrix.f}),
                       (std::vector<double>{2, 0, 0, 2, 20, 30}));
         }},
        {"cm with five numbers does nothing", "1 2 3 4 5 cm 0 0 m 1 1 l S",
         [](const auto& s) { EXPECT_EQ(s.matrix.a, 1.0); }},
        {"cs DeviceRGB and sc", "0.5 g /DeviceRGB cs 1 0 0 sc 0 0 m 1 1 l f",
         [](const auto& s) {
             // fill_kind matches the number of components: 1 for gray, 3 for RGB, 4 for CMYK, and
             // 0 for a pattern. The 0.5 g before it shows that cs replaces an earlier gray.
             EXPECT_EQ(s.fill_kind, 3);
             EXPECT_EQ((std::vector<double>{s.fill[0], s.fill[1], s.fill[2]}),
                       (std::vector<double>{1, 0, 0}));
         }},
        {"a pattern space", "/Pattern cs /P1 scn 0 0 m 1 1 l f",
         [](const auto& s) { EXPECT_EQ(s.fill_kind, 0); }},
        {"DeviceCMYK starts black", "/DeviceCMYK cs 0 0 m 1 1 l f",
         [](const auto& s) {
             // No colour operands follow cs, so this is the initial colour of the space: the
             // fourth component, black, is 1.
             EXPECT_EQ(s.fill_kind, 4);
             EXPECT_EQ(s.fill[3], 1.0);
         }},
        {"scn with the wrong count does nothing", "0.2 0.4 0.6 rg 1 scn 0 0 m 1 1 l f",
         [](const auto& s) { EXPECT_DOUBLE_EQ(s.fill[2], 0.6); }},
        {"stroking colours change nothing", "0.5 g 1 0 0 RG /DeviceRGB CS 0 0 m 1 1 l f",
         [](const auto& s) {
             // The fill set by 0.5 g must survive both the RG and the CS, which concern stroking.
             EXPECT_EQ(s.fill_kind, 1);
             EXPECT_EQ(s.fill[0], 0.5);
         }},
        {"k with three operands does nothing", "0.1 0.2 0.3 k 0 0 m 1 1 l f",
         [](const auto& s) { EXPECT_EQ(s.fill_kind, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_graphic_interpreter(c.content);
        // ASSERT, because the next line indexes the first path and would read past an empty
        // vector.
        ASSERT_EQ(r->facts.paths.size(), 1u);
        c.check(r->facts.paths[0].state);
    }
}

// Checks the elements logged for text objects. Each check also gets the page's own F1 handle, so a
// case can test which font object was chosen and not just that there is one.
TEST(GraphicInterpreter, TextObjectsAndTextState) {
    struct Case {
        const char* name;
        std::string content;
        std::function<void(const std::vector<TextElement>&, const QPDFObjectHandle& font)> check;
    };
    const Case cases[] = {
        {"Tm then Td", "BT 1 0 0 1 50 60 Tm (a) Tj (b) Tj 10 0 Td (c) Tj ET",
         [](const auto& e, const auto&) {
             // Td moves from the start of the line: 50 + 10 = 60, with y still 60. The second Tj
             // follows straight on from the first, so it alone has no position reset.
             ASSERT_EQ(e.size(), 3u);
             EXPECT_EQ(e[0].text.text_matrix.e, 50.0);
             EXPECT_TRUE(e[0].text.position_reset);
             EXPECT_FALSE(e[1].text.position_reset);
             EXPECT_EQ(e[2].text.text_matrix.e, 60.0);
             EXPECT_EQ(e[2].text.line_matrix.f, 60.0);
             EXPECT_TRUE(e[2].text.position_reset);
         }},
        {"TD sets the leading for T*", "BT 0 -14 TD T* (a) Tj ET",
         [](const auto& e, const auto&) {
             // TD with -14 moves down by 14 and sets the leading to 14; T* then moves down by that
             // leading again, giving -28.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].text.leading, 14.0);
             EXPECT_EQ(e[0].text.text_matrix.f, -28.0);
         }},
        {"Q inside a text object restores the text state",
         "BT /F1 10 Tf q /F1 20 Tf 3 Tc Q (a) Tj ET",
         [](const auto& e, const auto&) {
             // Text state is part of what q saves, even between BT and ET, so the size 20 and the
             // spacing 3 set inside q are both undone.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].text.font_size, 10.0);
             EXPECT_EQ(e[0].text.char_spacing, 0.0);
         }},
        {"ET keeps the font and spacing for the next object, not the matrices",
         "BT /F1 11 Tf 2 Tw 50 Tz 3 Tr 5 5 Td ET BT (a) Tj ET",
         [](const auto& e, const auto& font) {
             // Size, font, spacing, scaling and render mode outlive ET. The 5 5 Td does not: the
             // next BT starts again from an identity matrix, so e is 0.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].text.font_size, 11.0);
             EXPECT_TRUE(same(e[0].text.font, font));
             EXPECT_EQ(e[0].text.word_spacing, 2.0);
             EXPECT_EQ(e[0].text.horizontal_scaling, 50.0);
             EXPECT_EQ(e[0].text.render_mode, 3);
             EXPECT_EQ(e[0].text.text_matrix.e, 0.0);
         }},
        {"Tf with a missing font sets only the size", "BT /F9 12 Tf (a) Tj ET",
         [](const auto& e, const auto&) {
             // The size is taken although the lookup fails. With no earlier font to keep, the
             // handle stays uninitialized, so a reader of the element must check it before use.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].text.font_size, 12.0);
             EXPECT_TRUE(!e[0].text.font.isInitialized());
         }},
        {"Tf finds the font as stored", "BT /F1 9 Tf (a) Tj ET",
         [](const auto& e, const auto& font) {
             // The handle must keep its reference form rather than a resolved copy, so that the
             // font can still be recognised by its object number.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_TRUE(e[0].text.font.isIndirect());
             EXPECT_TRUE(same(e[0].text.font, font));
         }},
        {"TJ items", "BT [(a) -120 (b) /x] TJ [] TJ 5 TJ ET",
         [](const auto& e, const auto&) {
             // Three TJ operators, two elements: the empty array still yields an element with no
             // items, while the operand 5 is not an array and yields nothing.
             ASSERT_EQ(e.size(), 2u);
             ASSERT_EQ(e[0].items.size(), 4u);
             EXPECT_EQ(e[0].items[0].bytes, "a");
             EXPECT_EQ(e[0].items[1].kind, 0);
             EXPECT_EQ(e[0].items[1].number, -120.0);
             // The name /x is neither a string nor a number; it keeps its place in the list as an
             // adjustment of 0.
             EXPECT_EQ(e[0].items[3].kind, 0);
             EXPECT_EQ(e[0].items[3].number, 0.0);
             EXPECT_TRUE(e[1].items.empty());
         }},
        {"quote operators move and set spacing", "BT 12 TL (a) ' 1 2 (b) \" ' ET",
         [](const auto& e, const auto&) {
             // Each quote operator moves down by the leading of 12 before showing: -12, then -24.
             // The double quote also takes word spacing 1 and character spacing 2. The last quote
             // has no string and adds no element.
             ASSERT_EQ(e.size(), 2u);
             EXPECT_EQ(e[0].text.text_matrix.f, -12.0);
             EXPECT_EQ(e[1].text.text_matrix.f, -24.0);
             EXPECT_EQ(e[1].text.word_spacing, 1.0);
             EXPECT_EQ(e[1].text.char_spacing, 2.0);
         }},
        {"text outside a text object is never reported", "(a) Tj BT (b) Tj ET",
         [](const auto& e, const auto&) {
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].items[0].bytes, "b");
         }},
        {"a second BT drops the text before it", "BT (a) Tj BT (b) Tj ET",
         [](const auto& e, const auto&) {
             // Elements are held back until ET, so a new BT discards what the unfinished object
             // had gathered. Content that ends before ET loses its text the same way.
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].items[0].bytes, "b");
         }},
        {"content ending inside a text object reports nothing", "BT /F1 9 Tf (a) Tj",
         [](const auto& e, const auto&) { EXPECT_TRUE(e.empty()); }},
        {"the snapshot carries the matrix", "2 0 0 2 0 0 cm BT (a) Tj ET",
         [](const auto& e, const auto&) {
             ASSERT_EQ(e.size(), 1u);
             EXPECT_EQ(e[0].state.matrix.a, 2.0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_graphic_interpreter(with_font(c.content));
        EXPECT_TRUE(r->result);
        // Read from the same open document the interpreter walked; a handle from a second opening
        // would never be the same object.
        QPDFObjectHandle font = r->open->page().getKey("/Resources").getKey("/Font").getKey("/F1");
        c.check(r->facts.elements(), font);
    }
}

// gs is used inside a text object here, and its dictionary changes the font, the size and the line
// width together. The width must still hold for the path painted after ET.
TEST(GraphicInterpreter, GraphicsStateParameters) {
    PdfBuilder pdf = with_font("BT /GS1 gs (a) Tj ET 0 0 m 1 1 l S /GS2 gs /None gs 0 0 m 1 1 l S",
                               "/ExtGState << /GS1 << /Font [30 0 R 15] /LW 3 >> /GS2 31 0 R >>");
    // GS2 is an indirect object while GS1 is written in place, so both ways of storing the
    // dictionary are covered.
    pdf.object(31, "<< /LW 0.5 /CA 1 >>");
    auto r = run_graphic_interpreter(pdf);
    const auto elements = r->facts.elements();
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_EQ(elements[0].text.font_size, 15.0);
    EXPECT_TRUE(elements[0].text.font.isIndirect());
    EXPECT_EQ(elements[0].text.font.getObjectID(), 30);
    ASSERT_EQ(r->facts.paths.size(), 2u);
    EXPECT_EQ(r->facts.paths[0].state.line_width, 3.0);
    // The unknown name /None comes after GS2 and must leave the width at 0.5.
    EXPECT_EQ(r->facts.paths[1].state.line_width, 0.5);
}

TEST(GraphicInterpreter, MarkedContent) {
    struct Case {
        const char* name;
        std::string content;
        // Expected MCID of the text, with -1 meaning none.
        int32_t id;
        bool artifact;
    };
    // Nested sequences inherit both the id and the artifact flag from the one around them. The
    // out-of-range id, 2147483648, is one more than an int32_t can hold and must become -1 rather
    // than wrap.
    const Case cases[] = {
        {"Span inside Artifact is an artifact", "/Artifact BMC /Span BMC BT (a) Tj ET EMC EMC", -1,
         true},
        {"a nested sequence inherits the MCID",
         "/P << /MCID 5 >> BDC /Span BMC BT (a) Tj ET EMC EMC", 5, false},
        {"named properties", "/Span /P1 BDC BT (a) Tj ET EMC", 7, false},
        {"an unknown property name gives none", "/Span /P9 BDC BT (a) Tj ET EMC", -1, false},
        {"an MCID out of range gives none", "/P << /MCID 2147483648 >> BDC BT (a) Tj ET EMC", -1,
         false},
        {"closed before the text", "/P << /MCID 5 >> BDC EMC BT (a) Tj ET", -1, false},
        {"artifact is case-sensitive", "/artifact BMC BT (a) Tj ET EMC", -1, false},
        {"BDC with one operand", "/Artifact BDC BT (a) Tj ET EMC", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The P1 entry is there for the named-properties case; P9 is left undefined, so that
        // lookup fails.
        auto r = run_graphic_interpreter(c.content, "/Properties << /P1 << /MCID 7 >> >>");
        const auto elements = r->facts.elements();
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0].state.marked_content_id, c.id);
        EXPECT_EQ(elements[0].state.artifact, c.artifact);
    }
}

TEST(GraphicInterpreter, MarkedContentThroughForms) {
    // One EMC too many inside the form leaves the page's sequence open; a BDC left open in a form
    // closes with it.
    PdfBuilder pdf = pdftest::content_page(
        "/P << /MCID 3 >> BDC /A Do BT (after form) Tj ET EMC BT (outside) Tj ET /B Do "
        "BT (after B) Tj ET",
        "/XObject << /A 20 0 R /B 21 0 R >>");
    // The form opened no sequence itself, so neither EMC has anything of its own to close and the
    // page's MCID 3 still covers the text after them.
    pdftest::form(pdf, 20, "EMC EMC BT (in form) Tj ET", "");
    pdftest::form(pdf, 21, "/Q << /MCID 9 >> BDC BT (in B) Tj ET", "");
    auto r = run_graphic_interpreter(pdf);
    const auto e = r->facts.elements();
    // Elements come in the order they are drawn, with form text placed where its Do stands: in
    // form, after form, outside, in B, after B.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].state.marked_content_id, 3);  // in form
    EXPECT_EQ(e[1].state.marked_content_id, 3);  // after form
    EXPECT_EQ(e[2].state.marked_content_id, -1);
    EXPECT_EQ(e[3].state.marked_content_id, 9);
    // Would be 9 if the sequence left open in form B leaked out to the page.
    EXPECT_EQ(e[4].state.marked_content_id, -1);
}

TEST(GraphicInterpreter, FormsMatrixResourcesAndFontIdentity) {
    PdfBuilder pdf =
        with_font("BT /F1 12 Tf ET /NoRes Do /Own Do /Own Do 0 0 m 1 1 l S",
                  "/XObject << /NoRes 20 0 R /Own 21 0 R >> /ExtGState << /G << /LW 7 >> >>");
    // Without Resources: Tf finds nothing, the page's F1 stays; gs does nothing.
    pdftest::form(pdf, 20, "/G gs BT /F1 9 Tf (a) Tj ET 0 0 m 1 1 l S", "", false,
                  "/Matrix [1 0 0 1 100 0]");
    // F2 is a direct dictionary with no object number. The page runs this form twice to see
    // whether both runs hand out the same object.
    pdftest::form(pdf, 21, "BT /F2 8 Tf (b) Tj ET",
                  "/Font << /F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >>");
    auto r = run_graphic_interpreter(pdf);
    EXPECT_TRUE(r->result);
    QPDFObjectHandle page_font = r->open->page().getKey("/Resources").getKey("/Font").getKey("/F1");
    const auto e = r->facts.elements();
    ASSERT_EQ(e.size(), 3u);
    // The size comes from the form's own Tf, while the font is the one the page set before Do: a
    // form starts with the caller's text state.
    EXPECT_EQ(e[0].text.font_size, 9.0);
    EXPECT_TRUE(same(e[0].text.font, page_font));
    ASSERT_EQ(r->facts.paths.size(), 2u);
    // The page does define /G with width 7, so 1 shows that a form without resources does not
    // borrow the page's.
    EXPECT_EQ(r->facts.paths[0].state.line_width, 1.0);
    EXPECT_EQ(r->facts.paths[0].state.matrix.e, 100.0);
    // The form's matrix ends with it.
    EXPECT_EQ(r->facts.paths[1].state.matrix.e, 0.0);
    // The same direct font dictionary both times.
    EXPECT_FALSE(e[1].text.font.isIndirect());
    EXPECT_TRUE(QPDFObjectHandle(e[1].text.font).isDictionary());
    // With no object number, identity is the one way to tell that both runs use the same font, so
    // the second run must not produce a fresh dictionary.
    EXPECT_TRUE(same(e[1].text.font, e[2].text.font));
}

TEST(GraphicInterpreter, ImagesInlineImagesAndHandlerRefusal) {
    PdfBuilder pdf = pdftest::content_page(
        "BI /W 1 /H 1 ID x EI BI /W 1 /H 1 ID y EI BI ID z EI /Im Do 0 0 m 1 1 l S 0 0 m 2 2 l S",
        "/XObject << /Im 20 0 R >>");
    pdf.stream(20, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8", "x");
    auto r = run_graphic_interpreter(pdf);
    // Inline images are counted, not reported: the third counts even without a width or height,
    // and the images list holds just the XObject.
    EXPECT_EQ(r->inline_images, 3);
    ASSERT_EQ(r->facts.images.size(), 1u);
    EXPECT_EQ(r->facts.images[0].object_number, 20);

    // False from the handler ends the walk.
    auto open = pdftest::open_pdf(pdf.build());
    // The page paints two paths. A handler that refuses the first one must see no second, and the
    // walk must return false.
    FactLog refusing;
    refusing.refuse_paths = true;
    GraphicContentInterpreter interpreter;
    EXPECT_FALSE(interpreter.interpret_page(open->parser, open->page(), &refusing));
    EXPECT_EQ(refusing.paths.size(), 1u);
    // A null handler is accepted, and the same page then runs to its end and returns true.
    EXPECT_TRUE(interpreter.interpret_page(open->parser, open->page(), nullptr));
}

TEST(GraphicInterpreter, EachPageStartsClean) {
    PdfBuilder pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    pdf.object(3,
               "<< /Type /Page /Parent 2 0 R /Contents 10 0 R /Resources << /Font << /F1 30 "
               "0 R >> >> >>");
    // The second page has no resources and names no font, so a font found in its text could only
    // come from the first page.
    pdf.object(4, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>");
    pdf.object(30, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Leaves everything unfinished at the end of the page: a saved state, a scaled matrix, a
    // marked-content sequence, a text object and a path that was never painted.
    pdf.stream(10, "", "q 5 w 2 0 0 2 0 0 cm /P << /MCID 4 >> BDC BT /F1 20 Tf (a) Tj 0 0 m 9 9 l");
    pdf.stream(11, "", "BT (b) Tj ET 1 1 m 2 2 l S");
    auto open = pdftest::open_pdf(pdf.build());
    // One interpreter for both pages, on purpose: a new one for the second page would have nothing
    // to carry over and the test would prove nothing.
    GraphicContentInterpreter interpreter;
    FactLog first;
    EXPECT_TRUE(interpreter.interpret_page(open->parser, open->parser.ParsePage(0), &first));
    FactLog second;
    EXPECT_TRUE(interpreter.interpret_page(open->parser, open->parser.ParsePage(1), &second));
    const auto e = second.elements();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(!e[0].text.font.isInitialized());
    EXPECT_EQ(e[0].text.font_size, 0.0);
    EXPECT_EQ(e[0].state.marked_content_id, -1);
    ASSERT_EQ(second.paths.size(), 1u);
    // A second subpath here would be the 0 0 m 9 9 l left over from the first page.
    EXPECT_EQ(second.paths[0].subpaths.size(), 1u);
    EXPECT_EQ(second.paths[0].state.line_width, 1.0);
    EXPECT_EQ(second.paths[0].state.matrix.a, 1.0);
}

TEST(GraphicInterpreter, RefusedFormLeavesThePageStateAlone) {
    // A derived layer that refuses a form before the base sees it: the end it still gets must
    // not pop the page's resources or graphics state.
    struct Refusing : GraphicContentInterpreter {
        // Returns false without calling the base, so the base has set up nothing for this form.
        bool on_xobject_start(const std::string&, int32_t, QPDFObjectHandle, PDFParser&) override {
            return false;
        }
    };
    // The content is arranged so that a wrong pop shows: losing the q level would bring the width
    // back from 4 to 1, and losing the page's resources would make the later Tf miss F1.
    PdfBuilder pdf =
        with_font("q 4 w /A Do 0 0 m 1 1 l S Q BT /F1 9 Tf (a) Tj ET", "/XObject << /A 20 0 R >>");
    // The 9 w must never run; a width of 9 below would mean the refused form was walked anyway.
    pdftest::form(pdf, 20, "9 w", "");
    auto open = pdftest::open_pdf(pdf.build());
    Refusing interpreter;
    FactLog facts;
    EXPECT_TRUE(interpreter.interpret_page(open->parser, open->page(), &facts));
    ASSERT_EQ(facts.paths.size(), 1u);
    EXPECT_EQ(facts.paths[0].state.line_width, 4.0);
    const auto e = facts.elements();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_TRUE(e[0].text.font.isInitialized());
}
