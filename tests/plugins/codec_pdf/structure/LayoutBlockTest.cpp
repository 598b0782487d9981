/*
 * Checks how layout lines are joined into blocks: whether a line continues the one before it on
 * the same page or across a page break, and the measures behind that decision, namely how a line
 * ends, which font dominates it and the usual gap between lines. The Lines fixture turns short
 * specifications into a model and matching layout lines, so the functions can be called without
 * running the line builder. The continuation tests ask about a single pair of neighbours, while
 * the grouping test runs the whole path from lines to styled blocks.
 */
#include "structure/LayoutBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

// The defaults describe body text on the first page in one region, so a case spells out only the
// property it varies. The fields are filled by position, and their order must stay as it is.
struct LayoutBlockLineSpec {
    const char* text;
    float left, top, right;
    float size = 12;
    int32_t page = 0;
    const char* font = "Serif";
    int32_t region = 0;
};

// Lines of one run each; the run's box is the line's box, `size` high.
struct Lines {
    // Eight pages leave room for the cases that continue on page 1 or 2.
    ModelBuilder builder{8};
    std::vector<LayoutLine> lines;

    explicit Lines(const std::vector<LayoutBlockLineSpec>& specs) {
        for (const LayoutBlockLineSpec& s : specs) {
            TextRun& r =
                builder.run(s.page, s.text, s.left, s.top, s.right, s.top + s.size, s.size);
            r.font_name = s.font;
            LayoutLine line;
            // A line refers to its runs by index into the model, and the run just added is the
            // last one.
            line.runs = {static_cast<int32_t>(builder.model().runs.size() - 1)};
            line.left = s.left;
            line.top = s.top;
            line.right = s.right;
            line.bottom = s.top + s.size;
            line.page = s.page;
            line.size = s.size;
            line.region = s.region;
            lines.push_back(line);
        }
    }
};

TEST(LayoutBlock, ContinuationOnOnePage) {
    struct Case {
        const char* name;
        std::vector<LayoutBlockLineSpec> lines;  // the last line is tested against the one before
        float pitch;                  // typical pitch for size 12, 0 for none
        bool continues;
    };
    // Without a known pitch the white gap decides: a line at 100 ends at 112, so a top of 116
    // leaves 4 and continues, while 117 leaves 5 and does not. The centred pair shares the middle
    // (200 + 400) / 2 = (220 + 380) / 2 = 300, which outweighs its differing left edges. Sizes of
    // 12.72 and 12.5 are 6 % and about 4 % above 12, on either side of the tolerance.
    const std::vector<Case> cases = {
        {"pitch 14 at 14", {{"a", 100, 100, 400}, {"b", 100, 114, 400}}, 14, true},
        {"pitch 14 at 20", {{"a", 100, 100, 400}, {"b", 100, 120, 400}}, 14, false},
        {"no pitch, 5 below", {{"a", 100, 100, 400}, {"b", 100, 117, 400}}, 0, false},
        {"no pitch, 4 below", {{"a", 100, 100, 400}, {"b", 100, 116, 400}}, 0, true},
        {"indent after a full stop", {{"end.", 100, 100, 400}, {"b", 112, 114, 400}}, 0, false},
        {"indent after a comma", {{"end,", 100, 100, 400}, {"b", 112, 114, 400}}, 0, true},
        {"first line indented 18", {{"a", 118, 100, 400}, {"b", 100, 114, 300}}, 0, true},
        {"first line indented 60", {{"a", 160, 100, 400}, {"b", 100, 114, 300}}, 0, false},
        {"60 left with right edges agreeing",
         {{"a", 160, 100, 400}, {"b", 100, 114, 401}},
         0,
         true},
        {"18 left under a third line",
         {{"a", 118, 86, 400}, {"a", 118, 100, 400}, {"b", 100, 114, 300}},
         0,
         false},
        {"centred lines", {{"Title", 200, 100, 400}, {"b", 220, 114, 380}}, 0, true},
        {"other region", {{"a", 100, 100, 400}, {"b", 100, 114, 400, 12, 0, "Serif", 1}}, 0, false},
        {"size 6 % larger", {{"a", 100, 100, 400}, {"b", 100, 114, 400, 12.72f}}, 0, false},
        {"size 4 % larger", {{"a", 100, 100, 400}, {"b", 100, 114, 400, 12.5f}}, 0, true},
        {"other font", {{"a", 100, 100, 400}, {"b", 100, 114, 400, 12, 0, "Sans"}}, 0, false},
    };
    for (const Case& c : cases) {
        Lines l(c.lines);
        BlockGroupingContext grouping = measure_line_pitch(l.lines, l.builder.model(), {});
        // The measured pitch is thrown away so that the case alone sets it. The key is the size in
        // tenths of a point, 120 for size 12; an empty map stands for no typical pitch.
        grouping.pitch.clear();
        if (c.pitch > 0) grouping.pitch[120] = c.pitch;
        const size_t i = l.lines.size() - 1;
        // The flag i == 1 says that the line before is the first of its block. Only then may it be
        // indented by 18 against the next line; with three lines the flag is false and the same
        // step to the left starts a new block.
        EXPECT_EQ(c.continues, continues_block(l.lines, i, i == 1, grouping, l.builder.model(),
                                               StructureOptions{}))
            << c.name;
    }
}

