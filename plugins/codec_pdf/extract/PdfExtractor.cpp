#include "PdfExtractor.h"

#include <exception>
#include <functional>
#include <string_view>

#include "ExtractDocument.h"
#include "PDFParser.h"
#include "PageReadInterrupt.h"

namespace pdfimport {

namespace {

// The read interrupt of the opening: the caller's cancel test, whose exception is kept to be
// rethrown once qpdf, which it would otherwise cross, has returned.
class OpeningCancel : public IReadInterrupt {
  public:
    explicit OpeningCancel(const std::function<bool()>& is_cancelled)
        : is_cancelled_(is_cancelled) {}
    bool ShouldInterrupt() override {
        if (!fired_) fired_ = ask_cancelled(is_cancelled_, stored_);
        return fired_;
    }
    bool fired() const { return fired_; }
    std::exception_ptr stored() const { return stored_; }

  private:
    const std::function<bool()>& is_cancelled_;
    bool fired_ = false;
    std::exception_ptr stored_;
};

}  // namespace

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
    // Opening a large document (its cross-references, object streams and page tree) takes
    // seconds before the first page: the caller's cancel test is asked while it runs too.
    OpeningCancel cancel(options.is_cancelled);
    interrupt.bind(&cancel);
    int opened = -1;
    try {
        opened = parser.StartPDFParsing(input.data(), input.size(), parsing);
    } catch (const std::exception&) {
        opened = -1;
    }
    interrupt.bind(nullptr);
    if (cancel.stored()) std::rethrow_exception(cancel.stored());
    if (cancel.fired()) {
        parser.FreeInBackground();
        ExtractResult cancelled;
        cancelled.status = 3;
        return cancelled;
    }
    if (opened != 0) return failed;
    // qpdf decodes object streams whenever an object in one is first touched: keep the cap and
    // the interrupt in force for the whole run.
    ExtractResult result;
    {
        ScopedDecodeContext scope(parser.decode_context());
        result = extract_document(parser, interrupt, options, clock_);
    }
    // Neither the result nor whoever stopped the read waits for the document's objects to go.
    parser.FreeInBackground();
    return result;
}

std::unique_ptr<IPdfExtractor> make_pdf_extractor() {
    return std::make_unique<PdfExtractor>();
}

}  // namespace pdfimport
