#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace editor::layout {

// Monospace columns of a code point: 0, 1 or 2.
int char_columns(std::uint32_t code_point);

// Monospace columns of one grapheme cluster given as UTF-8 bytes: 0, 1 or 2; an empty one is 1.
int cluster_columns(std::string_view cluster);

// Decodes the code point at `pos`; returns its byte length (1 for a byte that starts no valid
// form, whose value is then the byte itself). Overlong forms and surrogates are accepted.
std::size_t decode_code_point(std::string_view bytes, std::size_t pos, std::uint32_t& code_point);

}  // namespace editor::layout
