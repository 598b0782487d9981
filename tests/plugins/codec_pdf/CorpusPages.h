#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/ExtractPage.h"
#include "extract/PdfModel.h"

// Extraction of chosen pages of a real file, page by page as the page loop does it, with a clock
// that stands still (a loaded machine must not turn slow pages into timeouts).
namespace pdftest {

struct CorpusPages {
    int status = -1;  // the parser's start
    int page_count = 0;
    pdfimport::PdfModel model;        // pages sized to the count; runs of the chosen pages
    std::vector<pdfimport::PageResult> results;  // per chosen page
};

// Pages i with i % every == offset and i < last.
CorpusPages extract_pages(const std::string& path, int every, int offset, int last,
                          bool images);

}  // namespace pdftest
