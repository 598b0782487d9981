#include "PdfExtractor.h"

#include <string_view>

#include "ExtractDocument.h"
#include "PDFParser.h"
#include "PageReadInterrupt.h"

namespace pdfimport {

ExtractResult PdfExtractor::extract(std::span<const uint8_t> input, const ExtractOptions& options) {
    ExtractResult failed;
    failed.status = 1;
    if (input.size() > kMaxInput) return failed;
    const std::string_view window(reinterpret_cast<const char*>(input.data()),
                                  std::min<size_t>(input.size(), kHeaderWindow));
    if (window.size() < 5 || window.find("%PDF-") == std::string_view::npos) return failed;

    PageReadInterrupt interrupt;
    PDFParser parser;
    PDFParser::ParsingOptions parsing;
    parsing.stream_cap =
        options.max_stream_bytes != 0 ? options.max_stream_bytes : kDefaultStreamCap;
    parsing.read_interrupt = &interrupt;
    try {
        if (parser.StartPDFParsing(input.data(), input.size(), parsing) != 0) return failed;
    } catch (const std::exception&) {
        return failed;
    }
    // qpdf decodes object streams whenever an object in one is first touched: keep the cap and
    // the interrupt in force for the whole run.
    ScopedDecodeContext scope(parser.decode_context());
    return extract_document(parser, interrupt, options, clock_);
}

std::unique_ptr<IPdfExtractor> make_pdf_extractor() {
    return std::make_unique<PdfExtractor>();
}

}  // namespace pdfimport
