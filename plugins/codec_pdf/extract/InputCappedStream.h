#pragma once

#include <cstdint>
#include <memory>

#include "IByteReader.h"
#include "IReadInterrupt.h"

namespace pdfimport {

// Passes at most a cap of bytes from its source, polls a read interrupt once per MiB read, and
// counts in the parser's counters the streams it cut short.
class InputCappedStream : public IByteReader {
  public:
    static constexpr uint64_t kPollBytes = 1048576;

    // cap 0: no cap. The counters belong to the parser and must outlive the stream.
    InputCappedStream(std::unique_ptr<IByteReader> source, uint64_t cap, IReadInterrupt* interrupt,
                      int32_t* truncation_counter, int32_t* interrupt_counter);

    uint64_t Read(uint8_t* buffer, uint64_t size) override;
    bool NotEnded() override;

    bool stopped() const { return stopped_; }

  private:
    void CheckTruncation();

    std::unique_ptr<IByteReader> source_;
    bool capped_;
    uint64_t remaining_;
    IReadInterrupt* interrupt_;
    uint64_t read_since_poll_ = 0;
    bool stopped_ = false;
    int32_t* truncation_counter_;
    int32_t* interrupt_counter_;
    bool truncation_checked_ = false;
};

}  // namespace pdfimport
