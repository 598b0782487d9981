#include "DecodeContext.h"

namespace pdfimport {

namespace {
thread_local const DecodeContext* t_context = nullptr;
}

const DecodeContext& DecodeContext::current() {
    static const DecodeContext fallback;
    return t_context ? *t_context : fallback;
}

ScopedDecodeContext::ScopedDecodeContext(const DecodeContext& context) : previous_(t_context) {
    t_context = &context;
}

ScopedDecodeContext::~ScopedDecodeContext() {
    t_context = previous_;
}

}  // namespace pdfimport
