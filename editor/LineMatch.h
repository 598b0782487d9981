#pragma once

// One match found by find in files, with the text of its line or an excerpt of it.

#include <cstdint>
#include <string>

namespace editor {

// The line number of a match past line 4294967294: such lines are not numbered, never wrapped.
inline constexpr uint32_t kLineOutOfRange = 0xFFFFFFFF;

struct LineMatch {
    uint32_t line = 0;     // 0-based, after CRLF and lone CR became LF; kLineOutOfRange if too far
    uint64_t column = 0;   // byte offset of the match in its UTF-8 line
    uint64_t length = 0;   // bytes
    // The line without its break, or an excerpt of a long line; empty when the search kept
    // positions only (SearchOptions::plain_texts).
    std::string text;
    uint64_t text_column = 0;  // column of text's first byte: 0 for a whole line

    friend bool operator==(const LineMatch&, const LineMatch&) = default;
};

}  // namespace editor
