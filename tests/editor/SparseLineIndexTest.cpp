/*
 * Tests an index of newline positions that is filled block by block, in any order, and answers
 * line queries before it is complete. Blocks stored from the start without a gap give exact line
 * numbers; past them the index estimates from the newline density seen so far. The first tests use
 * small numbers that can be checked by hand. The later ones compare each query with a plain sorted
 * list of absolute offsets, covering the compact 16-bit form, random store order and copies that
 * share storage.
 */
#include "editor/SparseLineIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace editor {
namespace {

// The block size the index takes when reset is given 0 for it.
constexpr uint64_t kSparseLineIndexMiB = 1'048'576;

// Only a view: it is valid as long as the string is. A temporary passed in a call lives until the
// end of that full expression, so the calls below may use one, but the result must not be kept
// longer.
std::span<const unsigned char> bytes_of_sparse_line_index(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Offsets count from the start of the bytes given. In "a\nbc\nd" the breaks are at 1 and 4, and
// the last line, which has no break, adds nothing.
TEST(SparseLineIndexTest, NewlineOffsets) {
    EXPECT_EQ(std::vector<uint32_t>{}, newline_offsets(bytes_of_sparse_line_index("abc")));
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), newline_offsets(bytes_of_sparse_line_index("\n\n")));
    EXPECT_EQ((std::vector<uint32_t>{1, 4}),
              newline_offsets(bytes_of_sparse_line_index("a\nbc\nd")));
    EXPECT_EQ(std::vector<uint32_t>{}, newline_offsets({}));
}

// An empty text has no blocks, so nothing is left to store and the index is complete at once. A
// cleared index is different: it knows no text, so it is not complete, yet its queries must still
// answer 0.
TEST(SparseLineIndexTest, ResetOfNothingIsComplete) {
    SparseLineIndex index;
    index.reset(0, 0);
    EXPECT_EQ(kSparseLineIndexMiB, index.block_size());
    EXPECT_EQ(0u, index.block_count());
    EXPECT_TRUE(index.is_complete());
    EXPECT_EQ(0u, index.estimated_newlines());
    EXPECT_EQ(0u, index.line_of(0));
    EXPECT_EQ(0u, index.estimate_line_start(3));

    index.clear();
    EXPECT_FALSE(index.is_complete());
    EXPECT_EQ(0u, index.count_newlines(BufferKind::Base, 0, 10));
    EXPECT_EQ(0u, index.line_of(5));
}

// 2.5 MiB need three blocks of 1 MiB, and the last one is checked against its own shorter length:
// offset 524,287 is its last byte.
TEST(SparseLineIndexTest, BlockCountRoundsUp) {
    SparseLineIndex index;
    index.reset(5 * kSparseLineIndexMiB / 2, 0);
    EXPECT_EQ(3u, index.block_count());
    // The last block covers half a MiB: an offset at or past that is refused.
    EXPECT_FALSE(index.store_block(2, {static_cast<uint32_t>(kSparseLineIndexMiB / 2)}));
    EXPECT_TRUE(index.store_block(2, {static_cast<uint32_t>(kSparseLineIndexMiB / 2 - 1)}));
    // Blocks are numbered from 0, so 3 is the first number out of range. It is refused even with
    // an empty list.
    EXPECT_FALSE(index.store_block(3, {}));
}

TEST(SparseLineIndexTest, RefusesDuplicateAndUnorderedBlocks) {
    SparseLineIndex index;
    index.reset(300, 100);
    EXPECT_FALSE(index.store_block(0, {5, 5}));
    EXPECT_FALSE(index.store_block(0, {7, 3}));
    EXPECT_TRUE(index.store_block(0, {3, 7}));
    // The list {1} would be valid by itself; it is refused because block 0 is already stored. The
    // first list stays, as the next check shows.
    EXPECT_FALSE(index.store_block(0, {1}));
    EXPECT_EQ((std::vector<uint32_t>{3, 7}), index.block_offsets(0));
    EXPECT_EQ(2u, index.known_newlines());
    // A block not yet stored and a block number out of range both read as an empty list. Telling
    // "no newlines" from "not stored" takes block_stored.
    EXPECT_EQ(std::vector<uint32_t>{}, index.block_offsets(1));
    EXPECT_EQ(std::vector<uint32_t>{}, index.block_offsets(9));
}

