/*
 * Expands run-length data byte by byte into a buffer that goes to the next pipeline stage in
 * chunks. The pending run lives in members, so a run may begin in one write call and end in a
 * later one.
 */
#include "RunLengthDecoder.h"

namespace pdfimport {

namespace {
constexpr size_t kFlushAt = 65536;
}

void RunLengthDecoder::write(unsigned char const* data, size_t len) {
    for (size_t i = 0; i < len && !ended_; ++i) {
        const uint8_t b = data[i];
        if (literal_left_ > 0) {
            out_.push_back(b);
            --literal_left_;
        } else if (repeat_ > 0) {
            out_.insert(out_.end(), static_cast<size_t>(repeat_), b);
            repeat_ = 0;
        } else if (b < 128) {
            literal_left_ = b + 1;
        } else if (b > 128) {
            // Code 254 waits for one byte and writes it 257 - 254 = 3 times.
            repeat_ = 257 - b;
        } else {
            ended_ = true;
        }
        if (out_.size() >= kFlushAt) flush();
    }
}

void RunLengthDecoder::flush() {
    if (out_.empty()) return;
    // Cleared before the write: a stop thrown downstream must not leave the bytes for finish().
    std::vector<uint8_t> chunk;
    chunk.swap(out_);
    getNext()->write(chunk.data(), chunk.size());
}

void RunLengthDecoder::finish() {
    flush();
    getNext()->finish();
}

}  // namespace pdfimport
