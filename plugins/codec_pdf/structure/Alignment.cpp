/*
 * Decides whether a paragraph's lines are set left, centred, right or justified, by comparing
 * their edges with column margins estimated from other paragraphs. detect_alignment drives the
 * work: it gives each line a column class from its page parity and the regions beside it, lets
 * MarginTable gather sorted edge samples per class, then reduces a paragraph's lines to
 * AlignmentStats. Those statistics yield an alignment at once, or wait until the longer paragraphs
 * have shown whether the document is justified. The table must be complete before the first
 * lookup, and line and block indices must refer to the same vectors throughout.
 */
#include "Alignment.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace pdfimport {

namespace {

// Bounding box of a region's lines, with y growing downwards. A region starts as a single column
// at position 0, and regions found beside it raise those two numbers.
struct RegionBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    int32_t columns = 1;
    int32_t column = 0;
};

using RegionKey = std::pair<int32_t, int32_t>;  // page, region

// The remainder of a negative page is negative in C++, so 2 is added before the second modulo:
// page -1 gives 1, not -1.
int32_t page_parity(int32_t page) {
    return ((page % 2) + 2) % 2;
}

using Sample = std::pair<float, int32_t>;  // edge, block index

// Positions are indices into the sorted samples, so they hold only while no sample is added or
// moved after sorting.
struct SampleList {
    std::vector<Sample> samples;
    std::unordered_map<int32_t, std::vector<size_t>> positions;  // per block, ascending
};

// Left edges are sorted from the smallest up and right edges from the largest down. The outermost
// edges therefore come first in both lists, and one quantile rule serves both sides.
struct MarginGroup {
    ColumnClass column_class;
    SampleList left;
    SampleList right;
};

struct Margin {
    float value = 0;
    bool found = false;
};

// Found is set only when both sides are known; without it the two zeros mean nothing.
struct ColumnMargins {
    float left = 0;
    float right = 0;
    bool found = false;
};

// The k-th sample, in list order, among those that do not belong to the block; the block's
// own positions are skipped, so the cost is that block's sample count.
Margin margin_excluding_block(const SampleList& list, int32_t block, const StructureOptions& options) {
    static const std::vector<size_t> kNone;
    const auto own = list.positions.find(block);
    const std::vector<size_t>& skip = own == list.positions.end() ? kNone : own->second;
    // The skipped positions all come from this list, so the subtraction cannot wrap below zero.
    const size_t n = list.samples.size() - skip.size();
    if (n < static_cast<size_t>(std::max(0, options.margin_min_samples))) return {};
    const float share = 1.0f - options.margin_quantile;
    // The factor just under 1 absorbs float rounding. With a quantile of 0.9 and 20 samples the
    // share comes out slightly above 0.1, so the product is slightly above 2 and would round up to
    // 3; scaled down, it gives k = 2.
    const double k = std::max(
        1.0, std::ceil(static_cast<double>(share) * static_cast<double>(n) * 0.999999));
    // Catches an empty remainder, where k is still 1 while n is 0, and a share above 1.
    if (!(k <= static_cast<double>(n))) return {};
    size_t index = static_cast<size_t>(k) - 1;
    // Turns the rank among the other blocks' samples into an index in the whole list. With index 1
    // and own positions 0 and 2, the index moves to 2 and then to 3, which is the second foreign
    // sample. The early exit relies on the positions being ascending.
    for (const size_t p : skip) {
        if (p > index) break;
        ++index;
    }
    if (index >= list.samples.size()) return {};
    return {list.samples[index].first, true};
}

