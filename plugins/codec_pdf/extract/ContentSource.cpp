/*
 * Lets qpdf read and seek in chunked bytes as if they were one input. The operations share pos_,
 * which seek() keeps between 0 and the size.
 */
#include "ContentSource.h"

#include <cstdio>

namespace pdfimport {

// Returns where the line ends but leaves the position behind the whole run of line breaks:
// "ab\r\n\ncd" read from 0 returns 2 and stops at 5.
qpdf_offset_t ContentSource::findAndSkipNextEOL() {
    const uint64_t size = bytes_.size();
    while (pos_ < size && bytes_.at(pos_) != '\n' && bytes_.at(pos_) != '\r') ++pos_;
    const uint64_t eol = pos_;
    while (pos_ < size && (bytes_.at(pos_) == '\n' || bytes_.at(pos_) == '\r')) ++pos_;
    return static_cast<qpdf_offset_t>(eol);
}

std::string const& ContentSource::getName() const {
    static const std::string name = "content stream";
    return name;
}

void ContentSource::seek(qpdf_offset_t offset, int whence) {
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(pos_);
    if (whence == SEEK_END) base = static_cast<int64_t>(bytes_.size());
    const int64_t target = base + offset;
    pos_ = target < 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(target), bytes_.size());
}

size_t ContentSource::read(char* buffer, size_t length) {
    // This member of qpdf's InputSource must hold the start of the read, so it is set before pos_
    // moves.
    last_offset = static_cast<qpdf_offset_t>(pos_);
    const uint64_t got = bytes_.copy_out(pos_, reinterpret_cast<uint8_t*>(buffer), length);
    pos_ += got;
    return static_cast<size_t>(got);
}

}  // namespace pdfimport
