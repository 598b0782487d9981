#pragma once

#include <cstdint>
#include <optional>

#include "editor/SparseLineIndex.h"
#include "editor/layout/DocWordCache.h"

namespace editor {

// What the document cache keeps of a closed document: its line index and its measured words.
struct DocRecord {
    std::optional<SparseLineIndex> line_index;
    std::optional<layout::DocWordCache> word_cache;
    // The word cache is adopted only by a view with this tab width.
    uint32_t words_tab_width = 0;
};

}  // namespace editor
