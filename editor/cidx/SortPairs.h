#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace editor::cidx {

// Sorts (key << 32 | file) pairs ascending with a least-significant-byte-first radix sort over
// the 7 low bytes (pairs are below 2^56), skipping every byte position on which all pairs agree.
// `scratch` is resized to the pair count and may end up holding the old pair buffer. False when
// `cancel` was seen set (read every 2^20 pairs); the order is then unspecified.
bool sort_pairs(std::vector<uint64_t>& pairs, std::vector<uint64_t>& scratch,
                const std::atomic<bool>* cancel);

}  // namespace editor::cidx
