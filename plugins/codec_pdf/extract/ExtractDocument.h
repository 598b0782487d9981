#pragma once

#include "MonotonicClock.h"
#include "PdfExtractor.h"

namespace pdfimport {

class PDFParser;
class PageReadInterrupt;

// The page loop over a started parser: encryption, the page limit, the document budget and
// page deadlines, page results as warnings, progress and cancel.
ExtractResult extract_document(PDFParser& parser, PageReadInterrupt& interrupt,
                               const ExtractOptions& options,
                               const MonotonicClock& clock = steady_now_ns);

}  // namespace pdfimport
