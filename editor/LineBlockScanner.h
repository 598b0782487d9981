#pragma once

// Scanning blocks of a base text on worker threads into the form the line index keeps them, so
// that the table's thread links each finished block in without another pass over its newlines
// and without touching fresh memory.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace editor {

namespace platform {
class ReadHandle;
}

class SparseLineIndex;

// Memory one scanner keeps 16-bit lists in: a large page, whose pages past the lists go back
// when the scanner moves on or is done. The lists in it never change once handed out, so any
// thread and any copy of an index may read them.
class LineListChunk {
  public:
    LineListChunk(void* data, uint64_t bytes);
    ~LineListChunk();
    LineListChunk(const LineListChunk&) = delete;
    LineListChunk& operator=(const LineListChunk&) = delete;

    // Bytes of the chunk still mapped.
    uint64_t bytes() const { return mapped_.load(std::memory_order_relaxed); }

  private:
    friend class LineBlockScanner;
    uint16_t* data_;
    // Set by the scanner before it lets go; read by whoever frees the chunk last.
    std::atomic<uint64_t> mapped_;
};

// One block's newlines in the form the index keeps (SparseLineIndex::BlockSteps), made by a
// LineBlockScanner and linked in by SparseLineIndex::store_scanned. Move-only: the offsets may
// lie in the block's own list. A block moved from is empty, and the index refuses it.
class ScannedLineBlock {
  public:
    ScannedLineBlock() = default;
    ScannedLineBlock(ScannedLineBlock&& other) noexcept { *this = std::move(other); }
    ScannedLineBlock& operator=(ScannedLineBlock&& other) noexcept {
        if (this == &other) return *this;
        block_ = std::exchange(other.block_, 0);
        block_size_ = std::exchange(other.block_size_, 0);
        length_ = std::exchange(other.length_, 0);
        low_ = std::exchange(other.low_, {});
        owned_ = std::move(other.owned_);
        other.owned_.clear();
        starts_ = std::move(other.starts_);
        other.starts_.clear();
        chunk_ = std::move(other.chunk_);
        return *this;
    }
    ScannedLineBlock(const ScannedLineBlock&) = delete;
    ScannedLineBlock& operator=(const ScannedLineBlock&) = delete;

    uint64_t block() const { return block_; }
    std::span<const uint16_t> low() const { return low_; }
    std::span<const uint32_t> starts() const { return starts_; }

  private:
    friend class LineBlockScanner;
    friend class SparseLineIndex;
    uint64_t block_ = 0;
    // What the block was cut for: the index takes it only when its own block is the same.
    uint64_t block_size_ = 0;
    uint64_t length_ = 0;
    std::span<const uint16_t> low_;  // in chunk_ or in owned_
    std::vector<uint16_t> owned_;
    std::vector<uint32_t> starts_;
    std::shared_ptr<const LineListChunk> chunk_;
};

// The ascending 32-bit offsets of a block kept as the index keeps it: step s holds the offsets in
// [s * 64 KiB, (s + 1) * 64 KiB) by their low 16 bits, from low[starts[s]] to low[starts[s + 1]].
std::vector<uint32_t> line_offsets_of_steps(std::span<const uint16_t> low,
                                            std::span<const uint32_t> starts);

// Scans blocks on one thread (one scanner per thread; not shared). The lists go into large-page
// chunks of the scanner's own, so the memory they need is faulted in here, one fault per large
// page, rather than on the thread that stores the blocks.
class LineBlockScanner {
  public:
    LineBlockScanner() = default;
    ~LineBlockScanner();
    LineBlockScanner(const LineBlockScanner&) = delete;
    LineBlockScanner& operator=(const LineBlockScanner&) = delete;

    // Block `block` of a text cut into blocks of `block_size`, whose bytes are `bytes`; a mapped
    // text's bytes are read through `file` at `offset` (its position in the file) when not null.
    ScannedLineBlock scan(uint64_t block, uint64_t block_size, std::span<const unsigned char> bytes,
                          const platform::ReadHandle* file, uint64_t offset);

  private:
    // Room for n entries in the current chunk (a new one when it is full), or null.
    uint16_t* room(size_t n);
    // Gives back the current chunk's pages past what its lists use.
    void let_go();

    std::shared_ptr<LineListChunk> chunk_;
    size_t used_ = 0;  // entries of chunk_ handed out
};

}  // namespace editor
