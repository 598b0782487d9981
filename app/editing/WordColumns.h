#pragma once

// Word and display-column rules over one line's bytes (without its final line feed), for caret
// movement and word selection. Columns count one per character and tabs advance to the next
// multiple of the tab width.

#include <cstdint>
#include <string_view>

namespace qel_app {

// How far word moves and vertical-move columns read around a caret on a very long line.
inline constexpr std::uint64_t kCaretWindowBytes = 64u << 10;

bool is_word_byte(unsigned char b);
std::uint64_t next_word_end(std::string_view text, std::uint64_t pos);
std::uint64_t prev_word_start(std::string_view text, std::uint64_t pos);
// `start_column` is the display column of the text's first byte (a window into a longer line).
std::int64_t display_column(std::string_view text, std::uint64_t byte_column,
                            std::int32_t tab_width, std::int64_t start_column = 0);
std::uint64_t column_offset(std::string_view text, std::int64_t column, std::int32_t tab_width,
                            std::int64_t start_column = 0);

}  // namespace qel_app
