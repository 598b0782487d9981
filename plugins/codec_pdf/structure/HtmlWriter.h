#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "StructuredDocument.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// The HTML body of the rich result: block elements with inline markup, nothing around them and
// nothing between them. Its exact bytes are the contract with the host's rich-text reader.
std::string write_html(const StructuredDocument& document, const PdfModel& model,
                       std::span<const std::string> image_names);

void escape_html(std::string& out, std::string_view text);
void write_inline_html(std::string& out, const std::vector<InlineRun>& runs);
void write_list_item_html(std::string& out, const std::vector<StructuredListItem>& items);
void write_image_html(std::string& out, const StructuredBlock& block, const PdfModel& model,
                      std::span<const std::string> image_names);

}  // namespace pdfimport
