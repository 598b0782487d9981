/*
 * Puts (key, file) postings into ascending order in two ways. sort_pairs runs a byte-wise radix
 * sort over ready 8-byte pairs, swapping between two buffers. KeyBatch instead stores bare keys in
 * chunks plus a key count per file, and drain recovers each key's file from its position. It
 * counts keys per bucket, gathers one group of buckets at a time into shared arrays, sorts each
 * bucket by its low bits and passes the lists to the sink. Threads write disjoint slots and are
 * joined between steps, so the arrays need no locks.
 */
#include "editor/cidx/SortPairs.h"

#include <algorithm>
#include <array>
#include <functional>
#include <thread>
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

    // One pass can count all seven byte positions, because reordering the pairs does not change
    // how often a byte value occurs.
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
        // When one value accounts for all n pairs the pass would only copy them in the same order,
        // so the buffers stay as they are.
        if (count[(from[0] >> shift) & 0xFF] == n) continue;
        std::array<size_t, 256> next{};
        size_t sum = 0;
        for (size_t v = 0; v < 256; ++v) {
            // Exclusive running sum: next[v] is the slot for the first pair with byte v. Counts of
            // 2, 0 and 3 give starts 0, 2 and 2.
            next[v] = sum;
            sum += count[v];
        }
        for (size_t start = 0; start < n; start += kCancelStep) {
            if (cancelled(cancel)) return false;
            const size_t end = std::min(n, start + kCancelStep);
            for (size_t i = start; i < end; ++i) {
                const uint64_t v = from[i];
                // Reading forwards keeps pairs with equal bytes in their earlier order, which the
                // later passes rely on to preserve the work of the lower bytes.
                to[next[(v >> shift) & 0xFF]++] = v;
            }
        }
        std::swap(from, to);
        in_scratch = !in_scratch;
    }
    // After an odd number of passes the result lies in scratch, and swapping the vectors avoids a
    // copy.
    if (in_scratch) pairs.swap(scratch);
    return true;
}

}  // namespace editor::cidx

