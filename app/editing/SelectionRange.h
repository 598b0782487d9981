#pragma once

#include <algorithm>
#include <cstdint>

namespace qel_app {

// One caret or selection in byte offsets of the UTF-8 text; empty when anchor equals caret.
struct SelectionRange {
    uint64_t anchor = 0;
    uint64_t caret = 0;
    int32_t preferred_column = -1;  // kept across vertical moves; -1 unset
    int32_t at_row_end = 0;         // 1: put at the end of a wrapped row
    float preferred_x = -1.0f;      // pixels, kept across vertical moves in wrapped text

    uint64_t start() const { return std::min(anchor, caret); }
    uint64_t end() const { return std::max(anchor, caret); }
    bool empty() const { return anchor == caret; }
    bool operator==(const SelectionRange&) const = default;
};

}  // namespace qel_app
