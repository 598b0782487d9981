#pragma once

// Find inside a document's text without copying it: literals walk the piece table's chunks with
// a carry of pattern length - 1 bytes; regular expressions run one line at a time, the lines cut
// at real line feeds (never at estimated line starts, so a document still being indexed is
// searched correctly).

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "editor/PieceTable.h"
#include "editor/TextQuery.h"

namespace editor {

class Document;

// Every literal match (overlapping ones too) whose begin lies in [start, end); the regex flag is
// not consulted.
std::vector<MatchSpan> find_all(const Document& document, std::string_view pattern, uint64_t start,
                                uint64_t end, QueryFlags flags);

// The first match at or after `start`, or nothing (also for a regex that does not compile).
std::optional<MatchSpan> find_next(const Document& document, std::string_view pattern,
                                   uint64_t start, QueryFlags flags);

// The matches of the whole document, not overlapping, in order. `stop` (may be empty) is asked
// once before each further match is kept and ends the search when it answers true, so a caller
// counting its calls caps the number of matches.
std::vector<MatchSpan> find_matches(const Document& document, std::string_view pattern,
                                    QueryFlags flags, const std::function<bool()>& stop);

// The literal matches of a snapshot of `table` inside [start, end) (begin and end), not
// overlapping, in order; the regex flag is not consulted. Safe on any thread while the table's own
// thread edits, as long as the table lives. `stop` (may be empty) is asked before each match is
// kept and ends the search when it answers true; `cancelled` (may be empty) is asked between
// slices of 8 MiB, so a search with few matches also ends soon after it answers true.
std::vector<MatchSpan> find_all_in_snapshot(const PieceTable& table,
                                            const PieceTable::Snapshot& snapshot,
                                            std::string_view pattern, uint64_t start, uint64_t end,
                                            QueryFlags flags, const std::function<bool()>& stop,
                                            const std::function<bool()>& cancelled = {});

}  // namespace editor
