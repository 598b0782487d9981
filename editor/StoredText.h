#pragma once

// A document's text as the content index keeps it, with the stamp the file had when indexed.

#include <cstdint>
#include <string_view>

namespace editor {

struct StoredText {
    std::string_view text;  // UTF-8 inside the index's mapped segment; valid while it is held
    uint64_t size = 0;
    uint64_t modified = 0;  // 100 ns ticks since 1601-01-01 UTC, as file tables store them
};

}  // namespace editor