TEST(LayoutBlock, ContinuationAcrossPages) {
    struct Case {
        const char* name;
        const char* last_text;
        const char* next_text;
        int32_t next_page;
        const char* next_font;
        bool continues;
    };
    // A closing bracket or an ellipsis leaves open whether the sentence is over, so the next
    // page's first letter decides, looked for behind opening quotes and brackets. If no letter
    // follows those marks, the block ends. A full stop ends it whatever follows, and even an
    // unfinished sentence does not reach over a skipped page or a change of font.
    const std::vector<Case> cases = {
        {"unfinished sentence", "the", "next", 1, "Serif", true},
        {"full stop", "end.", "next", 1, "Serif", false},
        {"bracket, lower case", "(see)", "next", 1, "Serif", true},
        {"bracket, capital", "(see)", "Next", 1, "Serif", false},
        {"bracket, quote and bracket first", "(see)", "\xE2\x80\x9C(next", 1, "Serif", true},
        {"ellipsis, lower case", "wait\xE2\x80\xA6", "and", 1, "Serif", true},
        {"bracket, nothing after the marks", "(see)", "(\"", 1, "Serif", false},
        {"page 0 to page 2", "the", "next", 2, "Serif", false},
        {"other font", "the", "next", 1, "Sans", false},
    };
    for (const Case& c : cases) {
        // The first line stands near the foot of page 0 and the next one near the head of a later
        // page, so their vertical distance says nothing about the pitch.
        Lines l({{c.last_text, 100, 700, 400},
                 {c.next_text, 100, 80, 400, 12, c.next_page, c.next_font}});
        const BlockGroupingContext grouping = measure_line_pitch(l.lines, l.builder.model(), {});
        EXPECT_EQ(c.continues, continues_block(l.lines, 1, true, grouping, l.builder.model(), {}))
            << c.name;
    }
}

TEST(LayoutBlock, LineEndClass) {
    struct Case {
        std::vector<std::string> runs;
        int32_t expected;
    };
    // Class 1 is a finished sentence, 2 an ending that could go either way (bracket or ellipsis),
    // 0 anything else. Trailing blanks and closing quotes are passed over, also across runs: in
    // the "why?" case the quote and the blank run are skipped and the question mark counts. A line
    // with nothing but quotes falls to 0.
    const std::vector<Case> cases = {
        {{"said.\xE2\x80\x9D "}, 1},
        {{"wait\xE2\x80\xA6"}, 2},
        {{"\xE2\x80\xA6"}, 2},
        {{" \" \xE2\x80\x99\xC2\xBB"}, 0},
        {{"(see)"}, 2},
        {{"list]"}, 2},
        {{"why?", "  ", "'"}, 1},
        {{"go on"}, 0},
        {{"a:"}, 1},
    };
    for (const Case& c : cases) {
        ModelBuilder b;
        LayoutLine line;
        for (const std::string& t : c.runs) {
            b.word(0, t, 0, 0);
            line.runs.push_back(static_cast<int32_t>(b.model().runs.size() - 1));
        }
        EXPECT_EQ(c.expected, line_end_class(line, b.model())) << c.runs[0];
    }
}

TEST(LayoutBlock, DominantFontTakesTheFirstOnTies) {
    ModelBuilder b;
    b.word(0, "abcdefghij", 0, 0).font_name = "First";
    b.word(0, "klmnopqrst", 60, 0).font_name = "Second";
    b.word(0, "uv", 120, 0).font_name = "First";
    b.word(0, "wxyzabcdefg", 140, 0).font_name = "Third";
    LayoutLine line;
    // First and Second have 10 characters each, and the one that comes first in the line wins.
    line.runs = {0, 1};
    EXPECT_EQ("First", dominant_font(line, b.model()));
    // Characters add up over all runs of a font: First has 10 + 2 = 12 and beats Third with 11,
    // although neither its longest run nor its place in the line would win.
    line.runs = {1, 0, 2, 3};
    EXPECT_EQ("First", dominant_font(line, b.model()));
    line.runs = {1, 3};
    EXPECT_EQ("Third", dominant_font(line, b.model()));
}

TEST(LayoutBlock, GroupsLinesIntoStyledBlocks) {
    // The second line follows the first at a gap of 2 and joins it. The third starts 34 below the
    // second, which ends at 126, and opens a new block. It has no sentence end, so the line on
    // page 1 continues it.
    Lines l({{"First line of a", 100, 100, 400},
             {"paragraph ends.", 100, 114, 300},
             {"Second", 100, 160, 400},
             {"goes on", 100, 80, 400, 12, 1}});
    InlineStyleContext context = index_page_decorations(l.builder.model(), 0, {});
    const auto blocks = group_lines_into_blocks(l.lines, l.builder.model(), context, {});
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ("[]First line of a paragraph ends.", dump_runs(blocks[0].runs));
    EXPECT_EQ("[]Second goes on", dump_runs(blocks[1].runs));
    EXPECT_EQ((std::vector<int32_t>{2, 3}), blocks[1].lines);
    // A block that runs over a page break keeps the page of its first line.
    EXPECT_EQ(0, blocks[1].page);
    EXPECT_TRUE(group_lines_into_blocks({}, l.builder.model(), context, {}).empty());
}

TEST(LayoutBlock, TypicalLineGapIsTheCommonestGap) {
    Lines l({{"a", 100, 100, 400},
             {"b", 100, 114, 400},
             {"c", 100, 128, 400},
             {"d", 100, 150, 400},
             {"e", 100, 80, 400, 12, 1}});
    std::vector<LayoutBlock> blocks(1);
    blocks[0].lines = {0, 1, 2, 3, 4};
    // Lines are 12 high, so the gaps on page 0 are 2, 2 and 10, and 2 is the commonest. The step
    // from d to e crosses a page and would even be negative (80 - 162).
    EXPECT_FLOAT_EQ(2.0f, typical_line_gap(blocks, l.lines));
    blocks[0].lines = {0};
    // A block of one line has no gap to measure, and the result is 0.
    EXPECT_FLOAT_EQ(0.0f, typical_line_gap(blocks, l.lines));
}

}  // namespace
