#pragma once

// Conversion between the core's UTF-8 text and the seven encodings a file may be stored in, and
// guessing the encoding of bytes read from disk. Nothing here throws for bad input: failure is an
// empty optional or false. No state is kept between calls except the reverse code-page tables.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor::encoding {

// Stored as a 32-bit integer in records and settings: values are never renumbered.
enum class TextEncoding : uint32_t {
    Utf8 = 0,
    Utf8Bom = 1,
    Utf16Le = 2,  // always with BOM
    Utf16Be = 3,  // always with BOM
    Windows1251 = 4,
    Cp866 = 5,
    Windows1252 = 6,
};

inline constexpr uint32_t kEncodingCount = 7;

struct Decoded {
    std::string text;  // UTF-8
    TextEncoding encoding = TextEncoding::Utf8;
};

// One UTF-8 sequence as read by read_code_point.
struct Utf8Step {
    enum class Status : uint32_t { kOk = 0, kInvalid = 1, kCutOff = 2 };
    using enum Status;

    Status status = kOk;
    uint32_t code_point = 0;  // set for kOk
    uint64_t length = 0;      // sequence length; 1 for kInvalid; all remaining bytes for kCutOff
};

struct Utf8Counts {
    uint64_t sequences = 0;  // well-formed multi-byte sequences
    uint64_t invalid = 0;    // invalid bytes
};

// Empty for a value outside the table.
std::string_view encoding_name(TextEncoding encoding);
// Exact, case-sensitive match against the seven names.
std::optional<TextEncoding> from_name(std::string_view name);
// The seven names, then the aliases "UTF-8", "UTF-16", "Windows-1251", "Latin-1".
std::optional<TextEncoding> from_setting(std::string_view value);
std::string_view bom(TextEncoding encoding);

// `is_prefix`: the bytes are the start of a longer file, so a sequence cut off at their end is not
// held against UTF-8 and a UTF-16 BOM alone decides.
TextEncoding detect(std::string_view bytes, bool is_prefix);
inline TextEncoding detect_text(std::string_view bytes) {
    return detect(bytes, false);
}
inline TextEncoding detect_prefix(std::string_view bytes) {
    return detect(bytes, true);
}

Utf8Counts scan_utf8(std::string_view bytes, bool is_prefix);

// Decodes in `forced` when given, else in the detected encoding.
std::optional<Decoded> decode(std::string_view bytes,
                              std::optional<TextEncoding> forced = std::nullopt);
std::optional<std::string> decode_as(std::string_view bytes, TextEncoding encoding);
// Replaces `out` (never appends); on failure `out` is left empty.
bool decode_into(std::string_view bytes, TextEncoding encoding, std::string& out);

Utf8Step read_code_point(std::string_view text, uint64_t pos);
// Writes 1 to 4 bytes; returns the position after them.
char* write_utf8(uint32_t code_point, char* out);

// Encodings 2 to 6 only; false when the code point has no representation (or for 0 and 1).
bool encode_code_point(TextEncoding encoding, uint32_t code_point, std::string& out);

// Byte value to Unicode scalar value of a single-byte encoding (4, 5, 6); null for the others.
const std::array<uint32_t, 256>* single_byte_table(TextEncoding encoding);

}  // namespace editor::encoding
