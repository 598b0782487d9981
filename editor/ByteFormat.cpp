/*
 * Computes the record checksum and writes integers in little-endian order.
 */
#include "editor/ByteFormat.h"

namespace editor {

uint64_t fnv1a64_update(uint64_t hash, std::span<const unsigned char> bytes) {
    uint64_t h = hash;
    for (unsigned char b : bytes) {
        // The xor must come before the multiplication; swapping them gives a different hash and
        // breaks comparison with stored records.
        h ^= b;
        h *= kFnvPrime64;
    }
    return h;
}

uint64_t fnv1a64(std::span<const unsigned char> bytes) {
    return fnv1a64_update(kRecordHashStart, bytes);
}

uint64_t fnv1a64(std::string_view bytes) {
    return fnv1a64(std::span<const unsigned char>(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

void append_u32_le(std::string& out, uint32_t value) {
    // Shifting makes the output independent of the host's byte order: 0x01020304 is appended as 04
    // 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void append_u64_le(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace editor
