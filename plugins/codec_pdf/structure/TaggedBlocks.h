#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "InlineStyle.h"
#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "LineBuilder.h"
#include "Markers.h"
#include "StructureOptions.h"
#include "StructuredDocument.h"
#include "TaggedContent.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// The finished form of a block: its runs and items move out of it.
StructuredBlock to_structured(LayoutBlock& block);

struct TaggedResult {
    std::vector<StructuredBlock> blocks;
    bool accepted = false;
};

// What the block builders of the tagged path share.
struct TaggedBlockContext {
    const PdfModel& model;
    TaggedContentIndex& index;
    InlineStyleContext& inline_context;
    const StructureOptions& options;
    const PageMarks& marks;
    float dominant_size = 0;
    float word_gap = 0;
    const std::vector<uint8_t>* overprint_free = nullptr;  // of the build of `lines`
    LineBuildScratch* line_scratch = nullptr;              // buffers shared by the items
    const std::vector<RunBox>* run_boxes = nullptr;        // the table `lines` were built from
    std::vector<const TextRun*>* run_pointers = nullptr;   // a buffer the items' styling reuses
};

// may_align: false once the time for alignment is over (empty: always align). line_stats:
// those of the build_lines call that made `lines` (its dominant size and overprint-free
// pages), or null. contents: every run already added, or null (the index is built here).
TaggedResult build_from_struct_tree(const PdfModel& model, const std::vector<LayoutLine>& lines,
                                    float word_gap, const StructureOptions& options,
                                    std::vector<std::string>& warnings,
                                    const std::function<bool()>& may_align = {},
                                    const LineBuildStats* line_stats = nullptr,
                                    TaggedContentBuilder* contents = nullptr);

std::pair<int32_t, int32_t> lines_for_runs(TaggedBlockContext& context,
                                           const std::vector<int32_t>& runs,
                                           std::vector<LayoutLine>& line_list);

std::vector<InlineRun> inline_runs_for_lines(TaggedBlockContext& context,
                                             const std::vector<LayoutLine>& line_list,
                                             int32_t first, int32_t end, uint64_t position,
                                             uint64_t cut);

LayoutBlock tagged_item_block(TaggedBlockContext& context, const TaggedItem& item,
                              std::vector<LayoutLine>& line_list);

LayoutBlock build_tagged_list(TaggedBlockContext& context, const TaggedItem& item,
                              std::vector<LayoutLine>& line_list);

std::vector<LayoutBlock> place_remaining_images(std::vector<LayoutBlock> blocks,
                                                const std::vector<LayoutLine>& line_list,
                                                const PdfModel& model,
                                                const std::vector<bool>& used_images);

std::vector<LayoutBlock> merge_tagged_blocks(std::vector<LayoutBlock> tagged_blocks,
                                             std::vector<LayoutBlock> leftover_blocks,
                                             size_t page_count);

}  // namespace pdfimport
