#pragma once

// The plain values the text view and its parts pass around: syntax spans, decorations, byte
// ranges, the input method's preedit marks and the anchors that keep the scroll position.
// Apart from the view so that its parts can share them without including each other.

#include <QString>

#include <cstdint>
#include <vector>

namespace qel_app {

struct SyntaxSpan {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    std::int32_t syntax_class = 0;
};

struct DiffHunk {
    std::int32_t kind = 0;  // 0 added, 1 modified, 2 deleted
    std::int32_t first_line = 0;
    std::int32_t line_count = 0;
};

struct TextRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
};

// A stretch of the input method's preedit, in UTF-16 units of the preedit text.
struct PreeditMark {
    std::int32_t start = 0;
    std::int32_t length = 0;
    bool background = false;
};

struct VisibleRun {
    std::uint32_t line = 0;
    std::uint32_t rows = 0;
    bool operator==(const VisibleRun&) const = default;
};

// The place to keep while rows change: for a pending top line the rows above it (>= 0),
// otherwise the line's first row minus the scroll value (<= 0).
struct ScrollAnchor {
    std::uint32_t line = 0;
    std::int32_t offset = 0;
    std::uint32_t first_visible_line = 0;
};

// One selection's chain of enclosing ranges, inner to outer, and where it stands in it.
struct ChainCacheEntry {
    std::vector<TextRange> chain;
    std::uint64_t anchor = 0;
    std::uint64_t caret = 0;
    std::int32_t level = -1;  // -1: the starting selection
};

struct SurroundingText {
    QString text;
    std::uint64_t start = 0;
    std::int32_t cursor = 0;
    std::int32_t anchor = 0;
};

}  // namespace qel_app
