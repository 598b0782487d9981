#pragma once

#include <cstdint>
#include <string_view>

#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/IWidthMeasurer.h"
#include "editor/layout/LineLayout.h"

namespace editor::layout {

// A line longer than this is broken in windows of this many bytes (each cut forward to a code
// point), each window starting a row of its own, so that a line of hundreds of MiB is laid out
// and counted in bounded memory and a layout holds at most one window's stops. The view lays a
// longer line out a window at a time, the window it shows or holds the caret, and counts x
// within a window from the window's start, so its stops stay on whole pixels as floats.
inline constexpr std::uint64_t kLineWindowBytes = 0x40000;

enum class WrapIndent : int { None = 0, Same = 1, Deeper = 2 };

// The metrics of one breaking.
struct BreakMetrics {
    const IWidthMeasurer& measurer;
    const IGraphemeSegmenter& segmenter;
    std::int32_t tab_width = 4;
    WrapIndent indent_mode = WrapIndent::None;
    bool cell_grid = false;
    std::uint64_t window_bytes = kLineWindowBytes;  // injectable for tests
};

// Byte range of one layout window of a line.
struct LineWindow {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The window of `line` that holds byte offset `at` (the last window when `at` is past the end).
LineWindow window_at(std::string_view line, std::uint64_t at, std::uint64_t window_bytes = kLineWindowBytes);

// Advance of one cluster of `line` placed at x.
float cluster_width(std::string_view line, const GraphemeCluster& cluster, float x, const BreakMetrics& m);

// x at which continuation rows start, clamped to [0, wrap width / 2].
float continuation_indent(std::string_view line, float wrap_width, const BreakMetrics& m);

// Rows of the window of `line` holding `at` (the whole line when it fits in one window).
LineLayout break_rows_at(std::string_view line, std::uint64_t at, float wrap_width, const BreakMetrics& m);

// The rows of one window of a line handed over as its own bytes `text`, which start at line
// offset `base`, with the line's continuation indent: what break_rows_at gives for that window,
// offsets in the line, so a window is laid out without the bytes before it.
LineLayout break_window_rows(std::string_view text, std::uint64_t base, float indent,
                             float wrap_width, const BreakMetrics& m);
// The number of those rows.
std::uint64_t count_window_rows(std::string_view text, std::uint64_t base, float indent,
                                float wrap_width, const BreakMetrics& m);
// The sum of the advances of a window's clusters, placed from x 0 on one row.
double window_width(std::string_view text, const BreakMetrics& m);

LineLayout break_rows(std::string_view line, float wrap_width, const IWidthMeasurer& measurer,
                      const IGraphemeSegmenter& segmenter, std::int32_t tab_width, WrapIndent indent_mode,
                      bool cell_grid);

// Rows break_rows would make for the whole line, over all its windows (1 for an empty line),
// saturated at 0xFFFFFFFF.
std::uint32_t count_rows(std::string_view line, float wrap_width, const IWidthMeasurer& measurer,
                         const IGraphemeSegmenter& segmenter, std::int32_t tab_width, WrapIndent indent_mode,
                         bool cell_grid);
std::uint64_t count_rows(std::string_view line, float wrap_width, const BreakMetrics& m);

// Rows of the windows that lie wholly before byte offset `at`: the first row of the window holding it.
std::uint64_t rows_before_window(std::string_view line, std::uint64_t at, float wrap_width, const BreakMetrics& m);

}  // namespace editor::layout