TEST(SparseLineIndexTest, OnlyALaterBlockStored) {
    SparseLineIndex index;
    index.reset(300, 100);
    ASSERT_TRUE(index.store_block(2, {0, 10, 20, 30, 40}));
    // The leading run counts stored blocks from block 0 up to the first gap. With block 0 missing
    // it is 0, however much is stored later.
    EXPECT_EQ(0u, index.leading_run());
    EXPECT_EQ(5u, index.known_newlines());
    // Density of block 2 (5 per 100 bytes) over the whole text: 15 newlines.
    EXPECT_EQ(15u, index.estimated_newlines());
    // Past the leading run, the line is the share of the text before the offset times the
    // estimated number of lines: 15 newlines make 16 lines, and 16 * 10 / 300 is 0.53, cut to 0.
    EXPECT_EQ(static_cast<uint64_t>(16.0 * (10.0 / 300.0)), index.line_of(10));
    EXPECT_FALSE(index.exact_line_start(1).has_value());
    EXPECT_EQ(0u, *index.exact_line_start(0));
}

// Two of four blocks are stored, with newlines at 10, 20 and 1 MiB + 5. Queries are exact up to
// and including the end of the second block.
TEST(SparseLineIndexTest, LeadingRunIsExactAndBeyondIsEstimated) {
    SparseLineIndex index;
    index.reset(4 * kSparseLineIndexMiB, 0);
    ASSERT_TRUE(index.store_block(0, {10, 20}));
    ASSERT_TRUE(index.store_block(1, {5}));
    EXPECT_EQ(2u, index.leading_run());
    EXPECT_EQ(3u, index.line_of(2 * kSparseLineIndexMiB));
    EXPECT_EQ(2u, index.line_of(kSparseLineIndexMiB + 5));
    EXPECT_EQ(3u, index.line_of(kSparseLineIndexMiB + 6));
    // Three newlines in half of the text give an estimate of six, so seven lines. One byte past
    // the middle that makes 7 * 0.5, a little over 3.5, cut to 3.
    double estimate = static_cast<double>(index.estimated_newlines() + 1) *
                      (static_cast<double>(2 * kSparseLineIndexMiB + 1) /
                       static_cast<double>(4 * kSparseLineIndexMiB));
    EXPECT_EQ(static_cast<uint64_t>(estimate), index.line_of(2 * kSparseLineIndexMiB + 1));
    EXPECT_EQ(11u, *index.exact_line_start(1));
    EXPECT_EQ(kSparseLineIndexMiB + 6, *index.exact_line_start(3));
    EXPECT_FALSE(index.exact_line_start(4).has_value());
}

// One block of ten holds 100 newlines, so the whole text is taken to hold 1,000.
TEST(SparseLineIndexTest, EstimateFromOneBlockOfTen) {
    SparseLineIndex index;
    index.reset(10 * kSparseLineIndexMiB, 0);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 100; ++i) offsets.push_back(i * 1000);
    ASSERT_TRUE(index.store_block(0, offsets));
    EXPECT_EQ(1000u, index.estimated_newlines());
    EXPECT_EQ(0u, index.estimate_line_start(0));
    // Line numbers far past the estimated end, up to 2^40, must be held to the text's size and not
    // give an offset beyond it.
    for (uint64_t line : {1ull, 500ull, 1001ull, 5000ull, 1ull << 40}) {
        EXPECT_LE(index.estimate_line_start(line), index.text_size()) << line;
    }
    EXPECT_EQ(index.text_size(), index.estimate_line_start(5000));
}

