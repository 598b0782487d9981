#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfimport {

// A pull reader of bytes, the shape every decoded stream is read through.
class IByteReader {
  public:
    virtual ~IByteReader() = default;
    // Reads up to size bytes; 0 at the end.
    virtual uint64_t Read(uint8_t* buffer, uint64_t size) = 0;
    virtual bool NotEnded() = 0;
};

}  // namespace pdfimport
