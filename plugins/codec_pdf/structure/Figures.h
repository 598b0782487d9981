/*
 * Declares the caption and image placement steps along with the index and the per-image record
 * that they pass between them.
 */
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "InlineStyle.h"
#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// The blocks as they stood when image placement began, searchable by page, region and y.
struct PlacementIndex {
    using Key = std::pair<int32_t, int32_t>;  // (page, region)
    using YList = std::vector<std::pair<float, int32_t>>;
    // Union of all line boxes in the region; the ordered key lets one page's regions be walked in
    // sequence.
    std::map<Key, LineBox> region_boxes;
    // Holds the top of each block's first line with the block id.
    std::map<Key, YList> region_blocks;
    // Indexed by block id and limited to the lines on the block's first page.
    std::vector<LineBox> block_boxes;
    // Sorted by y, then block id, as is page_bottoms.
    std::unordered_map<int32_t, YList> page_tops;
    std::unordered_map<int32_t, YList> page_bottoms;
};

struct PlacedImage {
    int32_t image = 0;
    // Index of the block the image goes in front of; the block count means after the last one.
    uint64_t position = 0;
    // Block id of the caption, -1 for none.
    int32_t caption = -1;
};

bool is_caption_line(const LayoutLine& line, const PdfModel& model);
void split_caption_blocks(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                          const PdfModel& model, InlineStyleContext& context,
                          const StructureOptions& options);
PlacementIndex build_placement_index(const std::vector<LayoutBlock>& blocks,
                                     const std::vector<LayoutLine>& lines);
std::vector<int32_t> assign_image_regions(const PlacementIndex& index, const PdfModel& model);
void place_images(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                  const PdfModel& model, float body_size, const StructureOptions& options);

}  // namespace pdfimport
