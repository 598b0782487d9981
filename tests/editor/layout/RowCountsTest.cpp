#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "editor/layout/RowCounts.h"

namespace editor::layout {
namespace {

TEST(RowCounts, ExampleCounts) {
    RowCounts rc;
    rc.assign({2, 0, 0, 3});
    EXPECT_EQ(5, rc.total);
    EXPECT_EQ(0, rc.rows_before(0));
    EXPECT_EQ(2, rc.rows_before(1));
    EXPECT_EQ(2, rc.rows_before(3));
    EXPECT_EQ(5, rc.rows_before(4));
    EXPECT_EQ(5, rc.rows_before(400));
    const std::uint32_t lines[] = {0, 0, 3, 3, 3};
    for (std::int64_t row = 0; row < 5; ++row) EXPECT_EQ(lines[row], rc.line_of_row(row)) << row;
    EXPECT_EQ(3u, rc.line_of_row(99));
    EXPECT_EQ(0u, rc.line_of_row(-1));
    EXPECT_EQ(3u, rc.rows_of_line(3));
    EXPECT_EQ(0u, rc.rows_of_line(4));
    rc.set(4, 9);  // outside: nothing changes
    EXPECT_EQ(5, rc.total);
    EXPECT_EQ(4u, rc.line_count());
    rc.set(1, 4);
    EXPECT_EQ(9, rc.total);
    EXPECT_EQ(1u, rc.line_of_row(2));
    EXPECT_EQ(3u, rc.line_of_row(6));
    // Hidden last lines are still the answer past the total.
    rc.assign({1, 0, 0});
    EXPECT_EQ(0u, rc.line_of_row(0));
    EXPECT_EQ(2u, rc.line_of_row(1));
    const RowCounts empty;
    EXPECT_EQ(0u, empty.line_of_row(5));
    EXPECT_EQ(0, empty.rows_before(3));
}

// The tree against plain prefix sums, after a linear build and after single updates.
TEST(RowCounts, AgreesWithPrefixSums) {
    std::mt19937 rng(7);
    for (std::size_t n : {1u, 2u, 3u, 7u, 127u, 128u, 129u, 1000u, 5000u}) {
        std::vector<std::uint32_t> counts(n);
        for (auto& c : counts) c = rng() % 4 == 0 ? 0 : rng() % 5;
        RowCounts rc;
        rc.assign(counts);
        for (int round = 0; round < 3; ++round) {
            std::vector<std::int64_t> prefix(n + 1, 0);
            for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + counts[i];
            ASSERT_EQ(prefix[n], rc.total);
            for (std::size_t i = 0; i <= n; ++i) ASSERT_EQ(prefix[i], rc.rows_before(static_cast<std::uint32_t>(i)));
            for (std::int64_t row = 0; row < prefix[n]; ++row) {
                const std::uint32_t line = rc.line_of_row(row);
                ASSERT_LE(prefix[line], row);
                ASSERT_LT(row, prefix[line + 1]) << "n=" << n << " row=" << row;
            }
            for (int k = 0; k < 20; ++k) {
                const auto line = static_cast<std::uint32_t>(rng() % n);
                counts[line] = rng() % 6;
                rc.set(line, counts[line]);
            }
        }
    }
}

TEST(RowCounts, TotalsPastTwoToThe31) {
    RowCounts rc;
    rc.assign({0xFFFFFFFFu, 0xFFFFFFFFu, 5, 0xFFFFFFFFu});
    const std::int64_t big = 0xFFFFFFFFll;
    EXPECT_EQ(3 * big + 5, rc.total);
    EXPECT_EQ(2 * big, rc.rows_before(2));
    EXPECT_EQ(1u, rc.line_of_row(big));
    EXPECT_EQ(2u, rc.line_of_row(2 * big + 4));
    EXPECT_EQ(3u, rc.line_of_row(2 * big + 5));
    rc.set(0, 0);
    EXPECT_EQ(2 * big + 5, rc.total);
    EXPECT_EQ(1u, rc.line_of_row(0));
}

}  // namespace
}  // namespace editor::layout
