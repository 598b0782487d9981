#include "editor/LineBlockScanner.h"

#include <algorithm>
#include <cstring>

#include "editor/NewlineScan.h"
#include "editor/platform/MappedPages.h"

namespace editor {
namespace {

constexpr uint64_t kPageBytes = 4096;
// One large page: a first touch of each 4 KiB page of fresh memory costs a fault, and on some
// virtual machines a shadow page-table fill besides (tens of microseconds together), which for
// the 36 MB of a 1 GiB file's lists was more than the whole scan.
constexpr uint64_t kChunkBytes = platform::kLargePageBytes;
constexpr size_t kChunkEntries = kChunkBytes / sizeof(uint16_t);
constexpr uint64_t kStepBytes = 65'536;
constexpr unsigned kStepBits = 16;

uint64_t whole_pages(uint64_t bytes) {
    return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
}

}  // namespace

LineListChunk::LineListChunk(void* data, uint64_t bytes)
    : data_(static_cast<uint16_t*>(data)), mapped_(bytes) {}

LineListChunk::~LineListChunk() {
    platform::unmap_large_pages(data_, mapped_.load(std::memory_order_relaxed));
}

LineBlockScanner::~LineBlockScanner() {
    let_go();
}

void LineBlockScanner::let_go() {
    if (!chunk_) return;
    // Only pages past every handed-out list go: other threads may be reading those lists.
    const uint64_t keep = whole_pages(used_ * sizeof(uint16_t));
    const uint64_t mapped = chunk_->mapped_.load(std::memory_order_relaxed);
    if (keep < mapped) {
        platform::unmap_large_pages(reinterpret_cast<unsigned char*>(chunk_->data_) + keep,
                                    mapped - keep);
        chunk_->mapped_.store(keep, std::memory_order_relaxed);
    }
    chunk_.reset();
    used_ = 0;
}

uint16_t* LineBlockScanner::room(size_t n) {
    if (!chunk_ || used_ + n > kChunkEntries) {
        let_go();
        void* data = platform::map_large_pages(kChunkBytes);
        if (data == nullptr) return nullptr;
        chunk_ = std::make_shared<LineListChunk>(data, kChunkBytes);
    }
    uint16_t* at = chunk_->data_ + used_;
    used_ += n;
    return at;
}

ScannedLineBlock LineBlockScanner::scan(uint64_t block, uint64_t block_size,
                                        std::span<const unsigned char> bytes,
                                        const platform::ReadHandle* file, uint64_t offset) {
    ScannedLineBlock out;
    out.block_ = block;
    out.block_size_ = block_size;
    out.length_ = bytes.size();
    std::vector<uint32_t> starts;
    starts.reserve(bytes.size() / kStepBytes + 2);
    const std::span<const uint16_t> low = newline_steps_of_file(bytes, file, offset, starts);
    const size_t n = low.size();
    if (n > 0) {
        // Only a block longer than a chunk's room for newlines keeps its own list.
        uint16_t* at = n <= kChunkEntries ? room(n) : nullptr;
        if (at != nullptr) {
            std::memcpy(at, low.data(), n * sizeof(uint16_t));
            out.low_ = {at, n};
            out.chunk_ = chunk_;
        } else {
            out.owned_.assign(low.begin(), low.end());
            out.low_ = out.owned_;
        }
    }
    out.starts_ = std::move(starts);
    return out;
}

std::vector<uint32_t> line_offsets_of_steps(std::span<const uint16_t> low,
                                            std::span<const uint32_t> starts) {
    std::vector<uint32_t> out(low.size());
    for (size_t step = 0; step + 1 < starts.size(); ++step) {
        const auto high = static_cast<uint32_t>(step << kStepBits);
        for (uint32_t i = starts[step]; i < starts[step + 1]; ++i) out[i] = high | low[i];
    }
    return out;
}

}  // namespace editor
