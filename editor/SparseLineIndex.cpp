#include "editor/SparseLineIndex.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace editor {

#if defined(__SSE2__)
namespace {

// One bit per newline byte of the 64 bytes at p.
inline uint64_t newline_mask(const unsigned char* p) {
    const __m128i newline = _mm_set1_epi8('\n');
    const auto* v = reinterpret_cast<const __m128i*>(p);
    auto m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), newline)));
    auto m1 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), newline)));
    auto m2 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), newline)));
    auto m3 =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 3), newline)));
    return m0 | (uint64_t{m1} << 16) | (uint64_t{m2} << 32) | (uint64_t{m3} << 48);
}

}  // namespace
#endif

std::vector<uint32_t> newline_offsets(std::span<const unsigned char> bytes) {
    std::vector<uint32_t> out;
    const unsigned char* begin = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
#if defined(__SSE2__)
    // 64 bytes per step on a bit mask, one bit per newline, so dense short lines cost no call
    // per hit.
    for (; i + 64 <= n; i += 64) {
        uint64_t mask = newline_mask(begin + i);
        while (mask != 0) {
            out.push_back(static_cast<uint32_t>(i + static_cast<size_t>(__builtin_ctzll(mask))));
            mask &= mask - 1;
        }
    }
#endif
    const unsigned char* end = begin + n;
    const unsigned char* p = begin + i;
    while (p < end) {
        const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
        if (hit == nullptr) break;
        const auto* at = static_cast<const unsigned char*>(hit);
        out.push_back(static_cast<uint32_t>(at - begin));
        p = at + 1;
    }
    return out;
}

SparseLineIndex::SparseLineIndex() {
    reset(0, 0);
}

SparseLineIndex SparseLineIndex::from_blocks(uint64_t text_size, uint64_t block_size,
                                             std::vector<std::vector<uint32_t>> lists) {
    SparseLineIndex index;
    index.reset(text_size, block_size);
    uint64_t n = std::min<uint64_t>(lists.size(), index.block_count());
    for (uint64_t i = 0; i < n; ++i) index.store_block(i, std::move(lists[i]));
    return index;
}

void SparseLineIndex::reset(uint64_t text_size, uint64_t block_size) {
    text_size_ = text_size;
    block_size_ = block_size == 0 ? kDefaultLineBlockSize : block_size;
    uint64_t count = text_size_ / block_size_ + (text_size_ % block_size_ != 0 ? 1 : 0);
    blocks_.assign(count, {});
    block_done_.assign(count, 0);
    prefix_.assign(count + 1, 0);
    done_count_ = 0;
    complete_ = count == 0;
    leading_run_ = 0;
    add_newlines_.clear();
}

void SparseLineIndex::clear() {
    add_newlines_.clear();
    text_size_ = 0;
    block_size_ = 0;
    blocks_.clear();
    block_done_.clear();
    prefix_.clear();
    done_count_ = 0;
    complete_ = false;
    leading_run_ = 0;
}

bool SparseLineIndex::store_block(uint64_t block, std::vector<uint32_t> offsets) {
    if (block >= blocks_.size() || block_done_[block] != 0) return false;
    uint64_t first = block * block_size_;
    uint64_t length = std::min(text_size_ - first, block_size_);
    // Binary searches rely on strictly ascending offsets inside the block.
    for (size_t i = 0; i < offsets.size(); ++i) {
        if (offsets[i] >= length || (i > 0 && offsets[i] <= offsets[i - 1])) return false;
    }
    std::vector<uint64_t>& list = blocks_[block];
    list.clear();
    list.reserve(offsets.size());
    for (uint32_t o : offsets) list.push_back(first + o);
    block_done_[block] = 1;
    ++done_count_;
    // Only the entries after this block change; the result equals a full recomputation.
    for (uint64_t j = block + 1; j < prefix_.size(); ++j) prefix_[j] += list.size();
    while (leading_run_ < blocks_.size() && block_done_[leading_run_] != 0) ++leading_run_;
    complete_ = done_count_ == blocks_.size();
    return true;
}

void SparseLineIndex::index_all(std::span<const unsigned char> text) {
    reset(text.size(), block_size_);
    for (uint64_t i = 0; i < blocks_.size(); ++i) {
        uint64_t first = i * block_size_;
        uint64_t length = std::min<uint64_t>(text.size() - first, block_size_);
        store_block(i, newline_offsets(text.subspan(first, length)));
    }
}

void SparseLineIndex::record_add_newlines(std::span<const unsigned char> text, uint64_t start) {
    for (uint32_t o : newline_offsets(text)) add_newlines_.push_back(start + o);
}

