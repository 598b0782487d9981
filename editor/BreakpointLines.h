#pragma once

// The lines of a text that carry a breakpoint mark. The set is a plain value owned by its holder
// (the editor tab); these operations keep the marks with their lines across edits.

#include <cstdint>
#include <set>

namespace editor {

using LineNumber = uint32_t;

// Moves the marks for an edit that begins on `line`: `delta` > 0 line breaks inserted there, or
// -delta line breaks removed from there on. Marks on removed lines are dropped. The new set is
// built beside the old one and swapped in only when complete, so a failed allocation leaves the
// holder's set as it was.
void shift_breakpoints(std::set<LineNumber>& lines, LineNumber line, int32_t delta);

// Sets or clears the mark of one line; true when the mark was added.
bool toggle_breakpoint(std::set<LineNumber>& lines, LineNumber line);

}  // namespace editor
