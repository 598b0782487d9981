/*
 * Checks list detection by laying out short lines of text, running detect_lists over them and
 * comparing a one-line dump of the resulting blocks. Each test hands LFlow its line specs and
 * block groups; LFlow builds runs, lines and blocks that refer to each other by index, and
 * detect() turns them into the dump. Some tests adjust the flow's blocks or lines first, and those
 * changes have to come before detect(), which works on the blocks in place. Two tests also check
 * the left margins from which indentation is measured.
 */
#include "structure/Lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelBuilder.h"
#include "structure/ContentsEntries.h"

namespace {

using namespace pdfimport;
using structuretest::dump_runs;
using structuretest::ModelBuilder;

// Filled by position, so a spec that names a page must also spell out its left edge, as the margin
// tests do.
struct LLine {
    std::string marker;  // empty: a plain line
    std::string text;
    float left = 72;
    int32_t page = 0;
};

// Lines 12 points apart (size 10); a marker is a run of its own 10 points wide, its text 8
// points after it. `groups` gives each block's lines; `tentative` marks blocks with a
// tentative heading level of 1.
struct LFlow {
    // Three pages, so a spec's page may be 0, 1 or 2.
    ModelBuilder builder{3};
    // Blocks name their lines by index into this vector, and lines name their runs by index into
    // the model's runs, so neither may be reordered once built.
    std::vector<LayoutLine> lines;
    std::vector<LayoutBlock> blocks;
    InlineStyleContext context;

    LFlow(const std::vector<LLine>& specs, const std::vector<std::vector<int32_t>>& groups,
          const std::vector<int32_t>& tentative = {}) {
        // At size 10 this ratio makes a word gap of 2.5 points, so the 8 points between marker and
        // text read as a blank when a marker stays in a paragraph.
        context.word_gap_ratio = 0.25f;
        // Each page keeps its own next top: lines of one page stack at 100, 112, 124, while
        // another page starts at 100 again.
        std::vector<float> tops(builder.model().pages.size(), 100);
        for (const LLine& s : specs) {
            const float top = tops[static_cast<size_t>(s.page)];
            tops[static_cast<size_t>(s.page)] += 12;
            LayoutLine line;
            float x = s.left;
            if (!s.marker.empty()) {
                builder.run(s.page, s.marker, x, top, x + 10, top + 10);
                // The run just added is the last in the model. Its index stays valid as the vector
                // grows, which the reference returned by run() would not.
                line.runs.push_back(static_cast<int32_t>(builder.model().runs.size() - 1));
                // Ten points of marker and eight of gap: an item at 72 has its text at 90, the
                // left that the continuation specs use.
                x += 18;
            }
            if (!s.text.empty()) {
                // Five points a byte, so "alpha" is 25 wide. The texts are ASCII; only markers
                // hold longer characters, and their width is fixed.
                const float right = x + static_cast<float>(s.text.size()) * 5;
                builder.run(s.page, s.text, x, top, right, top + 10);
                line.runs.push_back(static_cast<int32_t>(builder.model().runs.size() - 1));
                x = right;
            }
            line.left = s.left;
            line.right = x;
            line.top = top;
            line.bottom = top + 10;
            line.page = s.page;
            line.size = 10;
            lines.push_back(line);
        }
        // Needs the finished lines and runs, hence a second loop after the one over the specs.
        for (const auto& g : groups)
            blocks.push_back(make_text_block(g, lines, builder.model(), context, StructureOptions{}));
        // The candidate is the block's own index, so a test can tell a block left alone (number
        // kept) from one taken into a list (-1).
        for (int32_t b : tentative) {
            blocks[static_cast<size_t>(b)].tentative_level = 1;
            blocks[static_cast<size_t>(b)].heading_candidate = b;
        }
    }

