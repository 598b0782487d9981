/*
 * Answers where folds begin and end in one of two modes, fixed by the constructor used. With
 * explicit ranges the queries search ranges_, sorted with one range per start, and the text only
 * bounds the line number. Otherwise they read the indentation afresh through line_indent and
 * indent_region, so nothing about the text is stored and an edit needs no invalidation.
 */
#include "editor/layout/FoldRanges.h"

#include <algorithm>

namespace editor::layout {

// An empty list still sets explicit_, so it means no folds rather than a return to the indentation
// rule.
FoldRanges::FoldRanges(std::vector<LineRange> ranges) : ranges_(std::move(ranges)), explicit_(true) {
    std::erase_if(ranges_, [](const LineRange& r) { return r.first >= r.second; });
    std::sort(ranges_.begin(), ranges_.end(), [](const LineRange& a, const LineRange& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    // unique keeps the first of equal starts, which the sort made the widest: {3,5} and {3,9}
    // leave {3,9}.
    ranges_.erase(std::unique(ranges_.begin(), ranges_.end(),
                              [](const LineRange& a, const LineRange& b) { return a.first == b.first; }),
                  ranges_.end());
}

std::optional<LineRange> FoldRanges::has_start(std::uint32_t line) const {
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), line,
                               [](const LineRange& r, std::uint32_t v) { return r.first < v; });
    if (it == ranges_.end() || it->first != line) return std::nullopt;
    return *it;
}

bool FoldRanges::is_fold_start(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) const {
    const std::uint32_t count = text.line_count();
    if (line >= count) return false;
    if (explicit_) return has_start(line).has_value();
    const LineIndent base = line_indent(text, line, tab_width);
    if (base.blank) return false;
    // 64-bit arithmetic keeps line + kMaxBlankRun from wrapping near the 32-bit limit.
    const std::uint64_t last = std::min<std::uint64_t>(count - 1, std::uint64_t{line} + kMaxBlankRun);
    for (std::uint64_t j = std::uint64_t{line} + 1; j <= last; ++j) {
        const LineIndent li = line_indent(text, static_cast<std::uint32_t>(j), tab_width);
        if (!li.blank) return li.columns > base.columns;
    }
    return false;
}

std::optional<LineRange> FoldRanges::end_of(const ILineSource& text, std::uint32_t line,
                                            std::int32_t tab_width) const {
    if (explicit_) {
        if (line >= text.line_count()) return std::nullopt;
        return has_start(line);
    }
    return indent_region(text, line, tab_width);
}

std::optional<LineRange> FoldRanges::region_at(const ILineSource& text, std::uint32_t line,
                                               std::int32_t tab_width) const {
    const std::uint32_t count = text.line_count();
    if (explicit_) {
        if (line >= count) return std::nullopt;
        for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
            if (it->first < line && line <= it->second) return *it;
        }
        return std::nullopt;
    }
    if (line == 0 || line >= count) return std::nullopt;
    std::uint32_t probe = line;
    LineIndent li = line_indent(text, probe, tab_width);
    for (std::uint32_t back = 0; li.blank; ++back) {
        if (probe == 0 || back >= kMaxBlankRun + 1) return std::nullopt;
        --probe;
        li = line_indent(text, probe, tab_width);
    }
    if (li.columns == 0) return std::nullopt;
    for (std::uint32_t k = probe; k-- > 0;) {
        const LineIndent above = line_indent(text, k, tab_width);
        if (above.blank || above.columns >= li.columns) continue;
        // The non-blank lines between k and probe are all deeper than k, so up to probe only a
        // blank run over kMaxBlankRun can end this region early.
        const auto region = indent_region(text, k, tab_width);
        if (region && region->first < line && line <= region->second) return region;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace editor::layout