// Edge samples of all paragraphs, grouped by column class. A lookup leaves out the block being
// judged, so that a paragraph is not measured against margins it supplied itself.
class MarginTable {
  public:
    MarginTable(const std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                const std::vector<ColumnClass>& classes) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            const LayoutBlock& block = blocks[b];
            if (block.kind != BlockKind::paragraph) continue;
            const size_t n = block.lines.size();
            for (size_t j = 0; j < n; ++j) {
                // A negative index becomes a huge unsigned value, so the one range test below
                // rejects it as well.
                const auto li = static_cast<size_t>(block.lines[j]);
                if (li >= lines.size()) continue;
                MarginGroup& group = group_of(classes[li]);
                // A first line may be indented and a last line may end early, so they give no left
                // and no right sample respectively. A paragraph of one line thus adds nothing.
                if (j > 0) group.left.samples.emplace_back(lines[li].left, static_cast<int32_t>(b));
                if (j + 1 < n)
                    group.right.samples.emplace_back(lines[li].right, static_cast<int32_t>(b));
            }
        }
        for (MarginGroup& group : groups_) {
            std::sort(group.left.samples.begin(), group.left.samples.end(),
                      [](const Sample& a, const Sample& b) {
                          if (sort_less(a.first, b.first)) return true;
                          if (sort_less(b.first, a.first)) return false;
                          // Equal edges are ordered by block index, which makes the sorted order
                          // independent of the sort's handling of ties.
                          return a.second < b.second;
                      });
            std::sort(group.right.samples.begin(), group.right.samples.end(),
                      [](const Sample& a, const Sample& b) {
                          if (sort_less(b.first, a.first)) return true;
                          if (sort_less(a.first, b.first)) return false;
                          return a.second < b.second;
                      });
            // Runs after both sorts, since sorting would move the samples away from the recorded
            // positions. Visiting p upwards keeps each block's list ascending.
            for (SampleList* list : {&group.left, &group.right})
                for (size_t p = 0; p < list->samples.size(); ++p)
                    list->positions[list->samples[p].second].push_back(p);
        }
    }

    ColumnMargins margins(const ColumnClass& column_class, int32_t block,
                          const StructureOptions& options) const {
        // Pages of the line's own parity are tried first, as facing pages may have different
        // margins. The other parity is used only when the first lacks enough samples on either
        // side; a left margin from one is never paired with a right margin from the other.
        for (const int32_t parity : {column_class.parity, 1 - column_class.parity}) {
            ColumnClass tried = column_class;
            tried.parity = parity;
            const MarginGroup* group = find(tried);
            if (group == nullptr) continue;
            const Margin left = margin_excluding_block(group->left, block, options);
            const Margin right = margin_excluding_block(group->right, block, options);
            if (left.found && right.found) return {left.value, right.value, true};
        }
        return {};
    }

  private:
    // The returned reference points into a vector that may grow on the next call, so it must not
    // be kept across calls.
    MarginGroup& group_of(const ColumnClass& c) {
        const auto key = std::make_tuple(c.parity, c.columns, c.column);
        const auto [it, inserted] = index_.try_emplace(key, groups_.size());
        if (inserted) groups_.push_back({c, {}, {}});
        return groups_[it->second];
    }

    const MarginGroup* find(const ColumnClass& c) const {
        const auto it = index_.find(std::make_tuple(c.parity, c.columns, c.column));
        return it == index_.end() ? nullptr : &groups_[it->second];
    }

    std::vector<MarginGroup> groups_;
    std::map<std::tuple<int32_t, int32_t, int32_t>, size_t> index_;
};

