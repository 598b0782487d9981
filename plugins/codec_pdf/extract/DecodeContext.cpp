#include "DecodeContext.h"

namespace pdfimport {

namespace {
thread_local const DecodeContext* t_context = nullptr;
}

const DecodeContext& DecodeContext::current() {
    // qpdf keeps one filter registry per process: once a second copy of this code (another
    // module linking it) has registered its filters, the readers of this copy decode through
    // them with their context out of reach. So without a context only memory is bounded, one
    // byte past the default cap as inside a reader, and the reader's own sink still counts a
    // stream it cuts instead of receiving one cut silently at its cap.
    static const DecodeContext fallback = [] {
        DecodeContext context;
        context.reader_sink = true;
        return context;
    }();
    return t_context ? *t_context : fallback;
}

ScopedDecodeContext::ScopedDecodeContext(const DecodeContext& context) : previous_(t_context) {
    t_context = &context;
}

ScopedDecodeContext::~ScopedDecodeContext() {
    t_context = previous_;
}

}  // namespace pdfimport
