#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "InlineStyle.h"
#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// A line's run texts joined by single spaces, with the byte offset at which each run starts.
struct LineText {
    std::string text;
    std::vector<uint64_t> run_starts;
};

struct EntryPageNumber {
    float x = 0;
    int32_t value = 0;
    bool roman = false;
};

// The title runs of a contents entry; empty when the line is no entry.
using ContentsEntry = std::optional<std::vector<TextRun>>;

LineText line_text_with_offsets(const LayoutLine& line, const PdfModel& model);
size_t page_number_start(std::string_view text, size_t end);
std::pair<int32_t, bool> parse_page_number(std::string_view text, size_t start, size_t end);
bool is_roman_letter(unsigned char byte);
// The value of a lower-case roman numeral (greedy parse), -1 when the letters are not one.
int32_t roman_value(const std::vector<uint32_t>& letters);

ContentsEntry parse_contents_entry(const LayoutLine& line, float column_right,
                                   const PdfModel& model, const StructureOptions& options,
                                   EntryPageNumber& number);

void accept_entry_group(std::vector<size_t>& group, const std::vector<EntryPageNumber>& numbers,
                        std::vector<ContentsEntry>& entries, const PdfModel& model);

LayoutBlock make_text_block(std::vector<int32_t> line_indices, const std::vector<LayoutLine>& lines,
                            const PdfModel& model, InlineStyleContext& context,
                            const StructureOptions& options,
                            const std::vector<TextRun>* replacement_runs = nullptr);

void detect_contents_entries(std::vector<LayoutBlock>& blocks, const std::vector<LayoutLine>& lines,
                             const PdfModel& model, InlineStyleContext& context,
                             const StructureOptions& options);

}  // namespace pdfimport
