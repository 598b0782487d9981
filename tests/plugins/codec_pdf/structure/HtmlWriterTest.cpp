/*
 * Checks the exact HTML that write_html produces for a structured document. Small helpers build
 * runs, list items and blocks, and each case compares the whole output string, so a change in
 * attribute order, nesting or escaping fails a test. Images also need the model, which gives their
 * size, and a list of names, which gives their source; all cases of the first test share one such
 * pair.
 */
#include "structure/HtmlWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;

// The flags are bits that can be combined, and an empty href means that the run is no link.
InlineRun text(std::string t, uint8_t flags = 0, std::string href = {}) {
    return {std::move(t), flags, std::move(href)};
}

// Kind and alignment come in as plain numbers and are cast, which lets a case pass 7, -1 or 9
// where no such value is defined.
StructuredBlock block(int32_t kind, std::vector<InlineRun> runs, int32_t alignment = 0,
                      int32_t level = 0) {
    StructuredBlock b;
    // Any number, so that values no block has reach the writer too.
    b.kind = static_cast<BlockKind>(kind);
    b.runs = std::move(runs);
    b.alignment = static_cast<BlockAlignment>(alignment);
    b.heading_level = level;
    return b;
}

// The item's text is a single run without style or link.
StructuredListItem item(int32_t level, uint32_t kind, int32_t style, int32_t start,
                        const std::string& t) {
    return {level, kind, style, start, {text(t)}};
}

StructuredBlock list(std::vector<StructuredListItem> items) {
    StructuredBlock b;
    b.kind = BlockKind::list;
    b.items = std::move(items);
    return b;
}

StructuredBlock image(int32_t index) {
    StructuredBlock b;
    b.kind = BlockKind::image;
    // The index refers to the images of the model and to the names alike, and may lie outside
    // both.
    b.image_index = index;
    return b;
}

struct HtmlCase {
    const char* name;
    std::vector<StructuredBlock> blocks;
    std::string expected;
};

