#pragma once

#include <cstdint>
#include <vector>

namespace editor::layout {

// One visual row of a laid-out line.
struct LayoutRow {
    std::uint64_t start = 0;  // line offset of the row's first byte
    std::uint64_t end = 0;    // line offset just after the row's last cluster
    float width = 0;          // sum of the row's cluster advances
    float indent = 0;         // 0 on the first row of a line, the layout's indent otherwise
    std::vector<float> x_stops;               // 0, then x after each cluster, from the text start
    std::vector<std::uint64_t> offset_stops;  // start, then the line offset after each cluster
};

}  // namespace editor::layout
