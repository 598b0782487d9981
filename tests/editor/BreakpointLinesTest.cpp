/*
 * Checks how a set of marked lines follows edits: shift_breakpoints() renumbers the set in place
 * when lines are inserted or removed, and toggle_breakpoint() flips a single line.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "editor/BreakpointLines.h"

namespace editor {
namespace {

struct ShiftCase {
    std::string name;
    std::set<LineNumber> before;
    LineNumber line;
    int32_t delta;
    std::set<LineNumber> after;
};

TEST(BreakpointLines, ShiftMovesAndDropsMarks) {
    const std::vector<ShiftCase> cases = {
        {"insert on a marked line moves it", {3, 5, 9}, 5, 2, {3, 7, 11}},
        {"insert below every mark", {3, 5, 9}, 10, 2, {3, 5, 9}},
        {"insert at line 0 moves all", {0, 4}, 0, 1, {1, 5}},
        {"remove drops the joined lines", {4, 5, 6, 7, 8}, 5, -2, {4, 5, 6}},
        {"remove from line 0", {0, 1}, 0, -1, {0}},
        {"remove past the last mark", {2, 3}, 3, -100, {2}},
        {"delta 0", {1, 2}, 0, 0, {1, 2}},
        {"empty set", {}, 3, 4, {}},
        {"remove near the largest line",
         {0xFFFFFFFEu, 0xFFFFFFFFu},
         0xFFFFFFFEu,
         -1,
         {0xFFFFFFFEu}},
    };
    for (const auto& c : cases) {
        auto lines = c.before;
        shift_breakpoints(lines, c.line, c.delta);
        EXPECT_EQ(c.after, lines) << c.name;
    }
}

TEST(BreakpointLines, ToggleTwiceRestoresTheSet) {
    std::set<LineNumber> lines = {2};
    // The result tells whether the line is marked after the call, so the second toggle returns
    // false.
    EXPECT_TRUE(toggle_breakpoint(lines, 7));
    EXPECT_EQ((std::set<LineNumber>{2, 7}), lines);
    EXPECT_FALSE(toggle_breakpoint(lines, 7));
    EXPECT_EQ((std::set<LineNumber>{2}), lines);
}

}  // namespace
}  // namespace editor
