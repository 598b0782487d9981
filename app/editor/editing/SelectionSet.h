#pragma once

#include <cstdint>
#include <vector>

#include "editor/editing/SelectionRange.h"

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

    bool operator==(const SelectionSet&) const = default;
};

}  // namespace qel_app
