#pragma once

// Which indexed file, if any, holds the current content of each row of one file table.

#include <cstdint>
#include <vector>

namespace editor::cidx {

// A row's entry when the index holds no current record for it.
inline constexpr uint64_t kNoEntry = ~uint64_t{0};

struct TableMatch {
    std::vector<uint64_t> rows;  // segment number << 32 | file index, or kNoEntry
    uint64_t stale = 0;          // held with another size or modification time
    uint64_t missing = 0;        // not held at all
};

}  // namespace editor::cidx
