#include "editor/CsvRowIndex.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "editor/CsvRowScan.h"
#include "editor/platform/MappedPages.h"

namespace editor {

CsvRowIndex::CsvRowIndex(int64_t max_rows) : max_rows_(std::min(max_rows, kMaxRows)) {}
CsvRowIndex::~CsvRowIndex() = default;

int64_t CsvRowIndex::entries() const { return visible_.load(std::memory_order_acquire); }

int64_t CsvRowIndex::rows() const { return std::max<int64_t>(0, entries() - 1); }

CsvRowIndex::Block* CsvRowIndex::block_at(size_t b) const {
    std::lock_guard lock(mutex_);
    return b < blocks_.size() ? blocks_[b].get() : nullptr;
}

uint64_t CsvRowIndex::entry(int64_t i) const {
    if (i < 0 || i >= entries()) return 0;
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
        bytes += sizeof(Block) + kBlockEntries * (sizeof(uint32_t) + (b->wide ? 8 : 0));
    return bytes;
}

bool CsvRowIndex::add(uint64_t offset) {
    if (added_ >= max_rows_ + 1) {
        cut_.store(true, std::memory_order_release);
        return false;
    }
    if (last_ == nullptr || last_->written == kBlockEntries) {
        if (last_ != nullptr) last_->visible.store(last_->written, std::memory_order_release);
        auto block = std::make_unique<Block>();
        block->base = offset;
        block->narrow = std::make_unique_for_overwrite<uint32_t[]>(kBlockEntries);
        last_ = block.get();
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
        visible_.store(added_, std::memory_order_release);
    }
    Block& b = *last_;
    const uint64_t delta = offset - b.base;
    if (delta > UINT32_MAX && !b.wide) {
        b.wide = std::make_unique_for_overwrite<uint64_t[]>(kBlockEntries);
        std::copy(b.narrow.get(), b.narrow.get() + b.written, b.wide.get());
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
        b.visible.store(b.written, std::memory_order_release);
        visible_.store(added_, std::memory_order_release);
    }
    return true;
}

void CsvRowIndex::publish() {
    if (last_ != nullptr) last_->visible.store(last_->written, std::memory_order_release);
    visible_.store(added_, std::memory_order_release);
}

void CsvRowIndex::finish(uint64_t size) {
    if (!cut() && (added_ == 0 || last_offset_ != size)) add(size);
    publish();
    complete_.store(true, std::memory_order_release);
}

bool build_csv_row_index(const PieceTable& table, const PieceTable::Snapshot& snapshot,
                         CsvRowIndex& index, const std::function<bool()>& cancel) {
    // Runs short enough for a prompt cancel and for the first rows to show at once.
    constexpr size_t kRun = 4u << 20;
    const uint64_t size = snapshot.bytes;
    if (size > 0) index.add(0);
    bool in_quotes = false;
    bool stopped = false;
    bool full = false;
    uint64_t at = 0;
    std::vector<uint32_t> ends;
    ends.reserve(65'536);
    table.for_each_chunk(snapshot.root, 0, size, [&](std::string_view chunk) {
        for (size_t done = 0; done < chunk.size();) {
            if (cancel && cancel()) {
                stopped = true;
                return false;
            }
            const size_t len = std::min(kRun, chunk.size() - done);
            // A mapped text faults its pages in one call, not one fault every few pages.
            if (table.mapped()) platform::prefault_mapped_pages(chunk.data() + done, len);
            ends.clear();
            csv_row_ends(std::span(reinterpret_cast<const unsigned char*>(chunk.data()) + done, len),
                         in_quotes, ends);
            const uint64_t base = at + done;
            for (uint32_t e : ends) {
                if (!index.add(base + e + 1)) {
                    full = true;
                    return false;
                }
            }
            done += len;
            index.set_scanned(base + len);
            index.publish();
        }
        at += chunk.size();
        return true;
    });
    if (stopped) return false;
    (void)full;
    index.set_scanned(size);
    index.finish(size);
    return true;
}

}  // namespace editor
