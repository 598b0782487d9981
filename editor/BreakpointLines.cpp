/*
 * Keeps breakpoint marks on their lines as edits add or remove line breaks, and toggles single
 * marks.
 */
#include "editor/BreakpointLines.h"

namespace editor {

void shift_breakpoints(std::set<LineNumber>& lines, LineNumber line, int32_t delta) {
    if (delta == 0 || lines.empty()) return;
    std::set<LineNumber> shifted;
    if (delta > 0) {
        const auto k = static_cast<LineNumber>(delta);
        // A mark on the edited line itself moves too. Marks are visited in ascending order, so the
        // end hint makes each insertion cheap.
        for (LineNumber c : lines) shifted.insert(shifted.end(), c < line ? c : c + k);
    } else {
        // Widened: line + k may pass the largest line number.
        const uint64_t k = static_cast<uint64_t>(-static_cast<int64_t>(delta));
        const uint64_t removed_end = uint64_t{line} + k;
        for (LineNumber c : lines) {
            if (c < line) {
                shifted.insert(shifted.end(), c);
            } else if (c >= removed_end) {
                shifted.insert(shifted.end(), static_cast<LineNumber>(c - k));
            }
        }
    }
    lines.swap(shifted);
}

bool toggle_breakpoint(std::set<LineNumber>& lines, LineNumber line) {
    auto [it, inserted] = lines.insert(line);
    if (!inserted) lines.erase(it);
    return inserted;
}

}  // namespace editor
