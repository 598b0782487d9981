/*
 * Calls a plugin's optional syntax functions through its C table and turns the raw arrays they
 * fill into C++ vectors. Each call first checks that the plugin offers the feature, then passes
 * the session through, and a missing feature or a nonzero return code gives nullopt. Fold nodes
 * come in memory the plugin allocates and takes back, while selection chains are written into
 * buffers allocated here. Fold nodes can then be reduced to line ranges for the layout code.
 */
#include "editor/SyntaxHost.h"

#include <algorithm>
#include <limits>

namespace editor {

bool provides_syntax_folds(const EditorPluginInfo& p) {
    return (p.capabilities & EDITOR_CAP_SYNTAX_TREE) != 0 && p.syntax_folds != nullptr && p.syntax_free != nullptr;
}

bool provides_selection_chains(const EditorPluginInfo& p) {
    return provides_syntax_folds(p) && p.syntax_selection_chains != nullptr;
}

std::optional<std::vector<SyntaxNode>> syntax_folds(const EditorPluginInfo& p, void* session) {
    if (!provides_syntax_folds(p)) return std::nullopt;
    EditorSyntaxNode* items = nullptr;
    uint64_t count = 0;
    const int32_t rc = p.syntax_folds(session, &items, &count);
    std::optional<std::vector<SyntaxNode>> out;
    // A null array with count 0 is a valid empty result; null with a positive count is treated as
    // failure.
    if (rc == 0 && !(items == nullptr && count > 0)) {
        out.emplace();
        for (uint64_t i = 0; items != nullptr && i < count; ++i) {
            const EditorSyntaxNode& n = items[i];
            SyntaxNode node;
            node.reserved0 = n.reserved0;
            node.reserved1 = n.reserved1;
            node.start_line = n.start_line;
            node.end_line = n.end_line;
            // A parent must come earlier in the array; anything else is no parent.
            node.parent = n.parent < 0 || static_cast<uint64_t>(n.parent) >= i ? -1 : n.parent;
            node.depth = n.depth;
            if (n.name != nullptr) node.name = n.name;
            out->push_back(std::move(node));
        }
    }
    // Runs after a nonzero return code too, and with the plugin's own count, so an array handed
    // over alongside an error is still released.
    if (items != nullptr) p.syntax_free(items, count);
    return out;
}

layout::FoldRanges fold_ranges_of(const std::vector<SyntaxNode>& nodes) {
    std::vector<layout::LineRange> ranges;
    ranges.reserve(nodes.size());
    constexpr uint64_t kLastLine = std::numeric_limits<uint32_t>::max();
    for (const SyntaxNode& n : nodes) {
        if (n.start_line > kLastLine || n.end_line > kLastLine) continue;
        ranges.emplace_back(static_cast<uint32_t>(n.start_line), static_cast<uint32_t>(n.end_line));
    }
    return layout::FoldRanges(std::move(ranges));
}

std::optional<std::vector<std::vector<SyntaxRange>>> syntax_selection_chains(const EditorPluginInfo& p, void* session,
                                                                             const std::vector<uint64_t>& points,
                                                                             uint64_t max_depth) {
    if (!provides_selection_chains(p)) return std::nullopt;
    const uint64_t n = points.size();
    // Keeps n * max_depth * sizeof(EditorRange) within 64 bits, so the buffer cannot come out
    // smaller than the plugin is told.
    if (max_depth != 0 && n > std::numeric_limits<uint64_t>::max() / max_depth / sizeof(EditorRange)) {
        return std::nullopt;
    }
    std::vector<EditorRange> out(static_cast<size_t>(n * max_depth), EditorRange{0, 0});
    std::vector<uint64_t> counts(static_cast<size_t>(n), 0);
    if (p.syntax_selection_chains(session, points.data(), n, max_depth, out.data(), counts.data()) != 0) {
        return std::nullopt;
    }
    std::vector<std::vector<SyntaxRange>> chains(static_cast<size_t>(n));
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t keep = std::min(counts[i], max_depth);
        for (uint64_t k = 0; k < keep; ++k) {
            // Each point owns max_depth consecutive slots: with max_depth 4, point 2 starts at
            // slot 8, and a reported count of 9 is cut to 4 so point 3's slots stay out.
            const EditorRange& r = out[static_cast<size_t>(i * max_depth + k)];
            chains[i].push_back({r.start, r.end});
        }
    }
    return chains;
}

}  // namespace editor
