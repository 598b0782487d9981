#pragma once

// A bounds-checked cursor over untrusted little-endian bytes: every read checks what is left
// first, so no length from a file is trusted before it is known to fit.

#include <cstdint>
#include <span>
#include <string_view>

#include "editor/ByteFormat.h"

namespace editor {

class ByteReader {
  public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    explicit ByteReader(std::span<const unsigned char> bytes)
        : bytes_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

    uint64_t pos() const { return pos_; }
    uint64_t left() const { return bytes_.size() - pos_; }

    bool u8(unsigned char& value) {
        if (left() < 1) return false;
        value = at(pos_++);
        return true;
    }
    bool u32(uint32_t& value) {
        if (left() < 4) return false;
        value = read_u32_le(here());
        pos_ += 4;
        return true;
    }
    bool u64(uint64_t& value) {
        if (left() < 8) return false;
        value = read_u64_le(here());
        pos_ += 8;
        return true;
    }
    // Unsigned LEB128 of at most 10 bytes, the tenth 0 or 1, so the value fits 64 bits.
    bool varint(uint64_t& value) {
        value = 0;
        for (unsigned i = 0; i < 10; ++i) {
            unsigned char b = 0;
            if (!u8(b)) return false;
            if (i == 9 && b > 1) return false;
            value |= static_cast<uint64_t>(b & 0x7Fu) << (7 * i);
            if ((b & 0x80u) == 0) return true;
        }
        return false;
    }
    // The next `n` bytes as a view into the input.
    bool bytes(uint64_t n, std::string_view& out) {
        if (left() < n) return false;
        out = bytes_.substr(pos_, n);
        pos_ += n;
        return true;
    }

  private:
    unsigned char at(uint64_t i) const { return static_cast<unsigned char>(bytes_[i]); }
    const unsigned char* here() const {
        return reinterpret_cast<const unsigned char*>(bytes_.data()) + pos_;
    }

    std::string_view bytes_;
    uint64_t pos_ = 0;
};

}  // namespace editor
