#pragma once

// Where a match that find in files reported lies in a document opened from the same file. The
// search counts UTF-8 bytes of the decoded text, BOM left out and every line break one LF; a
// document may hold the file's own bytes instead (a mapped file: its CRs, its BOM, a single-byte
// encoding), so positions are walked over those bytes, never over a copy of the text.

#include <cstdint>

#include "editor/Document.h"
#include "editor/TextQuery.h"

namespace editor {

// The span of the match at UTF-8 byte `column` of 0-based line `line` with `length` bytes;
// clamped to the text, so a file changed since the search still gives a span inside it.
MatchSpan found_match_span(const Document& document, uint32_t line, uint64_t column,
                           uint64_t length);

}  // namespace editor
