#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace editor::layout {

// One row count per line, kept in chunks of about `chunk_lines` lines, each with the sums of its
// blocks of `block_lines` lines, and two Fenwick trees over the chunks (lines and rows). An edit
// that adds or removes a few lines moves only the counts of one chunk and updates the trees at
// O(log chunks), so its cost does not grow with the document; a chunk that grows past twice its
// size is split, one that shrinks below a quarter is merged, and only then are the trees rebuilt,
// linear in the chunks. Queries find the chunk in the trees and then walk at most one chunk's
// blocks and one block's lines. The total is 64-bit: a document may have more than 2^31 rows.
//
// While every line has one row except a few runs of hidden lines (nothing wraps), the counts are
// kept as those runs alone, so a file of a hundred million lines costs no memory per line. A count
// that breaks the pattern turns the runs into per-line counts.
class RowCounts {
  public:
    static constexpr std::uint32_t kChunkLines = 4096;
    static constexpr std::uint32_t kBlockLines = 128;

    // Sizes below 1 count as 1; tests shrink them to reach the chunk and block ends.
    explicit RowCounts(std::uint32_t chunk_lines = kChunkLines,
                       std::uint32_t block_lines = kBlockLines);

    // Inclusive line ranges, start first.
    using Run = std::pair<std::uint32_t, std::uint32_t>;

    // Linear in the number of lines.
    void assign(std::vector<std::uint32_t> per_line);
    // `lines` lines of `count` rows each; linear in the chunks only: a chunk takes a count per
    // line when one of its lines first changes.
    void assign_fill(std::uint64_t lines, std::uint32_t count);
    // `lines` lines of one row each, except those in `hidden` (inclusive, sorted by start; parts
    // past the end are ignored), which have none. Linear in the runs only.
    void assign_uniform(std::uint64_t lines, const std::vector<Run>& hidden);
    // Kept as runs of hidden lines, without a count per line.
    bool uniform() const { return uniform_; }
    // Replaces the counts of lines [at, at + remove) by `counts` (the range clamped to the lines).
    // Within one chunk: linear in the chunk and in `counts`; otherwise also in the chunks.
    void splice(std::uint32_t at, std::uint32_t remove, const std::vector<std::uint32_t>& counts);
    // A line outside the counts changes nothing.
    void set(std::uint32_t line, std::uint32_t count);
    // Rows of lines [0, line); lines past the end count as the total.
    std::int64_t rows_before(std::uint32_t line) const;
    // The line whose rows contain `row`: 0 without lines or for a negative row, the last line
    // for rows at or past the total. Lines of count 0 are never returned unless last.
    std::uint32_t line_of_row(std::int64_t row) const;
    std::uint32_t rows_of_line(std::uint32_t line) const;
    std::uint32_t line_count() const { return static_cast<std::uint32_t>(lines_); }
    // Every line's count in order; linear, for checks.
    std::vector<std::uint32_t> per_line() const;

    std::int64_t total = 0;

  private:
    // A flat chunk holds `flat_lines` lines of `fill` rows each without counts or block sums.
    struct Chunk {
        std::vector<std::uint32_t> counts;
        std::vector<std::int64_t> block_sums;
        std::int64_t rows = 0;
        bool flat = false;
        std::uint32_t flat_lines = 0;
        std::uint32_t fill = 0;
        std::size_t size() const { return flat ? flat_lines : counts.size(); }
    };
    struct Place {
        std::size_t chunk = 0;
        std::size_t offset = 0;        // line within the chunk
        std::int64_t rows_before = 0;  // rows of the chunks before it
    };
    // A Fenwick slot for both sums, so one walk finds a line's chunk and the rows before it.
    struct Slot {
        std::uint64_t lines = 0;
        std::int64_t rows = 0;
    };

    // `line` < lines_.
    Place locate(std::uint64_t line) const;
    // Gives a flat chunk its counts per line.
    void own(Chunk& chunk) const;
    // Appends the chunk's counts from line `from` on.
    static void append_counts(const Chunk& chunk, std::size_t from, std::vector<std::uint32_t>& out);
    // Re-sums the chunk's blocks from the one holding `from_line` on, and its rows.
    void resum(Chunk& chunk, std::size_t from_line) const;
    // Cuts `counts` into chunks of at most chunk_lines_ lines, evenly.
    std::vector<Chunk> cut(const std::vector<std::uint32_t>& counts) const;
    void rebuild_trees();
    void add_to_trees(std::size_t chunk, std::int64_t lines, std::int64_t rows);
    // Uniform form: hidden lines before `line`, and the runs turned into per-line counts.
    std::uint64_t hidden_before(std::uint64_t line) const;
    bool hidden(std::uint64_t line) const;
    void set_runs(std::vector<Run> runs);
    void splice_uniform(std::uint64_t first, std::uint64_t gone,
                        const std::vector<std::uint32_t>& counts);
    void materialize();

    std::uint32_t chunk_lines_;
    std::uint32_t block_lines_;
    std::vector<Chunk> chunks_;
    std::vector<Slot> tree_;  // 1-based Fenwick tree over the chunks; slot 0 unused
    std::uint64_t lines_ = 0;
    bool uniform_ = false;
    std::vector<Run> runs_;                  // uniform form: sorted, apart, inside the lines
    std::vector<std::uint64_t> run_before_;  // hidden lines in the runs before each run
};

}  // namespace editor::layout
