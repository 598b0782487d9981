/*
 * Turns a line range and replacement text into one byte-range edit, which it returns without
 * changing the document. The range is checked first, then the blankness of the text picks the
 * path: real text replaces the block alone, blank text deletes the block with neighbouring blank
 * lines. In huge mode the answer is nothing.
 */
#include "app/editing/PreviewEditRange.h"

#include <algorithm>

namespace qel_app {

namespace {

bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_blank_byte);
}

bool is_blank_line(const editor::PieceTable& table, uint32_t line) {
    const uint64_t from = table.line_start(line);
    return is_blank(table.text(from, table.line_start(line + 1) - from));
}

}  // namespace

std::optional<PreviewEdit> preview_edit_range(const editor::Document& document, int ls, int le,
                                              std::string_view text) {
    const editor::PieceTable& table = document.table();
    if (ls < 0 || le < 0 || ls >= le || table.huge_mode()) return std::nullopt;
    const uint32_t count = table.line_count();
    if (uint32_t(le) > count) return std::nullopt;
    const uint64_t p = table.line_start(uint32_t(ls));
    const uint64_t q = table.line_start(uint32_t(le));
    if (q < p) return std::nullopt;

    if (!is_blank(text)) {
        PreviewEdit edit{p, q, std::string(text)};
        // The line break that ended the block survives.
        if (p < q && table.at(q - 1) == '\n') edit.text += '\n';
        return edit;
    }
    uint32_t end_line = uint32_t(le);
    while (end_line < count && is_blank_line(table, end_line)) ++end_line;
    uint32_t start_line = uint32_t(ls);
    // With "A\n\nB" and lines [2, 3) emptied, nothing follows, so start_line drops from 2 to 1 and
    // bytes 2 to 4 go, leaving "A\n".
    if (end_line >= count) {
        while (start_line > 0 && is_blank_line(table, start_line - 1)) --start_line;
    }
    return PreviewEdit{table.line_start(start_line), table.line_start(end_line), {}};
}

}  // namespace qel_app
