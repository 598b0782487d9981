#include "editor/FoundMatch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "editor/Encoding.h"

namespace editor {

namespace {

// Walks the document's bytes from `pos` over `units` bytes of the searched text: a CRLF of
// kept breaks is one LF there, a byte of a single-byte encoding as many as its UTF-8 form.
uint64_t walk(const Document& document, uint64_t pos, uint64_t units) {
    const PieceTable& table = document.table();
    const uint64_t size = table.size();
    const bool breaks = document.raw_breaks();
    const std::array<uint32_t, 256>* single =
        document.keep_bytes() ? encoding::single_byte_table(document.encoding()) : nullptr;
    if (!breaks && single == nullptr) return std::min(size, pos + std::min(units, size - pos));
    const auto utf8_length = [single](unsigned char byte) -> uint64_t {
        if (single == nullptr) return 1;
        const uint32_t code = (*single)[byte];
        return code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
    };
    uint64_t at = pos;
    bool pending_cr = false;  // a CR ended the last chunk: a LF next joins it
    table.for_each_chunk(table.root(), pos, size - pos, [&](std::string_view chunk) {
        for (size_t i = 0; i < chunk.size(); ++i) {
            const auto byte = static_cast<unsigned char>(chunk[i]);
            if (pending_cr) {
                pending_cr = false;
                if (byte == '\n') {
                    ++at;
                    continue;
                }
            }
            if (units == 0) return false;
            if (single == nullptr) {
                // Only a CR counts apart: the bytes before the next one are passed at once.
                const size_t reach = size_t(std::min<uint64_t>(units, chunk.size() - i));
                const void* cr = std::memchr(chunk.data() + i, '\r', reach);
                const size_t plain =
                    cr ? size_t(static_cast<const char*>(cr) - (chunk.data() + i)) : reach;
                if (plain > 0) {
                    at += plain;
                    units -= plain;
                    i += plain - 1;
                    continue;
                }
            }
            --units;
            ++at;
            if (byte == '\r' && breaks) {
                if (i + 1 < chunk.size()) {
                    if (chunk[i + 1] == '\n') {
                        ++at;
                        ++i;
                    }
                } else {
                    pending_cr = true;
                }
                continue;
            }
            // Kept bytes: the searched text has more bytes than this one; a column inside a
            // character ends after it.
            const uint64_t more = utf8_length(byte) - 1;
            units -= std::min(units, more);
        }
        return units > 0 || pending_cr;
    });
    return at;
}

}  // namespace

MatchSpan found_match_span(const Document& document, uint32_t line, uint64_t column,
                           uint64_t length) {
    const PieceTable& table = document.table();
    const uint64_t size = table.size();
    const uint32_t lines = std::max<uint32_t>(1, table.line_count());
    uint64_t start = line < lines ? table.line_start(line) : size;
    start = std::min(start, size);
    if (line == 0 && document.keep_bytes()) {
        // The search left the BOM out of the first line's columns.
        const std::string_view mark = encoding::bom(document.encoding());
        if (!mark.empty() && table.text(0, mark.size()) == mark) start = mark.size();
    }
    const uint64_t begin = walk(document, start, column);
    return MatchSpan{begin, walk(document, begin, length)};
}

}  // namespace editor
