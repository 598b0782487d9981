#pragma once

#include <qpdf/Pipeline.hh>

#include <cstdint>
#include <stdexcept>

#include "ChunkedBytes.h"
#include "InputCappedStream.h"

namespace pdfimport {

// Thrown inside qpdf's pipeline to end a decode at the cap or on an interrupt; qpdf catches it
// and reports the stream as not (fully) filtered.
class StopDecode : public std::runtime_error {
  public:
    StopDecode() : std::runtime_error("decoded stream stopped") {}
};

// A qpdf pipeline stage that lets the pushed bytes through an InputCappedStream, into the next
// stage or into a chunk store. Once stopped it throws StopDecode and ignores later writes.
class CappedPipeline : public Pipeline {
  public:
    CappedPipeline(Pipeline* next, ChunkedBytes* store, uint64_t cap, IReadInterrupt* interrupt,
                   int32_t* truncated, int32_t* interrupted);

    void write(unsigned char const* data, size_t len) override;
    void finish() override;

    bool stopped() const { return stopped_; }
    bool interrupted() const { return capped_.stopped(); }

  private:
    class Feed : public IByteReader {
      public:
        uint64_t Read(uint8_t* buffer, uint64_t size) override;
        bool NotEnded() override { return pos_ < len_; }
        const uint8_t* data_ = nullptr;
        uint64_t len_ = 0;
        uint64_t pos_ = 0;
    };

    Feed* feed_;
    InputCappedStream capped_;
    ChunkedBytes* store_;
    bool stopped_ = false;
};

}  // namespace pdfimport
