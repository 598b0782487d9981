#pragma once

// What the generated IDE project of an Unreal Engine game yields for clangd.

#include <string>
#include <vector>

namespace qel_plugin::uproject {

struct VcxprojFlags {
    std::vector<std::string> include_dirs;  // absolute, first-seen order, no duplicates
    std::vector<std::string> flags;         // "/std:<value>", "/permissive-", "/Zc:__cplusplus"
    std::string forced_include;             // the module's definitions header, or empty
    bool ok = false;                        // include_dirs is not empty
};

}  // namespace qel_plugin::uproject
