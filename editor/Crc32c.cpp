#include "editor/Crc32c.h"

#include <array>
#include <cstring>

#include "editor/ByteFormat.h"

#if defined(__x86_64__) || defined(__i386__)
#include <nmmintrin.h>
#define QEL_CRC32C_SSE42 1
#endif

namespace editor {
namespace {

constexpr uint32_t kPoly = 0x82F63B78u;
// Bytes per stream in the three-stream loop; the streams are joined by a shift of this length.
constexpr size_t kLane = 8192;

// Polynomial product modulo the CRC polynomial, both in the reflected order (bit 31 is x^0).
uint32_t multiply(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1u) ? (b >> 1) ^ kPoly : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial for k below 67: enough for any 64-bit byte count times eight.
const std::array<uint32_t, 67>& powers_of_two() {
    static const std::array<uint32_t, 67> table = [] {
        std::array<uint32_t, 67> t{};
        t[0] = 1u << 30;  // x^1
        for (size_t k = 1; k < t.size(); ++k) t[k] = multiply(t[k - 1], t[k - 1]);
        return t;
    }();
    return table;
}

// x^(8 * bytes): what feeding `bytes` zero bytes multiplies a register by.
uint32_t shift_for(uint64_t bytes) {
    const auto& powers = powers_of_two();
    uint32_t p = 1u << 31;  // x^0
    for (size_t k = 3; bytes != 0; bytes >>= 1, ++k)
        if (bytes & 1u) p = multiply(powers[k], p);
    return p;
}

struct ByteTables {
    uint32_t t[8][256];
};

// t[k][b]: the register after byte b and k zero bytes, for the eight-byte table loop.
const ByteTables& byte_tables() {
    static const ByteTables tables = [] {
        ByteTables out{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int i = 0; i < 8; ++i) c = (c & 1u) ? (c >> 1) ^ kPoly : c >> 1;
            out.t[0][n] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t n = 0; n < 256; ++n)
                out.t[k][n] = (out.t[k - 1][n] >> 8) ^ out.t[0][out.t[k - 1][n] & 0xFFu];
        return out;
    }();
    return tables;
}

// The raw register (no start or final inversion) over the bytes.
uint32_t update_portable(uint32_t reg, const unsigned char* p, size_t n) {
    const ByteTables& tb = byte_tables();
    for (; n >= 8; p += 8, n -= 8) {
        const uint64_t w = read_u64_le(p) ^ reg;
        reg = tb.t[7][w & 0xFF] ^ tb.t[6][(w >> 8) & 0xFF] ^ tb.t[5][(w >> 16) & 0xFF] ^
              tb.t[4][(w >> 24) & 0xFF] ^ tb.t[3][(w >> 32) & 0xFF] ^ tb.t[2][(w >> 40) & 0xFF] ^
              tb.t[1][(w >> 48) & 0xFF] ^ tb.t[0][w >> 56];
    }
    for (; n > 0; ++p, --n) reg = tb.t[0][(reg ^ *p) & 0xFFu] ^ (reg >> 8);
    return reg;
}

#if defined(QEL_CRC32C_SSE42)
// Multiplying by x^(8 * kLane), a linear map, one table per register byte.
struct LaneShift {
    uint32_t t[4][256];
};

const LaneShift& lane_shift() {
    static const LaneShift shift = [] {
        LaneShift out{};
        const uint32_t by = shift_for(kLane);
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t b = 0; b < 256; ++b) out.t[k][b] = multiply(by, b << (8 * k));
        return out;
    }();
    return shift;
}

uint32_t shift_lane(const LaneShift& s, uint32_t v) {
    return s.t[0][v & 0xFF] ^ s.t[1][(v >> 8) & 0xFF] ^ s.t[2][(v >> 16) & 0xFF] ^ s.t[3][v >> 24];
}

uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// One crc32 instruction retires per cycle but takes three: three independent streams keep it
// busy, and the shift tables join them.
[[gnu::target("sse4.2")]] uint32_t update_sse42(uint32_t reg, const unsigned char* p, size_t n) {
    uint64_t c = reg;
    if (n >= 3 * kLane) {
        const LaneShift& s = lane_shift();
        for (; n >= 3 * kLane; p += 3 * kLane, n -= 3 * kLane) {
            uint64_t c1 = 0, c2 = 0;
            for (size_t i = 0; i < kLane; i += 8) {
                c = _mm_crc32_u64(c, load64(p + i));
                c1 = _mm_crc32_u64(c1, load64(p + kLane + i));
                c2 = _mm_crc32_u64(c2, load64(p + 2 * kLane + i));
            }
            c = shift_lane(s, shift_lane(s, static_cast<uint32_t>(c)) ^ static_cast<uint32_t>(c1)) ^
                static_cast<uint32_t>(c2);
        }
    }
    for (; n >= 8; p += 8, n -= 8) c = _mm_crc32_u64(c, load64(p));
    auto r = static_cast<uint32_t>(c);
    for (; n > 0; ++p, --n) r = _mm_crc32_u8(r, *p);
    return r;
}

bool has_sse42() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

}  // namespace

bool crc32c_path_available(Crc32cPath path) {
    if (path == Crc32cPath::Portable) return true;
#if defined(QEL_CRC32C_SSE42)
    return has_sse42();
#else
    return false;
#endif
}

Crc32cPath best_crc32c_path() {
    return crc32c_path_available(Crc32cPath::Sse42) ? Crc32cPath::Sse42 : Crc32cPath::Portable;
}

uint32_t crc32c_update_with(Crc32cPath path, uint32_t crc, std::span<const unsigned char> bytes) {
    const uint32_t reg = ~crc;
#if defined(QEL_CRC32C_SSE42)
    if (path == Crc32cPath::Sse42) return ~update_sse42(reg, bytes.data(), bytes.size());
#else
    (void)path;
#endif
    return ~update_portable(reg, bytes.data(), bytes.size());
}

uint32_t crc32c_update(uint32_t crc, std::span<const unsigned char> bytes) {
    static const Crc32cPath path = best_crc32c_path();
    return crc32c_update_with(path, crc, bytes);
}

uint32_t crc32c(std::span<const unsigned char> bytes) {
    return crc32c_update(0, bytes);
}

uint32_t crc32c(std::string_view bytes) {
    return crc32c(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

uint32_t crc32c_combine(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
    return multiply(shift_for(length_b), crc_a) ^ crc_b;
}

}  // namespace editor
