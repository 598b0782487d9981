#pragma once

// The host's side of the syntax-structure role of a highlighting plug-in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/PluginAPI.h"
#include "editor/layout/FoldRanges.h"

namespace editor {

struct SyntaxNode {
    uint64_t reserved0 = 0;
    uint64_t reserved1 = 0;
    uint64_t start_line = 0;  // as the plug-in gave it: never narrowed
    uint64_t end_line = 0;
    int32_t parent = -1;  // index in the same list, or -1
    int32_t depth = 0;
    std::string name;
};

struct SyntaxRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

bool provides_syntax_folds(const EditorPluginInfo& p);
bool provides_selection_chains(const EditorPluginInfo& p);

// Copies the structure nodes of the session's last highlighted text; nothing on failure (also
// when a success names nodes but gives no array).
std::optional<std::vector<SyntaxNode>> syntax_folds(const EditorPluginInfo& p, void* session);
// The fold ranges of the nodes. Ranges whose start is not below their end are dropped, and so are
// ranges past the view's 32-bit lines: wrapped, they would fold lines the node never held.
layout::FoldRanges fold_ranges_of(const std::vector<SyntaxNode>& nodes);
// For each point, at most max_depth enclosing ranges; nothing on failure.
std::optional<std::vector<std::vector<SyntaxRange>>> syntax_selection_chains(const EditorPluginInfo& p, void* session,
                                                                             const std::vector<uint64_t>& points,
                                                                             uint64_t max_depth);

}  // namespace editor
