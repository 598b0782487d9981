#pragma once

#include <cstdint>
#include <vector>

#include "app/editing/SelectionRange.h"

namespace editor {
class PieceTable;
}

namespace qel_app {

// The carets and selections of one text view; the first range is the primary one.
struct SelectionSet {
    std::vector<SelectionRange> ranges;
    int32_t tab_width = 4;  // the view's, for its own column arithmetic

    // Sorts by caret, merges selections that share bytes and drops carets inside or at the edge
    // of a selection, so that edits made back to front never meet shifted offsets. Never leaves
    // the set empty.
    void normalize();
    // Appends; the caller normalises.
    void add(const SelectionRange& range);
    void set_primary(uint64_t anchor, uint64_t caret);
    // Removes every later range whose caret equals the primary's.
    void drop_primary_duplicates();

    // Caret movements over the text, for every range; with `extend` each anchor stays. All but
    // the vertical ones forget the preferred column and x.
    void move_left(const editor::PieceTable& text, bool extend);
    void move_right(const editor::PieceTable& text, bool extend);
    void move_word_left(const editor::PieceTable& text, bool extend);
    void move_word_right(const editor::PieceTable& text, bool extend);
    void move_line_start(const editor::PieceTable& text, bool extend);
    void move_line_end(const editor::PieceTable& text, bool extend);
    void move_doc_start(bool extend);
    void move_doc_end(const editor::PieceTable& text, bool extend);
    // By whole lines (d = +1 or -1), keeping each range's preferred display column.
    void move_lines(const editor::PieceTable& text, int d, bool extend);
    void page_down(const editor::PieceTable& text, int n, bool extend);
    void page_up(const editor::PieceTable& text, int n, bool extend);
    // Keeps the primary range only, with its selection.
    void collapse_to_primary();

    bool operator==(const SelectionSet&) const = default;
};

}  // namespace qel_app
