/*
 * Declares how heading candidates get their levels: resolve_heading_levels comes first, and
 * assign_heading_levels settles the tentative levels afterwards.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "Headings.h"
#include "LayoutBlock.h"
#include "StructureOptions.h"

namespace pdfimport {

struct HeadingLevels {
    // Parallel to the candidates; 0 means no heading, and a value may exceed max_level.
    std::vector<int32_t> levels;
    // Marks prominent unnumbered candidates ahead of the first numbered one, which get level 1.
    std::vector<bool> promoted;
    // Added to each numbering level, so with shift 2 a "1.1" heading lands on 4.
    int32_t shift = 0;
};

void resolve_heading_levels(std::vector<LayoutBlock>& blocks,
                            const std::vector<HeadingCandidate>& candidates,
                            std::vector<int32_t> outline_levels,
                            const std::vector<int64_t>& block_indices, bool direct,
                            const StructureOptions& options);
void assign_heading_levels(std::vector<LayoutBlock>& blocks, const HeadingCandidates& candidates,
                           const StructureOptions& options);

std::vector<int32_t> rank_heading_sizes(const std::vector<HeadingCandidate>& candidates,
                                        const StructureOptions& options);
void rebase_outline_levels(const std::vector<HeadingCandidate>& candidates,
                           std::vector<int32_t>& outline_levels);
HeadingLevels combine_heading_levels(const std::vector<HeadingCandidate>& candidates,
                                     const std::vector<int32_t>& size_levels,
                                     const StructureOptions& options);
int32_t most_frequent_value(const std::vector<int32_t>& values);

}  // namespace pdfimport
