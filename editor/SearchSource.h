#pragma once

// What a search tells the pipeline's workers about where its files come from.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/QueryFilter.h"
#include "editor/SearchStats.h"
#include "editor/StoredText.h"

namespace editor {

class FileTable;
class FileTableOverlay;

struct SearchSource {
    const FileTable* table = nullptr;             // null for folder walks and lists
    const FileTableOverlay* overlay = nullptr;    // may be null
    const QueryFilter* filter = nullptr;          // table searches only
    // For each overlay folder its root-relative path with a trailing "/" ("" for the root);
    // filled only when an overlay and a filter are both present.
    std::vector<std::string> overlay_prefixes;
    SearchStats* stats = nullptr;
    const std::function<std::optional<StoredText>(size_t)>* stored_text = nullptr;
};

}  // namespace editor
