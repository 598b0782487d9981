/*
 * Checks the RowCounts table, which holds how many rows each line takes and converts between lines
 * and rows in both directions. A line of 0 rows is hidden and is passed over when a row is looked
 * up; lookups outside the table are clamped. The randomized tests apply the same edits to the
 * table and to a plain vector, then compare totals, prefix sums and row lookups. Tests with a
 * hundred million lines cover the two compact forms, hidden runs among lines of one row and flat
 * chunks of one count.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
    // Rows past the end map to the last line and negative rows to the first, so the result is a
    // valid index whenever there are lines.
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
    // Without lines the lookup still gives 0, so a result of 0 does not prove that a line exists.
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
            // The sums are rebuilt at the start of each round, so updates made at the end of one
            // round are checked by the next.
            std::vector<std::int64_t> prefix(n + 1, 0);
            for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + counts[i];
            ASSERT_EQ(prefix[n], rc.total);
            for (std::size_t i = 0; i <= n; ++i)
                ASSERT_EQ(prefix[i], rc.rows_before(static_cast<std::uint32_t>(i)));
            for (std::int64_t row = 0; row < prefix[n]; ++row) {
                const std::uint32_t line = rc.line_of_row(row);
                // Both bounds together require that the line owns the row; a hidden line has equal
                // sums on both sides and cannot satisfy them.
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

// Splices and single updates against a plain vector, with chunks and blocks small enough that
// random edits split, merge and empty them, span several of them and touch both ends.
TEST(RowCounts, SplicesAgreeWithAPlainVector) {
    // Arguments for the RowCounts constructor. With small values an edit of a few lines already
    // crosses chunk and block borders.
    struct Sizes {
        std::uint32_t chunk;
        std::uint32_t block;
    };
    // Each size starts from counts per line and from flat chunks of one count.
    for (const Sizes sizes : {Sizes{1, 1}, Sizes{4, 2}, Sizes{8, 3}, Sizes{16, 16}, Sizes{64, 5}})
    for (const bool flat : {false, true}) {
        // Each combination of sizes and start form gets a seed of its own, so a failing one
        // repeats on a rerun.
        std::mt19937 rng(sizes.chunk * 31 + sizes.block + (flat ? 7 : 0));
        RowCounts rc(sizes.chunk, sizes.block);
        std::vector<std::uint32_t> model;
        auto some_counts = [&](std::size_t n) {
            std::vector<std::uint32_t> out(n);
            for (auto& c : out) c = rng() % 4 == 0 ? 0 : rng() % 5;
            return out;
        };
        if (flat) {
            model.assign(rng() % 300, 1 + rng() % 3);
            // An empty model has no element to take the common count from, so 1 is passed.
            rc.assign_fill(model.size(), model.empty() ? 1 : model[0]);
        } else {
            model = some_counts(rng() % 50);
            rc.assign(model);
        }
        for (int step = 0; step < 1500; ++step) {
            // Reaches up to two past the end, because splice has to treat such a position as the
            // end.
            const auto at = static_cast<std::uint32_t>(rng() % (model.size() + 3));
            // Mostly the few lines an edit makes or removes, sometimes a long run.
            const bool long_run = rng() % 10 == 0;
            const auto remove = static_cast<std::uint32_t>(rng() % (long_run ? 200 : 3));
            const std::vector<std::uint32_t> counts = some_counts(rng() % (long_run ? 200 : 4));
            if (rng() % 5 == 0 && !model.empty()) {
                const auto line = static_cast<std::uint32_t>(rng() % model.size());
                model[line] = rng() % 7;
                rc.set(line, model[line]);
            } else {
                // The model is clamped by hand: with 10 lines, position 12 becomes 10 and removes
                // nothing, and position 9 with remove 5 takes one line. The splice below gets the
                // raw values and must clamp them itself.
                const std::size_t first = std::min<std::size_t>(at, model.size());
                const std::size_t gone = std::min<std::size_t>(remove, model.size() - first);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(first + gone));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), counts.begin(),
                             counts.end());
                rc.splice(at, remove, counts);
            }
            // Contents are compared before the sums, so a failure here means wrong counts and a
            // later one a wrong total or lookup.
            ASSERT_EQ(model, rc.per_line())
                << "chunk " << sizes.chunk << " flat " << flat << " step " << step;
            std::vector<std::int64_t> prefix(model.size() + 1, 0);
            for (std::size_t i = 0; i < model.size(); ++i) prefix[i + 1] = prefix[i] + model[i];
            ASSERT_EQ(prefix.back(), rc.total);
            ASSERT_EQ(model.size(), rc.line_count());
            // Goes one past the line count, where rows_before has to stay at the total.
            for (std::size_t i = 0; i <= model.size() + 1; ++i) {
                const std::size_t k = std::min(i, model.size());
                ASSERT_EQ(prefix[k], rc.rows_before(static_cast<std::uint32_t>(i)));
                if (i < model.size()) {
                    ASSERT_EQ(model[i], rc.rows_of_line(static_cast<std::uint32_t>(i)));
                }
            }
            for (std::int64_t row = -1; row <= prefix.back(); ++row) {
                std::uint32_t want = 0;
                if (model.empty() || row < 0) {
                    want = 0;
                } else if (row >= prefix.back()) {
                    want = static_cast<std::uint32_t>(model.size() - 1);
                } else {
                    // The first line whose rows pass `row`.
                    want = static_cast<std::uint32_t>(
                        std::upper_bound(prefix.begin(), prefix.end(), row) - prefix.begin() - 1);
                }
                ASSERT_EQ(want, rc.line_of_row(row))
                    << "chunk " << sizes.chunk << " flat " << flat << " step " << step;
            }
        }
    }
}

// Lines of one row with runs of hidden lines: no per-line counts while edits keep the pattern,
// and the same answers as a plain vector, also after a count of two turns the runs into counts.
TEST(RowCounts, UniformRunsAgreeWithAPlainVector) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const std::size_t n = rng() % 60;
        std::vector<RowCounts::Run> runs;
        // A run ends 0 to 3 lines after its start and the next begins at least two lines after
        // that end, so runs are sorted and never touch. The last ones may lie partly or wholly
        // past line n.
        for (std::uint32_t line = rng() % 5; line + 1 < n + 4; line += 2 + rng() % 9) {
            const std::uint32_t end = line + rng() % 4;
            runs.emplace_back(line, end);
            line = end;
        }
        std::vector<std::uint32_t> model(n, 1);
        // Run ends are inclusive, and the part past the last line is dropped, as assign_uniform
        // has to do too.
        for (const auto& [a, b] : runs)
            for (std::uint32_t l = a; l <= b && l < n; ++l) model[l] = 0;
        RowCounts rc;
        rc.assign_uniform(n, runs);
        // In every fourth round step 40 sets a count of 2, which hidden runs among lines of one
        // row cannot express.
        const bool materialize_late = round % 4 == 3;
        for (int step = 0; step < 60; ++step) {
            if (materialize_late && step == 40 && !model.empty()) {
                model[0] = 2;
                rc.set(0, 2);
            } else if (rng() % 4 == 0 && !model.empty()) {
                const auto line = static_cast<std::uint32_t>(rng() % model.size());
                // Just 0 and 1 are drawn, here and in the splices, because these counts keep the
                // table uniform.
                model[line] = rng() % 2;
                rc.set(line, model[line]);
            } else {
                const auto at = static_cast<std::uint32_t>(rng() % (model.size() + 2));
                const auto remove = static_cast<std::uint32_t>(rng() % 6);
                std::vector<std::uint32_t> counts(rng() % 5);
                for (auto& c : counts) c = rng() % 3 == 0 ? 0 : 1;
                const std::size_t first = std::min<std::size_t>(at, model.size());
                const std::size_t gone = std::min<std::size_t>(remove, model.size() - first);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                            model.begin() + static_cast<std::ptrdiff_t>(first + gone));
                model.insert(model.begin() + static_cast<std::ptrdiff_t>(first), counts.begin(),
                             counts.end());
                rc.splice(at, remove, counts);
            }
            // From step 40 on the table has to stay non-uniform, even if a later edit takes the 2
            // away again.
            ASSERT_EQ(!materialize_late || step < 40, rc.uniform()) << round << " " << step;
            ASSERT_EQ(model, rc.per_line()) << "round " << round << " step " << step;
            std::vector<std::int64_t> prefix(model.size() + 1, 0);
            for (std::size_t i = 0; i < model.size(); ++i) prefix[i + 1] = prefix[i] + model[i];
            ASSERT_EQ(prefix.back(), rc.total);
            ASSERT_EQ(model.size(), rc.line_count());
            for (std::size_t i = 0; i <= model.size() + 1; ++i) {
                ASSERT_EQ(prefix[std::min(i, model.size())],
                          rc.rows_before(static_cast<std::uint32_t>(i)));
                // A line outside the table has 0 rows, the same answer as a hidden one.
                ASSERT_EQ(i < model.size() ? model[i] : 0u,
                          rc.rows_of_line(static_cast<std::uint32_t>(i)));
            }
            for (std::int64_t row = -1; row <= prefix.back(); ++row) {
                std::uint32_t want = 0;
                if (!model.empty() && row >= prefix.back()) {
                    want = static_cast<std::uint32_t>(model.size() - 1);
                } else if (!model.empty() && row >= 0) {
                    want = static_cast<std::uint32_t>(
                        std::upper_bound(prefix.begin(), prefix.end(), row) - prefix.begin() - 1);
                }
                ASSERT_EQ(want, rc.line_of_row(row)) << "round " << round << " row " << row;
            }
        }
    }
}

// A hundred million lines with a few folds: answers come from the runs alone.
TEST(RowCounts, UniformHundredMillionLines) {
    RowCounts rc;
    rc.assign_uniform(100'000'000, {{10, 20}, {50'000'000, 50'000'009}, {99'999'990, 200'000'000}});
    EXPECT_TRUE(rc.uniform());
    EXPECT_EQ(100'000'000 - 11 - 10 - 10, rc.total);
    EXPECT_EQ(10, rc.rows_before(15));
    EXPECT_EQ(9u, rc.line_of_row(9));
    EXPECT_EQ(21u, rc.line_of_row(10));
    // The first fold hides 11 lines, so the second one has 50'000'000 - 11 rows above it, and the
    // row of that number is the first one after it.
    EXPECT_EQ(50'000'010u, rc.line_of_row(50'000'000 - 11));
    // Past the total the last line is given even though it is hidden.
    EXPECT_EQ(99'999'999u, rc.line_of_row(rc.total));
    rc.splice(0, 0, {1, 1, 1});  // three lines above every fold
    // The first fold moves from 10-20 to 13-23, so 23 is its last line and 24 is visible.
    EXPECT_EQ(0u, rc.rows_of_line(23));
    EXPECT_EQ(1u, rc.rows_of_line(24));
    EXPECT_TRUE(rc.uniform());
}

// A hundred million lines of three rows each cost a few thousand chunks, not a count per line;
// a line that changes gives only its own chunk counts.
TEST(RowCounts, FlatChunksForAHundredMillionLines) {
    RowCounts rc;
    rc.assign_fill(100'000'000, 3);
    EXPECT_EQ(300'000'000, rc.total);
    EXPECT_EQ(3 * 12'345'678, rc.rows_before(12'345'678));
    EXPECT_EQ(12'345'678u, rc.line_of_row(3 * 12'345'678 + 2));
    EXPECT_EQ(3u, rc.rows_of_line(99'999'999));
    rc.set(50'000'000, 3);  // unchanged: stays flat
    rc.set(50'000'000, 10);
    // One line of 3 rows gives way to lines of 0 and 5 rows: two rows and one line more.
    rc.splice(60'000'000, 1, {0, 5});
    EXPECT_EQ(300'000'000 + 7 + 2, rc.total);
    EXPECT_EQ(100'000'001u, rc.line_count());
    EXPECT_EQ(10u, rc.rows_of_line(50'000'000));
    EXPECT_EQ(3 * 50'000'000, rc.rows_before(50'000'000));
    EXPECT_EQ(3 * 50'000'001 + 7, rc.rows_before(50'000'001));
    EXPECT_EQ(60'000'001u, rc.line_of_row(3 * 60'000'000 + 7));  // line 60'000'000 has none
    // The table now has one line more than this index, so the sum leaves out the 3 rows of the
    // last line: 300'000'009 - 3.
    EXPECT_EQ(3 * 99'999'999 + 7 + 2, rc.rows_before(100'000'000));
    RowCounts empty;
    empty.assign_fill(0, 3);
    EXPECT_EQ(0, empty.total);
    EXPECT_EQ(0u, empty.line_of_row(5));
}

TEST(RowCounts, TotalsPastTwoToThe31) {
    RowCounts rc;
    // Two full counts already exceed 32 bits, so sums and row numbers have to be 64-bit.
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
