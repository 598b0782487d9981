/*
 * Reads a PDF into memory, starts the parser on it and extracts the chosen pages into one model.
 * The collector holds the model's run, decoration and image lists and fills them page by page, so
 * one collector serves the whole loop. When the parser does not start, the result holds its status
 * and no pages.
 */
#include "CorpusPages.h"

#include <fstream>
#include <iterator>

#include "extract/ExtractPage.h"
#include "extract/PDFParser.h"
#include "extract/PageReadInterrupt.h"
#include "extract/PdfExtractor.h"
#include "extract/RunCollector.h"

using namespace pdfimport;

namespace pdftest {

CorpusPages extract_pages(const std::string& path, int every, int offset, int last,
                          bool images) {
    CorpusPages out;
    std::ifstream in(path, std::ios::binary);
    // The parser is given a bare pointer into these bytes; data is declared before it and so
    // outlives it.
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    PageReadInterrupt interrupt;
    PDFParser parser;
    PDFParser::ParsingOptions parsing;
    parsing.stream_cap = PdfExtractor::kDefaultStreamCap;
    parsing.read_interrupt = &interrupt;
    out.status = parser.StartPDFParsing(data.data(), data.size(), parsing);
    if (out.status != 0) return out;
    ScopedDecodeContext scope(parser.decode_context());
    out.page_count = parser.GetPagesCount();
    out.model.pages.assign(static_cast<size_t>(out.page_count), PageInfo{});
    std::vector<PageBox> boxes(static_cast<size_t>(out.page_count));
    ExtractOptions options;
    options.collect_images = images;
    RunCollector collector(parser, out.model.runs, out.model.decorations,
                           images ? &out.model.images : nullptr);
    const MonotonicClock clock = [] { return int64_t{0}; };
    // With every 3, offset 1 and last 8 this takes pages 1, 4 and 7. A step of 0 would never end.
    for (int i = offset; i < out.page_count && i < last; i += every) {
        std::exception_ptr slot;
        out.results.push_back(extract_page(parser, interrupt, i, collector, out.model, boxes,
                                           int64_t{1} << 62, options, slot, clock));
        parser.drain_warnings();
    }
    return out;
}

}  // namespace pdftest
