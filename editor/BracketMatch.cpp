/*
 * Finds the partner of a bracket by counting nesting depth over a bounded window of the document.
 * match_bracket picks the starting bracket, then scans forward from an opening one or backward
 * from a closing one. Only brackets of the same kind are counted, so in "([)]" the round pair
 * matches despite the square ones.
 */
#include "editor/BracketMatch.h"

#include <algorithm>
#include <string>

#include "editor/Document.h"

namespace editor {
namespace {

constexpr char kOpen[] = {'(', '[', '{'};
constexpr char kClose[] = {')', ']', '}'};

// Kind 0..2 and whether the byte opens; -1 for any other byte.
int bracket_kind(unsigned char b, bool& opens) {
    for (int k = 0; k < 3; ++k) {
        if (b == static_cast<unsigned char>(kOpen[k])) {
            opens = true;
            return k;
        }
        if (b == static_cast<unsigned char>(kClose[k])) {
            opens = false;
            return k;
        }
    }
    return -1;
}

bool is_excluded(uint64_t offset, const ExcludedSpan* spans, size_t count) {
    if (count == 0) return false;
    const ExcludedSpan* end = spans + count;
    // Spans are sorted and do not overlap, so only the last one starting at or before the offset
    // can contain it. A span at 10 of length 5 covers 14 but not 15.
    const ExcludedSpan* after = std::upper_bound(
        spans, end, offset, [](uint64_t value, const ExcludedSpan& s) { return value < s.start; });
    if (after == spans) return false;
    const ExcludedSpan& span = *(after - 1);
    return offset - span.start < span.length;
}

}  // namespace

BracketMatch match_bracket(const Document& document, uint64_t offset, const ExcludedSpan* excluded,
                           size_t excluded_count, uint64_t limit) {
    const PieceTable& table = document.table();
    const uint64_t size = table.size();
    if (size == 0 || limit == 0) return {};
    offset = std::min(offset, size);
    bool opens = false;
    int kind = -1;
    uint64_t pos = offset;
    if (offset < size) kind = bracket_kind(table.at(offset), opens);
    // The byte before is tried only when the one at the offset is no bracket, or the offset is the
    // document's end. An excluded bracket at the offset ends the search without this fallback.
    if (kind < 0 && offset > 0) {
        pos = offset - 1;
        kind = bracket_kind(table.at(pos), opens);
    }
    if (kind < 0 || is_excluded(pos, excluded, excluded_count)) return {};
    const auto open_byte = static_cast<unsigned char>(kOpen[kind]);
    const auto close_byte = static_cast<unsigned char>(kClose[kind]);
    uint64_t depth = 0;
    if (opens) {
        // The window includes the starting bracket, which raises depth to 1. In "(a(b))" from 0,
        // depth goes to 2 at offset 2, back to 1 at 4, and the match is at 5.
        const std::string window = table.text(pos, std::min(size - pos, limit));
        for (uint64_t i = 0; i < window.size(); ++i) {
            const auto b = static_cast<unsigned char>(window[i]);
            if ((b != open_byte && b != close_byte) ||
                is_excluded(pos + i, excluded, excluded_count)) {
                continue;
            }
            if (b == open_byte) {
                ++depth;
            } else if (depth == 1) {
                return {pos, pos + i, true};
            } else if (depth > 0) {
                --depth;
            }
        }
        return {};
    }
    // The window ends with the bracket itself: pos 5 and limit 4 give n = 4 and first = 2, so
    // offsets 2 to 5 are read.
    const uint64_t n = std::min(pos + 1, limit);
    const uint64_t first = pos + 1 - n;
    const std::string window = table.text(first, n);
    // Testing before the decrement lets the unsigned index visit 0 and then stop.
    for (uint64_t i = n; i-- > 0;) {
        const auto b = static_cast<unsigned char>(window[i]);
        if ((b != open_byte && b != close_byte) ||
            is_excluded(first + i, excluded, excluded_count)) {
            continue;
        }
        if (b == close_byte) {
            ++depth;
        } else if (depth == 1) {
            return {first + i, pos, true};
        } else if (depth > 0) {
            --depth;
        }
    }
    return {};
}

}  // namespace editor
