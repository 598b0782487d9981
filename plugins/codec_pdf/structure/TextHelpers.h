#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

// Small UTF-8 and rounding helpers shared by the structure passes; lenient, never failing.
namespace pdfimport {

// Characters of a UTF-8 text: the bytes that are not continuation bytes.
inline size_t count_utf8_chars(std::string_view text) {
    size_t n = 0;
    for (unsigned char c : text)
        if (c < 0x80 || c > 0xBF) ++n;
    return n;
}

// The first character's code point, 0 for an empty text; a four-byte lead gives 0x10000.
inline uint32_t first_code_point(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const uint32_t lead = b(0);
    if (lead < 0x80) return lead;
    if (lead < 0xE0) {
        uint32_t cp = (lead & 0x1Fu) << 6;
        if (text.size() > 1) cp |= b(1) & 0x3Fu;
        return cp;
    }
    if (lead < 0xF0) {
        uint32_t cp = (lead & 0x0Fu) << 12;
        if (text.size() > 1) cp |= (b(1) & 0x3Fu) << 6;
        if (text.size() > 2) cp |= b(2) & 0x3Fu;
        return cp;
    }
    return 0x10000;
}

inline bool is_lower_case_letter(uint32_t cp) {
    return (cp >= 0x61 && cp <= 0x7A) || (cp >= 0xDF && cp <= 0xFF && cp != 0xF7) ||
           (cp >= 0x3B1 && cp <= 0x3C9) || (cp >= 0x430 && cp <= 0x45F);
}

// The code point at `offset`, advancing it; missing bytes past the end count as 0.
inline uint32_t decode_code_point(std::string_view text, size_t& offset) {
    if (offset >= text.size()) {
        ++offset;
        return 0;
    }
    const auto at = [&](size_t i) -> uint32_t {
        return i < text.size() ? static_cast<unsigned char>(text[i]) & 0x3Fu : 0u;
    };
    const uint32_t lead = static_cast<unsigned char>(text[offset]);
    uint32_t cp = lead;
    size_t length = 1;
    if (lead >= 0xF0) {
        cp = ((lead & 0x07u) << 18) | (at(offset + 1) << 12) | (at(offset + 2) << 6) |
             at(offset + 3);
        length = 4;
    } else if (lead >= 0xE0) {
        cp = ((lead & 0x0Fu) << 12) | (at(offset + 1) << 6) | at(offset + 2);
        length = 3;
    } else if (lead >= 0xC0) {
        cp = ((lead & 0x1Fu) << 6) | at(offset + 1);
        length = 2;
    }
    offset += length;
    return cp;
}

inline uint32_t to_lower_letter(uint32_t cp) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xD6) || (cp >= 0xD8 && cp <= 0xDE) ||
        (cp >= 0x410 && cp <= 0x42F))
        return cp + 32;
    if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
    return cp;
}

// Rounds halves away from zero into a key; values out of range (or not a number) are clamped,
// so hostile sizes never reach an undefined conversion.
inline int64_t round_key(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    constexpr double kLimit = 4.0e18;
    if (r >= kLimit) return static_cast<int64_t>(kLimit);
    if (r <= -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(r);
}

inline int32_t round_key32(double value) {
    const int64_t k = round_key(value);
    if (k > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (k < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(k);
}

}  // namespace pdfimport
