/*
 * Checks how the start of a line is recognised as a bullet, an enumerator or a drawn mark, and how
 * such a marker becomes a list kind, number style and start. MarkerLine builds a one-line model
 * from run specs, and its analyze() collects the page's drawn marks before examining the line, so
 * a test can still add rules after construction. The numbering test works without a model: it
 * builds LineMarker values by hand and pairs them with the state of the list before them. Most
 * tests are tables whose case name or text is printed on failure.
 */
#include "structure/Markers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::ModelBuilder;

struct MarkersRunSpec {
    std::string text;
    float left;
    float right;
    // Most cases use one font; a different one makes a letter such as "o" count as a bullet.
    std::string font = "Serif";
};

// One line of the given runs, 10 points high at y 100.
struct MarkerLine {
    ModelBuilder builder;
    LayoutLine line;

    explicit MarkerLine(const std::vector<MarkersRunSpec>& runs, float size = 10) {
        line.top = 100;
        line.bottom = 100 + size;
        line.size = size;
        line.left = runs.empty() ? 0 : runs.front().left;
        for (const MarkersRunSpec& r : runs) {
            // The reference holds only until the next run is added, so the font is set at once.
            TextRun& run = builder.run(0, r.text, r.left, 100, r.right, 100 + size, size);
            run.font_name = r.font;
            line.runs.push_back(static_cast<int32_t>(builder.model().runs.size() - 1));
            // Overwritten by each run, so the line ends where its last run does.
            line.right = r.right;
        }
    }

    LineMarker analyze() const {
        const StructureOptions options;
        // Collected anew on each call, which is how a rule added after construction is seen.
        const PageMarks marks = collect_page_marks(builder.model(), options);
        return analyze_line_marker(line, builder.model(), marks, 0.25f, options);
    }
};

struct MarkerCase {
    const char* name;
    std::vector<MarkersRunSpec> runs;
    bool found;
    // 0 is a bullet, 1 a number, 2 a Latin letter, 3 a Cyrillic letter and 4 a Roman numeral.
    int32_t kind = 0;
    // Stays 0 for a Latin letter, which is reported through the marker's letter field instead.
    int32_t value = 0;
    uint64_t text_run = 0;
    uint64_t text_offset = 0;
};

TEST(Markers, RecognisesLineStarts) {
    // At size 10 a word gap is 2.5 points. "1" ending at 77 and "2. Item" starting at 77.2
    // therefore read as 12, while "b" ending at 77 and "." at 82 stay apart and give no marker. A
    // bullet needs just half of that before the next run: 1 point is too close, 3 are enough.
    const MarkerCase cases[] = {
        {"bullet glued to its text", {{"\u2022Item", 72, 97}}, false},
        // Space width 2.5 at size 10: half of it is 1.25.
        {"bullet at run end, next run too close", {{"\u2022", 72, 77}, {"Item", 78, 98}}, false},
        {"bullet at run end, next run far enough", {{"\u2022", 72, 77}, {"Item", 80, 100}}, true,
         0, 0, 1, 0},
        {"bullet and blank in one run", {{"\u2022 Item", 72, 102}}, true, 0, 0, 0, 4},
        {"o in the text's font", {{"o", 72, 77}, {"Item", 80, 100}}, false},
        {"o in a symbol font", {{"o", 72, 77, "Symbol"}, {"Item", 80, 100}}, true, 0, 0, 1, 0},
        {"private-use symbol in its own font", {{"\uF0B7", 72, 77, "Symbol"}, {"Item", 80, 100}},
         true, 0, 0, 1, 0},
        {"four digits", {{"1234. Item", 72, 122}}, false},
        {"(12)", {{"(12) Item", 72, 117}}, true, 1, 12, 0, 5},
        {"12.", {{"12. Item", 72, 112}}, true, 1, 12, 0, 4},
        {"12)", {{"12) Item", 72, 112}}, true, 1, 12, 0, 4},
        {"(b without terminator", {{"(b Item", 72, 107}}, false},
        {"IV.", {{"IV. Item", 72, 112}}, true, 4, 4, 0, 4},
        {"iiv. is no numeral", {{"iiv. Item", 72, 117}}, false},
        {"ID. holds a d", {{"ID. Item", 72, 112}}, false},
        {"\u0431)", {{"\u0431) Item", 72, 107}}, true, 3, 2, 0, 4},
        {"\u0451)", {{"\u0451) Item", 72, 107}}, true, 3, 7, 0, 4},
        {"\u0436)", {{"\u0436) Item", 72, 107}}, true, 3, 8, 0, 4},
        {"enumerator touching its text", {{"3.Item", 72, 102}}, false},
        {"leading blank runs", {{" ", 60, 62}, {"  ", 64, 68}, {"\u2022 Item", 72, 102}}, true, 0,
         0, 2, 4},
        {"only blanks", {{"  ", 72, 82}}, false},
        // Kerned strings: the enumerator reads on through runs without a word gap.
        {"b and . as two runs", {{"b", 72, 77.5f}, {".", 77.5f, 80}, {"Item", 88, 108}}, true, 2, 0,
         2, 0},
        {"1 and 2. as two runs", {{"1", 72, 77}, {"2. Item", 77.2f, 112}}, true, 1, 12, 1, 3},
        {"b and . apart by a word gap", {{"b", 72, 77}, {".", 82, 84}, {"Item", 90, 110}}, false},
    };
    for (const MarkerCase& c : cases) {
        const MarkerLine line(c.runs);
        const LineMarker m = line.analyze();
        EXPECT_EQ(c.found, m.found) << c.name;
        // Without a marker the other fields mean nothing, and a mismatch in found has been
        // reported already.
        if (!c.found || !m.found) continue;
        EXPECT_EQ(c.kind, m.kind) << c.name;
        EXPECT_EQ(c.value, m.value) << c.name;
        EXPECT_EQ(c.text_run, m.text_run) << c.name;
        EXPECT_EQ(c.text_offset, m.text_offset) << c.name;
    }
}

