#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// A line's text with numbers made alike, so that running heads and page numbers group.
struct HeaderFooterKey {
    std::string text;
    int32_t number = -1;
    bool roman = false;
};

HeaderFooterKey header_footer_key(std::string_view text);

// The text of a line as its inline runs read (spaces and hyphens as in styled text).
std::string line_text(std::span<const int32_t> line_runs, const PdfModel& model,
                      float word_gap_ratio, const StructureOptions& options);

}  // namespace pdfimport
