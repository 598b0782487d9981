/*
 * Joins a borrowed byte span and an owned tail into one run of offsets for qpdf: those below size_
 * fall in the span, the rest in the tail. Reads, seeks and line-end scans all move the same
 * position, pos_. The span is used in place, so it must outlive this object.
 */
#include "AppendedInputSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace pdfimport {

AppendedInputSource::AppendedInputSource(const uint8_t* data, uint64_t size, std::string tail)
    : data_(data), size_(size), tail_(std::move(tail)) {}

char AppendedInputSource::at(qpdf_offset_t i) const {
    const auto u = static_cast<uint64_t>(i);
    return u < size_ ? static_cast<char>(data_[u]) : tail_[u - size_];
}

qpdf_offset_t AppendedInputSource::findAndSkipNextEOL() {
    const qpdf_offset_t end = total();
    if (pos_ >= end) {
        last_offset = end;
        pos_ = end;
        return end;
    }
    // Returns the offset of the first CR or LF but leaves pos_ after the whole run of them: for
    // "ab\r\n\ncd" from 0 the result is 2 and pos_ becomes 5.
    qpdf_offset_t i = pos_;
    while (i < end && at(i) != '\r' && at(i) != '\n') ++i;
    const qpdf_offset_t result = i;
    while (i < end && (at(i) == '\r' || at(i) == '\n')) ++i;
    pos_ = i;
    return result;
}

void AppendedInputSource::seek(qpdf_offset_t offset, int whence) {
    qpdf_offset_t target = offset;
    if (whence == SEEK_CUR) target = pos_ + offset;
    if (whence == SEEK_END) target = total() + offset;
    if (target < 0) throw std::runtime_error("seek before the start of the input");
    // A target past the end is accepted; the next read then returns 0.
    pos_ = target;
}

size_t AppendedInputSource::read(char* buffer, size_t length) {
    last_offset = pos_;
    const qpdf_offset_t end = total();
    if (pos_ >= end) return 0;
    const size_t n = static_cast<size_t>(
        std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), end - pos_));
    size_t done = 0;
    const auto start = static_cast<uint64_t>(pos_);
    if (start < size_) {
        const size_t from_data = static_cast<size_t>(std::min<uint64_t>(n, size_ - start));
        std::memcpy(buffer, data_ + start, from_data);
        done = from_data;
    }
    if (done < n) {
        // For a read across the seam, with size_ 10, start 8 and n 5, two bytes come from the span
        // and three from tail offset 0.
        const uint64_t tail_at = start + done - size_;
        std::memcpy(buffer + done, tail_.data() + tail_at, n - done);
        done = n;
    }
    pos_ += static_cast<qpdf_offset_t>(done);
    return done;
}

void AppendedInputSource::unreadCh(char) {
    if (pos_ > 0) --pos_;
}

}  // namespace pdfimport
