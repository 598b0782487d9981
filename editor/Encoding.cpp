/*
 * Guesses how a file's bytes are encoded, converts them to UTF-8, and turns single code points
 * back into UTF-16 or code-page bytes. Decoding starts from a forced or detected encoding, checks
 * and strips the byte order mark, then copies UTF-8 as it is, joins UTF-16 units, or looks bytes
 * up in a 256-entry table. The encoder goes the other way through sorted copies of those tables,
 * built on first use. Detection shares the UTF-8 reader and, for a complete UTF-16 file, the
 * decoder itself, so a mark followed by malformed units does not settle the answer.
 */
#include "editor/Encoding.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace editor::encoding {
namespace {

// Indexed by the numeric value of TextEncoding, so the order here must follow the enum;
// encoding_name and from_name both rely on it.
constexpr std::array<std::string_view, kEncodingCount> kNames = {
    "utf-8", "utf-8-bom", "utf-16le", "utf-16be", "windows-1251", "cp866", "windows-1252",
};

struct Alias {
    std::string_view name;
    TextEncoding encoding;
};
// Extra spellings tried by from_setting after the canonical names. Two of them pick a specific
// variant: "UTF-16" means little-endian, and "Latin-1" means windows-1252, whose 0x80..0x9F bytes
// are mostly printable characters.
constexpr std::array<Alias, 4> kSettingAliases = {{
    {"UTF-8", TextEncoding::Utf8},
    {"UTF-16", TextEncoding::Utf16Le},
    {"Windows-1251", TextEncoding::Windows1251},
    {"Latin-1", TextEncoding::Windows1252},
}};

// Upper halves (0x80..0xFF) of the single-byte indexes windows-1251, IBM866 and windows-1252.
// Bytes the Windows code pages leave undefined map to the C1 control of the same value, so every
// byte decodes and every table is one-to-one.
// Rows of eight, starting at 0x80.
// clang-format off
constexpr std::array<uint16_t, 128> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// Lowercase Cyrillic is split here: the first sixteen letters are at 0xA0..0xAF, the rest at
// 0xE0..0xEF, with shading and box-drawing characters between them. The letter count in detect
// depends on this gap.
constexpr std::array<uint16_t, 128> kCp866High = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
constexpr std::array<uint16_t, 128> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};
// clang-format on

std::array<uint32_t, 256> make_table(const std::array<uint16_t, 128>& high) {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 0x80; ++b) t[b] = b;
    // The low half is plain ASCII, so only the upper 128 entries differ between code pages;
    // high[0] belongs to byte 0x80.
    for (uint32_t b = 0; b < 0x80; ++b) t[0x80 + b] = high[b];
    return t;
}

// The three full tables are filled by a function that is not constexpr, so static initialisers in
// other source files must not count on them being ready.
const std::array<uint32_t, 256> kWindows1251 = make_table(kWindows1251High);
const std::array<uint32_t, 256> kCp866 = make_table(kCp866High);
const std::array<uint32_t, 256> kWindows1252 = make_table(kWindows1252High);

struct ReverseEntry {
    uint32_t code_point;
    uint8_t byte;
};
using ReverseTable = std::array<ReverseEntry, 256>;

// Inverts a byte-to-code-point table into pairs sorted by code point, which encode_code_point
// needs for its binary search. The forward tables are one-to-one, so no two keys are equal and the
// unstable sort still gives one definite order.
ReverseTable make_reverse(const std::array<uint32_t, 256>& forward) {
    ReverseTable r{};
    for (uint32_t b = 0; b < 256; ++b) r[b] = {forward[b], static_cast<uint8_t>(b)};
    std::sort(r.begin(), r.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.code_point < b.code_point;
    });
    return r;
}

