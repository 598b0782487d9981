#pragma once

// The matches of one file as find in files hands them back, with the file's stamp after the search
// so the application can notice later changes.

#include <cstdint>
#include <string>
#include <vector>

#include "editor/LineMatch.h"

namespace editor {

struct FileSearchResult {
    std::string path;                // full path in UTF-8
    std::vector<LineMatch> matches;  // in text order
    uint64_t size = 0;               // 0 when the size query failed
    uint64_t modified_ms = 0;        // since 1970-01-01 UTC; 0 when the query failed

    friend bool operator==(const FileSearchResult&, const FileSearchResult&) = default;
};

}  // namespace editor
