#include "editor/layout/RowCounts.h"

#include <algorithm>
#include <bit>

namespace editor::layout {
namespace {

std::size_t low_bit(std::size_t i) { return i & (~i + 1); }

}  // namespace

void RowCounts::assign(std::vector<std::uint32_t> counts) {
    per_line = std::move(counts);
    rebuild(0);
}

void RowCounts::rebuild(std::size_t from_block) {
    const std::size_t n = per_line.size();
    const std::size_t blocks = (n + kBlockLines - 1) / kBlockLines;
    block_sums_.resize(blocks);
    // Whole blocks summed in a tight loop; blocks before `from_block` kept their lines.
    for (std::size_t b = std::min(from_block, blocks); b < blocks; ++b) {
        const std::size_t first = b * kBlockLines;
        const std::size_t last = std::min(n, first + kBlockLines);
        std::int64_t sum = 0;
        for (std::size_t i = first; i < last; ++i) sum += per_line[i];
        block_sums_[b] = sum;
    }
    tree.assign(blocks + 1, 0);
    total = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        tree[b + 1] = block_sums_[b];
        total += block_sums_[b];
    }
    // Each slot passes its finished sum to its parent once: O(blocks) instead of n inserts.
    for (std::size_t i = 1; i <= blocks; ++i) {
        const std::size_t parent = i + low_bit(i);
        if (parent <= blocks) tree[parent] += tree[i];
    }
}

void RowCounts::splice(std::uint32_t at, std::uint32_t remove, const std::vector<std::uint32_t>& counts) {
    const std::size_t first = std::min<std::size_t>(at, per_line.size());
    const std::size_t gone = std::min<std::size_t>(remove, per_line.size() - first);
    const std::size_t common = std::min(gone, counts.size());
    std::copy_n(counts.begin(), common, per_line.begin() + static_cast<std::ptrdiff_t>(first));
    if (gone > common) {
        per_line.erase(per_line.begin() + static_cast<std::ptrdiff_t>(first + common),
                       per_line.begin() + static_cast<std::ptrdiff_t>(first + gone));
    } else if (counts.size() > common) {
        per_line.insert(per_line.begin() + static_cast<std::ptrdiff_t>(first + common),
                        counts.begin() + static_cast<std::ptrdiff_t>(common), counts.end());
    }
    rebuild(first / kBlockLines);
}

void RowCounts::set(std::uint32_t line, std::uint32_t count) {
    if (line >= per_line.size()) return;
    const std::int64_t delta = std::int64_t{count} - per_line[line];
    per_line[line] = count;
    block_sums_[line / kBlockLines] += delta;
    for (std::size_t i = line / kBlockLines + 1; i < tree.size(); i += low_bit(i)) tree[i] += delta;
    total += delta;
}

std::int64_t RowCounts::rows_before(std::uint32_t line) const {
    const std::size_t k = std::min<std::size_t>(line, per_line.size());
    std::size_t b = k / kBlockLines;
    std::int64_t sum = 0;
    for (std::size_t i = b * kBlockLines; i < k; ++i) sum += per_line[i];
    for (; b > 0; b -= low_bit(b)) sum += tree[b];
    return sum;
}

std::uint32_t RowCounts::line_of_row(std::int64_t row) const {
    const std::size_t n = per_line.size();
    if (n == 0 || row < 0) return 0;
    if (row >= total) return static_cast<std::uint32_t>(n - 1);
    // The largest run of whole blocks whose rows are at most `row`; the next block holds it.
    const std::size_t blocks = tree.size() - 1;
    std::size_t pos = 0;
    std::int64_t rest = row;
    for (std::size_t step = std::bit_floor(blocks); step >= 1; step >>= 1) {
        if (pos + step <= blocks && rest >= tree[pos + step]) {
            pos += step;
            rest -= tree[pos];
        }
    }
    // Counts are not negative, so the first line whose count passes the rest is never of count 0.
    const std::size_t end = std::min(n, (pos + 1) * kBlockLines);
    for (std::size_t i = pos * kBlockLines; i < end; ++i) {
        if (rest < std::int64_t{per_line[i]}) return static_cast<std::uint32_t>(i);
        rest -= per_line[i];
    }
    return static_cast<std::uint32_t>(n - 1);
}

std::uint32_t RowCounts::rows_of_line(std::uint32_t line) const {
    return line < per_line.size() ? per_line[line] : 0;
}

}  // namespace editor::layout
