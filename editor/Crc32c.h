#pragma once

// CRC-32C (Castagnoli: reflected polynomial 0x82F63B78, start and final value 0xFFFFFFFF), the
// checksum of the newer record formats. Where the processor has SSE4.2 its instruction runs
// three streams side by side; elsewhere a table loop eight bytes at a time gives the same values.
// The path is picked once at run time; tests force each one.

#include <cstdint>
#include <span>
#include <string_view>

namespace editor {

enum class Crc32cPath : uint8_t { Portable, Sse42 };

Crc32cPath best_crc32c_path();
// False for a path this processor (or build) cannot run.
bool crc32c_path_available(Crc32cPath path);

uint32_t crc32c(std::span<const unsigned char> bytes);
uint32_t crc32c(std::string_view bytes);
// Continues a checksum over more bytes: crc32c(a + b) equals crc32c_update(crc32c(a), b), and
// crc32c(x) equals crc32c_update(0, x).
uint32_t crc32c_update(uint32_t crc, std::span<const unsigned char> bytes);
// The same through the given path, which must be available.
uint32_t crc32c_update_with(Crc32cPath path, uint32_t crc, std::span<const unsigned char> bytes);

// crc32c(a + b) from crc32c(a), crc32c(b) and the length of b, without the bytes: parts
// checked apart (on other threads, or a part that needs its own checksum) join into one value.
uint32_t crc32c_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

}  // namespace editor