TEST(Markers, EnumeratorFields) {
    const MarkerLine upper({{"IV. Methods", 72, 127}});
    const LineMarker roman = upper.analyze();
    EXPECT_TRUE(roman.upper);
    const MarkerLine letter({{"b) Scope", 72, 112}});
    const LineMarker b = letter.analyze();
    // The fields below are only meaningful for a found marker, so the test stops here otherwise.
    ASSERT_TRUE(b.found);
    EXPECT_EQ(2, b.kind);
    EXPECT_EQ(static_cast<uint32_t>('b'), b.letter);
    EXPECT_FALSE(b.upper);
    // The marker starts at the run's left, the text after three of its eight characters.
    EXPECT_FLOAT_EQ(72, b.marker_x);
    // The run is 40 points wide for eight characters; "b) " takes three of them, so the text is
    // placed at 87.
    EXPECT_FLOAT_EQ(72 + 40 * 3 / 8.0f, b.text_x);
    // Both strings end in a proper terminator, so it is the letters alone that rule them out.
    EXPECT_FALSE(match_enumeration("abcdefghijklmnop.", 0).found);  // sixteen letters
    EXPECT_FALSE(match_enumeration("xivxivxivxivxiv.", 0).found);   // fifteen, no numeral
}

TEST(Markers, DrawnMarks) {
    struct Case {
        float mark_left;
        bool found;
    };
    // A 3-point filled square on the line's height, 4 and 40 points left of a 10-point line.
    for (const Case c : {Case{65, true}, Case{29, false}}) {
        MarkerLine line({{"Item text", 72, 117}});
        // The square at 65 ends at 68, 4 points before the text; the one at 29 ends at 32, 40
        // points before it.
        line.builder.rule(0, 105, c.mark_left, c.mark_left + 3, 3, true);
        const LineMarker m = line.analyze();
        EXPECT_EQ(c.found, m.found) << c.mark_left;
        if (!m.found) continue;
        EXPECT_EQ(0, m.kind);
        // A drawn mark has no character, and as it takes nothing from the runs the text starts at
        // offset 0.
        EXPECT_EQ(0u, m.bullet);
        EXPECT_FLOAT_EQ(c.mark_left, m.marker_x);
        EXPECT_EQ(0u, m.text_offset);
        EXPECT_FLOAT_EQ(72, m.text_x);
    }
    // Long rules, thin filled bars and artifacts are no marks.
    ModelBuilder b;
    b.rule(0, 105, 10, 200, 0.5f, true);
    b.rule(0, 105, 60, 68, 1, true);
    b.rule(0, 105, 60, 63, 3, true).artifact = true;
    // Thin and unfilled, yet it counts because of small_box.
    b.rule(0, 105, 60, 63, 0.5f, false).small_box = true;
    // Added last but higher on the page, to show that the marks are sorted.
    b.rule(0, 50, 60, 63, 3, true);
    const PageMarks marks = collect_page_marks(b.model(), StructureOptions{});
    // One entry for the builder's single page; both sizes are asserted before the entries are
    // read.
    ASSERT_EQ(1u, marks.size());
    ASSERT_EQ(2u, marks[0].size());
    EXPECT_FLOAT_EQ(50, marks[0][0]->y0);  // sorted by y
    EXPECT_TRUE(marks[0][1]->small_box);
}

