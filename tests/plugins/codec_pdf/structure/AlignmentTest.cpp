/*
 * Checks how blocks of lines are classed as left, centred, right or justified, using line edges
 * alone with no text behind them. AFlow stacks synthetic lines down a page and groups them into
 * blocks by index. Filler blocks usually go in first, so that the block under test has others from
 * which its column's margins can be learned. Detection then runs over the whole flow, and the
 * results of the other blocks stay readable in it. The last test skips the flow and feeds counts
 * straight to the classifier.
 */
#include "structure/Alignment.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pdfimport;

struct ALine {
    float left;
    float right;
};

// Blocks of lines 12 points apart, 24 points between blocks, on the page and region given.
struct AFlow {
    std::vector<LayoutLine> lines;
    std::vector<LayoutBlock> blocks;
    // The next free y position for each page and region, indexed page * 2 + region, so pages 0 to
    // 3 with regions 0 and 1 fit. Region 2 of page 0 would share the slot of page 1, region 0.
    std::vector<float> tops = std::vector<float>(8, 72);

    size_t block(const std::vector<ALine>& specs, int32_t page = 0, int32_t region = 0,
                 float size = 10, BlockKind kind = BlockKind::paragraph) {
        LayoutBlock b;
        b.kind = kind;
        float& top = tops[static_cast<size_t>(page * 2 + region)];
        for (const ALine& s : specs) {
            LayoutLine line;
            line.left = s.left;
            line.right = s.right;
            line.top = top;
            line.bottom = top + size;
            line.page = page;
            line.region = region;
            line.size = size;
            top += 12;
            b.lines.push_back(static_cast<int32_t>(lines.size()));
            lines.push_back(line);
        }
        // The loop has already moved 12 past the last line, so the next block's first top lies 36
        // below this block's last one.
        top += 24;
        blocks.push_back(std::move(b));
        return blocks.size() - 1;
    }

    // Two blocks of five full lines and a short last one, each learning the margins (72 and
    // 540 by default) from the other: a justified habit.
    void justified_filler(int32_t page = 0, int32_t region = 0, float left = 72, float right = 540) {
        // With the default margins the short line runs from 72 to 306. In a fresh flow the two
        // fillers become blocks 0 and 1.
        std::vector<ALine> specs(5, {left, right});
        specs.push_back({left, left + (right - left) / 2});
        block(specs, page, region);
        block(specs, page, region);
    }

    // The same margins with ragged right edges: a left-aligned habit.
    void ragged_filler() {
        for (int k = 0; k < 2; ++k)
            block({{72, 540}, {72, 500}, {72, 520}, {72, 480}, {72, 510}, {72, 300}});
    }

    // Call it once all blocks are added, because margins are learned from what the flow holds at
    // that moment.
    BlockAlignment align(size_t b) {
        detect_alignment(blocks, lines, StructureOptions{});
        return blocks[b].alignment;
    }
};

struct AlignCase {
    const char* name;
    std::vector<ALine> lines;
    float size;
    BlockAlignment expected;
};

TEST(Alignment, BlocksAgainstTheColumnMargins) {
    const std::vector<AlignCase> cases = {
        {"justified three lines", {{72, 540}, {72, 538}, {72, 300}}, 10, BlockAlignment::justify},
        {"centred 3 of 3", {{206, 406}, {156, 456}, {256, 356}}, 10, BlockAlignment::center},
        {"centred 2 of 3", {{206, 406}, {156, 456}, {100, 360}}, 10, BlockAlignment::left},
        {"equal centred lines share one left edge", {{206, 406}, {206, 406}, {206, 406}}, 10,
         BlockAlignment::left},
        {"right-aligned", {{300, 540}, {200, 540}, {350, 540}}, 10, BlockAlignment::right},
        {"right-aligned lines sharing a left edge", {{300, 540}, {301, 540}, {302, 540}}, 10,
         BlockAlignment::left},
        {"first-line indent 20 at 12 points", {{92, 540}, {72, 540}, {72, 300}}, 12,
         BlockAlignment::justify},
        {"first-line indent 60 at 12 points", {{132, 540}, {72, 540}, {72, 300}}, 12,
         BlockAlignment::left},
    };
    for (const AlignCase& c : cases) {
        // A new flow for each case keeps one case's block out of the margins learned for the next.
        AFlow flow;
        flow.justified_filler();
        const size_t b = flow.block(c.lines, 0, 0, c.size);
        EXPECT_EQ(c.expected, flow.align(b)) << c.name;
    }
}

