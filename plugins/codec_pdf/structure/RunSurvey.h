#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "LayoutLine.h"
#include "StructureOptions.h"
#include "extract/PdfModel.h"

namespace pdfimport {

// The word-gap histogram of measure_word_gap, fed one run at a time in model order, so that
// one walk over the runs can serve it and the other whole-document counts.
class WordGapBins {
  public:
    explicit WordGapBins(const StructureOptions& options);
    void add(const TextRun& run);
    float result() const;

  private:
    const StructureOptions& options_;
    double lowest_ = 0;
    bool flat_ = false;
    bool measures_ = false;
    std::vector<int64_t> flat_bins_;  // the bins of plausible ratios, side by side
    std::map<int64_t, int64_t> bins_;  // any others (a tiny bin width)
    int64_t samples_ = 0;
    const TextRun* prev_ = nullptr;
};

// The character totals per size of dominant_run_size, fed one run at a time.
class SizeTotals {
  public:
    void add(const TextRun& run);
    void add(const TextRun& run, size_t chars);  // chars: count_utf8_chars of its text
    float result() const;

  private:
    std::map<int64_t, size_t> totals_;
    // Runs come in long stretches of one size: the last key's entry is kept at hand.
    std::map<int64_t, size_t>::iterator last_ = totals_.end();
};

// What the line builds read of one run, kept side by side for all runs so that they touch a
// fraction of the runs' memory: the run's box, size and space width as they stand, its
// characters (count_utf8_chars of its text) and its page, -1 when the run can never reach a
// line (no page of the document, or nothing visible).
struct RunBox {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float size = 0;
    float space_width = 0;
    uint32_t chars = 0;
    int32_t page = -1;
};

// One walk over the runs for what the driver needs of all of them before the lines: the word
// gap, the dominant run size, each page's list of eligible (non-artifact, visible) runs and
// the box of every run.
struct RunSurvey {
    float word_gap_ratio = 0;
    float dominant_size = 0;
    std::vector<std::vector<int32_t>> page_lists;
    std::vector<RunBox> boxes;
};

class TaggedContentBuilder;

// contents: when given, each run is also added to it, so that the tagged path needs no walk
// of its own over the runs.
RunSurvey survey_runs(const PdfModel& model, const StructureOptions& options,
                      TaggedContentBuilder* contents = nullptr);

}  // namespace pdfimport
