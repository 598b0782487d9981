#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "editor/layout/ILineSource.h"

namespace editor::layout {

using LineRange = std::pair<std::uint32_t, std::uint32_t>;  // start line, end line

struct LineIndent {
    std::uint32_t columns = 0;
    bool blank = true;

    bool operator==(const LineIndent&) const = default;
};

// Blank lines an indentation scan crosses before it gives up.
inline constexpr std::uint32_t kMaxBlankRun = 4096;

// Columns of the line's leading spaces and tabs (a tab width of 0 or less counts as 4); a line
// of only spaces and tabs, or outside the text, is blank.
LineIndent line_indent(const ILineSource& text, std::uint32_t line, std::int32_t tab_width);

// The indentation fold that starts at `line`: the following deeper lines, without trailing blanks.
std::optional<LineRange> indent_region(const ILineSource& text, std::uint32_t line, std::int32_t tab_width);

}  // namespace editor::layout
