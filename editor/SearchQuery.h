#pragma once

// What one find-in-files request looks for: the pattern and its flags as a single value. The
// Search page makes it once and hands it whole to its worker, the result list's line loader and
// the core's searches; each compiles it (make_text_query) into the matcher it runs.

#include <string>

#include "editor/TextQuery.h"

namespace editor {

struct SearchQuery {
    std::string pattern;  // UTF-8
    QueryFlags flags;

    friend bool operator==(const SearchQuery&, const SearchQuery&) = default;
};

}  // namespace editor
