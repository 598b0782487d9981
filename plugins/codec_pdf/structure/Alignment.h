#pragma once

#include <cstdint>
#include <vector>

#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "StructureOptions.h"

namespace pdfimport {

// Page parity, number of columns side by side and column position of a line's region.
struct ColumnClass {
    int32_t parity = 0;
    int32_t columns = 1;
    int32_t column = 0;
    bool operator==(const ColumnClass&) const = default;
};

struct AlignmentStats {
    uint64_t full_lines = 0;
    bool last_line_full = false;
    bool last_line_short = false;
    uint64_t counted_lines = 0;
    uint64_t centred_lines = 0;
    uint64_t right_lines = 0;
    float least_left = 0;
    float greatest_left = 0;
};

// One column class per line.
std::vector<ColumnClass> build_column_classes(const std::vector<LayoutLine>& lines,
                                              const StructureOptions& options);

BlockAlignment classify_alignment(const AlignmentStats& stats, const StructureOptions& options);

// Sets every block's alignment; only paragraph blocks can get one other than left.
void detect_alignment(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                      const StructureOptions& options);

}  // namespace pdfimport
