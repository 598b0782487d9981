#pragma once

#include <vector>

#include "InlineStyle.h"
#include "LayoutLine.h"
#include "StructureOptions.h"
#include "StructuredDocument.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// True when the line opens with a note marker (digits, "*", superscript digits) and more text.
bool starts_with_note_marker(const LayoutLine& line, const PdfModel& model);

// Takes the page-foot notes out of the lines; returns them as plain blocks in the order found.
std::vector<StructuredBlock> extract_footnotes(std::vector<LayoutLine>& lines,
                                               const PdfModel& model, float body_size,
                                               InlineStyleContext& context,
                                               const StructureOptions& options);

}  // namespace pdfimport
