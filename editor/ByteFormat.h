#pragma once

// Helpers shared by the core's binary formats: the record checksum and little-endian appenders.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace editor {

// FNV-1a 64 with the start value every stored record uses (0x14650fb0739d0383, deliberately not
// the published offset basis): changing it would invalidate all existing records.
inline constexpr uint64_t kRecordHashStart = 0x14650fb0739d0383ULL;
inline constexpr uint64_t kFnvPrime64 = 0x100000001b3ULL;

uint64_t fnv1a64(std::span<const unsigned char> bytes);
uint64_t fnv1a64(std::string_view bytes);
// Continues a hash over more bytes, for input read in parts: fnv1a64(a + b) equals
// fnv1a64_update(fnv1a64(a), b), and fnv1a64(x) equals fnv1a64_update(kRecordHashStart, x).
uint64_t fnv1a64_update(uint64_t hash, std::span<const unsigned char> bytes);

void append_u32_le(std::string& out, uint32_t value);
void append_u64_le(std::string& out, uint64_t value);

// Little-endian loads from any address (mapped files give no alignment guarantee).
inline uint16_t read_u16_le(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t read_u32_le(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint64_t read_u64_le(const unsigned char* p) {
    return uint64_t{read_u32_le(p)} | uint64_t{read_u32_le(p + 4)} << 32;
}

}  // namespace editor