TEST(Alignment, TwoLineBlocksFollowTheDocumentsHabit) {
    const std::vector<ALine> two = {{72, 540}, {72, 300}};
    AFlow justified;
    justified.justified_filler();
    // The same two lines come out justified here and left below, so only the filler's habit
    // decides.
    size_t b = justified.block(two);
    EXPECT_EQ(BlockAlignment::justify, justified.align(b));
    AFlow ragged;
    ragged.ragged_filler();
    b = ragged.block(two);
    EXPECT_EQ(BlockAlignment::left, ragged.align(b));
    EXPECT_EQ(BlockAlignment::left, ragged.blocks[0].alignment);
}

TEST(Alignment, WithoutOtherParagraphsNothingIsLearned) {
    AFlow flow;
    const size_t b = flow.block({{206, 406}, {156, 456}, {256, 356}});
    EXPECT_EQ(BlockAlignment::left, flow.align(b));

    AFlow none;
    none.block({{206, 406}}, 0, 0, 10, BlockKind::heading);
    // Preset to a wrong value, so the test passes only if detection overwrites it even when
    // nothing was learned.
    none.blocks[0].alignment = BlockAlignment::right;
    EXPECT_EQ(BlockAlignment::left, none.align(0));
}

TEST(Alignment, EvenPagesBorrowTheMarginsOfOddPages) {
    AFlow flow;
    flow.justified_filler(1);
    // Page 2 holds no other block, so the centre of 306 can only come from the filler on page 1.
    const size_t b = flow.block({{206, 406}, {156, 456}, {256, 356}}, 2);
    EXPECT_EQ(BlockAlignment::center, flow.align(b));
}

TEST(Alignment, ColumnsSideBySideLearnTheirOwnMargins) {
    AFlow flow;
    flow.justified_filler(0, 0, 72, 290);
    flow.justified_filler(0, 1, 322, 540);
    // Centred on the right column (centre 431), far off the page's centre.
    const size_t b = flow.block({{381, 481}, {331, 531}, {406, 456}}, 0, 1);
    const std::vector<ColumnClass> classes = build_column_classes(flow.lines, StructureOptions{});
    EXPECT_EQ((ColumnClass{0, 2, 0}), classes[flow.blocks[0].lines[0]]);
    // Classes are looked up by line index. Block 2 is the first filler of the right column, and
    // its class differs from the left column's only in the last value.
    EXPECT_EQ((ColumnClass{0, 2, 1}), classes[flow.blocks[2].lines[0]]);
    EXPECT_EQ(BlockAlignment::center, flow.align(b));
    EXPECT_EQ(BlockAlignment::justify, flow.blocks[0].alignment);
}

TEST(Alignment, ClassificationRules) {
    struct Case {
        AlignmentStats stats;
        BlockAlignment expected;
    };
    // The last two numbers bound the left edges: 100 to 103 counts as one shared edge and gives
    // left although all five lines are centred.
    const std::vector<Case> cases = {
        {{}, BlockAlignment::left},
        {{0, false, false, 5, 4, 0, 100, 200}, BlockAlignment::center},   // 4 of 5 reach 4.0
        {{0, false, false, 5, 3, 0, 100, 200}, BlockAlignment::left},
        {{0, false, false, 5, 0, 4, 100, 200}, BlockAlignment::right},
        {{0, false, false, 5, 5, 0, 100, 103}, BlockAlignment::left},     // one left edge
        {{0, false, false, 1, 1, 0, 100, 100}, BlockAlignment::center},   // one line: no edge rule
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, classify_alignment(c.stats, StructureOptions{}))
            << c.stats.counted_lines << " " << c.stats.centred_lines << " " << c.stats.right_lines;
}

}  // namespace
