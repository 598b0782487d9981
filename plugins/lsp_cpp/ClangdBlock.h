#pragma once

// The managed block of ".clangd": the one region of the user's clangd configuration that the
// generator owns, stamped with the time of the IDE project it was made from.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "lsp_cpp/VcxprojFlags.h"

namespace qel_plugin::uproject {

inline constexpr std::string_view kBeginMarker = "# BEGIN qel-ue";
inline constexpr std::string_view kEndMarker = "# END qel-ue";

// The block from the begin line to the end line, each line ending with LF.
std::string write_clangd_block(const VcxprojFlags& flags, uint64_t stamp);
// One "    - '<value>'" line: backslashes become slashes, single quotes are doubled.
void write_yaml_item(std::ostream& out, std::string_view value);
// The stamp of the first block in the text, 0 when there is none.
uint64_t read_clangd_stamp(std::string_view text);
// The text with its first block replaced by `block`, or with `block` appended after a blank line.
std::string merge_managed_block(std::string_view text, std::string_view block);

}  // namespace qel_plugin::uproject
