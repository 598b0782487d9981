/*
 * Keeps decoded bytes in chunks and hands them out through pull readers. Every chunk but the last
 * holds exactly kChunk bytes, because append() opens a new one only when the last is full;
 * copy_out() and at() depend on this to find a byte by division and remainder. The chunked reader
 * holds its own bytes, while the span reader only borrows.
 */
#include "ChunkedBytes.h"

#include <algorithm>
#include <cstring>

namespace pdfimport {

namespace {

class ChunkedReader : public IByteReader {
  public:
    explicit ChunkedReader(ChunkedBytes bytes) : bytes_(std::move(bytes)) {}
    uint64_t Read(uint8_t* buffer, uint64_t size) override {
        const uint64_t got = bytes_.copy_out(pos_, buffer, size);
        pos_ += got;
        return got;
    }
    bool NotEnded() override { return pos_ < bytes_.size(); }

  private:
    ChunkedBytes bytes_;
    uint64_t pos_ = 0;
};

}  // namespace

void ChunkedBytes::append(const uint8_t* data, uint64_t size) {
    while (size > 0) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) chunks_.emplace_back();
        std::vector<uint8_t>& chunk = chunks_.back();
        const uint64_t n = std::min<uint64_t>(size, kChunk - chunk.size());
        // Capacity doubles but stops at kChunk: a chunk full at 600000 bytes that gets 1000 more
        // reserves 1048576, not 1200000.
        if (chunk.capacity() < chunk.size() + n) {
            chunk.reserve(std::min<uint64_t>(
                kChunk, std::max<uint64_t>(chunk.size() + n, 2 * chunk.capacity())));
        }
        chunk.insert(chunk.end(), data, data + n);
        data += n;
        size -= n;
        size_ += n;
    }
}

uint64_t ChunkedBytes::copy_out(uint64_t offset, uint8_t* out, uint64_t size) const {
    uint64_t done = 0;
    while (done < size && offset < size_) {
        const uint64_t in_chunk = offset % kChunk;
        // Each step ends at the request, the chunk or the stored bytes, whichever comes first: 10
        // bytes from offset 1048570 are copied as 6 and then 4.
        const uint64_t n = std::min({size - done, kChunk - in_chunk, size_ - offset});
        std::memcpy(out + done, chunks_[offset / kChunk].data() + in_chunk, n);
        done += n;
        offset += n;
    }
    return done;
}

std::vector<uint8_t> ChunkedBytes::to_vector() const {
    std::vector<uint8_t> out(size_);
    copy_out(0, out.data(), size_);
    return out;
}

std::unique_ptr<IByteReader> ChunkedBytes::reader(ChunkedBytes bytes) {
    return std::make_unique<ChunkedReader>(std::move(bytes));
}

uint64_t SpanByteReader::Read(uint8_t* buffer, uint64_t size) {
    const uint64_t n = std::min(size, size_ - pos_);
    // An empty span may have a null pointer, which memcpy must not get even for zero bytes.
    if (n) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

}  // namespace pdfimport
