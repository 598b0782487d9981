#pragma once

// Colours a CSV or TSV text: the first line's fields as header, every second column as string, and
// each delimiter outside quotes as punctuation. Offsets are relative to the text given.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/PluginAPI.h"

namespace qel_plugin {

inline constexpr uint32_t kCsvHeaderClass = 15;
inline constexpr uint32_t kCsvStringClass = 4;
inline constexpr uint32_t kCsvDelimiterClass = 9;

// Tab when more tabs than commas stand outside quotes in the first 4096 bytes or five lines.
char guess_delimiter(std::string_view text);

// Tokens in a malloc'd array, handed to the host as they are and released with free().
struct TokenArray {
    EditorToken* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
};

// Fills `out` (empty on entry); false when memory runs out, with `out` still to be freed.
bool csv_tokens(std::string_view text, TokenArray& out);

}  // namespace qel_plugin
