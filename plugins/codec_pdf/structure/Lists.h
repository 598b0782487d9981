#pragma once

#include <cstdint>
#include <vector>

#include "InlineStyle.h"
#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "Markers.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

struct PendingItem {
    LineMarker marker;
    std::vector<int32_t> lines;
};

// Splits list items out of the paragraph blocks into list blocks.
void detect_lists(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& layout,
                  const PdfModel& model, InlineStyleContext& context,
                  const StructureOptions& options);

// The left margin of every line, by page and region; a region holding only indented text
// borrows the margin of an earlier page of its parity.
std::vector<float> compute_margins(const std::vector<LayoutLine>& layout,
                                   const std::vector<LineMarker>& markers,
                                   const StructureOptions& options);

std::vector<LayoutBlock> build_list_blocks(const std::vector<PendingItem>& items,
                                           const std::vector<LayoutLine>& layout,
                                           const PdfModel& model, InlineStyleContext& context,
                                           const StructureOptions& options);

}  // namespace pdfimport
