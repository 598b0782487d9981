/*
 * Helpers without state for reading character codes: one finds how many bytes a code takes, one
 * turns bytes into a number, and one turns UTF-16BE text into code points.
 */
#include "CharacterMaps.h"

#include <algorithm>

namespace pdfimport {

uint32_t bytes_to_code(std::string_view bytes) {
    uint32_t code = 0;
    // The bytes 81 40 give 0x8140. The cast keeps a byte above 0x7F from being sign-extended over
    // the earlier ones.
    for (const char c : bytes) code = (code << 8) | static_cast<uint8_t>(c);
    return code;
}

uint64_t match_codespace(const std::vector<CodespaceRange>& ranges, std::string_view bytes) {
    const uint64_t n = std::min<uint64_t>(bytes.size(), 4);
    auto byte = [&](uint64_t k) { return static_cast<uint8_t>(bytes[k]); };
    // Shorter lengths go first, so a one-byte range wins over a two-byte range with the same lead
    // byte, whatever their order in the list.
    for (uint64_t j = 1; j <= n; ++j) {
        for (const CodespaceRange& range : ranges) {
            if (range.length != j) continue;
            bool inside = true;
            for (uint64_t k = 0; k < j && inside; ++k) {
                inside = range.low[k] <= byte(k) && byte(k) <= range.high[k];
            }
            if (inside) return j;
        }
    }
    // No full match: take the length a range with this lead byte would give, so a broken code
    // is stepped over whole.
    uint64_t lead = 4;
    uint64_t shortest = 4;
    for (const CodespaceRange& range : ranges) {
        if (range.length < 1 || range.length > 4) continue;
        shortest = std::min(shortest, range.length);
        if (n > 0 && range.low[0] <= byte(0) && byte(0) <= range.high[0]) {
            lead = std::min(lead, range.length);
        }
    }
    // lead is still 4 when no range shorter than that holds the first byte; the shortest range
    // length is then used. With ranges of 2 and 3 bytes and a lead byte outside both, the result
    // is 2, or 0 if only one byte is left.
    if (lead == 4 && shortest < lead) lead = shortest;
    return lead <= n ? lead : 0;
}

std::vector<uint32_t> utf16be_to_code_points(std::string_view bytes) {
    std::vector<uint32_t> points;
    const size_t size = bytes.size();
    auto unit = [&](size_t at) {
        return static_cast<uint32_t>((static_cast<uint8_t>(bytes[at]) << 8) |
                                     static_cast<uint8_t>(bytes[at + 1]));
    };
    size_t i = 0;
    // A single byte left at the end is dropped.
    while (i + 1 < size) {
        const uint32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < size) {
            const uint32_t low = unit(i);
            i += 2;
            // D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
            points.push_back((u - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000);
        } else {
            points.push_back(u);
        }
    }
    return points;
}

}  // namespace pdfimport
