#pragma once

#include <cstdint>
#include <exception>

#include "IReadInterrupt.h"
#include "MonotonicClock.h"

namespace pdfimport {

class PDFParser;
struct ExtractOptions;

// The stop state of one page: deadline, cancel and truncated streams, sticky once set.
class PageStop : public IReadInterrupt {
  public:
    enum class State : int32_t { running = 0, deadline = 1, truncated = 2, cancelled = 3 };
    using enum State;

    PageStop(const PDFParser& parser, const ExtractOptions& options, int64_t deadline_ns,
             const MonotonicClock& clock);

    // Deadline first, then is_cancelled (an exception it throws is kept, and counts as cancel).
    void check_page_deadline();
    // Marks the page truncated when the parser counted a truncated stream since the page began.
    void check_truncation();
    bool ShouldInterrupt() override;
    // The operator limit ends the page like its deadline.
    void mark_deadline() {
        if (state_ == running) state_ = deadline;
    }
    // A cap of run collection or the font bound ends the page like a truncated stream.
    void mark_truncated() {
        if (state_ == running) state_ = truncated;
    }

    State state() const { return state_; }
    int32_t truncation_snapshot() const { return truncation_snapshot_; }
    std::exception_ptr stored_exception() const { return stored_; }

  private:
    const PDFParser& parser_;
    const ExtractOptions& options_;
    int64_t deadline_ns_;
    const MonotonicClock& clock_;
    int32_t truncation_snapshot_;
    State state_ = running;
    std::exception_ptr stored_;
};

}  // namespace pdfimport
