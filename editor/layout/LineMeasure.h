#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editor/layout/IGraphemeSegmenter.h"
#include "editor/layout/LineWords.h"
#include "editor/layout/RowBreaking.h"
#include "editor/layout/WordRun.h"

namespace editor::layout {

// Measures a line into words of kind 1. A line longer than `window_bytes` is not measured past
// its leading indentation: its record is unusable and its rows come from windowed breaking.
LineWords measure_line(std::string_view line, const IGraphemeSegmenter& segmenter, std::int32_t tab_width);
LineWords measure_line_bounded(std::string_view line, const IGraphemeSegmenter& segmenter, std::int32_t tab_width,
                               std::uint64_t window_bytes);

// Rows of a measured line for a width in columns, or nothing when the record cannot tell.
std::optional<std::uint32_t> rows_from_words(const StoredLineWords& words, std::uint32_t column_width,
                                             WrapIndent indent_mode, std::int32_t tab_width);
std::optional<std::uint32_t> rows_from_words(const LineWords& words, std::uint32_t column_width,
                                             WrapIndent indent_mode, std::int32_t tab_width);

// True exactly when rows_from_words gives a count for that width.
bool rows_known(const StoredLineWords& words, std::uint32_t column_width);
// The narrowest width in columns at which rows_known holds: rows_known(words, w) is
// w >= narrowest_known_width(words). kNeverKnown when no width does.
inline constexpr std::uint64_t kNeverKnown = std::uint64_t{1} << 32;
std::uint64_t narrowest_known_width(const StoredLineWords& words);
std::uint64_t narrowest_known_width(const LineWords& words);

// Word bytes of a word list and the stored form of a record.
std::string encode_words(const std::vector<WordRun>& words);
StoredLineWords to_stored(const LineWords& words);

// Unsigned LEB128.
void append_varint(std::string& out, std::uint64_t value);
// Reads a varint at `pos`, advancing it; false on a truncated or over-long value.
bool read_varint(std::string_view bytes, std::size_t& pos, std::uint64_t& value);

}  // namespace editor::layout
