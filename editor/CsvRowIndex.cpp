/*
 * Collects row start offsets from a CSV scan and serves them to readers while the scan still runs.
 * build_csv_row_index feeds the row ends of each piece to add_row_ends, which fills the current
 * block and calls start_block when it is full; finish closes the list. The writer's own counts
 * (added_, written) stay private until they are stored with release order into visible_ and the
 * block's visible, which entry() loads with acquire. The mutex covers just the lists of blocks and
 * chunks, so filling a block takes no lock.
 */
#include "editor/CsvRowIndex.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "editor/CsvRowScan.h"
#include "editor/platform/MappedPages.h"

namespace editor {

namespace {

// Blocks kept on the heap before chunks are used, so a small table costs no more than its rows.
constexpr size_t kHeapBlocks = 32;
constexpr uint64_t kChunkBytes = platform::kLargePageBytes;
constexpr uint64_t kNarrowBytes = CsvRowIndex::kBlockEntries * sizeof(uint32_t);

}  // namespace

// The clamp keeps max_rows_ + 1, the largest entry count, at 2,147,483,647 or less, so row numbers
// fit in 32 signed bits.
CsvRowIndex::CsvRowIndex(int64_t max_rows) : max_rows_(std::min(max_rows, kMaxRows)) {}

CsvRowIndex::~CsvRowIndex() {
    // Blocks release their own arrays, but a narrow pointer into a chunk owns nothing, so the
    // chunks are unmapped here.
    for (const Chunk& c : chunks_) platform::unmap_large_pages(c.data, c.bytes);
}

int64_t CsvRowIndex::entries() const {
    return visible_.load(std::memory_order_acquire);
}

int64_t CsvRowIndex::rows() const {
    // The closing entry is not a row; with no entries yet the result is 0 rather than -1.
    return std::max<int64_t>(0, entries() - 1);
}

CsvRowIndex::Block* CsvRowIndex::block_at(size_t b) const {
    // The writer's push_back may move the vector's storage, hence the lock. The returned pointer
    // outlives it because each Block has its own allocation and is not removed before the index is
    // destroyed.
    std::lock_guard lock(mutex_);
    return b < blocks_.size() ? blocks_[b].get() : nullptr;
}

uint64_t CsvRowIndex::entry(int64_t i) const {
    if (i < 0 || i >= entries()) return 0;
    // Entry 5000, for example, is slot 904 of block 1.
    const Block* block = block_at(static_cast<size_t>(i / kBlockEntries));
    if (block == nullptr) return 0;
    const auto k = static_cast<uint32_t>(i % kBlockEntries);
    // The count first: an entry it covers that needed the wide array set the flag before it.
    if (k >= block->visible.load(std::memory_order_acquire)) return 0;
    if (block->is_wide.load(std::memory_order_acquire)) return block->base + block->wide[k];
    return block->base + block->narrow[k];
}

size_t CsvRowIndex::memory_bytes() const {
    std::lock_guard lock(mutex_);
    size_t bytes = blocks_.capacity() * sizeof(blocks_[0]);
    for (const auto& b : blocks_)
        bytes += sizeof(Block) + (b->own ? kNarrowBytes : 0) + (b->wide ? 8 * kBlockEntries : 0);
    for (const Chunk& c : chunks_) bytes += c.bytes;
    return bytes;
}

// Gives the next block its 16 KiB of offsets from a chunk. Null means the caller must allocate on
// the heap: either fewer than 32 blocks exist (131,072 entries) or the mapping failed.
uint32_t* CsvRowIndex::narrow_room() {
    if (blocks_.size() >= kHeapBlocks) {
        if (chunk_left_ == 0) {
            void* data = platform::map_large_pages(kChunkBytes);
            if (data != nullptr) {
                std::lock_guard lock(mutex_);
                try {
                    chunks_.push_back({data, kChunkBytes});
                } catch (...) {
                    // The list does not hold this mapping yet, so the destructor would not release
                    // it.
                    platform::unmap_large_pages(data, kChunkBytes);
                    throw;
                }
                chunk_at_ = static_cast<uint32_t*>(data);
                chunk_left_ = static_cast<uint32_t>(kChunkBytes / kNarrowBytes);
            }
        }
        if (chunk_left_ != 0) {
            uint32_t* at = chunk_at_;
            chunk_at_ += kBlockEntries;
            --chunk_left_;
            return at;
        }
    }
    return nullptr;
}

void CsvRowIndex::start_block(uint64_t base) {
    if (last_ != nullptr) last_->visible.store(last_->written, std::memory_order_release);
    auto block = std::make_unique<Block>();
    block->base = base;
    block->narrow = narrow_room();
    if (block->narrow == nullptr) {
        block->own = std::make_unique_for_overwrite<uint32_t[]>(kBlockEntries);
        block->narrow = block->own.get();
    }
    last_ = block.get();
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    // added_ does not count the entry this block is being opened for, as that one is still
    // unwritten.
    visible_.store(added_, std::memory_order_release);
}

bool CsvRowIndex::add(uint64_t offset) {
    if (added_ >= max_rows_ + 1) {
        cut_.store(true, std::memory_order_release);
        return false;
    }
    if (last_ == nullptr || last_->written == kBlockEntries) start_block(offset);
    Block& b = *last_;
    const uint64_t delta = offset - b.base;
    // Widening copies the deltas written so far and leaves the narrow array in place, so a reader
    // that saw is_wide as false can still finish its read there.
    if (delta > UINT32_MAX && !b.wide) {
        b.wide = std::make_unique_for_overwrite<uint64_t[]>(kBlockEntries);
        std::copy(b.narrow, b.narrow + b.written, b.wide.get());
        b.is_wide.store(true, std::memory_order_release);
    }
    if (b.wide)
        b.wide[b.written] = delta;
    else
        b.narrow[b.written] = static_cast<uint32_t>(delta);
    ++b.written;
    ++added_;
    last_offset_ = offset;
    if (b.written == kBlockEntries) {
        // The block's count goes out before the index's: a reader that sees the larger visible_
        // must also find the slot covered by its block, or entry() would answer 0.
        b.visible.store(b.written, std::memory_order_release);
        visible_.store(added_, std::memory_order_release);
    }
    return true;
}

bool CsvRowIndex::add_row_ends(uint64_t base, std::span<const uint32_t> ends) {
    size_t k = 0;
    while (k < ends.size()) {
        const int64_t room = max_rows_ + 1 - added_;
        if (room <= 0) {
            cut_.store(true, std::memory_order_release);
            return false;
        }
        if (last_ == nullptr || last_->written == kBlockEntries) start_block(base + ends[k] + 1);
        Block& b = *last_;
        // One run stays inside the current block and the row limit: with 4,000 slots written, at
        // most 96 are taken. The add() calls below can therefore neither open a block nor be
        // refused.
        const size_t take = std::min(
            {ends.size() - k, size_t{kBlockEntries - b.written}, static_cast<size_t>(room)});
        // Row ends ascend, so if the last one fits in 32 bits the whole run does.
        const uint64_t last = base + ends[k + take - 1] + 1;
        if (b.wide || last - b.base > UINT32_MAX) {
            // A block that spans 4 GiB: rare enough for the entry at a time road.
            for (size_t j = 0; j < take; ++j) add(base + ends[k + j] + 1);
        } else {
            // Every delta fits in 32 bits, so the sum may wrap on the way and still be exact.
            const auto shift = static_cast<uint32_t>(base + 1 - b.base);
            // With base 100 and a block opened at 151, shift is -50 wrapped; row end 50 gives
            // delta 0 and row end 60 gives 10, that is offset 161.
            uint32_t* out = b.narrow + b.written;
            const uint32_t* in = ends.data() + k;
            for (size_t j = 0; j < take; ++j) out[j] = shift + in[j];
            b.written += static_cast<uint32_t>(take);
            added_ += static_cast<int64_t>(take);
            last_offset_ = last;
            if (b.written == kBlockEntries) {
                b.visible.store(b.written, std::memory_order_release);
                visible_.store(added_, std::memory_order_release);
            }
        }
        k += take;
    }
    return true;
}

void CsvRowIndex::publish() {
    if (last_ != nullptr) last_->visible.store(last_->written, std::memory_order_release);
    visible_.store(added_, std::memory_order_release);
}

void CsvRowIndex::finish(uint64_t size) {
    // "a\nb\n" already ends with entry 4, its size, while "a\nb" has 0 and 2 and gains 3; both
    // have two rows. An empty text needs the added_ test, since last_offset_ starts at 0 and
    // equals its size; it gets one entry and no rows.
    if (!cut() && (added_ == 0 || last_offset_ != size)) add(size);
    publish();
    // Stored after publish(), so a reader that sees complete() as true also sees the final
    // entries.
    complete_.store(true, std::memory_order_release);
}

bool build_csv_row_index(const PieceTable& table, const PieceTable::Snapshot& snapshot,
                         CsvRowIndex& index, const std::function<bool()>& cancel) {
    // Runs short enough for a prompt cancel and for the first rows to show at once; each is
    // scanned in pieces whose row ends stay in a small buffer.
    constexpr size_t kRun = 4u << 20;
    constexpr size_t kPiece = 256u << 10;
    const uint64_t size = snapshot.bytes;
    if (size > 0) index.add(0);
    const NewlineScanPath path = best_csv_row_scan_path();
    // Declared outside the walk so that a quoted field may cross pieces, runs and chunks.
    bool in_quotes = false;
    bool stopped = false;
    bool full = false;
    uint64_t at = 0;
    const auto ends = std::make_unique_for_overwrite<uint32_t[]>(csv_row_ends_room(kPiece));
    table.for_each_chunk(snapshot.root, 0, size, [&](std::string_view chunk) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
        for (size_t done = 0; done < chunk.size();) {
            if (cancel && cancel()) {
                stopped = true;
                return false;
            }
            const size_t len = std::min(kRun, chunk.size() - done);
            // A mapped text is left to fault its pages in: the kernel maps the cached pages
            // around each fault, which took half the time of asking for the run in one call.
            for (size_t piece = 0; piece < len; piece += kPiece) {
                const size_t n = std::min(kPiece, len - piece);
                const size_t count = csv_row_ends_into(path, std::span(bytes + done + piece, n),
                                                       in_quotes, ends.get());
                // The scan's offsets are relative to the piece, so its place in the whole text is
                // passed as the base.
                if (!index.add_row_ends(at + done + piece, std::span(ends.get(), count))) {
                    full = true;
                    return false;
                }
            }
            done += len;
            index.set_scanned(at + done);
            index.publish();
        }
        at += chunk.size();
        return true;
    });
    // Cancelling skips finish(): complete() stays false and the entries published so far remain
    // readable.
    if (stopped) return false;
    (void)full;
    // A cut index is closed as well and returns true, so callers must ask cut() to learn that rows
    // were left out.
    index.set_scanned(size);
    index.finish(size);
    return true;
}

}  // namespace editor