// The newlines sit at 50, 99, 100 and 101, on both sides of the block boundary at 100. Ranges are
// a start and a length with the end left out, so growing the length from 99 takes in one newline
// at a time.
TEST(SparseLineIndexTest, CountsStopAtBlockBoundaries) {
    SparseLineIndex index;
    index.reset(200, 100);
    ASSERT_TRUE(index.store_block(0, {50, 99}));
    ASSERT_TRUE(index.store_block(1, {0, 1}));
    EXPECT_EQ(2u, index.count_newlines(BufferKind::Base, 0, 100));
    EXPECT_EQ(1u, index.count_newlines(BufferKind::Base, 99, 1));
    EXPECT_EQ(2u, index.count_newlines(BufferKind::Base, 99, 2));
    EXPECT_EQ(3u, index.count_newlines(BufferKind::Base, 99, 3));
    EXPECT_EQ(0u, index.count_newlines(BufferKind::Base, 51, 0));
    // The number asked for counts from 0 within the range: from 60 on, newline 0 is at 99 and
    // newline 1 at 100. The next range ends before 100 and so holds only the first.
    EXPECT_EQ(100u, *index.nth_newline(BufferKind::Base, 60, 100, 1));
    EXPECT_FALSE(index.nth_newline(BufferKind::Base, 60, 40, 1).has_value());
}

// Add-buffer newlines need no reset and no blocks. Each call passes the appended bytes and the
// offset at which they start, so the second call's breaks land at 3 and 4.
TEST(SparseLineIndexTest, AddBufferNewlines) {
    SparseLineIndex index;
    index.record_add_newlines(bytes_of_sparse_line_index("a\nb"), 0);
    index.record_add_newlines(bytes_of_sparse_line_index("\n\nc"), 3);
    EXPECT_EQ(3u, index.count_newlines(BufferKind::Add, 0, 6));
    EXPECT_EQ(2u, index.count_newlines(BufferKind::Add, 2, 3));
    EXPECT_EQ(4u, *index.nth_newline(BufferKind::Add, 2, 3, 1));
    // The range from 2 to 4 leaves out offset 4, so it holds only the newline at 3 and has no
    // second one.
    EXPECT_FALSE(index.nth_newline(BufferKind::Add, 2, 2, 1).has_value());
}

TEST(SparseLineIndexTest, IndexAllAndFromBlocksAgree) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += std::string(static_cast<size_t>(i % 7), 'x') + "\n";
    SparseLineIndex whole;
    // The size given here is 0, so index_all has to take the text's size from the bytes it gets;
    // only the block size of 16 carries over.
    whole.reset(0, 16);
    whole.index_all(bytes_of_sparse_line_index(text));
    EXPECT_TRUE(whole.is_complete());
    EXPECT_EQ(50u, whole.known_newlines());
    std::vector<std::vector<uint32_t>> lists;
    for (uint64_t b = 0; b < whole.block_count(); ++b) lists.push_back(whole.block_offsets(b));
    lists.push_back({1, 2, 3});  // beyond the block count: ignored
    SparseLineIndex copy = SparseLineIndex::from_blocks(text.size(), 16, lists);
    EXPECT_TRUE(copy.is_complete());
    for (uint64_t line = 0; line <= 51; ++line) {
        EXPECT_EQ(whole.exact_line_start(line), copy.exact_line_start(line)) << line;
    }
    // With lists for the first two blocks only, the other blocks must count as not stored and not
    // as free of newlines.
    lists.resize(2);
    SparseLineIndex partial = SparseLineIndex::from_blocks(text.size(), 16, lists);
    EXPECT_FALSE(partial.is_complete());
    EXPECT_EQ(2u, partial.done_count());
}

