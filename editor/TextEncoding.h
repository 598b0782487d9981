#pragma once

// Text encodings of files: the seven encodings a file may be stored in, detection, and decoding
// to UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor::encoding {

enum class TextEncoding : uint32_t {
    utf8 = 0,
    utf8_bom = 1,
    utf16le = 2,
    utf16be = 3,
    windows1251 = 4,
    cp866 = 5,
    windows1252 = 6,
};

struct Decoded {
    std::string text;  // UTF-8
    TextEncoding encoding = TextEncoding::utf8;
};

TextEncoding detect_text(std::string_view bytes);
std::optional<Decoded> decode(std::string_view bytes, std::optional<TextEncoding> forced);

}  // namespace editor::encoding
