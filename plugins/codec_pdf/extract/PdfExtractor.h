#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>

#include "MonotonicClock.h"
#include "PdfModel.h"

namespace pdfimport {

struct ExtractOptions {
    std::function<bool()> is_cancelled;
    std::function<void(int32_t, int32_t)> progress;  // pages done, page count
    uint64_t max_stream_bytes = 0;                   // 0: 268435456
    bool collect_images = false;
    int64_t budget_ms = 0;  // below 1: 120000
};

// Asks the caller's cancel test, if any; an exception it throws is kept in `stored`, to be
// rethrown once the reader is out of qpdf, and counts as a cancel.
inline bool ask_cancelled(const std::function<bool()>& is_cancelled, std::exception_ptr& stored) {
    if (!is_cancelled) return false;
    try {
        return is_cancelled();
    } catch (...) {
        stored = std::current_exception();
        return true;
    }
}

struct ExtractResult {
    int32_t status = 1;  // 0 ok, 1 failed, 2 encrypted, 3 cancelled
    PdfModel model;
};

class IPdfExtractor {
  public:
    virtual ~IPdfExtractor() = default;
    virtual ExtractResult extract(std::span<const uint8_t> input,
                                  const ExtractOptions& options) = 0;
};

class PdfExtractor : public IPdfExtractor {
  public:
    static constexpr uint64_t kMaxInput = 536870912;
    static constexpr uint64_t kHeaderWindow = 1024;
    static constexpr uint64_t kDefaultStreamCap = 268435456;

    PdfExtractor() = default;
    // Tests give their own clock to drive deadlines.
    explicit PdfExtractor(MonotonicClock clock) : clock_(std::move(clock)) {}

    ExtractResult extract(std::span<const uint8_t> input, const ExtractOptions& options) override;

  private:
    MonotonicClock clock_ = steady_now_ns;
};

std::unique_ptr<IPdfExtractor> make_pdf_extractor();

}  // namespace pdfimport