TEST(HtmlWriter, WritesBlocksByteForByte) {
    // Flags 15 set all four styles, nested as b, i, u, s inside the link; neighbouring runs with
    // equal flags stay separate. A new list opens when kind or style changes at a level, and only
    // its first item sets the start, so the 9 of "b" is ignored. List styles 0 to 4 give the types
    // 1, a, A, i and I, and an unknown style falls back to 1.
    const std::vector<HtmlCase> cases = {
        {"empty", {}, ""},
        {"unknown kinds only", {block(7, {text("x")}), block(-1, {text("y")})}, ""},
        {"empty bold run", {block(0, {text("", kInlineBold)})}, "<p><b></b></p>"},
        {"link only",
         {block(0, {text("a&b", 0, "http://x/?a=1&b=\"2\"")})},
         "<p><a href=\"http://x/?a=1&amp;b=&quot;2&quot;\">a&amp;b</a></p>"},
        {"nesting order and no merging",
         {block(0, {text("x", 15, "mailto:m"), text("y", kInlineBold), text("z", kInlineBold)})},
         "<p><a href=\"mailto:m\"><b><i><u><s>x</s></u></i></b></a><b>y</b><b>z</b></p>"},
        {"alignments",
         {block(0, {text("l")}, 0), block(0, {text("c")}, 1), block(0, {text("r")}, 2),
          block(0, {text("j")}, 3), block(0, {text("u")}, 9), block(4, {text("n")}, 3)},
         "<p>l</p><p align=\"center\">c</p><p align=\"right\">r</p><p align=\"justify\">j</p>"
         "<p>u</p><p>n</p>"},
        {"heading levels clamped",
         {block(1, {text("a")}, 0, 0), block(1, {text("b")}, 0, 3), block(1, {text("c")}, 0, 9)},
         "<h1>a</h1><h3>b</h3><h6>c</h6>"},
        {"escaping",
         {block(0, {text("a<b & c>d \"q\" it's")})},
         "<p>a&lt;b &amp; c&gt;d &quot;q&quot; it's</p>"},
        {"paragraph without runs", {block(0, {})}, "<p></p>"},
        {"list without items", {list({})}, ""},
        {"lists A B C D",
         {list({item(1, 1, 0, 1, "A"), item(2, 1, 0, 1, "B"), item(2, 1, 0, 2, "C"),
                item(1, 1, 0, 2, "D")})},
         "<ol start=\"1\" type=\"1\"><li>A<ol start=\"1\" type=\"1\"><li>B</li><li>C</li></ol>"
         "</li><li>D</li></ol>"},
        {"first item at level 3 opens one list",
         {list({item(3, 0, 0, 1, "x")})},
         "<ul><li>x</li></ul>"},
        {"kind change at one level",
         {list({item(1, 1, 0, 1, "n"), item(1, 0, 0, 1, "b")})},
         "<ol start=\"1\" type=\"1\"><li>n</li></ol><ul><li>b</li></ul>"},
        {"style change at one level, start of the opening item, negative start",
         {list({item(1, 1, 1, 4, "a"), item(1, 1, 1, 9, "b"), item(1, 1, 4, -2, "c"),
                item(1, 1, 2, 1, "d"), item(1, 1, 3, 1, "e"), item(1, 1, 7, 1, "f")})},
         "<ol start=\"4\" type=\"a\"><li>a</li><li>b</li></ol><ol start=\"-2\" type=\"I\">"
         "<li>c</li></ol><ol start=\"1\" type=\"A\"><li>d</li></ol><ol start=\"1\" type=\"i\">"
         "<li>e</li></ol><ol start=\"1\" type=\"1\"><li>f</li></ol>"},
        {"images",
         {image(0), image(1), image(2), image(3), image(-1), image(4)},
         "<p><img src=\"pdf:a&amp;1\" width=\"133\" height=\"67\"></p>"
         "<p><img src=\"pdf:tall\" width=\"1\" height=\"16384\"></p>"},
    };
    // Points become pixels at 4/3, so 100 x 50 gives 133 x 67 after rounding. The tall image would
    // be 40000 pixels high and is scaled by 16384 / 40000; its width shrinks to about 0.27 and is
    // raised to 1.
    structuretest::ModelBuilder builder;
    builder.image(0, 0, 0, 100, 50);      // 133.33 x 66.67 px
    builder.image(0, 0, 0, 0.5f, 30000);  // 40000 px high: scaled, width raised to 1
    builder.image(0, 0, 0, 10, 10);       // its name is empty
    builder.image(0, 0, 0, 10, 10);       // no name at all
    // Three names for four images: the one with the empty name and the one past the end of the
    // list write nothing, as do the indices -1 and 4.
    const std::vector<std::string> names = {"a&1", "tall", ""};
    for (const HtmlCase& c : cases) {
        StructuredDocument document;
        document.blocks = c.blocks;
        EXPECT_EQ(c.expected, write_html(document, builder.model(), names)) << c.name;
    }
}

TEST(HtmlWriter, ImageSidesThatAreNoNumberBecomeOnePixel) {
    structuretest::ModelBuilder builder;
    // The right edge is infinite, so the width is too. The next image has no valid left edge,
    // which spoils its width in the same way. Both widths become 1, while the valid height of 30
    // points still gives 40 pixels.
    builder.image(0, 0, 0, std::numeric_limits<float>::infinity(), 30);
    builder.image(0, std::numeric_limits<float>::quiet_NaN(), 0, 3, 30);
    StructuredDocument document;
    document.blocks = {image(0), image(1)};
    const std::vector<std::string> names = {"i", "n"};
    EXPECT_EQ(
        "<p><img src=\"pdf:i\" width=\"1\" height=\"40\"></p>"
        "<p><img src=\"pdf:n\" width=\"1\" height=\"40\"></p>",
        write_html(document, builder.model(), names));
}

}  // namespace
