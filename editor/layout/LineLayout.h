#pragma once

#include <cstdint>
#include <vector>

#include "editor/layout/LayoutRow.h"

namespace editor::layout {

// The rows of one line broken for a wrap width. A line longer than one layout window holds only
// the rows of the window [window_start, window_end) it was laid out for.
struct LineLayout {
    std::uint64_t layout_generation = 0;  // stamped by the row map when cached
    std::uint64_t metrics_key = 0;
    std::uint64_t indent_generation = 0;  // stamped by the row map when cached
    float width = 0;                      // wrap width
    float indent = 0;                     // x at which continuation rows begin
    std::vector<LayoutRow> rows;          // never empty
    std::uint64_t window_start = 0;
    std::uint64_t window_end = 0;
    // Where the window sits in its line, stamped by the row map: the line's rows before it
    // (wrapped) and the x at which it starts (unwrapped); its own stops count from 0.
    std::uint64_t row_base = 0;
    double x_base = 0;
    // x after the last row's last cluster, summed in double as window_width sums it.
    double end_x = 0;
};

}  // namespace editor::layout
