#pragma once

#include <cstdint>
#include <vector>

namespace editor::layout {

// One row count per line, with a Fenwick tree over blocks of kBlockLines lines, so that the first
// row of a line and the line of a row are found in O(log lines). Summing per block keeps the
// tree small enough to stay in cache for 10^8 lines, where a tree of one slot per line costs a
// dependent cache miss per level. The total is 64-bit: a document may have more than 2^31 rows.
class RowCounts {
public:
    static constexpr std::size_t kBlockLines = 128;

    // Linear in the number of lines.
    void assign(std::vector<std::uint32_t> per_line);
    // Replaces the counts of lines [at, at + remove) by `counts` (the range clamped to the lines).
    // Linear in the lines from `at` on, with no per-line tree updates.
    void splice(std::uint32_t at, std::uint32_t remove, const std::vector<std::uint32_t>& counts);
    // A line outside the counts changes nothing.
    void set(std::uint32_t line, std::uint32_t count);
    // Rows of lines [0, line); lines past the end count as the total.
    std::int64_t rows_before(std::uint32_t line) const;
    // The line whose rows contain `row`: 0 without lines or for a negative row, the last line
    // for rows at or past the total. Lines of count 0 are never returned unless last.
    std::uint32_t line_of_row(std::int64_t row) const;
    std::uint32_t rows_of_line(std::uint32_t line) const;
    std::uint32_t line_count() const { return static_cast<std::uint32_t>(per_line.size()); }

    std::vector<std::uint32_t> per_line;
    std::vector<std::int64_t> tree;  // 1-based partial sums of block totals; slot 0 holds none
    std::int64_t total = 0;

private:
    // Sums the blocks from `from_block` on and rebuilds the tree from the block sums.
    void rebuild(std::size_t from_block);

    std::vector<std::int64_t> block_sums_;
};

}  // namespace editor::layout
