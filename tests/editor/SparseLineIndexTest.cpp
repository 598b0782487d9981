#include "editor/SparseLineIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor {
namespace {

constexpr uint64_t kMiB = 1'048'576;

std::span<const unsigned char> bytes_of(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(SparseLineIndexTest, NewlineOffsets) {
    EXPECT_EQ(std::vector<uint32_t>{}, newline_offsets(bytes_of("abc")));
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), newline_offsets(bytes_of("\n\n")));
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), newline_offsets(bytes_of("a\nbc\nd")));
    EXPECT_EQ(std::vector<uint32_t>{}, newline_offsets({}));
}

TEST(SparseLineIndexTest, ResetOfNothingIsComplete) {
    SparseLineIndex index;
    index.reset(0, 0);
    EXPECT_EQ(kMiB, index.block_size());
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

TEST(SparseLineIndexTest, BlockCountRoundsUp) {
    SparseLineIndex index;
    index.reset(5 * kMiB / 2, 0);
    EXPECT_EQ(3u, index.block_count());
    // The last block covers half a MiB: an offset at or past that is refused.
    EXPECT_FALSE(index.store_block(2, {static_cast<uint32_t>(kMiB / 2)}));
    EXPECT_TRUE(index.store_block(2, {static_cast<uint32_t>(kMiB / 2 - 1)}));
    EXPECT_FALSE(index.store_block(3, {}));
}

TEST(SparseLineIndexTest, RefusesDuplicateAndUnorderedBlocks) {
    SparseLineIndex index;
    index.reset(300, 100);
    EXPECT_FALSE(index.store_block(0, {5, 5}));
    EXPECT_FALSE(index.store_block(0, {7, 3}));
    EXPECT_TRUE(index.store_block(0, {3, 7}));
    EXPECT_FALSE(index.store_block(0, {1}));
    EXPECT_EQ((std::vector<uint32_t>{3, 7}), index.block_offsets(0));
    EXPECT_EQ(2u, index.known_newlines());
    EXPECT_EQ(std::vector<uint32_t>{}, index.block_offsets(1));
    EXPECT_EQ(std::vector<uint32_t>{}, index.block_offsets(9));
}

TEST(SparseLineIndexTest, OnlyALaterBlockStored) {
    SparseLineIndex index;
    index.reset(300, 100);
    ASSERT_TRUE(index.store_block(2, {0, 10, 20, 30, 40}));
    EXPECT_EQ(0u, index.leading_run());
    EXPECT_EQ(5u, index.known_newlines());
    // Density of block 2 (5 per 100 bytes) over the whole text: 15 newlines.
    EXPECT_EQ(15u, index.estimated_newlines());
    EXPECT_EQ(static_cast<uint64_t>(16.0 * (10.0 / 300.0)), index.line_of(10));
    EXPECT_FALSE(index.exact_line_start(1).has_value());
    EXPECT_EQ(0u, *index.exact_line_start(0));
}

TEST(SparseLineIndexTest, LeadingRunIsExactAndBeyondIsEstimated) {
    SparseLineIndex index;
    index.reset(4 * kMiB, 0);
    ASSERT_TRUE(index.store_block(0, {10, 20}));
    ASSERT_TRUE(index.store_block(1, {5}));
    EXPECT_EQ(2u, index.leading_run());
    EXPECT_EQ(3u, index.line_of(2 * kMiB));
    EXPECT_EQ(2u, index.line_of(kMiB + 5));
    EXPECT_EQ(3u, index.line_of(kMiB + 6));
    double estimate = static_cast<double>(index.estimated_newlines() + 1) *
                      (static_cast<double>(2 * kMiB + 1) / static_cast<double>(4 * kMiB));
    EXPECT_EQ(static_cast<uint64_t>(estimate), index.line_of(2 * kMiB + 1));
    EXPECT_EQ(11u, *index.exact_line_start(1));
    EXPECT_EQ(kMiB + 6, *index.exact_line_start(3));
    EXPECT_FALSE(index.exact_line_start(4).has_value());
}

TEST(SparseLineIndexTest, EstimateFromOneBlockOfTen) {
    SparseLineIndex index;
    index.reset(10 * kMiB, 0);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0; i < 100; ++i) offsets.push_back(i * 1000);
    ASSERT_TRUE(index.store_block(0, offsets));
    EXPECT_EQ(1000u, index.estimated_newlines());
    EXPECT_EQ(0u, index.estimate_line_start(0));
    for (uint64_t line : {1ull, 500ull, 1001ull, 5000ull, 1ull << 40}) {
        EXPECT_LE(index.estimate_line_start(line), index.text_size()) << line;
    }
    EXPECT_EQ(index.text_size(), index.estimate_line_start(5000));
}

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
    EXPECT_EQ(100u, *index.nth_newline(BufferKind::Base, 60, 100, 1));
    EXPECT_FALSE(index.nth_newline(BufferKind::Base, 60, 40, 1).has_value());
}

TEST(SparseLineIndexTest, AddBufferNewlines) {
    SparseLineIndex index;
    index.record_add_newlines(bytes_of("a\nb"), 0);
    index.record_add_newlines(bytes_of("\n\nc"), 3);
    EXPECT_EQ(3u, index.count_newlines(BufferKind::Add, 0, 6));
    EXPECT_EQ(2u, index.count_newlines(BufferKind::Add, 2, 3));
    EXPECT_EQ(4u, *index.nth_newline(BufferKind::Add, 2, 3, 1));
    EXPECT_FALSE(index.nth_newline(BufferKind::Add, 2, 2, 1).has_value());
}

TEST(SparseLineIndexTest, IndexAllAndFromBlocksAgree) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += std::string(static_cast<size_t>(i % 7), 'x') + "\n";
    SparseLineIndex whole;
    whole.reset(0, 16);
    whole.index_all(bytes_of(text));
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
    lists.resize(2);
    SparseLineIndex partial = SparseLineIndex::from_blocks(text.size(), 16, lists);
    EXPECT_FALSE(partial.is_complete());
    EXPECT_EQ(2u, partial.done_count());
}

}  // namespace
}  // namespace editor
