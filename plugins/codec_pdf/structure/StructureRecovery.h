#pragma once

#include <cstdint>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "StructuredDocument.h"
#include "extract/MonotonicClock.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// Structure recovery gets this long from its start; past it the remaining pages are left
// without the column cut and the refining passes are skipped, but no text is dropped.
inline constexpr int64_t kStructureTimeBudgetNs = 60'000'000'000;

StructuredDocument build_structure(const PdfModel& model, const StructureOptions& options);

// The same with the clock and time budget given (tests drive the deadline with them).
StructuredDocument build_structure(const PdfModel& model, const StructureOptions& options,
                                   const MonotonicClock& clock, int64_t time_budget_ns);

float measure_word_gap(const PdfModel& model, const StructureOptions& options);
float estimate_body_font_size(const std::vector<LayoutLine>& lines, const PdfModel& model);

}  // namespace pdfimport
