/*
 * Splits a UTF-8 line into grapheme clusters given as byte ranges. decode_line() first builds
 * UTF-16 text for Qt's boundary finders, with a table from each unit back to its byte offset.
 * segment() then walks the cluster boundaries in that text and translates them through the table,
 * so its output never carries UTF-16 positions.
 */
#include "app/view/QtGraphemeSegmenter.h"

#include <QTextBoundaryFinder>

namespace qel_app {

namespace {

constexpr int kBreakOpportunityBits = 0x1f;

// Length of the valid form at `pos` and its code point, or 0 when the byte starts none.
std::size_t decode_form(std::string_view bytes, std::size_t pos, char32_t& code_point) {
    // ASCII also ends in the 0 return, and the caller then takes the byte's own value. For E2 82
    // AC, two continuation bytes add six bits each to the lead's 2, giving U+20AC and length 3.
    const auto lead = static_cast<unsigned char>(bytes[pos]);
    std::size_t extra = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() - pos <= extra) return 0;
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(bytes[pos + i]);
        if ((c & 0xC0) != 0x80) return 0;
        value = (value << 6) | (c & 0x3F);
    }
    if ((value >= 0xD800 && value <= 0xDFFF) || value >= 0x110000) return 0;
    code_point = value;
    return extra + 1;
}

}  // namespace

DecodedLine decode_line(std::string_view line) {
    DecodedLine out;
    out.text.reserve(static_cast<qsizetype>(line.size()));
    out.starts.reserve(line.size() + 1);
    std::size_t pos = 0;
    while (pos < line.size()) {
        char32_t cp = 0;
        std::size_t len = decode_form(line, pos, cp);
        if (len == 0) {
            cp = static_cast<unsigned char>(line[pos]);
            len = 1;
        }
        if (cp >= 0x10000) {
            out.text.append(QChar(QChar::highSurrogate(cp)));
            out.text.append(QChar(QChar::lowSurrogate(cp)));
            out.starts.push_back(pos);
            out.starts.push_back(pos);
        } else {
            out.text.append(QChar(static_cast<char16_t>(cp)));
            out.starts.push_back(pos);
        }
        pos += len;
    }
    // The closing entry lets an end boundary be looked up like a start. A four-byte character
    // followed by "a" gives starts 0, 0, 4, 5.
    out.starts.push_back(line.size());
    return out;
}

void QtGraphemeSegmenter::segment(std::string_view text,
                                  std::vector<editor::layout::GraphemeCluster>& out) const {
    if (text.empty()) return;
    const DecodedLine line = decode_line(text);
    const auto size = line.text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.text);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, line.text);
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = graphemes.toNextBoundary();
        // The finder returns -1 when it has no further boundary; taking the rest of the text then
        // keeps the loop advancing.
        if (end <= start || end > size) end = size;
        const std::uint64_t from = line.starts[static_cast<std::size_t>(start)];
        const std::uint64_t to = line.starts[static_cast<std::size_t>(end)];
        // An overlong cluster is cut at code points into pieces of at most kMaxClusterBytes.
        std::uint64_t piece = from;
        if (to - from > kMaxClusterBytes) {
            std::uint64_t prev = from;
            for (qsizetype i = start + 1; i <= end; ++i) {
                const std::uint64_t at = line.starts[static_cast<std::size_t>(i)];
                if (at == prev) continue;  // the low half of a surrogate pair
                // The cut falls at the last code point that still fitted. One ASCII letter with
                // 3000 two-byte marks is 6001 bytes: at offset 4097 the piece 0 to 4095 is
                // emitted, and 1906 bytes remain for the final piece, which alone can carry
                // break_after.
                if (at - piece > kMaxClusterBytes) {
                    out.push_back({piece, prev - piece, false});
                    piece = prev;
                }
                prev = at;
            }
        }
        bool break_after = false;
        if (end < size) {
            breaks.setPosition(end);
            // The reasons are combined flags, so the mask ignores higher bits that do not by
            // themselves mean a line may break here.
            break_after = (static_cast<int>(breaks.boundaryReasons()) & kBreakOpportunityBits) != 0;
        }
        out.push_back({piece, to - piece, break_after});
        start = end;
    }
}

}  // namespace qel_app
