/*
 * Declares the search for heading candidates among layout blocks and their comparison with the
 * document's outline titles. The search takes the blocks by non-const reference, so callers must
 * expect them to change. The title functions share one work budget, passed by reference so that
 * what one comparison spends is gone for the next.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LayoutBlock.h"
#include "LayoutLine.h"
#include "Markers.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// Sizes and positions are copied in next to the block's index, so a candidate can be judged
// without going back to its lines.
struct HeadingCandidate {
    uint64_t block_index = 0;
    std::string text;
    float size = 0;
    float top = 0;
    int32_t page = 0;
    bool all_bold = false;
    bool distinct_style = false;
    bool numbered_only = false;
    int32_t numbering_level = 0;
    int64_t title_offset = 0;
    uint32_t numbering_kind = 0;  // 0 none, 1 dotted, 2 chapter word, 3 Roman, 4 letter, 5 "n)"
};

namespace numbering_kind {
// These values must stay in step with the list beside HeadingCandidate::numbering_kind.
inline constexpr uint32_t none = 0;
inline constexpr uint32_t dotted = 1;
inline constexpr uint32_t chapter = 2;
inline constexpr uint32_t roman = 3;
inline constexpr uint32_t letter = 4;
inline constexpr uint32_t parenthesis = 5;
}  // namespace numbering_kind

// Entry i of one vector belongs to entry i of the other, so removing or reordering candidates must
// be done to both.
struct HeadingCandidates {
    std::vector<HeadingCandidate> candidates;
    std::vector<int32_t> outline_levels;  // parallel; 0 when no outline title matched
};

struct BodyFont {
    std::string family;
    bool italic = false;
};

struct OutlineTitle {
    // One element per code point, the same form that normalize_title returns and text_similarity
    // takes.
    std::u32string title;
    float top = 0;  // 0: the entry gives no height
    int32_t level = 0;
};

struct HeadingContext {
    float body_size = 0;
    float separation_threshold = 0;
    PageMarks marks;
    float word_gap = 0;
    BodyFont body_font;
};

// What outline matching spent of its budget (for the benchmark).
struct OutlineMatchStats {
    // The start less what is left is the work done: 1000 and 400 mean 600 spent.
    int64_t budget_start = 0;
    int64_t budget_left = 0;
};

HeadingCandidates detect_headings(std::vector<LayoutBlock>& blocks,
                                  const std::vector<LayoutLine>& layout, const PdfModel& model,
                                  float body_size, float word_gap, const StructureOptions& options,
                                  OutlineMatchStats* stats = nullptr);

BodyFont find_body_font(const std::vector<LayoutLine>& layout, const PdfModel& model,
                        float body_size, const StructureOptions& options);
std::vector<std::vector<OutlineTitle>> collect_outline_titles(const PdfModel& model,
                                                              int32_t max_level);
std::u32string normalize_title(std::string_view text);
float text_similarity(const std::u32string& a, const std::u32string& b, float threshold,
                      int64_t& budget);
int32_t match_outline_title(const HeadingCandidate& candidate,
                            const std::vector<OutlineTitle>& titles, float body_size,
                            const StructureOptions& options, bool strict, int64_t& budget);
void detect_heading_numbering(HeadingCandidate& candidate, int32_t deepest);
int32_t count_title_letters(const HeadingCandidate& candidate, int32_t limit);
bool is_title_letter(uint32_t cp);

}  // namespace pdfimport