// The order check runs several offsets at a time: a fault anywhere in a long list, also across
// the top bit of 32-bit offsets, must be caught, and a refused block stays unstored.
TEST(SparseLineIndexTest, RefusesOrderFaultsAnywhereInALongList) {
    // One block of 4 GiB lets an offset use all 32 bits.
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    std::vector<uint32_t> good;
    // The first value is 20 below 2^31, so the top bit turns on in the middle of the list. A
    // comparison that took the offsets as signed would see the order break there.
    for (uint32_t i = 0; i < 40; ++i) good.push_back(0x7FFF'FFECu + i);  // crosses 2^31
    // Puts a single fault at each place in turn, either a repeated value or two neighbours
    // swapped, and uses a new index each time so that nothing stored earlier can cause the
    // refusal.
    for (size_t at = 1; at < good.size(); ++at) {
        for (bool swap : {false, true}) {
            auto bad = good;
            if (swap) {
                std::swap(bad[at - 1], bad[at]);
            } else {
                bad[at] = bad[at - 1];
            }
            SparseLineIndex index;
            index.reset(k4GiB, k4GiB);
            EXPECT_FALSE(index.store_block(0, bad)) << at << (swap ? " swapped" : " repeated");
            EXPECT_FALSE(index.block_stored(0));
            EXPECT_EQ(0u, index.known_newlines());
        }
    }
    SparseLineIndex index;
    index.reset(k4GiB, k4GiB);
    // The unchanged list must be accepted, which shows that the refusals above came from the
    // faults and not from the large offsets.
    ASSERT_TRUE(index.store_block(0, good));
    EXPECT_EQ(good, index.block_offsets(0));
}

// Blocks are kept compactly (16-bit offsets inside 64 KiB steps); at the limits of that form
// every query must still answer as a plain sorted list of the absolute offsets does.
struct CompactCase {
    const char* name;
    // The two sizes must give exactly as many blocks as there are entries in blocks; the test
    // asserts this before storing.
    uint64_t block_size;
    uint64_t text_size;
    std::vector<std::optional<std::vector<uint32_t>>> blocks;  // nullopt: not stored
};

// The list of a block of n bytes that are all newlines, the densest a block can be.
std::vector<uint32_t> every_offset(uint32_t n) {
    std::vector<uint32_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = i;
    return out;
}

// Stores each case, builds the same newlines as a flat list of absolute offsets, and compares the
// queries at points chosen around the places where an answer can change.
TEST(SparseLineIndexTest, CompactBlocksAnswerLikeAPlainList) {
    constexpr uint64_t kStep = 65'536;
    constexpr uint64_t k4GiB = uint64_t{1} << 32;
    const uint32_t top = static_cast<uint32_t>(k4GiB - 1);
    // Offsets are placed on both sides of multiples of 65,536: 65,535 is the last value of step 0,
    // and 65,536 has low half 0 in step 1. Other cases fill blocks with newlines, reach the top of
    // the 32-bit range, leave out a middle block, and use blocks of exactly one step.
    const std::vector<CompactCase> cases = {
        {"none and around steps",
         3 * kStep + 5,
         9 * kStep + 15,
         {std::vector<uint32_t>{},
          std::vector<uint32_t>{0, 65'535, 65'536, 65'537, 131'071, 131'072, 3 * kStep + 4},
          std::vector<uint32_t>{}}},
        {"all newlines",
         140'000,
         300'000,
         {every_offset(140'000), every_offset(140'000), every_offset(20'000)}},
        {"4 GiB block with a gap",
         k4GiB,
         2 * k4GiB + 10,
         {std::vector<uint32_t>{0, 65'535, 65'536, 1u << 31, top - 65'536, top - 65'535, top - 1,
                                top},
          std::nullopt, std::vector<uint32_t>{0, 9}}},
        {"step-sized blocks",
         kStep,
         2 * kStep,
         {std::vector<uint32_t>{65'535}, std::vector<uint32_t>{0, 65'535}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SparseLineIndex index;
        index.reset(c.text_size, c.block_size);
        ASSERT_EQ(c.blocks.size(), index.block_count());
        std::vector<uint64_t> model;
        std::set<uint64_t> probes = {0, c.text_size};
        uint64_t run = 0;
        // Turns false at the first block not stored and stays false, so later stored blocks do not
        // lengthen the run. The 4 GiB case ends with a run of 1.
        bool in_run = true;
        for (uint64_t b = 0; b < c.blocks.size(); ++b) {
            uint64_t first = b * c.block_size;
            probes.insert(first);
            probes.insert(first + 1);
            // Block 0 is left out because 0 - 1 would wrap around.
            if (first > 0) probes.insert(first - 1);
            in_run = in_run && c.blocks[b].has_value();
            if (in_run) ++run;
            if (!c.blocks[b]) continue;
            ASSERT_TRUE(index.store_block(b, *c.blocks[b]));
            EXPECT_EQ(*c.blocks[b], index.block_offsets(b));
            const auto& list = *c.blocks[b];
            for (size_t i = 0; i < list.size(); ++i) {
                model.push_back(first + list[i]);
                // Probing every offset of the dense case would only repeat itself.
                if (i < 4 || i + 4 >= list.size() || list.size() < 64) {
                    // For an offset 0 in the first block, -1 wraps to a huge value; it is dropped
                    // below together with the other points past the text's end.
                    for (int64_t d : {-1, 0, 1, 2}) probes.insert(first + list[i] + d);
                }
            }
        }
        EXPECT_EQ(model.size(), index.known_newlines());
        EXPECT_EQ(run, index.leading_run());
        // The number of stored newlines before x. Inside the leading run this is also the line
        // that x lies on.
        auto below = [&](uint64_t x) {
            return static_cast<uint64_t>(std::lower_bound(model.begin(), model.end(), x) -
                                         model.begin());
        };
        std::vector<uint64_t> points(probes.begin(), probes.end());
        std::erase_if(points, [&](uint64_t p) { return p > c.text_size; });
        for (uint64_t p : points) {
            // Past the run line_of only estimates, so it is compared with the list up to the run's
            // end and that end is included.
            if (p <= run * c.block_size) {
                EXPECT_EQ(below(p), index.line_of(p)) << p;
            }
            for (uint64_t q : points) {
                if (q < p) continue;
                // Counts take in the stored blocks only, also when the range spans the gap: a
                // missing block adds nothing.
                ASSERT_EQ(below(q) - below(p), index.count_newlines(BufferKind::Base, p, q - p))
                    << p << ".." << q;
                // The small numbers stay near the start of the range, while 100,000 has to skip
                // many steps in the case full of newlines and finds nothing in the sparse ones.
                for (uint64_t n : {0ull, 1ull, 2ull, 100'000ull}) {
                    uint64_t j = below(p) + n;
                    std::optional<uint64_t> expected;
                    // The list's newline number below(p) + n is the answer only if it lies before
                    // q; otherwise the range holds too few.
                    if (q > p && j < model.size() && model[j] < q) expected = model[j];
                    ASSERT_EQ(expected, index.nth_newline(BufferKind::Base, p, q - p, n))
                        << p << ".." << q << " n " << n;
                }
            }
        }
        uint64_t exact = below(run * c.block_size);
        // Goes line by line at first, then in strides of 997, so that the case with 300,000
        // newlines does not check every line.
        for (uint64_t line = 1; line <= exact + 1; line += line < 8 || line + 8 > exact ? 1 : 997) {
            std::optional<uint64_t> expected;
            // Line n starts one byte after newline n - 1. Lines past the leading run's newlines
            // must have no exact start.
            if (line - 1 < exact) expected = model[line - 1] + 1;
            ASSERT_EQ(expected, index.exact_line_start(line)) << line;
        }
    }
}

// The kept form of a block goes back in as it stands (a stored record holds it): it must then
// answer exactly as the block stored from its offsets, and anything store_block would not keep
// is refused and leaves the block unstored.
TEST(SparseLineIndexTest, BlocksInTheirKeptFormGoBackInOrAreRefused) {
    constexpr uint64_t kStep = 65'536;
    const uint64_t block = 4 * kStep, text = 2 * block - 100;  // the last block is short
    const std::vector<std::vector<uint32_t>> lists = {
        {3, 65'535, 65'536, 2 * kStep + 7, 2 * kStep + 9},  // step 1 holds one offset, step 3 none
        {}};
    SparseLineIndex original;
    original.reset(text, block);
    for (size_t b = 0; b < lists.size(); ++b) ASSERT_TRUE(original.store_block(b, lists[b]));
    // Copies the two arrays behind a block: low holds the 16-bit halves of its offsets, and starts
    // says where each step's part of low begins, with the total count last.
    auto copy_of = [&](uint64_t b) {
        const auto steps = original.block_steps(b);
        return std::pair(std::vector<uint16_t>(steps.low.begin(), steps.low.end()),
                         std::vector<uint32_t>(steps.starts.begin(), steps.starts.end()));
    };
    // Step 0 holds 3 and 65,535, step 1 one offset and step 2 two, so the parts begin at 0, 2 and
    // 3 and the count 5 closes the list.
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 5}), copy_of(0).second);  // up to the last offset's step
    // A stored block without newlines keeps a single 0, which is both the first start and the
    // count.
    EXPECT_EQ((std::vector<uint32_t>{0}), copy_of(1).second);
    EXPECT_TRUE(original.block_steps(2).low.empty());

    SparseLineIndex back;
    back.reset(text, block);
    for (uint64_t b = 0; b < lists.size(); ++b) {
        auto [low, starts] = copy_of(b);
        ASSERT_TRUE(back.store_block_steps(b, low, starts)) << b;
        // As with store_block, a block that is already stored is refused, even when the contents
        // are the same.
        EXPECT_FALSE(back.store_block_steps(b, low, starts)) << "twice";
        EXPECT_EQ(lists[b], back.block_offsets(b));
    }
    EXPECT_FALSE(back.store_block_steps(2, {}, {0})) << "out of range";
    EXPECT_TRUE(back.is_complete());
    const std::vector<uint64_t> probes = {0, 4, 65'536, 65'537, 2 * kStep + 8, block, text};
    for (uint64_t p : probes)
        EXPECT_EQ(original.line_of(p), back.line_of(p)) << p;
    for (uint64_t line = 0; line <= 6; ++line) EXPECT_EQ(original.exact_line_start(line), back.exact_line_start(line)) << line;

    struct Bad {
        const char* name;
        uint64_t block;
        std::vector<uint16_t> low;
        std::vector<uint32_t> starts;
    };
    // 4 GiB hold 65,536 steps, which need 65,537 starts. This is one more, so it would describe a
    // step past the 32-bit range.
    const std::vector<uint32_t> too_many(65'538, 0);
    // Most cases break one rule of the form: starts begin at 0, do not descend and end at the
    // count, the last step is not empty, and offsets rise within a step. The cases past the block
    // put an offset exactly on its length: step 4 with low half 0 is 262,144, and step 3 with
    // 65,436 is 262,044, the length of the short last block.
    const std::vector<Bad> cases = {
        {"no starts", 0, {}, {}},
        {"empty with a step", 0, {}, {0, 0}},
        {"first start not 0", 0, {1, 2}, {1, 2}},
        {"last start not the count", 0, {1, 2}, {0, 1}},
        {"last step empty", 0, {1, 2}, {0, 2, 2}},
        {"starts descending", 0, {1, 2, 3}, {0, 2, 1, 3}},
        {"a start past the count", 0, {1, 2, 3}, {0, 4, 2, 3}},
        {"repeated offset", 0, {1, 1}, {0, 2}},
        {"swapped offsets", 0, {2, 1}, {0, 2}},
        {"swapped in a long step", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11}, {0, 12}},
        {"past the block", 0, {1, 0}, {0, 1, 1, 1, 1, 2}},
        {"past a short last block", 1, {static_cast<uint16_t>(block - 100 - 3 * kStep)}, {0, 0, 0, 0, 1}},
        {"beyond 4 GiB", 0, {}, too_many},
    };
    for (const Bad& c : cases) {
        SparseLineIndex index;
        index.reset(text, block);
        EXPECT_FALSE(index.store_block_steps(c.block, c.low, c.starts)) << c.name;
        EXPECT_FALSE(index.block_stored(c.block)) << c.name;
        EXPECT_EQ(0u, index.known_newlines()) << c.name;
    }
    // The same lists one below each bound are kept.
    SparseLineIndex index;
    index.reset(text, block);
    EXPECT_TRUE(index.store_block_steps(1, {static_cast<uint16_t>(block - 101 - 3 * kStep)}, {0, 0, 0, 0, 1}));
    // Low half 65,435 in step 3 is 196,608 + 65,435 = 262,043, the last byte of the short block.
    EXPECT_EQ(std::vector<uint32_t>{static_cast<uint32_t>(block - 101)}, index.block_offsets(1));
}

// Blocks arrive in any order: after every store (every 97th past 4,096 blocks, where the sums
// take a third level, there probing every 13th point), each query must answer as a plain sorted
// list of the stored blocks' absolute offsets does (sums over the blocks before a point included).
TEST(SparseLineIndexTest, BlocksStoredInRandomOrderAnswerLikeAPlainList) {
    // Such small blocks let a text of about 67 KB have more than 4,096 of them, while each list
    // stays cheap to compare.
    constexpr uint64_t kBlock = 16;
    // The sizes cover less than one block, exactly one, a short last block, exactly 64 blocks,
    // just over 100, and 4,201 blocks.
    for (uint64_t text : {uint64_t{5}, uint64_t{16}, 37 * kBlock + 9, 64 * kBlock, 100 * kBlock + 1,
                          4'200 * kBlock + 3}) {
        SCOPED_TRACE(text);
        const bool large = text > 4'096 * kBlock;
        uint64_t stores = 0;
        // Seeding with the size gives each text its own fixed random sequence, so a failure can be
        // repeated.
        std::mt19937 rng(static_cast<uint32_t>(text));
        SparseLineIndex index;
        index.reset(text, kBlock);
        const uint64_t count = index.block_count();
        // Some blocks hold no newline, some are full of them.
        std::vector<std::vector<uint32_t>> lists(count);
        for (uint64_t b = 0; b < count; ++b) {
            const uint64_t length = std::min(kBlock, text - b * kBlock);
            // About a third of the blocks hold no newline, some hold one at every byte, and the
            // rest have one at about every fourth byte.
            const unsigned density = rng() % 3 == 0 ? 0 : rng() % 3 == 0 ? 1 : 4;
            for (uint32_t o = 0; o < length; ++o) {
                // Density 0 is ruled out before the remainder is taken, which would otherwise
                // divide by zero.
                if (density == 1 || (density != 0 && rng() % density == 0)) lists[b].push_back(o);
            }
        }
        std::vector<uint64_t> order(count);
        for (uint64_t b = 0; b < count; ++b) order[b] = b;
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<bool> stored(count, false);
        for (uint64_t b : order) {
            ASSERT_TRUE(index.store_block(b, lists[b]));
            stored[b] = true;
            // Small texts are checked after every store. The large one is checked at every 97th
            // store and also at the last, so the complete index is compared too.
            if (large && ++stores % 97 != 0 && stores != count) continue;
            std::vector<uint64_t> model;
            uint64_t run = 0;
            while (run < count && stored[run]) ++run;
            // Rebuilt in block order from the blocks stored so far, so the list is sorted even
            // though the stores were not.
            for (uint64_t k = 0; k < count; ++k) {
                if (!stored[k]) continue;
                for (uint32_t o : lists[k]) model.push_back(k * kBlock + o);
            }
            auto below = [&](uint64_t x) {
                return static_cast<uint64_t>(std::lower_bound(model.begin(), model.end(), x) -
                                             model.begin());
            };
            ASSERT_EQ(model.size(), index.known_newlines());
            ASSERT_EQ(run, index.leading_run());
            ASSERT_EQ(lists[b], index.block_offsets(b));
            // Every point, against a few far ends and one near end each.
            for (uint64_t p = 0; p <= text; p += large && p + 13 < text ? 13 : 1) {
                if (p <= run * kBlock) {
                    ASSERT_EQ(below(p), index.line_of(p)) << p;
                }
                // The second end is random between p + 1 and text + 1; the added 1 keeps the
                // divisor above zero when p is the end. Ends past the text are skipped by the next
                // line.
                for (uint64_t q : {p + 1, p + 1 + rng() % (text - p + 1), text}) {
                    if (q > text) continue;
                    ASSERT_EQ(below(q) - below(p), index.count_newlines(BufferKind::Base, p, q - p))
                        << p << ".." << q;
                    for (uint64_t n : {uint64_t{0}, uint64_t{1}, uint64_t{rng() % 40}}) {
                        const uint64_t j = below(p) + n;
                        std::optional<uint64_t> expected;
                        if (q > p && j < model.size() && model[j] < q) expected = model[j];
                        ASSERT_EQ(expected, index.nth_newline(BufferKind::Base, p, q - p, n))
                            << p << ".." << q << " n " << n;
                    }
                }
            }
            const uint64_t exact = below(run * kBlock);
            for (uint64_t line = 0; line <= exact + 1; ++line) {
                std::optional<uint64_t> expected;
                if (line == 0) {
                    expected = 0;
                } else if (line - 1 < exact) {
                    expected = model[line - 1] + 1;
                }
                ASSERT_EQ(expected, index.exact_line_start(line)) << line;
            }
        }
        EXPECT_TRUE(index.is_complete());
    }
}

// An index expected to hold several MiB of lists keeps them in its own chunks, barely more than
// the lists need; a copy taken midway shares what is stored but not the room left, so the two
// can go on storing different blocks without writing over each other. A small index uses none.
TEST(SparseLineIndexTest, LargeIndexKeepsListsInChunksAndCopiesStayApart) {
    constexpr uint64_t kBlock = 65'536, kBlocks = 1'024;
    // Every 8th byte (8.4 M newlines, 16 MiB of lists); the copy's blocks one byte later.
    auto list_of = [](uint32_t shift) {
        std::vector<uint32_t> out;
        for (uint32_t o = shift; o < kBlock; o += 8) out.push_back(o);
        return out;
    };
    // Two lists of the same length that share no offset, so a block written over by the other
    // index would be noticed.
    const auto even = list_of(0), odd = list_of(1);
    SparseLineIndex index;
    index.reset(kBlocks * kBlock, kBlock);
    for (uint64_t b = 0; b < kBlocks / 2; ++b) ASSERT_TRUE(index.store_block_view(b, even));
    // The refusal comes between good stores, and the same block is then stored properly in both
    // indexes, so a refused list must neither mark the block nor disturb what follows.
    ASSERT_FALSE(index.store_block_view(kBlocks / 2, {{3, 2}})) << "refused lists keep nothing";
    // The copy is taken halfway. Both indexes then store the same block numbers in turn with
    // different lists, the order in which writing into the same free room would overwrite one of
    // them.
    SparseLineIndex copy = index;
    for (uint64_t b = kBlocks / 2; b < kBlocks; ++b) {
        ASSERT_TRUE(index.store_block_view(b, even));
        ASSERT_TRUE(copy.store_block_view(b, odd));
    }
    for (uint64_t b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(even, index.block_offsets(b)) << b;
        // The copy keeps the shared first half as it was, with its own lists after that.
        ASSERT_EQ(b < kBlocks / 2 ? even : odd, copy.block_offsets(b)) << b;
    }
    const uint64_t lists = index.known_newlines() * sizeof(uint16_t);
    EXPECT_EQ(kBlocks * even.size(), index.known_newlines());
    EXPECT_TRUE(index.is_complete() && copy.is_complete());
    // The last newline is 8 bytes before the end, and its line number is the number of newlines
    // before it, one less than the total.
    EXPECT_EQ(index.known_newlines() - 1, index.line_of(kBlocks * kBlock - 8));
    // The chunks must hold all 16 MiB of lists, at two bytes per newline, and may exceed them by 2
    // percent plus 2 MiB at most.
    EXPECT_LE(lists, index.chunk_bytes());
    EXPECT_GE(lists + lists / 50 + 2 * kSparseLineIndexMiB, index.chunk_bytes());

    SparseLineIndex small;
    // Sixteen blocks hold only 256 KiB of lists, so the index is expected to keep them outside
    // chunks and report 0 chunk bytes.
    small.reset(16 * kBlock, kBlock);
    for (uint64_t b = 0; b < 16; ++b) ASSERT_TRUE(small.store_block_view(b, even));
    EXPECT_EQ(0u, small.chunk_bytes());
}

}  // namespace
}  // namespace editor
