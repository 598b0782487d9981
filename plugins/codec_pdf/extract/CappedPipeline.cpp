/*
 * Turns qpdf's pushed writes into pulls: write() shows the pushed block to capped_ through the
 * Feed, reads it back in pieces of up to 64 KiB and passes each piece to the store or the next
 * stage. A read of 0 bytes while the block still has input ends the decode. A store, when given,
 * takes precedence over the next stage.
 */
#include "CappedPipeline.h"

#include <algorithm>
#include <cstring>

namespace pdfimport {

uint64_t CappedPipeline::Feed::Read(uint8_t* buffer, uint64_t size) {
    const uint64_t n = std::min(size, len_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

// capped_ owns the Feed and feed_ is only a second pointer to it, so feed_ must stay declared
// before capped_.
CappedPipeline::CappedPipeline(Pipeline* next, ChunkedBytes* store, uint64_t cap,
                               IReadInterrupt* interrupt, int32_t* truncated, int32_t* interrupted)
    : Pipeline("capped", next),
      feed_(new Feed),
      capped_(std::unique_ptr<IByteReader>(feed_), cap, interrupt, truncated, interrupted),
      store_(store) {}

void CappedPipeline::write(unsigned char const* data, size_t len) {
    if (stopped_) return;
    feed_->data_ = data;
    feed_->len_ = len;
    feed_->pos_ = 0;
    uint8_t buffer[65536];
    while (feed_->pos_ < feed_->len_) {
        const uint64_t n =
            capped_.Read(buffer, std::min<uint64_t>(sizeof buffer, feed_->len_ - feed_->pos_));
        if (n == 0) {
            stopped_ = true;
            throw StopDecode();
        }
        if (store_) {
            store_->append(buffer, n);
            continue;
        }
        try {
            getNext()->write(buffer, n);
        } catch (...) {
            // A later stage stopped the decode: what qpdf flushes at finish() must not be
            // counted here again.
            stopped_ = true;
            throw;
        }
    }
}

void CappedPipeline::finish() {
    if (!store_ && getNext(true)) getNext()->finish();
}

}  // namespace pdfimport
