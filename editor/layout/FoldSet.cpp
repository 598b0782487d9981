/*
 * Turns the collapsed folds into sorted runs of hidden lines once, in the constructor, so that
 * later queries only read. Clamping to the line count affects hidden_ alone; collapsed_ keeps the
 * ranges as given, so fold_start_of can return an end past the text. A change of folds or line
 * count needs a new set.
 */
#include "editor/layout/FoldSet.h"

#include <algorithm>

namespace editor::layout {

FoldSet::FoldSet(std::vector<LineRange> collapsed, std::uint32_t line_count)
    : collapsed_(std::move(collapsed)), line_count_(line_count) {
    std::sort(collapsed_.begin(), collapsed_.end(),
              [](const LineRange& a, const LineRange& b) { return a.first < b.first; });
    std::vector<LineRange> candidates;
    if (line_count_ > 0) {
        for (const LineRange& r : collapsed_) {
            if (r.first == 0xFFFFFFFFu) continue;  // its first hidden line would wrap to 0
            const LineRange c{r.first + 1, std::min(r.second, line_count_ - 1)};
            if (c.first <= c.second) candidates.push_back(c);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    for (const LineRange& c : candidates) {
        // Touching runs merge as well as overlapping ones: folds {2,5}, {3,4} and {5,8} in ten
        // lines hide {3,5}, {4,4} and {6,8}, which become {3,8} and leave four lines visible.
        if (!hidden_.empty() && std::uint64_t{c.first} <= std::uint64_t{hidden_.back().second} + 1) {
            hidden_.back().second = std::max(hidden_.back().second, c.second);
        } else {
            hidden_.push_back(c);
        }
    }
    std::int64_t visible = line_count_;
    for (const LineRange& h : hidden_) visible -= std::int64_t{h.second} - h.first + 1;
    visible_lines_ = static_cast<std::uint32_t>(std::max<std::int64_t>(visible, 0));
}

bool FoldSet::is_hidden(std::uint32_t line) const {
    for (const LineRange& h : hidden_) {
        if (h.first > line) break;
        if (h.second >= line) return true;
    }
    return false;
}

std::optional<LineRange> FoldSet::fold_start_of(std::uint32_t line) const {
    for (const LineRange& c : collapsed_) {
        if (std::uint64_t{c.first} + 1 <= line && line <= c.second) return c;
    }
    return std::nullopt;
}

bool FoldSet::equals(const FoldSet& other) const {
    return hidden_ == other.hidden_ && collapsed_ == other.collapsed_;
}

}  // namespace editor::layout