    // "P:<text>" per paragraph, "L[level/kind/style/start:text ...]" per list.
    std::string detect() {
        // Blocks may be split, merged or turned into lists here, so a flow serves one call, and
        // indexes into blocks afterwards refer to the result.
        detect_lists(blocks, lines, builder.model(), context, StructureOptions{});
        std::string out;
        for (const LayoutBlock& b : blocks) {
            if (!out.empty()) out += " | ";
            // Whatever is not a list prints as a paragraph, headings included; a test that cares
            // about a heading has to check the kind itself.
            if (b.kind == BlockKind::list) {
                out += "L[";
                for (size_t k = 0; k < b.items.size(); ++k) {
                    const StructuredListItem& item = b.items[k];
                    if (k) out += ", ";
                    // The start belongs to the list, not to the item: for "3." and "4." both items
                    // print 3.
                    out += std::to_string(item.level) + "/" + std::to_string(item.list_kind) +
                           "/" + std::to_string(item.number_style) + "/" +
                           std::to_string(item.start) + ":";
                    for (const InlineRun& r : item.runs) out += r.text;
                }
                out += "]";
            } else {
                out += "P:";
                for (const InlineRun& r : b.runs) out += r.text;
            }
        }
        return out;
    }
};

// Expected items read level, list kind, number style, start: 2/1/1/1 is a second-level item of a
// list numbered with lower-case letters from 1, and 1/0/0/1 is a first-level bullet.
TEST(Lists, Detection) {
    struct Case {
        const char* name;
        // The lefts decide the level: under an item at 72, bullets at 92 and then 82 both land on
        // level 2, as a level can only be one deeper than its parent.
        std::vector<LLine> lines;
        std::vector<std::vector<int32_t>> groups;
        const char* expected;
    };
    // Several cases differ in one thing only. Em dashes before texts that end in a full stop stay
    // prose; without the stop they are bullets. A last line at 72 joins the item when it shares
    // the block, and is a paragraph when it has its own. A "1." after "4." opens a new list, but
    // after another "1." it does not. A lone "a)" is no list, while "a)" and "b)" are.
    const Case cases[] = {
        {"1. 2. 3.",
         {{"1.", "alpha"}, {"2.", "beta"}, {"3.", "gamma"}},
         {{0, 1, 2}},
         "L[1/1/0/1:alpha, 1/1/0/1:beta, 1/1/0/1:gamma]"},
        {"3. 4. start at 3", {{"3.", "alpha"}, {"4.", "beta"}}, {{0, 1}},
         "L[1/1/0/3:alpha, 1/1/0/3:beta]"},
        {"bullets with continuation lines",
         {{"\u2022", "first"}, {"", "more", 90}, {"\u2022", "second"}, {"", "again", 90}},
         {{0, 1, 2, 3}},
         "L[1/0/0/1:first more, 1/0/0/1:second again]"},
        {"continuation in a separate block",
         {{"\u2022", "first"}, {"\u2022", "second"}, {"", "again", 90}},
         {{0, 1}, {2}},
         "L[1/0/0/1:first, 1/0/0/1:second again]"},
        {"a lone dash", {{"\u2013", "lone dash"}}, {{0}}, "P:\u2013 lone dash"},
        {"a lone a)", {{"a)", "lone letter"}}, {{0}}, "P:a) lone letter"},
        {"a) then b)", {{"a)", "one"}, {"b)", "two"}}, {{0, 1}}, "L[1/1/1/1:one, 1/1/1/1:two]"},
        {"em-dash sentences", {{"\u2014", "Alpha beta."}, {"\u2014", "Gamma delta."}}, {{0, 1}},
         "P:\u2014 Alpha beta. \u2014 Gamma delta."},
        {"em-dash items", {{"\u2014", "alpha beta"}, {"\u2014", "gamma delta"}}, {{0, 1}},
         "L[1/0/0/1:alpha beta, 1/0/0/1:gamma delta]"},
        {"a wrapped line starting 12.",
         {{"", "The count came to"}, {"12.", "apples in the end."}},
         {{0, 1}},
         "P:The count came to 12. apples in the end."},
        {"nesting 1. a. b. 2.",
         {{"1.", "one"}, {"a.", "sub a", 92}, {"b.", "sub b", 92}, {"2.", "two"}},
         {{0, 1, 2, 3}},
         "L[1/1/0/1:one, 2/1/1/1:sub a, 2/1/1/1:sub b, 1/1/0/1:two]"},
        {"two levels deeper goes one deeper",
         {{"1.", "one"}, {"\u2022", "deep", 92}, {"\u2022", "mid", 82}},
         {{0, 1, 2}},
         "L[1/1/0/1:one, 2/0/0/1:deep, 2/0/0/1:mid]"},
        {"restart at 1 after 4",
         {{"1.", "a"}, {"2.", "b"}, {"3.", "c"}, {"4.", "d"}, {"1.", "e"}},
         {{0, 1, 2, 3, 4}},
         "L[1/1/0/1:a, 1/1/0/1:b, 1/1/0/1:c, 1/1/0/1:d] | L[1/1/0/1:e]"},
        {"1. twice is no restart", {{"1.", "a"}, {"1.", "b"}}, {{0, 1}},
         "L[1/1/0/1:a, 1/1/0/1:b]"},
        {"paragraph around a list",
         {{"", "Before the list:"}, {"\u2022", "item"}, {"", "After it."}},
         {{0, 1}, {2}},
         "P:Before the list: | L[1/0/0/1:item] | P:After it."},
        {"a wrapped line back under the marker stays in the item",
         {{"", "Before the list:"}, {"\u2022", "item"}, {"", "after it."}},
         {{0, 1, 2}},
         "P:Before the list: | L[1/0/0/1:item after it.]"},
        {"a wrapped line back under an indented marker stays in the item",
         {{"", "Before the list:"}, {"\u2022", "item", 92}, {"", "after it.", 92}},
         {{0, 1, 2}},
         "P:Before the list: | L[1/0/0/1:item after it.]"},
        {"a line left of an indented marker is the text after the list",
         {{"", "Before the list:"}, {"\u2022", "item", 92}, {"", "After it."}},
         {{0, 1, 2}},
         "P:Before the list: | L[1/0/0/1:item] | P:After it."},
        {"a line left of a nested marker ends the list",
         {{"\u2022", "outer"}, {"\u2022", "inner", 92}, {"", "After it."}},
         {{0, 1, 2}},
         "L[1/0/0/1:outer, 2/0/0/1:inner] | P:After it."},
    };
    for (const Case& c : cases) {
        LFlow flow(c.lines, c.groups);
        EXPECT_EQ(c.expected, flow.detect()) << c.name;
    }
}

TEST(Lists, ItemOfBlanksIsDropped) {
    // The second text is blank but not empty, so it still gets a run and the line a marker.
    LFlow flow({{"\u2022", "alpha"}, {"\u2022", "   "}, {"\u2022", "beta"}}, {{0, 1, 2}});
    EXPECT_EQ("L[1/0/0/1:alpha, 1/0/0/1:beta]", flow.detect());
    // The dropped item's line leaves the block too, so lines and items stay in step.
    EXPECT_EQ((std::vector<int32_t>{0, 2}), flow.blocks[0].lines);
}

TEST(Lists, BlocksThatStayWhole) {
    LFlow flow({{"1.", "alpha"}, {"", "Heading"}, {"2.", "beta"}}, {{0}, {1}, {2}});
    // Set before detect(): the heading must pass through and also part the numbers, so "2." opens
    // a list of its own that starts at 2.
    flow.blocks[1].kind = BlockKind::heading;
    EXPECT_EQ("L[1/1/0/1:alpha] | P:Heading | L[1/1/0/2:beta]", flow.detect());
    EXPECT_EQ(BlockKind::heading, flow.blocks[1].kind);
}

TEST(Lists, TentativeHeadingsNeedASibling) {
    {
        LFlow flow({{"1.", "Scope of work"}, {"", "Body text follows here."}}, {{0}, {1}}, {0});
        EXPECT_EQ("P:1. Scope of work | P:Body text follows here.", flow.detect());
        EXPECT_EQ(0, flow.blocks[0].heading_candidate);  // passed through untouched
    }
    {
        // Two tentative blocks with numbers in sequence confirm each other and merge into one
        // list.
        LFlow flow({{"1.", "Scope of work"}, {"2.", "Terms"}}, {{0}, {1}}, {0, 1});
        EXPECT_EQ("L[1/1/0/1:Scope of work, 1/1/0/1:Terms]", flow.detect());
        // The merged block is no longer a heading candidate, so the number is cleared.
        EXPECT_EQ(-1, flow.blocks[0].heading_candidate);
    }
    {  // Numbers that do not follow leave both tentative lines alone.
        LFlow flow({{"1.", "Scope of work"}, {"3.", "Terms"}}, {{0}, {1}}, {0, 1});
        EXPECT_EQ("P:1. Scope of work | P:3. Terms", flow.detect());
    }
}

TEST(Lists, MarginsBorrowFromPagesOfTheSameParity) {
    // Page 0: text at 72; page 1: text at 60; page 2 holds only a list indented to 92.
    LFlow flow({{"", "Body text", 72, 0},
                {"\u2022", "item", 92, 0},
                {"", "Other text", 60, 1},
                {"\u2022", "first", 92, 2},
                {"\u2022", "second", 92, 2}},
               {{0, 1}, {2}, {3, 4}});
    // Markers run parallel to the lines, one entry each; those left unset stand for lines of plain
    // text.
    std::vector<LineMarker> markers(flow.lines.size());
    markers[1].found = markers[3].found = markers[4].found = true;
    markers[1].marker_x = markers[3].marker_x = markers[4].marker_x = 92;
    // Page 2 has no plain line to show its margin and takes 72 from page 0, not 60 from page 1,
    // which leaves its items 20 points of indentation.
    const std::vector<float> margins = compute_margins(flow.lines, markers, StructureOptions{});
    EXPECT_EQ((std::vector<float>{72, 72, 60, 72, 72}), margins);
    // The items keep their indentation: same level as the item on page 0.
    EXPECT_EQ("P:Body text | L[1/0/0/1:item] | P:Other text | L[1/0/0/1:first, 1/0/0/1:second]",
              flow.detect());
}

TEST(Lists, ListOnlyBandBorrowsTheMarginOfTheTextAboveIt) {
    // Page 0 is cut into bands: text at 72 (region 0), a band of nothing but items at 92 and
    // 112 (region 1), and a right column at 320 holding only an item (region 2).
    LFlow flow({{"", "Body text", 72, 0},
                {"\u2022", "outer", 92, 0},
                {"\u2022", "inner", 112, 0},
                {"\u2022", "right", 320, 0}},
               {{0}, {1, 2}, {3}});
    // Widened from 117 to 300 so that the body text fills its column, yet still ends short of the
    // right column at 320.
    flow.lines[0].right = 300;
    flow.lines[1].region = flow.lines[2].region = 1;
    flow.lines[3].region = 2;
    std::vector<LineMarker> markers(flow.lines.size());
    for (size_t l = 1; l < markers.size(); ++l) {
        markers[l].found = true;
        markers[l].marker_x = flow.lines[l].left;
    }
    const std::vector<float> margins = compute_margins(flow.lines, markers, StructureOptions{});
    // The band lies under the body text; the right column does not and keeps its own left.
    EXPECT_EQ((std::vector<float>{72, 72, 72, 320}), margins);
    // Measured from those margins the indents are 20, 40 and 0 points, giving levels 1, 2 and 1;
    // the items form one list although they come from two blocks.
    EXPECT_EQ("P:Body text | L[1/0/0/1:outer, 2/0/0/1:inner, 1/0/0/1:right]", flow.detect());
}

}  // namespace