// Each table is built the first time its encoding is asked for; initialisation of a local static
// is thread-safe, and the pointer stays valid afterwards. Null for the UTF encodings, which have
// no byte table.
const ReverseTable* reverse_table(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1251: {
            static const ReverseTable t = make_reverse(kWindows1251);
            return &t;
        }
        case TextEncoding::Cp866: {
            static const ReverseTable t = make_reverse(kCp866);
            return &t;
        }
        case TextEncoding::Windows1252: {
            static const ReverseTable t = make_reverse(kWindows1252);
            return &t;
        }
        default:
            return nullptr;
    }
}

bool is_utf16(TextEncoding e) {
    return e == TextEncoding::Utf16Le || e == TextEncoding::Utf16Be;
}

// The lead byte's count of further bytes and the allowed range of the first one; 0 further bytes
// with lo > hi marks an invalid lead.
struct LeadRule {
    uint8_t further;
    uint8_t lo;
    uint8_t hi;
};

// The narrowed ranges for the second byte reject malformed sequences early: E0 and F0 exclude
// overlong forms, ED excludes the surrogates U+D800..U+DFFF, and F4 stops at U+10FFFF.
// Continuation bytes, C0, C1 and F5..FF fall through to the last return.
inline LeadRule lead_rule(uint8_t b) {
    // ASCII also gets zero further bytes, so callers must handle it before treating zero as
    // invalid, as read_code_point does.
    if (b < 0x80) return {0, 1, 0};
    if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
    if (b == 0xE0) return {2, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
    if (b == 0xF0) return {3, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
    if (b == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// Builds the unit from single bytes, so the result depends neither on the alignment of the input
// nor on the byte order of the machine.
inline uint16_t load_unit(const unsigned char* p, bool big) {
    return big ? static_cast<uint16_t>((p[0] << 8) | p[1])
               : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Converts units after the byte order mark has been removed. An odd byte count or an unpaired
// surrogate fails the whole text; partial output is cleared, so no half-decoded text reaches the
// caller.
bool decode_utf16(std::string_view payload, bool big, std::string& out) {
    if (payload.size() % 2 != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
    const size_t units = payload.size() / 2;
    // Three bytes per unit is the worst case: a unit below 0x10000 needs at most three, and a
    // surrogate pair uses two units for four bytes. The loop can therefore write without bounds
    // checks, and the string is cut to its real length at the end.
    out.resize(units * 3);
    char* const begin = out.data();
    char* dst = begin;
    size_t u = 0;
    while (u < units) {
        const uint32_t unit = load_unit(p + 2 * u, big);
#ifdef __SSE2__
        // Only an ASCII unit can start a run of eight, so other text pays nothing for the check.
        if (unit < 0x80 && u + 8 <= units) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * u));
            // Swaps the two bytes in each 16-bit lane, so that the big-endian units can be tested
            // and packed like little-endian ones.
            if (big) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
            // A lane compares equal to zero only when its unit is below 0x80, so a full mask means
            // that all eight units are ASCII and can be narrowed to one byte each.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
                dst += 8;
                u += 8;
                continue;
            }
        }
#endif
        // Advancing before the branches makes u point at the following unit, which is what the
        // surrogate branch tests and reads.
        ++u;
        if (unit < 0x80) {
            *dst++ = static_cast<char>(unit);
        } else if (unit < 0x800) {
            dst[0] = static_cast<char>(0xC0 | (unit >> 6));
            dst[1] = static_cast<char>(0x80 | (unit & 0x3F));
            dst += 2;
        } else if (unit < 0xD800 || unit > 0xDFFF) {
            dst[0] = static_cast<char>(0xE0 | (unit >> 12));
            dst[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            dst[2] = static_cast<char>(0x80 | (unit & 0x3F));
            dst += 3;
        } else if (unit <= 0xDBFF && u < units) {
            const uint32_t low = load_unit(p + 2 * u, big);
            if (low < 0xDC00 || low > 0xDFFF) {
                out.clear();
                return false;
            }
            ++u;
            // Each half carries ten bits above 0x10000. For D83D DE00 this is 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            dst = write_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), dst);
        } else {
            out.clear();
            return false;
        }
    }
    out.resize(static_cast<size_t>(dst - begin));
    return true;
}

// Works in two passes: the first adds up the UTF-8 length of every byte so the output is sized
// exactly once, the second writes. It cannot fail, because the table has an entry for every byte
// value.
void decode_single_byte(std::string_view bytes, const std::array<uint32_t, 256>& table,
                        std::string& out) {
    struct Form {
        char bytes[4];
        uint32_t length;
    };
    // The UTF-8 form of all 256 bytes is prepared up front, so the main loop only copies and never
    // encodes.
    std::array<Form, 256> forms{};
    for (uint32_t b = 0; b < 256; ++b) {
        char* end = write_utf8(table[b], forms[b].bytes);
        forms[b].length = static_cast<uint32_t>(end - forms[b].bytes);
    }
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += forms[src[i]].length;
    out.resize(total);
    char* dst = out.data();
    char* const out_end = dst + total;
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, src + i, 8);
            // No high bit in any of the eight bytes means they are ASCII and equal to their UTF-8
            // form. Each counted for one byte in the total, so eight bytes of room remain.
            if ((word & 0x8080808080808080ULL) == 0) {
                std::memcpy(dst, src + i, 8);
                dst += 8;
                i += 8;
                continue;
            }
        }
        const Form& f = forms[src[i++]];
        // A fixed four-byte copy is one store; only the last few bytes need the exact length.
        if (out_end - dst >= 4) {
            // Bytes copied beyond the form's length are overwritten by the next character, since
            // dst moves on only by the real length.
            std::memcpy(dst, f.bytes, 4);
        } else {
            for (uint32_t k = 0; k < f.length; ++k) dst[k] = f.bytes[k];
        }
        dst += f.length;
    }
}

}  // namespace

