#pragma once

// Where the newline bytes of a piece table's two buffers lie: one sorted list for the add buffer,
// and one list per fixed-size block for the base text. Blocks of a huge file arrive one at a
// time in any order; answers are exact inside the leading run of stored blocks and estimated
// beyond it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "editor/LineBlockScanner.h"

namespace editor {

namespace platform {
class ReadHandle;
}

// Which buffer a piece reads from. Stored in pieces, so the values are fixed.
enum class BufferKind : uint8_t { Base = 0, Add = 1 };

inline constexpr uint64_t kDefaultLineBlockSize = 1'048'576;

// Offsets of every '\n' in the span, relative to its start, by the widest vector scan the
// processor has (NewlineScan.h). Spans must be shorter than 4 GiB.
std::vector<uint32_t> newline_offsets(std::span<const unsigned char> bytes);
// The same for bytes of a file mapping that start at `offset` in the open file, read through the
// descriptor into a buffer the thread reuses rather than through the mapping: on machines where
// the first touch of a mapped page costs more than copying it (shadow page tables of a virtual
// machine, several threads mapping pages of one process at once) this is the faster road. Falls
// back to the mapping when a read fails; bytes the file no longer has count as zeros.
std::vector<uint32_t> newline_offsets_of_file(std::span<const unsigned char> mapped,
                                              const platform::ReadHandle& file, uint64_t offset);
// The same into `out`, whose memory is reused when it has room.
void newline_offsets_of_file(std::span<const unsigned char> mapped, const platform::ReadHandle& file,
                             uint64_t offset, std::vector<uint32_t>& out);

class SparseLineIndex {
  public:
    // An index of an empty base text with 1 MiB blocks (complete: there is nothing to index).
    SparseLineIndex();

    // Builds an index from cached per-block lists; lists beyond the block count are ignored and
    // missing ones leave their blocks unstored.
    static SparseLineIndex from_blocks(uint64_t text_size, uint64_t block_size,
                                       std::vector<std::vector<uint32_t>> lists);

    // block_size 0 means 1 MiB. Also empties the add-buffer list.
    void reset(uint64_t text_size, uint64_t block_size);
    void clear();

    // False for a block number out of range, a block already stored, or offsets that are not
    // strictly ascending inside the block (the offsets are dropped either way).
    bool store_block(uint64_t block, std::vector<uint32_t> offsets);
    // The same from offsets the caller keeps (a scratch list reused across blocks).
    bool store_block_view(uint64_t block, std::span<const uint32_t> offsets);

    // A stored block in the form the index keeps it: the offsets cut into 64 KiB steps up to the
    // step of the last offset, each kept as its low 16 bits; starts[s] is the index of step s's
    // first offset and the last entry is the count (a block without newlines has starts {0}).
    struct BlockSteps {
        std::span<const uint16_t> low;
        std::span<const uint32_t> starts;
    };
    // Empty spans when the block is not stored or out of range.
    BlockSteps block_steps(uint64_t block) const;
    // Stores a block given in that form, taking the lists over without widening them. False, and
    // nothing stored, for a block out of range or already stored, or lists that are not exactly
    // what store_block would keep for strictly ascending offsets inside the block below 4 GiB.
    bool store_block_steps(uint64_t block, std::vector<uint16_t> low, std::vector<uint32_t> starts);
    // The same, leaving the offsets where they lie: `backing` keeps that memory alive and
    // unchanged, and the index and every copy of it hold it until they are reset or destroyed.
    bool store_block_steps(uint64_t block, std::span<const uint16_t> low, std::vector<uint32_t> starts,
                           std::shared_ptr<const void> backing);

    // Links in a block a LineBlockScanner made, without another pass over its offsets. False,
    // and nothing stored, for a block out of range or already stored, or one cut for another
    // block size or length than this index's block has.
    bool store_scanned(ScannedLineBlock scanned);
    // The same for a block other holders share (one a queued signal carried to this thread):
    // its lists stay where they lie and the index holds the block or its chunk.
    bool store_scanned(std::shared_ptr<const ScannedLineBlock> scanned);

    // Indexes a whole base text at once with the current block size.
    void index_all(std::span<const unsigned char> text);

    // Records the newlines of text just appended to the add buffer at offset `start`.
    void record_add_newlines(std::span<const unsigned char> text, uint64_t start);

    // Takes over the add-buffer list of another index (installing a base index keeps the edits).
    void take_add_newlines(SparseLineIndex& other) {
        add_newlines_ = std::move(other.add_newlines_);
    }

    // Newlines at [start, start + length) of a buffer; unstored base blocks count 0.
    uint64_t count_newlines(BufferKind buffer, uint64_t start, uint64_t length) const;
    // Buffer offset of the n-th (0-based) known newline at or after start, below start + length.
    std::optional<uint64_t> nth_newline(BufferKind buffer, uint64_t start, uint64_t length,
                                        uint64_t n) const;

