#pragma once

// Telling text files from binary ones by their first bytes.

#include <cstdint>
#include <string_view>

namespace editor {

inline constexpr uint64_t kBinarySniffBytes = 8192;

// A UTF-32, UTF-8 or UTF-16 byte-order mark at the start.
bool has_unicode_bom(std::string_view head);
// A NUL byte among the first 8192 bytes.
bool looks_binary(std::string_view head);
// False when the user chose to open as text, a format plug-in claims the file, or a BOM marks it.
bool is_binary_prefix(bool open_as_text, bool plugin_claims, std::string_view head);
// 0 when not binary, else `value` + 1 (lets a caller tell "ask the user" from "skip quietly").
uint32_t binary_prefix_verdict(uint32_t value, bool open_as_text, bool plugin_claims,
                               std::string_view head);

}  // namespace editor
