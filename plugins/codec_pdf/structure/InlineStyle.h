#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "StructureOptions.h"
#include "StructuredDocument.h"
#include "extract/PdfModel.h"

namespace pdfimport {

struct RuleSegment {
    float y = 0;
    float x0 = 0;
    float x1 = 0;
};

struct LinkTarget {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    std::string target;  // trimmed
    uint64_t index = 0;  // the link area's index in the model
};

// Per-document rules, web links and the budget that every decoration and link test spends.
struct InlineStyleContext {
    float word_gap_ratio = 0;
    std::vector<std::vector<RuleSegment>> rules;  // per page, by y
    std::vector<std::vector<LinkTarget>> links;   // per page, by top
    std::vector<float> tallest_link;              // per page
    int64_t budget = 0;
    bool budget_exhausted = false;
};

InlineStyleContext index_page_decorations(const PdfModel& model, float word_gap_ratio,
                                          const StructureOptions& options);

std::vector<InlineRun> run_inline_style(const std::vector<const TextRun*>& runs,
                                        InlineStyleContext& context,
                                        const StructureOptions& options);

uint8_t find_text_decoration(InlineStyleContext& context, const TextRun& run,
                             const StructureOptions& options);
std::string_view find_link_target(InlineStyleContext& context, const TextRun& run);
bool looks_like_url(std::string_view text);
std::string clean_run_text(std::string_view text);

}  // namespace pdfimport