std::string_view encoding_name(TextEncoding encoding) {
    const auto v = static_cast<uint32_t>(encoding);
    return v < kEncodingCount ? kNames[v] : std::string_view{};
}

std::optional<TextEncoding> from_name(std::string_view name) {
    for (uint32_t v = 0; v < kEncodingCount; ++v)
        if (kNames[v] == name) return static_cast<TextEncoding>(v);
    return std::nullopt;
}

std::optional<TextEncoding> from_setting(std::string_view value) {
    // Canonical names win over aliases. Both comparisons are case-sensitive, so a spelling such as
    // "Utf-8" matches neither list.
    if (auto e = from_name(value)) return e;
    for (const Alias& a : kSettingAliases)
        if (a.name == value) return a.encoding;
    return std::nullopt;
}

std::string_view bom(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf8Bom:
            return "\xEF\xBB\xBF";
        case TextEncoding::Utf16Le:
            return "\xFF\xFE";
        case TextEncoding::Utf16Be:
            return "\xFE\xFF";
        default:
            return {};
    }
}

const std::array<uint32_t, 256>* single_byte_table(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1251:
            return &kWindows1251;
        case TextEncoding::Cp866:
            return &kCp866;
        case TextEncoding::Windows1252:
            return &kWindows1252;
        default:
            return nullptr;
    }
}

