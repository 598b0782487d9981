#pragma once

// Line breaks: the core keeps LF only and remembers the kind a file had, to put it back on write.

#include <cstdint>
#include <string>
#include <string_view>

namespace editor {

// Stored as a 32-bit integer in records: values are never renumbered.
enum class EolKind : uint32_t {
    Lf = 0,
    Crlf = 1,
    Cr = 2,
};

// Line breaks of each kind in a text.
struct LineBreakCounts {
    uint64_t crlf = 0;
    uint64_t cr = 0;  // lone CR, a final CR included
    uint64_t lf = 0;  // LF not preceded by CR
};

// The breaks of each kind in `text`.
LineBreakCounts count_line_breaks(std::string_view text);
// More than one kind of break: normalising to one kind would change bytes on the way back.
inline bool mixed_line_breaks(const LineBreakCounts& c) {
    return int(c.crlf != 0) + int(c.cr != 0) + int(c.lf != 0) > 1;
}
// The majority kind of the counts, by the rules of detect_eol.
EolKind majority_eol(const LineBreakCounts& counts);
// Rewrites every CRLF and lone CR as LF, in place and in one pass; returns the majority kind.
EolKind normalize_line_endings(std::string& text);
// The majority kind without changing the bytes: CRLF wins ties, LF beats CR on a tie, and a text
// without breaks is LF.
EolKind detect_eol(std::string_view text);
// `text` holds LF breaks; each becomes CRLF (Crlf) or CR (any other non-LF kind).
std::string apply_eol(std::string_view text, EolKind kind);

}  // namespace editor
