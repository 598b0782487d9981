/*
 * Turns a file's bytes into UTF-8 text, in the encoding the caller forces or else the one its byte
 * order mark shows. UTF-16 is converted strictly: one malformed unit fails the whole text.
 * Detection runs that same conversion, so a UTF-16 mark counts only when everything after it
 * decodes.
 */
#include "editor/TextEncoding.h"

namespace editor::encoding {
namespace {

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool starts_with(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

std::optional<std::string> decode_utf16(std::string_view bytes, bool little) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](size_t i) {
        auto lo = static_cast<uint8_t>(bytes[little ? i : i + 1]);
        auto hi = static_cast<uint8_t>(bytes[little ? i + 1 : i]);
        return static_cast<uint32_t>(hi << 8 | lo);
    };
    std::string out;
    // Three bytes per unit is the worst case, since a surrogate pair spends two units on four
    // bytes.
    out.reserve(bytes.size() / 2 * 3);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // A low surrogate here has no high one before it, because a valid pair is consumed whole
        // below.
        if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return std::nullopt;
            uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half gives ten bits above U+10000: D83D DE00 yields 0x10000 + 0xF400 + 0x200 =
            // U+1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, u);
    }
    return out;
}

}  // namespace

TextEncoding detect_text(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) return TextEncoding::utf8_bom;
    if (starts_with(bytes, "\xFF\xFE") && decode_utf16(bytes.substr(2), true)) {
        return TextEncoding::utf16le;
    }
    if (starts_with(bytes, "\xFE\xFF") && decode_utf16(bytes.substr(2), false)) {
        return TextEncoding::utf16be;
    }
    // Also the answer for bytes without a mark, which are not checked to be valid UTF-8.
    return TextEncoding::utf8;
}

std::optional<Decoded> decode(std::string_view bytes, std::optional<TextEncoding> forced) {
    TextEncoding enc = forced ? *forced : detect_text(bytes);
    std::optional<std::string> text;
    switch (enc) {
        case TextEncoding::utf8: text = std::string(bytes); break;
        case TextEncoding::utf8_bom:
            // A forced encoding still needs its mark: without it text stays empty and the call
            // returns nothing.
            if (starts_with(bytes, "\xEF\xBB\xBF")) text = std::string(bytes.substr(3));
            break;
        case TextEncoding::utf16le:
            if (starts_with(bytes, "\xFF\xFE")) text = decode_utf16(bytes.substr(2), true);
            break;
        case TextEncoding::utf16be:
            if (starts_with(bytes, "\xFE\xFF")) text = decode_utf16(bytes.substr(2), false);
            break;
        // Forced single-byte encodings end here and give nothing.
        default: break;
    }
    if (!text) return std::nullopt;
    return Decoded{std::move(*text), enc};
}

}  // namespace editor::encoding
