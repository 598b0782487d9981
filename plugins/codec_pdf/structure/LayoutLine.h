#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// One line of one page; `runs` index the model's text runs, left to right.
struct LayoutLine {
    std::vector<int32_t> runs;
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    int32_t page = 0;
    float size = 0;
    int32_t region = 0;
};

struct LineBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// A strict weak order on floats with NaN after every number, so that sorting coordinates from a
// hostile file stays well defined.
inline bool sort_less(float a, float b) {
    return a < b || (b != b && a == a);
}

template <class A, class B>
float vertical_overlap_ratio(const A& a, const B& b) {
    const float overlap = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    const float h = std::min(a.bottom - a.top, b.bottom - b.top);
    if (!(h > 0)) return overlap >= 0 ? 1.0f : 0.0f;
    return std::max(overlap, 0.0f) / h;
}

template <class A, class B>
LineBox box_union(const A& a, const B& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// The width of a space after the run: its own when plausible, else the document's word gap.
template <class Run>
float effective_space_width(const Run& run, float word_gap_ratio, const StructureOptions& options) {
    const float s = run.space_width;
    if (s > 0 && run.size * options.space_width_min_ratio <= s &&
        s <= run.size * options.space_width_max_ratio)
        return s;
    return (word_gap_ratio > 0 ? word_gap_ratio : options.default_word_gap_ratio) * run.size;
}

}  // namespace pdfimport
