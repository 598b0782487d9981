#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/PieceTable.h"

namespace qel_app {

// A line of a background request that is read on the pool thread instead of being copied.
struct LineSpan {
    std::uint32_t index = 0;   // into the request's lines
    std::uint64_t start = 0;   // byte offset in the document
    std::uint64_t length = 0;  // without its line break
};

// The text of request line `index`: the copied one, or the long one read from the snapshot.
// `next_long` walks `long_lines` in order.
inline const std::string& request_line(const std::vector<std::string>& lines,
                                       const std::vector<LineSpan>& long_lines,
                                       const editor::PieceTable* table,
                                       const editor::PieceTable::Snapshot& snapshot,
                                       std::size_t index, std::size_t& next_long,
                                       std::string& scratch) {
    if (next_long < long_lines.size() && long_lines[next_long].index == index && table != nullptr) {
        const LineSpan& span = long_lines[next_long++];
        scratch = table->text_of(snapshot, span.start, span.length);
        return scratch;
    }
    return lines[index];
}

}  // namespace qel_app
