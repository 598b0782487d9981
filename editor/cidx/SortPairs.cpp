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