// Measures one block against its margins. Full lines are counted among all lines but the last,
// whose state is kept apart because a justified paragraph usually ends with a short line.
AlignmentStats block_alignment_stats(const LayoutBlock& block, int32_t block_index,
                                     const std::vector<LayoutLine>& lines,
                                     const std::vector<ColumnClass>& classes,
                                     const MarginTable& table, const StructureOptions& options) {
    AlignmentStats stats;
    const float t = options.position_tolerance;
    // Margins are looked up once per class the block's lines fall in.
    std::vector<std::pair<ColumnClass, ColumnMargins>> cache;
    bool any_counted = false;
    const auto count_line = [&](const LayoutLine& line) {
        ++stats.counted_lines;
        if (!any_counted) {
            stats.least_left = stats.greatest_left = line.left;
            any_counted = true;
        } else {
            stats.least_left = std::min(stats.least_left, line.left);
            stats.greatest_left = std::max(stats.greatest_left, line.left);
        }
    };
    const size_t n = block.lines.size();
    for (size_t j = 0; j < n; ++j) {
        const auto li = static_cast<size_t>(block.lines[j]);
        if (li >= lines.size()) continue;
        const LayoutLine& line = lines[li];
        const ColumnClass& cls = classes[li];
        auto cached = std::find_if(cache.begin(), cache.end(),
                                   [&](const auto& entry) { return entry.first == cls; });
        if (cached == cache.end()) {
            cache.emplace_back(cls, table.margins(cls, block_index, options));
            cached = cache.end() - 1;
        }
        const ColumnMargins& m = cached->second;
        // Without margins a line still counts towards the total and the spread of left edges, but
        // can support neither centring nor right alignment.
        if (!m.found) {
            count_line(line);
            continue;
        }
        const float indent = line.left - m.left;
        const bool flush_left = std::fabs(indent) <= t;
        // Only the first line may be indented, and only inwards. With a factor of 3 and a size of
        // 10, an indent of up to 30 still passes as left-aligned.
        const bool left_aligned =
            flush_left || (j == 0 && 0 < indent && indent <= options.max_indent_factor * line.size);
        // A line running past the margin reaches right without being flush right. With a margin of
        // 540 and a tolerance of 2, an edge at 545 does not make the line full, yet it can still
        // be passed over below.
        const bool reaches_right = line.right >= m.right - t;
        const bool flush_right = std::fabs(line.right - m.right) <= t;
        if (j + 1 < n) {
            if (left_aligned && flush_right) ++stats.full_lines;
        } else {
            stats.last_line_full = left_aligned && flush_right;
            stats.last_line_short = line.right < m.right - t;
        }
        if (left_aligned && reaches_right) continue;  // a full-width line says nothing more
        count_line(line);
        if (flush_left) continue;
        // Half the sum of the two margin offsets is the distance between the line's middle and the
        // column's. For margins 72 and 540, a line from 200 to 412 gives 0. Centring is tested
        // first, so a line that meets both tests counts as centred.
        if (std::fabs((line.left + line.right - m.left - m.right) * 0.5f) <= options.center_tolerance)
            ++stats.centred_lines;
        else if (reaches_right)
            ++stats.right_lines;
    }
    return stats;
}

}  // namespace

// Merges the lines of a region into one box, compares the boxes of a page pairwise, and hands the
// result back in the order of the lines.
std::vector<ColumnClass> build_column_classes(const std::vector<LayoutLine>& lines,
                                              const StructureOptions& options) {
    std::map<RegionKey, RegionBox> regions;
    for (const LayoutLine& line : lines) {
        const auto [it, inserted] =
            regions.try_emplace({line.page, line.region},
                                RegionBox{line.left, line.top, line.right, line.bottom, 1, 0});
        if (inserted) continue;
        RegionBox& box = it->second;
        box.left = std::min(box.left, line.left);
        box.top = std::min(box.top, line.top);
        box.right = std::max(box.right, line.right);
        box.bottom = std::max(box.bottom, line.bottom);
    }
    // Regions of one page that share at least half of the smaller height stand side by side.
    for (auto page_start = regions.begin(); page_start != regions.end();) {
        // The map is ordered by page first, so the regions of a page are adjacent and one forward
        // pass finds them all.
        const int32_t page = page_start->first.first;
        std::vector<RegionBox*> page_regions;
        auto it = page_start;
        for (; it != regions.end() && it->first.first == page; ++it)
            if (std::isfinite(it->second.top) && std::isfinite(it->second.bottom))
                page_regions.push_back(&it->second);
        page_start = it;
        std::stable_sort(page_regions.begin(), page_regions.end(),
                         [](const RegionBox* a, const RegionBox* b) { return a->top < b->top; });
        for (size_t e = 0; e < page_regions.size(); ++e) {
            RegionBox& a = *page_regions[e];
            // As the boxes are sorted by top, the first one starting below this box ends the
            // search for it.
            for (size_t g = e + 1; g < page_regions.size() && page_regions[g]->top <= a.bottom; ++g) {
                RegionBox& b = *page_regions[g];
                const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
                const float h = std::min(a.bottom - a.top, b.bottom - b.top);
                if (!(h > 0) || !(overlap >= h * options.row_overlap_min)) continue;
                // Counts are kept per region, not per page: a tall region beside two stacked ones
                // gets 3 columns, while each of the stacked ones gets 2.
                ++a.columns;
                ++b.columns;
                // The column is the number of neighbours that start further left. Equal left edges
                // move neither region.
                if (a.left > b.left)
                    ++a.column;
                else if (b.left > a.left)
                    ++b.column;
            }
        }
    }
    std::vector<ColumnClass> classes;
    classes.reserve(lines.size());
    for (const LayoutLine& line : lines) {
        const RegionBox& box = regions.at({line.page, line.region});
        classes.push_back({page_parity(line.page), box.columns, box.column});
    }
    return classes;
}

