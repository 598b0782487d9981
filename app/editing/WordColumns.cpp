/*
 * Finds word edges and converts between byte offsets and display columns in a piece of one line.
 * The word functions scan bytes with is_word_byte. display_column and column_offset walk
 * characters with the same length and tab rules, so an offset at a character start survives the
 * trip to a column and back in well-formed text. Returned offsets are relative to the piece passed
 * in.
 */
#include "app/editing/WordColumns.h"

#include <algorithm>

namespace qel_app {

namespace {

// The length a lead byte announces; a stray continuation byte counts as one character.
std::uint64_t sequence_length(unsigned char b) {
    if (b >= 0xF0) return 4;
    if (b >= 0xE0) return 3;
    if (b >= 0xC0) return 2;
    return 1;
}

std::int64_t next_column(std::int64_t column, unsigned char b, std::int32_t tab_width) {
    if (b == '\t') {
        // A width of zero or less would break the division, so 4 stands in. With width 4, a tab at
        // column 5 leads to 8 and one at column 8 to 12.
        const std::int64_t w = tab_width > 0 ? tab_width : 4;
        return (column / w + 1) * w;
    }
    return column + 1;
}

}  // namespace

// Bytes from 0x80 up all count as word bytes, so a multi-byte character is never split by a word
// edge, and non-ASCII punctuation belongs to words.
bool is_word_byte(unsigned char b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
           b >= 0x80;
}

// Skips separators first, then the word: in "a, b" position 1 gives 4.
std::uint64_t next_word_end(std::string_view text, std::uint64_t pos) {
    const std::uint64_t n = text.size();
    std::uint64_t p = std::min<std::uint64_t>(pos, n);
    if (p == n) return n;
    const auto at = [&](std::uint64_t i) { return static_cast<unsigned char>(text[i]); };
    if (!is_word_byte(at(p))) {
        while (p < n && !is_word_byte(at(p))) ++p;
        if (p == n) return n;
    }
    while (p < n && is_word_byte(at(p))) ++p;
    return p;
}

std::uint64_t prev_word_start(std::string_view text, std::uint64_t pos) {
    const std::uint64_t m = std::min<std::uint64_t>(text.size(), pos);
    if (m == 0) return 0;
    const auto at = [&](std::uint64_t i) { return static_cast<unsigned char>(text[i]); };
    std::uint64_t p = m - 1;
    while (p > 0 && !is_word_byte(at(p))) --p;
    // Only separators lie before the position, so the result is the start of the text.
    if (!is_word_byte(at(p))) return 0;
    while (p > 0 && is_word_byte(at(p - 1))) --p;
    return p;
}

std::int64_t display_column(std::string_view text, std::uint64_t byte_column,
                            std::int32_t tab_width, std::int64_t start_column) {
    const std::uint64_t end = std::min<std::uint64_t>(byte_column, text.size());
    std::int64_t column = start_column;
    std::uint64_t i = 0;
    while (i < end) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::uint64_t len = sequence_length(b);
        // An offset inside a character does not count that character.
        if (i + len > end) break;
        column = next_column(column, b, tab_width);
        i += len;
    }
    return column;
}

std::uint64_t column_offset(std::string_view text, std::int64_t column, std::int32_t tab_width,
                            std::int64_t start_column) {
    if (column <= start_column || text.empty()) return 0;
    std::int64_t c = start_column;
    std::uint64_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::uint64_t len = std::min<std::uint64_t>(sequence_length(b), text.size() - i);
        const std::int64_t next = next_column(c, b, tab_width);
        // The column falls inside a tab, so the caret goes before it: with width 4, column 2 in a
        // leading tab gives offset 0 and column 4 gives 1.
        if (next > column) return i;
        i += len;
        if (next == column) return i;
        c = next;
    }
    return text.size();
}

}  // namespace qel_app
