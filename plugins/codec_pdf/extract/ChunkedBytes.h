#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "IByteReader.h"

namespace pdfimport {

// Decoded bytes kept in chunks of at most 1 MiB: growing copies at most one chunk and never
// overshoots by more than one (a doubling buffer would take twice the cap at its last step).
// Small streams take only what they need.
class ChunkedBytes {
  public:
    static constexpr uint64_t kChunk = 1048576;

    void append(const uint8_t* data, uint64_t size);
    uint64_t size() const { return size_; }
    // Copies up to size bytes from offset; returns the count.
    uint64_t copy_out(uint64_t offset, uint8_t* out, uint64_t size) const;
    std::vector<uint8_t> to_vector() const;
    // One byte; offset < size().
    uint8_t at(uint64_t offset) const { return chunks_[offset / kChunk][offset % kChunk]; }

    // A reader that owns the bytes.
    static std::unique_ptr<IByteReader> reader(ChunkedBytes bytes);

  private:
    std::vector<std::vector<uint8_t>> chunks_;
    uint64_t size_ = 0;
};

// Reads a borrowed span; the span must outlive the reader.
class SpanByteReader : public IByteReader {
  public:
    SpanByteReader(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    uint64_t Read(uint8_t* buffer, uint64_t size) override;
    bool NotEnded() override { return pos_ < size_; }

  private:
    const uint8_t* data_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

}  // namespace pdfimport
