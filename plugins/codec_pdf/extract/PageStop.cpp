/*
 * Decides when reading a page must stop: the checks change state_ only while it is running, so the
 * first cause found is the one reported.
 */
#include "PageStop.h"

#include "PDFParser.h"
#include "PdfExtractor.h"

namespace pdfimport {

PageStop::PageStop(const PDFParser& parser, const ExtractOptions& options, int64_t deadline_ns,
                   const MonotonicClock& clock)
    : parser_(parser),
      options_(options),
      deadline_ns_(deadline_ns),
      clock_(clock),
      truncation_snapshot_(parser.truncated_streams()) {}

void PageStop::check_page_deadline() {
    if (state_ != running) return;
    if (clock_() >= deadline_ns_) {
        state_ = deadline;
        return;
    }
    if (ask_cancelled(options_.is_cancelled, stored_)) state_ = cancelled;
}

void PageStop::check_truncation() {
    if (state_ == running && parser_.truncated_streams() != truncation_snapshot_) {
        state_ = truncated;
    }
}

bool PageStop::ShouldInterrupt() {
    // The order matters: a page found both past its deadline and truncated in one poll is reported
    // as deadline.
    check_page_deadline();
    check_truncation();
    return state_ != running;
}

}  // namespace pdfimport
