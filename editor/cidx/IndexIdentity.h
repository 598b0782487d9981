#pragma once

#include <cstdint>
#include <string>

namespace editor::cidx {

// What a content index was built for. An index is used only when all three equal the caller's.
struct IndexIdentity {
    std::string key;  // UTF-8
    uint64_t stamp = 0;
    uint64_t text_limit = 0;  // bytes

    bool operator==(const IndexIdentity&) const = default;
};

}  // namespace editor::cidx
