#pragma once

#include <string>
#include <string_view>

namespace qel_app {

// The replacement in the letter case of the match (all upper, capitalised, all lower); only ASCII
// letters of the match count and only ASCII letters of the replacement change. UTF-8 in and out.
std::string preserve_case(std::string_view match, std::string_view replacement);

}  // namespace qel_app
