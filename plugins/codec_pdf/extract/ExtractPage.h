#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include <qpdf/QPDFObjectHandle.hh>

#include "MonotonicClock.h"
#include "PdfModel.h"

namespace pdfimport {

class PDFParser;
class PageReadInterrupt;
class RunCollector;
struct ExtractOptions;

// Page results: 0 ok, 1 partial, 2 failed, 3 timed out, 4 truncated, 5 cancelled.
enum class PageResult : int32_t {
    page_ok = 0,
    page_partial = 1,
    page_failed = 2,
    page_timed_out = 3,
    page_truncated = 4,
    page_cancelled = 5,
};

// What the Contents entry of a page holds: 0 none; 1 unusable; 2 nothing with a positive
// Length; 3 streams that open; 4 an array with a stream that does not open.
int32_t check_page_contents(PDFParser& parser, QPDFObjectHandle page);

// Reads the page's geometry, interprets its contents and collects its runs, rules and images.
PageResult extract_page(PDFParser& parser, PageReadInterrupt& interrupt, int page_index,
                        RunCollector& collector, PdfModel& model, std::vector<PageBox>& page_boxes,
                        int64_t page_deadline_ns, const ExtractOptions& options,
                        std::exception_ptr& exception_slot, const MonotonicClock& clock);

}  // namespace pdfimport
