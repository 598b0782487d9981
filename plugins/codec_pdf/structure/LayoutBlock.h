#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "InlineStyle.h"
#include "LayoutLine.h"
#include "StructureOptions.h"
#include "StructuredDocument.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// A block of the layout path: a structured block's seven fields first, then layout-only ones.
struct LayoutBlock {
    BlockKind kind = BlockKind::paragraph;
    int32_t heading_level = 0;
    BlockAlignment alignment = BlockAlignment::left;
    std::vector<InlineRun> runs;
    std::vector<StructuredListItem> items;
    int32_t image_index = -1;
    int32_t page = 0;
    std::vector<int32_t> lines;
    bool keep_whole = false;
    int32_t tentative_level = 0;
    int32_t heading_candidate = -1;
};

struct BlockGroupingContext {
    std::vector<const std::string*> dominant_font;  // per line, into the model's runs
    std::map<int32_t, float> pitch;                 // size key -> typical pitch
};

std::vector<LayoutBlock> group_lines_into_blocks(const std::vector<LayoutLine>& lines,
                                                 const PdfModel& model, InlineStyleContext& context,
                                                 const StructureOptions& options);

bool continues_block(const std::vector<LayoutLine>& lines, size_t i, bool block_has_one_line,
                     const BlockGroupingContext& grouping, const PdfModel& model,
                     const StructureOptions& options);

void finish_block(LayoutBlock& block, const std::vector<LayoutLine>& lines, const PdfModel& model,
                  InlineStyleContext& context, const StructureOptions& options);

BlockGroupingContext measure_line_pitch(const std::vector<LayoutLine>& lines, const PdfModel& model,
                                        const StructureOptions& options);

// The name of the font with the most text bytes on the line (first seen on ties); empty when
// the line has no runs.
const std::string& dominant_font(const LayoutLine& line, const PdfModel& model);

// 0 the sentence goes on, 1 it ended, 2 it ended with an ellipsis or a closing bracket.
int32_t line_end_class(const LayoutLine& line, const PdfModel& model);
std::string_view line_tail_text(const LayoutLine& line, const PdfModel& model);
std::string_view trim_closing_marks(std::string_view text);
bool contains_byte(std::string_view text, char byte);
float typical_line_gap(const std::vector<LayoutBlock>& blocks,
                       const std::vector<LayoutLine>& lines);

// The size key of a line: size / 0.1, rounded.
int32_t line_size_key(float size);

}  // namespace pdfimport
