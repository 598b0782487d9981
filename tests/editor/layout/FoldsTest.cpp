/*
 * Checks which line ranges can fold and which lines disappear once folds are collapsed. Ranges are
 * zero-based with both ends included, and the start line stays visible. FoldRanges answers from an
 * explicit list when it has one and otherwise from the indentation that line_indent measures in
 * the text. FoldSet takes collapsed ranges plus a line count and merges them into hidden runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/layout/FoldRanges.h"
#include "editor/layout/FoldSet.h"
#include "editor/layout/LineIndent.h"
#include "editor/layout/PieceTableLineSource.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace editor::layout {
namespace {

using test::StringLineSource;
using Range = std::optional<LineRange>;

TEST(Folds, ExplicitRangesKeepTheWidestOfEachStart) {
    // {7, 7} and {10, 8} are dropped because they end no later than they start, {5, 9} loses to
    // the wider {5, 12}, and the rest come out sorted by start.
    const FoldRanges f({{5, 9}, {5, 12}, {7, 7}, {10, 8}, {2, 3}});
    EXPECT_TRUE(f.explicit_ranges());
    EXPECT_EQ((std::vector<LineRange>{{2, 3}, {5, 12}}), f.ranges());
    const StringLineSource text(std::string(20, '\n'));
    EXPECT_TRUE(f.is_fold_start(text, 5, 4));
    EXPECT_FALSE(f.is_fold_start(text, 7, 4));
    EXPECT_EQ(Range({5, 12}), f.end_of(text, 5, 4));
    EXPECT_EQ(Range({5, 12}), f.region_at(text, 6, 4));
    EXPECT_EQ(Range({5, 12}), f.region_at(text, 12, 4));
    EXPECT_EQ(std::nullopt, f.region_at(text, 5, 4));  // the start line is not inside
    EXPECT_EQ(Range({2, 3}), f.has_start(2));
    // Lines outside the text have no folds.
    const StringLineSource short_text("a\nb\nc");
    EXPECT_FALSE(f.is_fold_start(short_text, 5, 4));
    EXPECT_EQ(std::nullopt, f.end_of(short_text, 5, 4));
    EXPECT_FALSE(FoldRanges().explicit_ranges());
}

TEST(Folds, LineIndentation) {
    const StringLineSource text("\tx\n  \t \n    y\n\n \t\r\nz");
    EXPECT_EQ((LineIndent{4, false}), line_indent(text, 0, 4));
    EXPECT_EQ((LineIndent{4, false}), line_indent(text, 0, 0));  // 0 counts as 4
    EXPECT_EQ((LineIndent{8, false}), line_indent(text, 0, 8));
    EXPECT_TRUE(line_indent(text, 1, 4).blank);
    // Two spaces reach column 2, the tab moves on to the next stop at 4, and the last space makes
    // 5.
    EXPECT_EQ(5u, line_indent(text, 1, 4).columns);
    EXPECT_EQ((LineIndent{4, false}), line_indent(text, 2, 4));
    EXPECT_EQ((LineIndent{0, true}), line_indent(text, 3, 4));
    // The carriage return neither adds a column nor stops the line from being blank.
    EXPECT_EQ((LineIndent{4, true}), line_indent(text, 4, 4));
    EXPECT_EQ((LineIndent{0, false}), line_indent(text, 5, 4));
    EXPECT_EQ((LineIndent{0, true}), line_indent(text, 6, 4));
}

TEST(Folds, FoldsFromIndentation) {
    const StringLineSource text("a\n  b\n\n  c\nd");
    const FoldRanges f;
    EXPECT_TRUE(f.is_fold_start(text, 0, 4));
    EXPECT_FALSE(f.is_fold_start(text, 1, 4));
    EXPECT_FALSE(f.is_fold_start(text, 2, 4));
    EXPECT_EQ(Range({0, 3}), indent_region(text, 0, 4));
    EXPECT_EQ(Range({0, 3}), f.end_of(text, 0, 4));
    EXPECT_EQ(Range({0, 3}), f.region_at(text, 2, 4));
    EXPECT_EQ(Range({0, 3}), f.region_at(text, 3, 4));
    EXPECT_EQ(std::nullopt, f.region_at(text, 4, 4));
    EXPECT_EQ(std::nullopt, f.region_at(text, 0, 4));
    // Trailing blank lines are not part of a fold, and nesting gives the innermost fold.
    const StringLineSource nested("f\n  g\n    h\n    i\n\n\n  j\nk");
    EXPECT_EQ(Range({1, 3}), indent_region(nested, 1, 4));
    EXPECT_EQ(Range({0, 6}), indent_region(nested, 0, 4));
    EXPECT_EQ(Range({1, 3}), f.region_at(nested, 3, 4));
    // A blank line stands for the line above it; the fold found from there must contain it.
    EXPECT_EQ(std::nullopt, f.region_at(nested, 5, 4));
    EXPECT_EQ(Range({0, 6}), f.region_at(nested, 6, 4));
}

// The same folds over an edited piece table, whose lines span several pieces.
TEST(Folds, FoldsOverAPieceTable) {
    PieceTable table(std::string("a\n  \nc"));
    table.insert(3, "b\n \t");
    table.insert(0, "x\n");
    ASSERT_EQ("x\na\n b\n \t \nc", table.text(0, table.size()));
    const PieceTableLineSource text(table);
    EXPECT_EQ((LineIndent{1, false}), line_indent(text, 2, 4));
    EXPECT_EQ((LineIndent{5, true}), line_indent(text, 3, 4));
    EXPECT_EQ(Range({1, 2}), indent_region(text, 1, 4));
    EXPECT_EQ(Range({1, 2}), FoldRanges().region_at(text, 2, 4));
    EXPECT_EQ(std::nullopt, FoldRanges().region_at(text, 3, 4));  // a trailing blank line
    EXPECT_FALSE(FoldRanges().is_fold_start(text, 0, 4));
}

TEST(Folds, BlankRunsBoundTheScans) {
    // The indented line comes after 5000 blank lines here and after 4000 below. The search for
    // deeper text gives up somewhere between the two, so only the nearer one makes a fold.
    const std::string deep_after = "a\n" + std::string(5000, '\n') + "  b\n";
    const StringLineSource far(deep_after, 512);
    const FoldRanges f;
    EXPECT_FALSE(f.is_fold_start(far, 0, 4));
    EXPECT_EQ(std::nullopt, indent_region(far, 0, 4));
    const StringLineSource near("a\n" + std::string(4000, '\n') + "  b\n", 512);
    EXPECT_TRUE(f.is_fold_start(near, 0, 4));
    EXPECT_EQ(Range({0, 4001}), indent_region(near, 0, 4));
}

TEST(Folds, CollapsedFoldsHideLines) {
    // A fold hides the lines after its start, so a range of one line hides nothing.
    const FoldSet one({{3, 3}}, 10);
    EXPECT_TRUE(one.hidden().empty());
    EXPECT_EQ(10u, one.visible_lines());

    const FoldSet set({{5, 12}, {3, 8}}, 10);
    // {3, 8} hides 4 to 8 and {5, 12} hides 6 to 9, cut at the last of 10 lines. Merged they are 4
    // to 9, six lines, which leaves 4 visible.
    EXPECT_EQ((std::vector<LineRange>{{4, 9}}), set.hidden());
    EXPECT_EQ(4u, set.visible_lines());
    // The collapsed ranges are kept sorted but neither merged nor cut to the line count.
    EXPECT_EQ((std::vector<LineRange>{{3, 8}, {5, 12}}), set.collapsed());
    EXPECT_FALSE(set.is_hidden(3));
    EXPECT_TRUE(set.is_hidden(4));
    EXPECT_TRUE(set.is_hidden(9));
    EXPECT_FALSE(set.is_hidden(10));
    EXPECT_EQ(Range({3, 8}), set.fold_start_of(6));
    EXPECT_EQ(Range({5, 12}), set.fold_start_of(9));
    EXPECT_EQ(std::nullopt, set.fold_start_of(3));
    EXPECT_TRUE(set.equals(FoldSet({{3, 8}, {5, 12}}, 10)));
    EXPECT_FALSE(set.equals(FoldSet({{3, 8}}, 10)));

    // Touching ranges merge; a fold on the last line or past the end hides nothing.
    const FoldSet touching({{0, 2}, {2, 5}, {9, 20}, {30, 40}}, 10);
    // {0, 2} hides 1 to 2 and {2, 5} hides 3 to 5, which join without a gap.
    EXPECT_EQ((std::vector<LineRange>{{1, 5}}), touching.hidden());
    EXPECT_EQ(5u, touching.visible_lines());
    // A start at the largest line number must not wrap round and hide line 0.
    const FoldSet edge({{0xFFFFFFFFu, 0xFFFFFFFFu}}, 10);
    EXPECT_TRUE(edge.hidden().empty());
    EXPECT_FALSE(edge.is_hidden(0));
    EXPECT_TRUE(FoldSet({{1, 5}}, 0).hidden().empty());
}

}  // namespace
}  // namespace editor::layout
