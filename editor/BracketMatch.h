#pragma once

// The bracket at or just before an offset and its partner of the same kind, for the view's pair
// highlight and its jump to the matching bracket.

#include <cstddef>
#include <cstdint>

namespace editor {

class Document;

// A range of document offsets whose brackets do not count (strings and comments).
struct ExcludedSpan {
    uint64_t start = 0;
    uint64_t length = 0;
};

struct BracketMatch {
    uint64_t open = 0;
    uint64_t close = 0;
    bool found = false;  // the offsets mean nothing when false
};

// `excluded` is sorted by start and not overlapping. At most `limit` bytes are read in the
// direction of the search, the bracket itself included.
BracketMatch match_bracket(const Document& document, uint64_t offset, const ExcludedSpan* excluded,
                           size_t excluded_count, uint64_t limit);

}  // namespace editor
