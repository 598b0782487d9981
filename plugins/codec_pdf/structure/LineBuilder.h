#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

struct RunBox;

// The gutter search of one page may visit this many pieces; past it the page is left uncut,
// which bounds pages with very many scattered runs.
inline constexpr int64_t kGutterVisitBudget = 20000000;

// What a line build may do beyond the options: the cancel function is the options' one.
struct LineBuildLimits {
    std::function<bool()> may_cut;  // false once the time for column cuts is over; empty: always
    int64_t gutter_visit_budget = kGutterVisitBudget;
};

// Counters of the column cut, summed over the pages built.
struct LineBuildStats {
    int64_t cuts = 0;
    int64_t cut_attempts = 0;  // cuts that searched for a gutter
    int64_t gutter_visits = 0;
    int32_t pages_budget_spent = 0;
    int32_t pages_uncut_for_time = 0;
    float dominant_size = 0;  // the dominant run size the pages were built with
    // The survey's table of run boxes the pages were built from (null: read from the model); it
    // lives as long as that survey.
    const std::vector<RunBox>* run_boxes = nullptr;
    // Per page built: 1 when no two of its runs lie near enough to be overprints of each other
    // in either order, so that no subset of them has a duplicate to drop.
    std::vector<uint8_t> overprint_free;
};

// One piece of a row while a page is built: its box, its size as make_line gives it, and
// its runs, which lie in the page's flat run list from `first` on.
struct LinePiece {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float size = 0;
    uint32_t first = 0;
    uint32_t count = 0;
};

// The pieces of one page with the row number of each, as LineFragments but flat.
struct LinePieces {
    std::vector<LinePiece> pieces;
    std::vector<int32_t> rows;
    std::vector<int32_t> runs;
};

// Buffers that line builds reuse from one call to the next.
struct LineBuildScratch {
    std::vector<std::pair<float, int32_t>> keyed;
    std::vector<std::pair<float, int32_t>> sort_buffer;
    std::vector<size_t> row_starts;
    std::vector<int32_t> runs;
    std::vector<int32_t> group;
    LinePieces pieces;
};

std::vector<LayoutLine> build_lines(const PdfModel& model, float word_gap_ratio,
                                    const StructureOptions& options,
                                    const LineBuildLimits& limits = {},
                                    LineBuildStats* stats = nullptr);

struct RunSurvey;

// build_lines from a survey of the runs (its page lists are consumed): the same lines.
std::vector<LayoutLine> build_lines(const PdfModel& model, RunSurvey& survey,
                                    const StructureOptions& options,
                                    const LineBuildLimits& limits = {},
                                    LineBuildStats* stats = nullptr);

std::vector<LayoutLine> group_runs_into_lines(const PdfModel& model,
                                              const std::vector<bool>& eligible,
                                              float word_gap_ratio, const StructureOptions& options,
                                              const LineBuildLimits& limits = {},
                                              LineBuildStats* stats = nullptr);

// Appends the lines of one page; false when the cancel function stopped it inside the page.
bool build_page_lines(const PdfModel& model, std::vector<int32_t>& page_runs, int32_t page,
                      float dominant_size, float word_gap_ratio, const StructureOptions& options,
                      std::vector<LayoutLine>& lines, const LineBuildLimits& limits = {},
                      LineBuildStats* stats = nullptr);

// Lines for any set of runs; no cancel polls, no header or footer removal.
std::vector<LayoutLine> build_lines_from_runs(const PdfModel& model,
                                              const std::vector<int32_t>& run_indices,
                                              float dominant_size, float word_gap_ratio,
                                              const StructureOptions& options);
// The same, the duplicate check skipped on the pages that a build of all their runs found
// overprint-free (LineBuildStats::overprint_free); the runs must come from those builds.
std::vector<LayoutLine> build_lines_from_runs(const PdfModel& model,
                                              const std::vector<int32_t>& run_indices,
                                              float dominant_size, float word_gap_ratio,
                                              const StructureOptions& options,
                                              const std::vector<uint8_t>* overprint_free,
                                              LineBuildScratch* scratch = nullptr,
                                              const std::vector<RunBox>* boxes = nullptr);

float dominant_run_size(const PdfModel& model);

// The steps of one page, in the order build_page_lines takes them.
void drop_overprinted_duplicates(const PdfModel& model, std::vector<int32_t>& page_runs,
                                 const StructureOptions& options);
// near_pair: set when two runs of a group lie near enough to be a duplicate in either order.
void drop_overprinted_duplicates(const PdfModel& model, std::vector<int32_t>& page_runs,
                                 const StructureOptions& options, bool* near_pair);
std::vector<std::vector<int32_t>> group_runs_into_rows(const PdfModel& model,
                                                       std::vector<int32_t> runs,
                                                       const StructureOptions& options);

// The pieces of all rows of a page, with the row number of each.
struct LineFragments {
    std::vector<LayoutLine> pieces;
    std::vector<int32_t> rows;
};

void split_row_at_gaps(const PdfModel& model, std::vector<int32_t> row, int32_t page,
                       int32_t row_number, float word_gap_ratio, const StructureOptions& options,
                       LineFragments& fragments);

// Running headers and footers: marks lines to drop (one flag per line).
std::vector<bool> find_running_headers_footers(const std::vector<LayoutLine>& lines,
                                               const PdfModel& model, float word_gap_ratio,
                                               const StructureOptions& options);

}  // namespace pdfimport
