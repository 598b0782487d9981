#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/layout/ILineSource.h"
#include "editor/layout/LineIndent.h"

namespace editor::layout {

// Where folds start and end: explicit line ranges from the view, or else the indentation rule.
class FoldRanges {
public:
    FoldRanges() = default;
    // Drops empty and reversed ranges and keeps the widest of equal starts.
    explicit FoldRanges(std::vector<LineRange> ranges);

    bool is_fold_start(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) const;
    std::optional<LineRange> end_of(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) const;
    // The innermost fold with start < line <= end.
    std::optional<LineRange> region_at(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) const;
    std::optional<LineRange> has_start(std::uint32_t line) const;

    const std::vector<LineRange>& ranges() const { return ranges_; }
    bool explicit_ranges() const { return explicit_; }

private:
    std::vector<LineRange> ranges_;  // by start ascending, end descending, one per start
    bool explicit_ = false;
};

}  // namespace editor::layout
