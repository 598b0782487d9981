#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "editor/cidx/SegmentWriter.h"

namespace editor::cidx {

// Sorts (key << 32 | file) pairs ascending with a least-significant-byte-first radix sort over
// the 7 low bytes (pairs are below 2^56), skipping every byte position on which all pairs agree.
// `scratch` is resized to the pair count and may end up holding the old pair buffer. False when
// `cancel` was seen set (read every 2^20 pairs); the order is then unspecified.
bool sort_pairs(std::vector<uint64_t>& pairs, std::vector<uint64_t>& scratch,
                const std::atomic<bool>* cancel);

}  // namespace editor::cidx

namespace editor::cidx {

// The keys of a batch's files in the order the files were added (file i is the i-th), held in
// chunks so that growing never copies. `drain` turns them into posting lists without ever holding
// 8-byte pairs: it makes a few passes over the chunks, each gathering one range of keys grouped by
// their upper 12 bits, then sorts each bucket by the lower 12 bits; both steps keep file order,
// so every list comes out ascending.
class KeyBatch {
  public:
    // Appends one file's keys, which must be distinct, below 2^24; the file gets the next index.
    void add_file(std::span<const uint32_t> keys);
    uint64_t pair_count() const { return pairs_; }
    uint64_t file_count() const { return file_keys_.size(); }
    // Bytes the chunks and the per-file counts hold.
    uint64_t held_bytes() const;
    // Hands every key's files to `sink` in ascending key order, on the calling thread; the sort
    // uses up to `threads` threads. False, stopping early, when `cancel` (may be null) was seen set
    // or the sink refused a list. `peak` (may be null) is raised to the most bytes the batch and
    // the sort held at once.
    bool drain(const PostingSink& sink, const std::atomic<bool>* cancel, uint64_t* peak,
               uint32_t threads = 1) const;
    // Releases everything.
    void clear();

  private:
    std::vector<std::vector<uint32_t>> chunks_;
    std::vector<uint32_t> file_keys_;  // keys of each file
    uint64_t pairs_ = 0;
};

}  // namespace editor::cidx