TEST(Markers, BulletStartForHeadings) {
    const StructureOptions options;
    struct Case {
        std::vector<MarkersRunSpec> runs;
        bool expected;
    };
    // Narrower than list detection: dashes, asterisks and numbers can open an ordinary heading, so
    // only the round bullet counts here.
    const Case cases[] = {
        {{{"\u2022 Item", 72, 102}}, true},
        {{{"\u2013 Item", 72, 102}}, false},
        {{{"* Item", 72, 102}}, false},
        {{{"1. Item", 72, 107}}, false},
        {{{"Item", 72, 92}}, false},
    };
    for (const Case& c : cases) {
        const MarkerLine line(c.runs);
        const PageMarks marks = collect_page_marks(line.builder.model(), options);
        EXPECT_EQ(c.expected,
                  starts_with_bullet(line.line, line.builder.model(), marks, 0.25f, options))
            << c.runs.front().text;
    }
}

TEST(Markers, ItemNumbering) {
    // Leaves value at its default, as the letter alone has to decide between alphabet and numeral.
    const auto letter = [](char l, bool upper = false) {
        LineMarker m;
        m.kind = 2;
        m.letter = static_cast<uint32_t>(l);
        m.upper = upper;
        return m;
    };
    const auto of_kind = [](int32_t kind, int32_t value, bool upper = false) {
        LineMarker m;
        m.kind = kind;
        m.value = value;
        m.upper = upper;
        return m;
    };
    NumberingState none;
    // The fourth value is the last number used: 8 for h here, 4 for iv in the next state.
    NumberingState letters{1, 1, 1, 8, true};
    NumberingState roman{1, 3, 1, 4, true};
    NumberingState bullets{0, 0, 1, 1, true};
    struct Case {
        const char* name;
        LineMarker marker;
        NumberingState state;
        ItemNumbering expected;
    };
    // A letter that is also a numeral depends on the state. "i" continues the letters after h as
    // 9, but opens a Roman list with 1 when nothing precedes it; "v" is 5 after iv and otherwise
    // the 22nd letter. Expected styles are 0 decimal, 1 and 2 lower and upper letters, 3 and 4
    // lower and upper Roman.
    const Case cases[] = {
        {"number", of_kind(1, 7), none, {1, 0, 7}},
        {"lone i opens a roman list", letter('i'), none, {1, 3, 1}},
        {"i after h continues the letters", letter('i'), letters, {1, 1, 9}},
        {"v after iv continues the roman list", letter('v'), roman, {1, 3, 5}},
        {"v alone is a letter", letter('v'), none, {1, 1, 22}},
        {"I under a bullet list", letter('i', true), bullets, {1, 4, 1}},
        {"B upper letters", letter('b', true), none, {1, 2, 2}},
        {"cyrillic", of_kind(3, 8), none, {1, 1, 8}},
        {"roman", of_kind(4, 4, true), none, {1, 4, 4}},
        {"bullet", of_kind(0, 0), letters, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        const ItemNumbering n = item_numbering(c.marker, c.state);
        EXPECT_EQ(c.expected.list_kind, n.list_kind) << c.name;
        EXPECT_EQ(c.expected.number_style, n.number_style) << c.name;
        EXPECT_EQ(c.expected.start, n.start) << c.name;
    }
    // The value as a Roman numeral: v is 5, and b, which is no numeral, gives 0.
    EXPECT_EQ(5, marker_value(letter('v')));
    EXPECT_EQ(0, marker_value(letter('b')));
    EXPECT_EQ(4, marker_value(of_kind(4, 4)));
    // Leading blanks and the opening bracket are passed over; a label without an enumerator yields
    // kind 0.
    const ItemNumbering label = label_numbering("  (iv) x", none);
    EXPECT_EQ(3, label.number_style);
    EXPECT_EQ(4, label.start);
    EXPECT_EQ(0, label_numbering("Label", none).list_kind);
}

}  // namespace