namespace editor::cidx {
namespace {

constexpr size_t kChunkKeys = size_t{1} << 20;
constexpr uint32_t kBuckets = 4096;  // by the upper 12 bits of a key
constexpr uint64_t kGroupsWanted = 8;
// Spare slots of different threads lie a cache line apart or more, so they are never shared.
constexpr uint64_t kSpareStride = 64;

// Runs work(0) ... work(count - 1) at once, the first on the calling thread; any thread that
// cannot be started runs its share here afterwards.
void run_parallel(uint32_t count, const std::function<void(uint32_t)>& work) {
    std::vector<std::thread> helpers;
    std::vector<uint32_t> inline_shares;
    for (uint32_t t = 1; t < count; ++t) {
        try {
            helpers.emplace_back(work, t);
        } catch (...) {
            inline_shares.push_back(t);
        }
    }
    work(0);
    for (const uint32_t t : inline_shares) work(t);
    // Returns only once all shares are done, so the work may refer to the caller's locals and the
    // caller may read the results.
    for (auto& h : helpers) h.join();
}

}  // namespace

void KeyBatch::add_file(std::span<const uint32_t> keys) {
    // All or nothing: a failed allocation leaves the batch as it was.
    const size_t old_chunks = chunks_.size();
    const size_t old_last = chunks_.empty() ? 0 : chunks_.back().size();
    try {
        // Reserved first so that the push_back after the try block cannot throw once the keys are
        // stored.
        file_keys_.reserve(file_keys_.size() + 1);
        for (std::span<const uint32_t> rest = keys; !rest.empty();) {
            // A new chunk starts only when the last one is full. All chunks but the last thus hold
            // exactly kChunkKeys keys, and drain relies on that to compute where chunk c begins.
            if (chunks_.empty() || chunks_.back().size() == kChunkKeys) {
                chunks_.emplace_back();
                chunks_.back().reserve(kChunkKeys);
            }
            std::vector<uint32_t>& chunk = chunks_.back();
            const size_t n = std::min(rest.size(), kChunkKeys - chunk.size());
            chunk.insert(chunk.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
            rest = rest.subspan(n);
        }
    } catch (...) {
        chunks_.resize(old_chunks);
        if (old_chunks > 0) chunks_.back().resize(old_last);
        throw;
    }
    file_keys_.push_back(static_cast<uint32_t>(keys.size()));
    pairs_ += keys.size();
}

uint64_t KeyBatch::held_bytes() const {
    // Counts each chunk at its full reservation, however few keys it holds.
    return chunks_.size() * kChunkKeys * sizeof(uint32_t) +
           file_keys_.capacity() * sizeof(uint32_t);
}

void KeyBatch::clear() {
    // Swapping with an empty vector gives the memory back, which clear() on the vector would not.
    std::vector<std::vector<uint32_t>>().swap(chunks_);
    std::vector<uint32_t>().swap(file_keys_);
    pairs_ = 0;
}

bool KeyBatch::drain(const PostingSink& sink, const std::atomic<bool>* cancel, uint64_t* peak,
                     uint32_t threads) const {
    const size_t chunk_count = chunks_.size();
    // Work is dealt out by chunk, so more threads than chunks would idle; the lower bound of 1
    // also covers an empty batch.
    threads =
        static_cast<uint32_t>(std::clamp<uint64_t>(threads, 1, std::max<size_t>(1, chunk_count)));
    std::atomic<bool> failed{false};
    const auto stop = [&] {
        if (cancelled(cancel)) failed = true;
        return failed.load(std::memory_order_relaxed);
    };

    // Where each chunk starts: the file its first key belongs to and that file's keys from there.
    struct ChunkStart {
        uint32_t file = 0;
        uint64_t left = 0;
    };
    std::vector<ChunkStart> starts(chunk_count);
    uint64_t offset = 0;
    size_t next_chunk = 0;
    for (uint32_t f = 0; f < file_keys_.size() && next_chunk < chunk_count; ++f) {
        const uint64_t end = offset + file_keys_[f];
        // Chunk c starts at key c * kChunkKeys. With files of 1,000,000 and 100,000 keys, chunk 1
        // starts at 1,048,576, inside file 1 with 51,424 of its keys left. Files without keys
        // never start a chunk.
        while (next_chunk < chunk_count && next_chunk * kChunkKeys < end) {
            starts[next_chunk] = {f, end - next_chunk * kChunkKeys};
            ++next_chunk;
        }
        offset = end;
    }
    // Calls work(key, file) for every key of chunk c, in order.
    const auto walk = [&](size_t c, auto&& work) {
        const std::vector<uint32_t>& chunk = chunks_[c];
        uint32_t file = starts[c].file;
        uint64_t left = starts[c].left;
        size_t i = 0;
        while (i < chunk.size()) {
            const size_t end = i + static_cast<size_t>(std::min<uint64_t>(left, chunk.size() - i));
            for (; i < end; ++i) work(chunk[i], file);
            // Leaves before looking for another file, as there may be none after the last key.
            if (i == chunk.size()) break;
            // Steps over files that added no keys.
            do {
                left = file_keys_[++file];
            } while (left == 0);
        }
    };

    // Per-chunk counts of each upper-12-bit bucket, turned into the chunk's offset in its bucket.
    std::vector<uint64_t> before(chunk_count * kBuckets, 0);
    run_parallel(threads, [&](uint32_t t) {
        // Thread t takes chunks t, t + threads and so on, and each chunk has its own row of
        // counts, so no two threads write the same element.
        for (size_t c = t; c < chunk_count && !stop(); c += threads) {
            uint64_t* count = before.data() + c * kBuckets;
            for (const uint32_t key : chunks_[c]) ++count[key >> 12];
        }
    });
    if (stop()) return false;
    std::vector<uint64_t> bucket_start(kBuckets + 1, 0);
    // Replaces each count with the number of pairs that earlier chunks put in the same bucket:
    // counts of 3, 0 and 2 become 0, 3 and 3, and the bucket's total is 5.
    for (uint32_t b = 0; b < kBuckets; ++b) {
        uint64_t sum = 0;
        for (size_t c = 0; c < chunk_count; ++c) {
            const uint64_t n = before[c * kBuckets + b];
            before[c * kBuckets + b] = sum;
            sum += n;
        }
        bucket_start[b + 1] = bucket_start[b] + sum;
    }

    // Groups of whole buckets of about an eighth of the pairs each, so the gathered copy stays
    // small beside the chunks.
    std::vector<uint32_t> group_end;
    const uint64_t target = std::max<uint64_t>(1, pairs_ / kGroupsWanted);
    uint64_t largest_group = 0;
    for (uint32_t b = 0, first = 0; b < kBuckets; ++b) {
        // A group closes with the bucket that reaches the target, so a heavy bucket can make it
        // much larger; the last bucket closes whatever remains.
        if (bucket_start[b + 1] - bucket_start[first] >= target || b + 1 == kBuckets) {
            largest_group = std::max(largest_group, bucket_start[b + 1] - bucket_start[first]);
            group_end.push_back(b + 1);
            first = b + 1;
        }
    }
    // One spare slot per thread takes the keys of other groups, so gathering never branches.
    const uint64_t spare = uint64_t{threads} * kSpareStride;
    std::vector<uint32_t> files(largest_group + spare);
    std::vector<uint16_t> low(largest_group + spare);
    std::vector<uint32_t> sorted(largest_group);
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> runs(kBuckets);  // key, count
    if (peak != nullptr) {
        // Eight bytes per count, six per gathered slot (a 4-byte file and a 2-byte low key) and
        // four per sorted file.
        const uint64_t held =
            held_bytes() + before.size() * 8 + (largest_group + spare) * 6 + largest_group * 4;
        *peak = std::max(*peak, held);
    }

    uint32_t lo = 0;
    for (const uint32_t hi : group_end) {
        const uint64_t base = bucket_start[lo];
        // Gather the group's pairs into their buckets; chunks in file order keep files ascending.
        run_parallel(threads, [&](uint32_t t) {
            // Each bucket first points at the thread's spare slot; the loop below redirects those
            // of the current group.
            std::vector<uint64_t> cursor(kBuckets, largest_group + uint64_t{t} * kSpareStride);
            for (size_t c = t; c < chunk_count && !stop(); c += threads) {
                for (uint32_t b = lo; b < hi; ++b)
                    cursor[b] = bucket_start[b] - base + before[c * kBuckets + b];
                walk(c, [&](uint32_t key, uint32_t file) {
                    const uint32_t top = key >> 12;
                    // Unsigned wrap-around tests both ends at once. With lo 5 and hi 9, top 7
                    // gives 2 < 4 and advances, while top 3 wraps to a huge value and leaves the
                    // cursor on the spare slot.
                    const uint64_t inside = top - lo < hi - lo ? 1 : 0;
                    const uint64_t at = cursor[top];
                    files[at] = file;
                    low[at] = static_cast<uint16_t>(key & 0xFFF);
                    cursor[top] = at + inside;
                });
            }
        });
        if (stop()) return false;
        // Each bucket by its lower 12 bits; threads take runs of buckets of similar size.
        const uint64_t share = (bucket_start[hi] - base) / threads + 1;
        run_parallel(threads, [&](uint32_t t) {
            std::array<uint64_t, kBuckets + 1> low_start;
            for (uint32_t b = lo; b < hi && !stop(); ++b) {
                const uint64_t begin = bucket_start[b] - base;
                const uint64_t end = bucket_start[b + 1] - base;
                if (begin == end || std::min<uint64_t>(begin / share, threads - 1) != t) continue;
                low_start.fill(0);
                // Counting sort with counts one slot up. The lower 12 bits also have kBuckets
                // possible values.
                for (uint64_t i = begin; i < end; ++i) ++low_start[low[i] + 1];
                runs[b].clear();
                for (uint32_t v = 0; v < kBuckets; ++v) {
                    // Slot v + 1 still holds the plain count here; the line after it turns it into
                    // the start of v + 1.
                    if (low_start[v + 1] != 0)
                        runs[b].emplace_back(b << 12 | v, static_cast<uint32_t>(low_start[v + 1]));
                    low_start[v + 1] += low_start[v];
                }
                // Going forwards keeps the gathered file order within each key, so the lists stay
                // ascending.
                for (uint64_t i = begin; i < end; ++i)
                    sorted[begin + low_start[low[i]]++] = files[i];
            }
        });
        if (stop()) return false;
        for (uint32_t b = lo; b < hi; ++b) {
            uint64_t at = bucket_start[b] - base;
            for (const auto& [key, count] : runs[b]) {
                // The lists lie in sorted in the order of the runs. The span points into a buffer
                // the next group overwrites, so it holds only during the call.
                if (!sink(key, std::span<const uint32_t>(sorted.data() + at, count))) return false;
                at += count;
            }
            std::vector<std::pair<uint32_t, uint32_t>>().swap(runs[b]);
        }
        lo = hi;
    }
    return !cancelled(cancel);
}

}  // namespace editor::cidx
