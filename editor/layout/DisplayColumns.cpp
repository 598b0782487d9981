/*
 * Turns UTF-8 text into monospace column counts. cluster_columns sizes the first code point
 * through the range tables, then scans the rest only for a variation selector. decode_code_point
 * advances by at least one byte on malformed input too, so that scan ends.
 */
#include "editor/layout/DisplayColumns.h"

#include <algorithm>

#include "editor/layout/DisplayColumnTables.h"

namespace editor::layout {
namespace {

bool in_table(std::span<const tables::CodePointRange> table, std::uint32_t cp) {
    auto it = std::upper_bound(table.begin(), table.end(), cp,
                               [](std::uint32_t v, const tables::CodePointRange& r) { return v < r.first; });
    // Only the last range starting at or before cp can hold it, which relies on sorted ranges that
    // do not overlap.
    if (it == table.begin()) return false;
    return cp <= std::prev(it)->last;
}

}  // namespace

std::size_t decode_code_point(std::string_view bytes, std::size_t pos, std::uint32_t& code_point) {
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    std::size_t extra = 0;
    std::uint32_t value = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
        extra = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        extra = 3;
        value = lead & 0x07u;
    }
    // ASCII, stray continuation bytes and forms cut off by the end all yield the byte itself;
    // `pos` must lie inside `bytes`.
    if (extra == 0 || bytes.size() - pos <= extra) {
        code_point = lead;
        return 1;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(bytes[pos + i]);
        if (c < 0x80 || c > 0xBF) {
            code_point = lead;
            return 1;
        }
        value = (value << 6) | (c & 0x3Fu);
    }
    code_point = value;
    return extra + 1;
}

int char_columns(std::uint32_t cp) {
    if (in_table(tables::zero_width, cp)) return 0;
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) return 2;  // regional indicators
    if (in_table(tables::wide, cp)) return 2;
    return 1;
}

int cluster_columns(std::string_view cluster) {
    if (cluster.empty()) return 1;
    std::uint32_t first = 0;
    std::size_t pos = decode_code_point(cluster, 0, first);
    const int w = char_columns(first);
    while (pos < cluster.size()) {
        std::uint32_t cp = 0;
        pos += decode_code_point(cluster, pos, cp);
        // The first selector decides, and only for an emoji base: U+2764 alone takes 1 column,
        // with U+FE0F after it 2.
        if (cp == 0xFE0E || cp == 0xFE0F) {
            if (!in_table(tables::emoji, first)) return w;
            return cp == 0xFE0F ? 2 : 1;
        }
    }
    return w;
}

}  // namespace editor::layout