// Reads one sequence and tells malformed input from input that merely ends too early. An invalid
// result has length 1, so a caller can resume at the very next byte: in E2 28 the 28 is read again
// as an ASCII character. At or past the end it reports a cut-off of length 0, which would not move
// a caller forward.
Utf8Step read_code_point(std::string_view text, uint64_t pos) {
    if (pos >= text.size()) return {Utf8Step::kCutOff, 0, 0};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const uint64_t left = text.size() - pos;
    const uint8_t b0 = p[0];
    if (b0 < 0x80) return {Utf8Step::kOk, b0, 1};
    const LeadRule rule = lead_rule(b0);
    if (rule.further == 0) return {Utf8Step::kInvalid, 0, 1};
    // Keeps only the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
    // three further bytes. D0 96 gives 0x10, then (0x10 << 6) | 0x16 = U+0416.
    uint32_t cp = b0 & (0x7F >> (rule.further + 1));
    for (uint32_t i = 1; i <= rule.further; ++i) {
        // Reached only when every byte present so far was acceptable, so a cut-off result means
        // that more input could still complete the sequence.
        if (i >= left) return {Utf8Step::kCutOff, 0, left};
        const uint8_t b = p[i];
        const uint8_t lo = i == 1 ? rule.lo : 0x80;
        const uint8_t hi = i == 1 ? rule.hi : 0xBF;
        if (b < lo || b > hi) return {Utf8Step::kInvalid, 0, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {Utf8Step::kOk, cp, rule.further + 1ULL};
}

// Does no checking: the caller must provide room for up to four bytes and pass a valid scalar
// value, since a surrogate would be written as three bytes like any other value in that range.
char* write_utf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Counts multi-byte sequences and invalid bytes; ASCII adds to neither, so an all-ASCII text
// returns two zeros.
Utf8Counts scan_utf8(std::string_view bytes, bool is_prefix) {
    Utf8Counts counts;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t n = bytes.size();
    uint64_t i = 0;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    while (i < n) {
        if (p[i] < 0x80) {
            // Most text is ASCII: skip it 64 bytes, then 32, then 8 at a time. Find in files
            // runs this over every file that may match.
            ++i;
#ifdef __SSE2__
            while (n - i >= 64) {
                const auto* q = reinterpret_cast<const __m128i*>(p + i);
                const __m128i any = _mm_or_si128(
                    _mm_or_si128(_mm_loadu_si128(q), _mm_loadu_si128(q + 1)),
                    _mm_or_si128(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3)));
                // A block with a high bit somewhere is left to the narrower loops and finally to
                // the outer loop, which finds the exact byte.
                if (_mm_movemask_epi8(any) != 0) break;
                i += 64;
            }
#endif
            while (n - i >= 32) {
                uint64_t w[4];
                std::memcpy(w, p + i, 32);
                if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
                i += 32;
            }
            while (n - i >= 8) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if ((w & kHighBits) != 0) break;
                i += 8;
            }
            continue;
        }
        const Utf8Step step = read_code_point(bytes, i);
        if (step.status == Utf8Step::kOk) {
            ++counts.sequences;
            i += step.length;
        } else if (step.status == Utf8Step::kCutOff && is_prefix) {
            // The tail may continue beyond the prefix, so it counts as neither valid nor invalid.
            break;
        } else {
            ++counts.invalid;
            // Only one byte is skipped, so a broken sequence can count several times: a complete
            // text ending in E2 82 adds two invalid bytes.
            ++i;
        }
    }
    return counts;
}

// Tries the evidence from strongest to weakest: byte order marks, then UTF-8 validity, then letter
// statistics for the code pages. It always returns an answer, and empty input gives Utf8.
TextEncoding detect(std::string_view bytes, bool is_prefix) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == bom(TextEncoding::Utf8Bom))
        return TextEncoding::Utf8Bom;
    for (TextEncoding e : {TextEncoding::Utf16Le, TextEncoding::Utf16Be}) {
        if (bytes.size() >= 2 && bytes.substr(0, 2) == bom(e)) {
            if (is_prefix) return e;
            std::string scratch;
            // With the whole file at hand the mark must be backed by a payload that decodes;
            // otherwise the bytes go on to the tests below.
            if (decode_into(bytes, e, scratch)) return e;
        }
    }
    const Utf8Counts counts = scan_utf8(bytes, is_prefix);
    if (counts.invalid == 0) return TextEncoding::Utf8;
    // Tolerates a little damage in text that is clearly UTF-8, at one invalid byte per hundred
    // multi-byte sequences: 250 sequences pass with two invalid bytes but not with three.
    if (counts.sequences > 0 && counts.sequences >= 100 * counts.invalid) return TextEncoding::Utf8;

    // w counts bytes that are basic Cyrillic letters in windows-1251, d those in CP866; E0..EF
    // count for both. The word "Привет" gives w = 6, d = 3 in windows-1251 and w = 2, d = 6 in
    // CP866.
    uint64_t w = 0;
    uint64_t d = 0;
    for (unsigned char b : bytes) {
        if (b >= 0xC0) ++w;
        if ((b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xEF)) ++d;
    }
    // One count must exceed the other by more than a fifth to win. With "Привет" in windows-1251,
    // 60 > 36 decides; equal counts, including two zeros, satisfy neither test and end as
    // windows-1252.
    if (10 * w > 12 * d) return TextEncoding::Windows1251;
    if (12 * w < 10 * d) return TextEncoding::Cp866;
    return TextEncoding::Windows1252;
}

