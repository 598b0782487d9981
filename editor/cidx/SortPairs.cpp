#include "editor/cidx/SortPairs.h"

#include <algorithm>
#include <array>
#include <utility>

namespace editor::cidx {
namespace {

constexpr int kSortBytes = 7;
constexpr size_t kCancelStep = size_t{1} << 20;

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

}  // namespace

bool sort_pairs(std::vector<uint64_t>& pairs, std::vector<uint64_t>& scratch,
                const std::atomic<bool>* cancel) {
    const size_t n = pairs.size();
    if (n < 2) return !cancelled(cancel);
    scratch.resize(n);

    std::vector<std::array<size_t, 256>> counts(kSortBytes);
    for (auto& c : counts) c.fill(0);
    for (size_t start = 0; start < n; start += kCancelStep) {
        if (cancelled(cancel)) return false;
        const size_t end = std::min(n, start + kCancelStep);
        for (size_t i = start; i < end; ++i) {
            const uint64_t v = pairs[i];
            for (int b = 0; b < kSortBytes; ++b) ++counts[b][(v >> (8 * b)) & 0xFF];
        }
    }

    uint64_t* from = pairs.data();
    uint64_t* to = scratch.data();
    bool in_scratch = false;
    for (int b = 0; b < kSortBytes; ++b) {
        auto& count = counts[b];
        const int shift = 8 * b;
        if (count[(from[0] >> shift) & 0xFF] == n) continue;
        std::array<size_t, 256> next{};
        size_t sum = 0;
        for (size_t v = 0; v < 256; ++v) {
            next[v] = sum;
            sum += count[v];
        }
        for (size_t start = 0; start < n; start += kCancelStep) {
            if (cancelled(cancel)) return false;
            const size_t end = std::min(n, start + kCancelStep);
            for (size_t i = start; i < end; ++i) {
                const uint64_t v = from[i];
                to[next[(v >> shift) & 0xFF]++] = v;
            }
        }
        std::swap(from, to);
        in_scratch = !in_scratch;
    }
    if (in_scratch) pairs.swap(scratch);
    return true;
}

}  // namespace editor::cidx

namespace editor::cidx {
namespace {

constexpr size_t kChunkKeys = size_t{1} << 20;
constexpr uint32_t kBuckets = 4096;  // by the upper 12 bits of a key
constexpr uint64_t kGroupsWanted = 4;

}  // namespace

void KeyBatch::add_file(std::span<const uint32_t> keys) {
    file_keys_.push_back(static_cast<uint32_t>(keys.size()));
    pairs_ += keys.size();
    while (!keys.empty()) {
        if (chunks_.empty() || chunks_.back().size() == kChunkKeys) {
            chunks_.emplace_back();
            chunks_.back().reserve(kChunkKeys);
        }
        std::vector<uint32_t>& chunk = chunks_.back();
        const size_t n = std::min(keys.size(), kChunkKeys - chunk.size());
        chunk.insert(chunk.end(), keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
        keys = keys.subspan(n);
    }
}

uint64_t KeyBatch::held_bytes() const {
    return chunks_.size() * kChunkKeys * sizeof(uint32_t) +
           file_keys_.capacity() * sizeof(uint32_t);
}

void KeyBatch::clear() {
    std::vector<std::vector<uint32_t>>().swap(chunks_);
    std::vector<uint32_t>().swap(file_keys_);
    pairs_ = 0;
}

bool KeyBatch::drain(const PostingSink& sink, const std::atomic<bool>* cancel,
                     uint64_t* peak) const {
    std::vector<uint64_t> bucket_start(kBuckets + 1, 0);
    for (const auto& chunk : chunks_) {
        if (cancelled(cancel)) return false;
        for (const uint32_t key : chunk) ++bucket_start[(key >> 12) + 1];
    }
    uint64_t largest_bucket = 0;
    for (uint32_t b = 0; b < kBuckets; ++b) {
        largest_bucket = std::max(largest_bucket, bucket_start[b + 1]);
        bucket_start[b + 1] += bucket_start[b];
    }

    // Groups of whole buckets of about a quarter of the pairs each, so the gathered copy stays
    // small beside the chunks.
    std::vector<uint32_t> group_end;
    const uint64_t target = std::max<uint64_t>(1, pairs_ / kGroupsWanted);
    uint64_t largest_group = 0;
    for (uint32_t b = 0, first = 0; b < kBuckets; ++b) {
        if (bucket_start[b + 1] - bucket_start[first] >= target || b + 1 == kBuckets) {
            largest_group = std::max(largest_group, bucket_start[b + 1] - bucket_start[first]);
            group_end.push_back(b + 1);
            first = b + 1;
        }
    }
    std::vector<uint32_t> files(largest_group);
    std::vector<uint16_t> low(largest_group);
    std::vector<uint32_t> sorted(largest_bucket);
    if (peak != nullptr) {
        const uint64_t held = held_bytes() + largest_group * 6 + largest_bucket * 4;
        *peak = std::max(*peak, held);
    }

    std::vector<uint64_t> next(kBuckets);
    std::array<uint64_t, kBuckets + 1> low_start{};
    uint32_t first_bucket = 0;
    for (const uint32_t end_bucket : group_end) {
        const uint32_t lo = first_bucket;
        const uint64_t base = bucket_start[lo];
        for (uint32_t b = lo; b < end_bucket; ++b) next[b] = bucket_start[b] - base;
        // Gather the group's pairs, bucket by bucket, in file order.
        uint32_t file = 0;
        uint32_t left = file_keys_.empty() ? 0 : file_keys_[0];
        for (const auto& chunk : chunks_) {
            if (cancelled(cancel)) return false;
            for (const uint32_t key : chunk) {
                while (left == 0) left = file_keys_[++file];
                --left;
                const uint32_t top = key >> 12;
                if (top < lo || top >= end_bucket) continue;
                const uint64_t at = next[top]++;
                files[at] = file;
                low[at] = static_cast<uint16_t>(key & 0xFFF);
            }
        }
        // Each bucket by the lower 12 bits, then its lists in key order.
        for (uint32_t b = lo; b < end_bucket; ++b) {
            const uint64_t begin = bucket_start[b] - base;
            const uint64_t end = bucket_start[b + 1] - base;
            if (begin == end) continue;
            low_start.fill(0);
            for (uint64_t i = begin; i < end; ++i) ++low_start[low[i] + 1];
            for (uint32_t v = 0; v < kBuckets; ++v) low_start[v + 1] += low_start[v];
            std::array<uint64_t, kBuckets> cursor;
            std::copy(low_start.begin(), low_start.end() - 1, cursor.begin());
            for (uint64_t i = begin; i < end; ++i) sorted[cursor[low[i]]++] = files[i];
            for (uint32_t v = 0; v < kBuckets; ++v) {
                const uint64_t n = low_start[v + 1] - low_start[v];
                if (n == 0) continue;
                if (!sink(b << 12 | v, std::span<const uint32_t>(sorted.data() + low_start[v], n)))
                    return false;
            }
        }
        first_bucket = end_bucket;
    }
    return !cancelled(cancel);
}

}  // namespace editor::cidx
