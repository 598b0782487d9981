#pragma once

// Which row shows a caret. An offset where a wrapped line breaks is both the end of the upper row
// and the start of the lower one. A caret flagged as at a row's end is on the row it ends; any
// other is on the row that starts there. `row_of` answers the upper row, except where a layout
// window ends (the next window's first row starts there), so either side may need a step. Every
// caret query goes through here, so the caret is drawn, scrolled to and moved from the same row.

#include <cstdint>

#include "editor/layout/RowMap.h"

namespace qel_app {

inline std::int64_t caret_row(editor::layout::RowMap& map, std::uint32_t line, std::uint64_t column,
                              bool at_row_end) {
    const std::int64_t row = map.row_of(line, column);
    if (map.folds().is_hidden(line)) return row;
    const editor::layout::RowPosition here = map.row_position(row);
    if (at_row_end) {
        if (row > 0 && here.line == line && here.start == column && !here.first_row) return row - 1;
        return row;
    }
    if (here.line != line || here.end != column || here.start == column) return row;
    const editor::layout::RowPosition next = map.row_position(row + 1);
    if (next.line == line && !next.first_row && next.start == column) return row + 1;
    return row;
}

}  // namespace qel_app
