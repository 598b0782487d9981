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
// line out from its first window only, so the window is as long as a line it shows whole: a
// million columns, whose x positions still fall on whole pixels as floats (below 2^24 px).
inline constexpr std::uint64_t kLineWindowBytes = 0x100000;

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
