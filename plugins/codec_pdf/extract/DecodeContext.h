#pragma once

#include <cstdint>

#include "IReadInterrupt.h"

namespace pdfimport {

// What the stream filters registered with qpdf need of the parser that runs on this thread: its
// cap, its interrupt and its counters. qpdf calls the filters with no parser at hand, so the
// parser publishes them per thread for the time of a call.
struct DecodeContext {
    static constexpr uint64_t kDefaultCap = 268435456;

    uint64_t cap = kDefaultCap;  // 0: no cap
    IReadInterrupt* interrupt = nullptr;
    int32_t* truncated = nullptr;
    int32_t* interrupted = nullptr;
    // Set while one of our readers decodes: its sink caps, polls and counts, so the filters only
    // bound their own output (one byte past the cap, to let the sink see the truncation).
    bool reader_sink = false;

    // The context of the calling thread; without one, memory bounded one byte past the default
    // cap, no interrupt and no counting, as for a reader's sink.
    static const DecodeContext& current();
};

class ScopedDecodeContext {
  public:
    explicit ScopedDecodeContext(const DecodeContext& context);
    ~ScopedDecodeContext();
    ScopedDecodeContext(const ScopedDecodeContext&) = delete;
    ScopedDecodeContext& operator=(const ScopedDecodeContext&) = delete;

  private:
    const DecodeContext* previous_;
};

}  // namespace pdfimport