bool decode_into(std::string_view bytes, TextEncoding encoding, std::string& out) {
    // The output is cleared before the input is read, so bytes must not be a view into out.
    out.clear();
    if (static_cast<uint32_t>(encoding) >= kEncodingCount) return false;
    const std::string_view mark = bom(encoding);
    if (!mark.empty()) {
        // Encodings with a mark require it, even when the caller forces the encoding; the mark is
        // then removed and does not appear in the decoded text.
        if (bytes.size() < mark.size() || bytes.substr(0, mark.size()) != mark) return false;
        bytes.remove_prefix(mark.size());
    }
    switch (encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Bom:
            // Copied without validation, so malformed sequences survive in the result, and a mark
            // in text decoded as plain Utf8 stays as its first character.
            out.assign(bytes);
            return true;
        case TextEncoding::Utf16Le:
            return decode_utf16(bytes, false, out);
        case TextEncoding::Utf16Be:
            return decode_utf16(bytes, true, out);
        default:
            // Only the three code pages get here, because out-of-range values were rejected above,
            // so the table pointer is not null.
            decode_single_byte(bytes, *single_byte_table(encoding), out);
            return true;
    }
}

std::optional<std::string> decode_as(std::string_view bytes, TextEncoding encoding) {
    std::string out;
    if (!decode_into(bytes, encoding, out)) return std::nullopt;
    return out;
}

std::optional<Decoded> decode(std::string_view bytes, std::optional<TextEncoding> forced) {
    const TextEncoding e = forced ? *forced : detect_text(bytes);
    Decoded d;
    d.encoding = e;
    // Can fail only for a forced encoding: detect names a UTF-16 form for a complete file only
    // after decoding it successfully.
    if (!decode_into(bytes, e, d.text)) return std::nullopt;
    return d;
}

// Appends one code point to out and leaves out unchanged on failure. It writes no byte order mark,
// so that is up to the caller.
bool encode_code_point(TextEncoding encoding, uint32_t cp, std::string& out) {
    if (is_utf16(encoding)) {
        if (cp > 0x10FFFF) return false;
        const bool big = encoding == TextEncoding::Utf16Be;
        auto put = [&](uint32_t unit) {
            const char lo = static_cast<char>(unit & 0xFF);
            const char hi = static_cast<char>(unit >> 8);
            out.push_back(big ? hi : lo);
            out.push_back(big ? lo : hi);
        };
        if (cp <= 0xFFFF) {
            put(cp);
        } else {
            // The reverse of the pairing in decode_utf16: U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and lower ten bits 0x200 give DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        return true;
    }
    const ReverseTable* table = reverse_table(encoding);
    if (table == nullptr) return false;
    auto it = std::lower_bound(table->begin(), table->end(), cp,
                               [](const ReverseEntry& e, uint32_t v) { return e.code_point < v; });
    // lower_bound returns the first entry not below cp, so equality must still be checked. U+0416
    // is found as byte 0xC6 in windows-1251 and 0x86 in CP866.
    if (it == table->end() || it->code_point != cp) return false;
    out.push_back(static_cast<char>(it->byte));
    return true;
}

}  // namespace editor::encoding