// With no counted lines there is no evidence against left, which is the fallback throughout.
BlockAlignment classify_alignment(const AlignmentStats& stats, const StructureOptions& options) {
    const uint64_t c = stats.counted_lines;
    if (c == 0) return BlockAlignment::left;
    // Two or more lines sharing a left edge are left-aligned even if their middles happen to lie
    // near the column's centre. A single line has no spread to judge and goes on to the shares.
    if (c >= 2 && stats.greatest_left - stats.least_left <= options.position_tolerance)
        return BlockAlignment::left;
    // With a share of 0.8 and 5 counted lines, 4 must be centred, or 4 must be right-aligned.
    const float x = static_cast<float>(c) * options.align_line_share;
    if (static_cast<float>(stats.centred_lines) >= x) return BlockAlignment::center;
    if (static_cast<float>(stats.right_lines) >= x) return BlockAlignment::right;
    return BlockAlignment::left;
}

void detect_alignment(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                      const StructureOptions& options) {
    const std::vector<ColumnClass> classes = build_column_classes(lines, options);
    const MarginTable table(blocks, lines, classes);
    for (LayoutBlock& block : blocks) block.alignment = BlockAlignment::left;
    // Only paragraphs of three or more lines with a clear outcome vote on whether the document is
    // justified.
    uint64_t decided = 0, justified = 0;
    std::vector<std::pair<size_t, AlignmentStats>> pending;
    for (size_t b = 0; b < blocks.size(); ++b) {
        LayoutBlock& block = blocks[b];
        if (block.kind != BlockKind::paragraph || block.lines.empty()) continue;
        const AlignmentStats stats =
            block_alignment_stats(block, static_cast<int32_t>(b), lines, classes, table, options);
        const size_t n = block.lines.size();
        // Empty blocks were skipped above, so n - 1 cannot wrap; for a single line this is
        // trivially true.
        const bool all_full = stats.full_lines == n - 1;
        if (n >= 3 && !all_full) {
            block.alignment = classify_alignment(stats, options);
            ++decided;
        } else if (n >= 3 && stats.last_line_short) {
            block.alignment = BlockAlignment::justify;
            ++decided;
            ++justified;
        } else if (n >= 3) {
            // When even the last line is full, the block could be justified or just evenly filled,
            // so it waits and casts no vote.
            if (stats.last_line_full) {
                pending.emplace_back(b, stats);
            } else {
                block.alignment = classify_alignment(stats, options);
                ++decided;
            }
        } else if (n == 2 && all_full && (stats.last_line_short || stats.last_line_full)) {
            pending.emplace_back(b, stats);
        } else {
            block.alignment = classify_alignment(stats, options);
        }
    }
    // Short paragraphs follow the habit the longer ones show.
    const bool document_justified =
        decided > 0 && static_cast<float>(justified) >=
                           static_cast<float>(decided) * options.justify_share;
    // Needs the final vote, hence the second pass. With a justify share of 0.5, 5 justified out of
    // 10 decided is enough; with none decided, the blocks fall back on their own statistics.
    for (const auto& [b, stats] : pending)
        blocks[b].alignment =
            document_justified ? BlockAlignment::justify : classify_alignment(stats, options);
}

}  // namespace pdfimport