uint64_t SparseLineIndex::count_newlines(BufferKind buffer, uint64_t start, uint64_t length) const {
    if (length == 0) return 0;
    uint64_t end = start + length;
    auto count_in = [&](const std::vector<uint64_t>& list) -> uint64_t {
        auto lo = std::lower_bound(list.begin(), list.end(), start);
        // Offsets are distinct, so at most `length` of them lie in the range: the second search
        // stays near the first, where the list is already in cache.
        auto limit = lo + static_cast<ptrdiff_t>(
                              std::min<uint64_t>(length, static_cast<uint64_t>(list.end() - lo)));
        auto hi = std::lower_bound(lo, limit, end);
        return static_cast<uint64_t>(hi - lo);
    };
    if (buffer == BufferKind::Add) return count_in(add_newlines_);
    if (blocks_.empty()) return 0;
    uint64_t total = 0;
    uint64_t first = start / block_size_;
    uint64_t last = std::min<uint64_t>(blocks_.size(), (end + block_size_ - 1) / block_size_);
    for (uint64_t b = first; b < last; ++b) {
        if (block_done_[b] != 0) total += count_in(blocks_[b]);
    }
    return total;
}

std::optional<uint64_t> SparseLineIndex::nth_newline(BufferKind buffer, uint64_t start,
                                                     uint64_t length, uint64_t n) const {
    if (length == 0) return std::nullopt;
    uint64_t end = start + length;
    if (buffer == BufferKind::Add) {
        auto first = std::lower_bound(add_newlines_.begin(), add_newlines_.end(), start);
        uint64_t j = static_cast<uint64_t>(first - add_newlines_.begin()) + n;
        if (j < add_newlines_.size() && add_newlines_[j] < end) return add_newlines_[j];
        return std::nullopt;
    }
    uint64_t c = count_newlines(BufferKind::Base, 0, start) + n;
    if (prefix_.empty() || c >= prefix_.back()) return std::nullopt;
    auto above = std::upper_bound(prefix_.begin(), prefix_.end(), c);
    uint64_t b = static_cast<uint64_t>(above - prefix_.begin()) - 1;
    uint64_t r = c - prefix_[b];
    if (b < blocks_.size() && r < blocks_[b].size() && blocks_[b][r] < end) return blocks_[b][r];
    return std::nullopt;
}

uint64_t SparseLineIndex::estimated_newlines() const {
    uint64_t known = known_newlines();
    if (complete_ || done_count_ == 0) return known;
    uint64_t covered = std::min(text_size_, done_count_ * block_size_);
    if (covered == 0) return known;
    double density = static_cast<double>(known) / static_cast<double>(covered);
    return known + static_cast<uint64_t>(static_cast<double>(text_size_ - covered) * density);
}

uint64_t SparseLineIndex::line_of(uint64_t offset) const {
    if (blocks_.empty()) return 0;
    uint64_t k = leading_run_;
    if (offset > k * block_size_) {
        if (text_size_ == 0) return 0;
        double fraction = static_cast<double>(offset) / static_cast<double>(text_size_);
        return static_cast<uint64_t>(static_cast<double>(estimated_newlines() + 1) * fraction);
    }
    uint64_t b = std::min(k, offset / block_size_);
    uint64_t line = prefix_[b];
    if (b < blocks_.size() && block_done_[b] != 0) {
        const auto& list = blocks_[b];
        line += static_cast<uint64_t>(std::lower_bound(list.begin(), list.end(), offset) -
                                      list.begin());
    }
    return line;
}

std::optional<uint64_t> SparseLineIndex::exact_line_start(uint64_t line) const {
    if (line == 0) return 0;
    uint64_t k = leading_run_;
    uint64_t m = line - 1;
    if (k == 0 || m >= prefix_[k]) return std::nullopt;
    // Inside the leading run every block is stored, so prefix sums name the block directly.
    auto above =
        std::upper_bound(prefix_.begin(), prefix_.begin() + static_cast<ptrdiff_t>(k) + 1, m);
    uint64_t b = static_cast<uint64_t>(above - prefix_.begin()) - 1;
    return blocks_[b][m - prefix_[b]] + 1;
}

uint64_t SparseLineIndex::estimate_line_start(uint64_t line) const {
    if (text_size_ == 0) return 0;
    double fraction = static_cast<double>(line) / static_cast<double>(estimated_newlines() + 1);
    double at = fraction * static_cast<double>(text_size_);
    if (at >= static_cast<double>(text_size_)) return text_size_;
    return std::min(text_size_, static_cast<uint64_t>(at));
}

std::vector<uint32_t> SparseLineIndex::block_offsets(uint64_t block) const {
    std::vector<uint32_t> out;
    if (block >= blocks_.size() || block_done_[block] == 0) return out;
    uint64_t first = block * block_size_;
    out.reserve(blocks_[block].size());
    for (uint64_t o : blocks_[block]) out.push_back(static_cast<uint32_t>(o - first));
    return out;
}

bool SparseLineIndex::block_stored(uint64_t block) const {
    return block < blocks_.size() && block_done_[block] != 0;
}

}  // namespace editor
