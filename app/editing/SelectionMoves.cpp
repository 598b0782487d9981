// Caret movements of a selection set. Word rules and the columns of vertical moves read at most
// kCaretWindowBytes around the caret, so a move on a very long line costs the same as on a short
// one; beyond that window every byte counts as one column.

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "app/editing/SelectionSet.h"
#include "app/editing/WordColumns.h"
#include "editor/PieceTable.h"

namespace qel_app {

namespace {

using editor::PieceTable;

// UTF-8 continuation bytes have the form 10xxxxxx, so the mask leaves 0x80: in C3 A9 the second
// byte passes and the lead byte C3, which leaves 0xC0, does not.
bool is_continuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// Byte offsets into the whole document, not into the line; an empty line has start equal to
// text_end.
struct LineBounds {
    std::uint32_t line = 0;
    std::uint64_t start = 0;
    std::uint64_t text_end = 0;  // before the final line feed
};

LineBounds bounds_of_line(const PieceTable& t, std::uint32_t line) {
    LineBounds b;
    b.line = line;
    b.start = t.line_start(line);
    b.text_end = line + 1 < t.line_count() ? t.line_start(line + 1) - 1 : t.size();
    // Callers subtract start from text_end in unsigned arithmetic, which would wrap to a huge
    // length if the end ever came first.
    b.text_end = std::max(b.text_end, b.start);
    return b;
}

LineBounds bounds_at(const PieceTable& t, std::uint64_t offset) {
    // An offset past the end of the text is looked up as the end itself.
    return bounds_of_line(t, t.line_of(std::min(offset, t.size())));
}

// The first character start at or after `p`, not beyond `limit`.
std::uint64_t forward_to_char(const PieceTable& t, std::uint64_t p, std::uint64_t limit) {
    // A UTF-8 character has at most three continuation bytes, so a longer run is malformed and the
    // scan gives up after three.
    for (int i = 0; i < 3 && p < limit && is_continuation(t.at(p)); ++i) ++p;
    return p;
}

// Every move except the vertical ones ends here. Clearing the preferred column and x makes the
// next vertical move measure from the new place.
void place(SelectionRange& r, std::uint64_t caret, bool extend) {
    r.caret = caret;
    if (!extend) r.anchor = caret;
    r.preferred_column = -1;
    r.preferred_x = -1.0f;
    r.at_row_end = 0;
}

// The display column of a caret, counted from a bounded window before it.
std::int64_t caret_column(const PieceTable& t, const LineBounds& b, std::uint64_t caret,
                          std::int32_t tab_width) {
    const std::uint64_t c = std::clamp(caret, b.start, b.text_end);
    std::uint64_t from = b.start;
    // The cut may fall inside a character, whose leftover continuation bytes would each count as a
    // column, so the window begins at the next character start.
    if (c - b.start > kCaretWindowBytes) from = forward_to_char(t, c - kCaretWindowBytes, c);
    const std::string text = t.text(from, c - from);
    // The skipped bytes enter as the starting column. For a caret 70,000 bytes into a line of
    // ASCII, the window starts at 4,464 and so does the count.
    return display_column(text, text.size(), tab_width, static_cast<std::int64_t>(from - b.start));
}

// The offset of a display column on a line, read from a bounded window.
std::uint64_t column_target(const PieceTable& t, const LineBounds& b, std::int64_t column,
                            std::int32_t tab_width) {
    const std::uint64_t length = b.text_end - b.start;
    std::uint64_t from = b.start;
    // Skips the same distance as caret_column, so both agree on where one-byte-per-column counting
    // ends. Column 70,000 skips 4,464 bytes, and a line no longer than that puts the caret at its
    // end.
    if (column > static_cast<std::int64_t>(kCaretWindowBytes)) {
        const std::uint64_t skip = static_cast<std::uint64_t>(column) - kCaretWindowBytes;
        if (skip >= length) return b.text_end;
        from = forward_to_char(t, b.start + skip, b.text_end);
    }
    // Moving to a character start can add up to three bytes to the skip. The base still lies well
    // below the column, so the difference below stays positive before it becomes unsigned.
    const std::int64_t base = static_cast<std::int64_t>(from - b.start);
    // Every character is at least one column and at most four bytes.
    const std::uint64_t want = static_cast<std::uint64_t>(column - base) * 4 + 4;
    // Column 10 from base 0 reads at most 44 bytes, enough for ten four-byte characters and one
    // more.
    const std::string text = t.text(from, std::min(b.text_end - from, want));
    return from + column_offset(text, column, tab_width, base);
}

}  // namespace

// The step is taken from the caret even when there is a selection: without extend the selection
// collapses to one character before its caret, not to its left edge.
void SelectionSet::move_left(const PieceTable& t, bool extend) {
    for (SelectionRange& r : ranges) {
        std::uint64_t c = std::min(r.caret, t.size());
        if (c > 0) {
            // Goes back one byte and then over continuation bytes to the lead byte, four bytes at
            // most in malformed text. A line feed is one byte like any other, so a caret at a line
            // start moves to the end of the line above.
            std::uint64_t p = c - 1;
            while (p > 0 && is_continuation(t.at(p)) && c - p < 4) --p;
            c = p;
        }
        place(r, c, extend);
    }
    normalize();
}

void SelectionSet::move_right(const PieceTable& t, bool extend) {
    const std::uint64_t size = t.size();
    for (SelectionRange& r : ranges) {
        std::uint64_t c = std::min(r.caret, size);
        if (c < size) {
            const unsigned char b = t.at(c);
            // The lead byte gives the length; a stray continuation byte, 0x80 to 0xBF, counts as
            // one byte, so the caret still advances.
            const std::uint64_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            // A sequence cut off by the end of the text must not carry the caret past it.
            c = std::min(size, c + len);
        }
        place(r, c, extend);
    }
    normalize();
}

void SelectionSet::move_word_left(const PieceTable& t, bool extend) {
    for (SelectionRange& r : ranges) {
        const std::uint64_t c = std::min(r.caret, t.size());
        const LineBounds b = bounds_at(t, c);
        const std::uint64_t at = std::min(c, b.text_end);
        const std::uint64_t from =
            at - b.start > kCaretWindowBytes ? at - kCaretWindowBytes : b.start;
        std::uint64_t target = from + prev_word_start(t.text(from, at - from), at - from);
        // prev_word_start moves back at least one byte unless its text is empty, so an unchanged
        // target means the caret is at a line start. The search then goes on in the line above: in
        // "foo  \nbar" a caret at 6 goes to 0. An empty line above is a stop of its own.
        if (target == c && c != 0) {
            if (b.line == 0) {
                target = 0;
            } else {
                const LineBounds above = bounds_of_line(t, b.line - 1);
                const std::uint64_t e = above.text_end;
                const std::uint64_t f =
                    e - above.start > kCaretWindowBytes ? e - kCaretWindowBytes : above.start;
                target = f + prev_word_start(t.text(f, e - f), e - f);
            }
        }
        place(r, target, extend);
    }
    normalize();
}

void SelectionSet::move_word_right(const PieceTable& t, bool extend) {
    const std::uint64_t size = t.size();
    for (SelectionRange& r : ranges) {
        const std::uint64_t c = std::min(r.caret, size);
        const LineBounds b = bounds_at(t, c);
        const std::uint64_t at = std::min(c, b.text_end);
        const std::uint64_t to = std::min(b.text_end, at + kCaretWindowBytes);
        std::uint64_t target = at + next_word_end(t.text(at, to - at), 0);
        // The target stays put only when the caret is at the line's end. It then goes to the end
        // of the first word below: in "ab\n  cd" from 2 to 7. With only blanks left on the line,
        // the first move stops at the line end.
        if (target == c && c < size) {
            if (b.line + 1 >= t.line_count()) {
                target = size;
            } else {
                const LineBounds below = bounds_of_line(t, b.line + 1);
                const std::uint64_t e = std::min(below.text_end, below.start + kCaretWindowBytes);
                target = below.start + next_word_end(t.text(below.start, e - below.start), 0);
            }
        }
        place(r, target, extend);
    }
    normalize();
}

void SelectionSet::move_line_start(const PieceTable& t, bool extend) {
    // Without extend, carets on one line all land on the same offset, and normalize leaves one of
    // them.
    for (SelectionRange& r : ranges) place(r, bounds_at(t, r.caret).start, extend);
    normalize();
}

void SelectionSet::move_line_end(const PieceTable& t, bool extend) {
    for (SelectionRange& r : ranges) place(r, bounds_at(t, r.caret).text_end, extend);
    normalize();
}

// Without extend every range becomes a caret at 0 and the set shrinks to one; with extend the
// selections all start at 0 and merge.
void SelectionSet::move_doc_start(bool extend) {
    for (SelectionRange& r : ranges) place(r, 0, extend);
    normalize();
}

void SelectionSet::move_doc_end(const PieceTable& t, bool extend) {
    for (SelectionRange& r : ranges) place(r, t.size(), extend);
    normalize();
}

void SelectionSet::move_lines(const PieceTable& t, int d, bool extend) {
    const std::int64_t lines = t.line_count();
    for (SelectionRange& r : ranges) {
        const LineBounds b = bounds_at(t, r.caret);
        // Measured only when unset, so a short line on the way does not lose the column: from
        // column 10 through a three-character line the caret stands at 3, then at 10 again.
        if (r.preferred_column < 0) {
            r.preferred_column = static_cast<std::int32_t>(std::min<std::int64_t>(
                caret_column(t, b, r.caret, tab_width), std::numeric_limits<std::int32_t>::max()));
        }
        const std::int64_t target = std::int64_t{b.line} + d;
        std::uint64_t c = 0;
        if (target < 0) {
            c = 0;
        } else if (target >= lines) {
            c = t.size();
        } else {
            c = column_target(t, bounds_of_line(t, static_cast<std::uint32_t>(target)),
                              r.preferred_column, tab_width);
        }
        // Does not go through place, which would clear the preferred column that the next vertical
        // move needs.
        r.caret = c;
        if (!extend) r.anchor = c;
        r.at_row_end = 0;
    }
    normalize();
}

// Each step normalises the set, so carets that meet at the last line merge there and stay merged
// for the remaining steps. A count of zero or less does nothing.
void SelectionSet::page_down(const PieceTable& t, int n, bool extend) {
    for (int i = 0; i < n; ++i) move_lines(t, +1, extend);
}

void SelectionSet::page_up(const PieceTable& t, int n, bool extend) {
    for (int i = 0; i < n; ++i) move_lines(t, -1, extend);
}

void SelectionSet::collapse_to_primary() {
    if (ranges.empty()) ranges.push_back(SelectionRange{});
    ranges.resize(1);
    ranges[0].preferred_column = -1;
    ranges[0].preferred_x = -1.0f;
}

}  // namespace qel_app
