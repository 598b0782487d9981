#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "editor/layout/LineIndent.h"

namespace editor::layout {

// The folds the user collapsed and the lines they hide; a fold's first line stays visible.
class FoldSet {
public:
    FoldSet() = default;
    FoldSet(std::vector<LineRange> collapsed, std::uint32_t line_count);

    bool is_hidden(std::uint32_t line) const;
    // The first collapsed fold, by start, that hides the line.
    std::optional<LineRange> fold_start_of(std::uint32_t line) const;
    bool equals(const FoldSet& other) const;

    const std::vector<LineRange>& hidden() const { return hidden_; }
    const std::vector<LineRange>& collapsed() const { return collapsed_; }
    std::uint32_t line_count() const { return line_count_; }
    std::uint32_t visible_lines() const { return visible_lines_; }

private:
    std::vector<LineRange> hidden_;  // inclusive, sorted, merged: no two touch or overlap
    std::vector<LineRange> collapsed_;
    std::uint32_t line_count_ = 0;
    std::uint32_t visible_lines_ = 0;
};

}  // namespace editor::layout