    uint64_t known_newlines() const { return known_; }
    uint64_t estimated_newlines() const;
    bool is_complete() const { return complete_; }

    // Line answers for a table in huge mode.
    uint64_t line_of(uint64_t offset) const;
    std::optional<uint64_t> exact_line_start(uint64_t line) const;
    uint64_t estimate_line_start(uint64_t line) const;

    // The block's offsets relative to its first byte; empty when not stored or out of range.
    std::vector<uint32_t> block_offsets(uint64_t block) const;
    bool block_stored(uint64_t block) const;

    // Memory of the kept lists that lies in large-page chunks rather than the heap: the index's
    // own and those of the scanned blocks it holds.
    uint64_t chunk_bytes() const;

    uint64_t text_size() const { return text_size_; }
    uint64_t block_size() const { return block_size_; }
    uint64_t block_count() const { return blocks_.size(); }
    uint64_t done_count() const { return done_count_; }
    // Number of stored blocks from block 0 up to the first missing one.
    uint64_t leading_run() const { return leading_run_; }

  private:
    // A stored block at two bytes per newline, in the form of BlockSteps.
    struct Block {
        std::vector<uint16_t> owned;
        // Set instead of `owned` when the offsets lie in memory one of backings_ keeps.
        std::span<const uint16_t> borrowed;
        std::vector<uint32_t> starts;

        std::span<const uint16_t> low() const {
            return borrowed.empty() ? std::span<const uint16_t>(owned) : borrowed;
        }
    };
    // Room left in the newest list chunk. A copy of the index shares the chunks but never the
    // room, so two indexes never write the same bytes.
    struct Room {
        uint16_t* at = nullptr;
        size_t left = 0;  // entries

        Room() = default;
        Room(const Room&) {}
        Room& operator=(const Room&) {
            at = nullptr;
            left = 0;
            return *this;
        }
        Room(Room&& other) noexcept
            : at(std::exchange(other.at, nullptr)), left(std::exchange(other.left, 0)) {}
        Room& operator=(Room&& other) noexcept {
            at = std::exchange(other.at, nullptr);
            left = std::exchange(other.left, 0);
            return *this;
        }
        ~Room() = default;
    };
    // Room for a kept list of n entries in a list chunk, or null where the list keeps its own
    // vector (a small index, a long list, no memory).
    uint16_t* chunk_room(size_t n);

    // Whether a scanned block was cut as this index cuts the block and is not stored yet.
    bool scanned_fits(const ScannedLineBlock& scanned) const;
    // Holds a scanned block's chunk, once.
    void keep_chunk(std::shared_ptr<const LineListChunk> chunk);

    // Whether the lists are exactly what store_block keeps for the block.
    bool steps_fit(uint64_t block, std::span<const uint16_t> low, const std::vector<uint32_t>& starts) const;

    uint64_t block_first(uint64_t block) const { return block * block_size_; }
    // Offsets of a stored block below `relative` (a position relative to the block start).
    uint64_t rank(uint64_t block, uint64_t relative) const;
    // Absolute offset of a stored block's r-th newline (r below its count).
    uint64_t select(uint64_t block, uint64_t r) const;
    uint64_t block_newlines(uint64_t block) const { return blocks_[block].low().size(); }
    // Marks a block stored once its lists are in place.
    void mark_stored(uint64_t block);
    // Newlines of the stored blocks in [0, offset) of the base text.
    uint64_t base_newlines_before(uint64_t offset) const;
    // Newlines of the stored blocks before block b (b up to the block count).
    uint64_t newlines_before_block(uint64_t b) const;
    // The block holding the c-th (0-based) known newline, c below known_newlines(), and the
    // newlines of the stored blocks before it.
    std::pair<uint64_t, uint64_t> block_of_newline(uint64_t c) const;

    std::vector<uint64_t> add_newlines_;
    std::vector<std::shared_ptr<const void>> backings_;
    // Chunks of scanned blocks, each once.
    std::vector<std::shared_ptr<const LineListChunk>> scanned_chunks_;
    Room room_;
    uint64_t chunk_bytes_ = 0;
    uint64_t text_size_ = 0;
    uint64_t block_size_ = kDefaultLineBlockSize;
    std::vector<Block> blocks_;
    std::vector<uint8_t> block_done_;
    // Sums over groups of 64: in level k, the entry of group i of 64^k blocks holds the newlines
    // of the earlier groups in its own group of 64 at that level, so the sum before a block is one
    // entry per level and a block stored out of order changes at most 63 entries per level.
    std::vector<std::vector<uint64_t>> levels_;
    // Plain prefix sums over the leading run, which only grows: the common queries stay one load.
    std::vector<uint64_t> run_prefix_;
    uint64_t known_ = 0;
    uint64_t done_count_ = 0;
    bool complete_ = true;
    uint64_t leading_run_ = 0;
};

}  // namespace editor
