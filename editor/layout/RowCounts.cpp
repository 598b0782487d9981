#include "editor/layout/RowCounts.h"

#include <algorithm>
#include <bit>

namespace editor::layout {

void RowCounts::assign(std::vector<std::uint32_t> counts) {
    per_line = std::move(counts);
    const std::size_t n = per_line.size();
    tree.assign(n + 1, 0);
    total = 0;
    // Each slot passes its finished sum to its parent once: O(n) instead of n inserts.
    for (std::size_t i = 1; i <= n; ++i) {
        tree[i] += per_line[i - 1];
        total += per_line[i - 1];
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n) tree[parent] += tree[i];
    }
}

void RowCounts::set(std::uint32_t line, std::uint32_t count) {
    if (line >= per_line.size()) return;
    const std::int64_t delta = std::int64_t{count} - per_line[line];
    per_line[line] = count;
    for (std::size_t i = std::size_t{line} + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += delta;
    total += delta;
}

std::int64_t RowCounts::rows_before(std::uint32_t line) const {
    std::size_t k = std::min<std::size_t>(line, per_line.size());
    std::int64_t sum = 0;
    for (; k > 0; k -= k & (~k + 1)) sum += tree[k];
    return sum;
}

std::uint32_t RowCounts::line_of_row(std::int64_t row) const {
    const std::size_t n = per_line.size();
    if (n == 0 || row < 0) return 0;
    // Finds the largest prefix whose sum is at most `row`; the line after it holds the row, and
    // since counts are not negative it is never a line of count 0.
    std::size_t step = std::bit_floor(n);
    std::size_t pos = 0;
    std::int64_t rest = row;
    for (; step >= 1; step >>= 1) {
        if (pos + step <= n && rest >= tree[pos + step]) {
            pos += step;
            rest -= tree[pos];
        }
    }
    return static_cast<std::uint32_t>(pos < n ? pos : n - 1);
}

std::uint32_t RowCounts::rows_of_line(std::uint32_t line) const {
    return line < per_line.size() ? per_line[line] : 0;
}

}  // namespace editor::layout
