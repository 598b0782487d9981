#pragma once

// The byte offsets at which the rows of a CSV text start, followed by one closing entry (where
// the last row ends), kept in fixed blocks of 4,096 entries: a 64-bit base per block and 32-bit
// offsets from it (64-bit ones for a block that spans 4 GiB or more), so the index costs about
// 4 bytes per row and never holds two copies of itself while it grows. Past the first blocks the
// offsets go into chunks of large pages: a fault per 4 KiB page of fresh memory costs more, on
// some virtual machines, than scanning the rows it holds.
//
// One thread builds the index while others read it: entries become visible a block at a time
// (and at every publish()), a reader sees a prefix of the final list.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "editor/PieceTable.h"

namespace editor {

class CsvRowIndex {
  public:
    static constexpr uint32_t kBlockEntries = 4096;
    // Rows are numbered with 32-bit signed integers; the index stops here and says so.
    static constexpr int64_t kMaxRows = 2'147'483'646;

    // `max_rows` below kMaxRows lets tests reach the cut.
    explicit CsvRowIndex(int64_t max_rows = kMaxRows);
    ~CsvRowIndex();
    CsvRowIndex(const CsvRowIndex&) = delete;
    CsvRowIndex& operator=(const CsvRowIndex&) = delete;

    // Readers (any thread). Entries visible so far; rows known so far are one fewer.
    int64_t entries() const;
    int64_t rows() const;
    // Entry i (row i starts there; entry rows() is where the last known row ends); 0 past the end.
    uint64_t entry(int64_t i) const;
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    // The text has more rows than kMaxRows: the index ends at the start of the first one left out.
    bool cut() const { return cut_.load(std::memory_order_acquire); }
    // Bytes of the text scanned so far.
    uint64_t scanned() const { return scanned_.load(std::memory_order_relaxed); }
    size_t memory_bytes() const;

    // Writer (one thread). Offsets must grow; past kMaxRows + 1 entries add() refuses (false)
    // and the index is cut; so it does past max_rows.
    bool add(uint64_t offset);
    // The same for `base + e + 1` of every row end e (as the row scan gives them), in one go.
    bool add_row_ends(uint64_t base, std::span<const uint32_t> ends);
    // Makes every entry added so far visible.
    void publish();
    void set_scanned(uint64_t bytes) { scanned_.store(bytes, std::memory_order_relaxed); }
    // Closes the index at `size` bytes (the text's size) as the row scan defines: the closing
    // entry is added unless the last entry already is it, or the index was cut.
    void finish(uint64_t size);

  private:
    struct Block {
        uint64_t base = 0;
        uint32_t* narrow = nullptr;  // in `own` or in a chunk
        std::unique_ptr<uint32_t[]> own;
        std::unique_ptr<uint64_t[]> wide;  // set once an offset is 4 GiB or more past base
        std::atomic<uint32_t> visible{0};
        std::atomic<bool> is_wide{false};
        uint32_t written = 0;  // the writer's count
    };

    struct Chunk {
        void* data = nullptr;
        uint64_t bytes = 0;
    };

    Block* block_at(size_t b) const;
    void start_block(uint64_t base);
    uint32_t* narrow_room();

    mutable std::mutex mutex_;  // guards the lists of blocks and chunks, not their entries
    std::vector<std::unique_ptr<Block>> blocks_;
    int64_t max_rows_;
    Block* last_ = nullptr;      // the writer's block
    std::vector<Chunk> chunks_;  // readers reach their entries through the blocks
    uint32_t* chunk_at_ = nullptr;
    uint32_t chunk_left_ = 0;  // blocks still free in the last chunk
    int64_t added_ = 0;
    uint64_t last_offset_ = 0;
    std::atomic<int64_t> visible_{0};
    std::atomic<bool> complete_{false};
    std::atomic<bool> cut_{false};
    std::atomic<uint64_t> scanned_{0};
};

// Builds the index of the text of `snapshot` (a tree of `table`) as the row scan defines: 0 first
// when the text is not empty, every line feed outside quotes adds the offset after it, and the
// text's size closes it. `cancel` is asked between runs of a few megabytes (true stops, leaving
// the index incomplete); entries are published as they come. Returns false when cancelled.
bool build_csv_row_index(const PieceTable& table, const PieceTable::Snapshot& snapshot,
                         CsvRowIndex& index, const std::function<bool()>& cancel = {});

}  // namespace editor
