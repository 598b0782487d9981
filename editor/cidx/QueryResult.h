#pragma once

#include <cstdint>
#include <vector>

namespace editor::cidx {

// The rows of a table worth searching for one query, as the content index sees them.
struct QueryResult {
    std::vector<bool> candidates;  // rows that may contain the text
    std::vector<bool> hits;        // candidates the index vouches for
    uint64_t hit_count = 0;
    uint64_t unverified_count = 0;  // candidates not held, held stale, or changed since
    bool valid = false;             // false: search without the index
};

}  // namespace editor::cidx
