/*
 * Forwards reads to the source until the cap is used up or the interrupt asks to stop. Both Read
 * and NotEnded go through CheckTruncation once the cap is spent, so a cut stream is noticed
 * whichever of them the caller uses. A stop is final: afterwards both report the end.
 */
#include "InputCappedStream.h"

#include "TraceLog.h"

namespace pdfimport {

InputCappedStream::InputCappedStream(std::unique_ptr<IByteReader> source, uint64_t cap,
                                     IReadInterrupt* interrupt, int32_t* truncation_counter,
                                     int32_t* interrupt_counter)
    : source_(std::move(source)),
      capped_(cap != 0),
      remaining_(cap),
      interrupt_(interrupt),
      truncation_counter_(truncation_counter),
      interrupt_counter_(interrupt_counter) {}

uint64_t InputCappedStream::Read(uint8_t* buffer, uint64_t size) {
    if (stopped_) return 0;
    if (capped_ && remaining_ == 0) {
        CheckTruncation();
        return 0;
    }
    // Polled before reading, so a stop hands out no further bytes; the first poll comes only after
    // kPollBytes have been read.
    if (interrupt_ && read_since_poll_ >= kPollBytes) {
        read_since_poll_ = 0;
        if (interrupt_->ShouldInterrupt()) {
            TraceLog::write("InputCappedStream::Read, the read interrupt stopped a stream");
            stopped_ = true;
            if (interrupt_counter_) ++*interrupt_counter_;
            return 0;
        }
    }
    if (capped_ && size > remaining_) size = remaining_;
    const uint64_t got = source_->Read(buffer, size);
    if (capped_) remaining_ -= got;
    read_since_poll_ += got;
    return got;
}

bool InputCappedStream::NotEnded() {
    if (stopped_) return false;
    if (!capped_ || remaining_ != 0) return source_->NotEnded();
    CheckTruncation();
    return false;
}

void InputCappedStream::CheckTruncation() {
    // One check per stream: the probe takes a byte from the source, and the counter must rise only
    // once.
    if (truncation_checked_) return;
    truncation_checked_ = true;
    if (!source_->NotEnded()) return;
    // A source as long as the cap may not know yet that it has ended, so only a byte really read
    // counts as truncation.
    uint8_t probe = 0;
    if (source_->Read(&probe, 1) == 1) {
        TraceLog::write(
            "InputCappedStream::CheckTruncation, a stream reached its read limit and was "
            "truncated");
        if (truncation_counter_) ++*truncation_counter_;
    }
}

}  // namespace pdfimport
