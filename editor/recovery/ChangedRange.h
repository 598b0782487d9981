#pragma once

// Where two snapshots of one piece table differ, found from their piece lists alone: bytes that
// both texts take from the same place of the same buffer are unchanged, everything else changed.
// The cost follows the number of pieces, never the size of the text; only hunk bytes are read.

#include <cstdint>
#include <vector>

#include "editor/recovery/Patch.h"
#include "editor/PieceTable.h"

namespace editor {

// One side may be empty.
struct ChangedRange {
    uint64_t old_begin = 0;
    uint64_t old_end = 0;
    uint64_t new_begin = 0;
    uint64_t new_end = 0;

    bool operator==(const ChangedRange&) const = default;
};

// Ascending; gaps closer than twice `context` are merged, so the contexts of neighbouring hunks
// never overlap. Empty when both snapshots have the same root. Both snapshots must come from
// `table` (a document passes its piece table).
std::vector<ChangedRange> changed_ranges(const PieceTable& table,
                                         const PieceTable::Snapshot& old_snap,
                                         const PieceTable::Snapshot& new_snap, uint64_t context);

namespace patch {

// Bytes removed plus bytes inserted over all changed ranges; 0 when the texts are equal.
uint64_t change_size(const PieceTable& table, const PieceTable::Snapshot& old_snap,
                     const PieceTable::Snapshot& new_snap, uint64_t context);

// One hunk per changed range, with up to `context` bytes of the old text on either side.
std::vector<Hunk> hunks_between(const PieceTable& table, const PieceTable::Snapshot& old_snap,
                                const PieceTable::Snapshot& new_snap, uint64_t context);

}  // namespace patch
}  // namespace editor
