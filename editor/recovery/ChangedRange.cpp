/*
 * Compares two snapshots by where their pieces lie in the buffers, not by their text.
 * matching_blocks intersects old and new pieces and lists the shared stretches in new-text order;
 * changed_ranges walks that list with one cursor per text and passes the space between blocks to
 * add_gap, which merges near neighbours. The patch functions build on the ranges: change_size sums
 * their lengths, and hunks_between reads their bytes and context through the table.
 */
#include "editor/recovery/ChangedRange.h"

#include <algorithm>

namespace editor {
namespace {

struct PlacedPiece {
    PieceTable::Piece piece;
    uint64_t doc_offset = 0;
};

// Bytes shared by both texts: old [old_pos, old_pos + length) equals new [new_pos, ...).
struct Block {
    uint64_t old_pos = 0;
    uint64_t new_pos = 0;
    uint64_t length = 0;
};

// Pairs each piece with its offset in the text, the sum of the lengths before it: lengths 4, 6 and
// 5 give offsets 0, 4 and 10.
std::vector<PlacedPiece> placed_pieces(const PieceTable::NodePtr& root) {
    std::vector<PlacedPiece> placed;
    uint64_t offset = 0;
    for (const PieceTable::Piece& piece : PieceTable::pieces(root)) {
        placed.push_back({piece, offset});
        offset += piece.length;
    }
    return placed;
}

uint64_t piece_end(const PieceTable::Piece& piece) {
    return piece.start + piece.length;
}

// Buffers are only appended to, so an unedited byte keeps its buffer position in both texts.
std::vector<Block> matching_blocks(const PieceTable::NodePtr& old_root,
                                   const PieceTable::NodePtr& new_root) {
    std::vector<PlacedPiece> old_pieces = placed_pieces(old_root);
    // Sorted by buffer position so that the search below can bisect; doc_offset preserves each
    // piece's place in the old text, which the sort gives up.
    std::sort(old_pieces.begin(), old_pieces.end(), [](const PlacedPiece& a, const PlacedPiece& b) {
        if (a.piece.buffer != b.piece.buffer) return a.piece.buffer < b.piece.buffer;
        return a.piece.start < b.piece.start;
    });

    std::vector<Block> blocks;
    for (const PlacedPiece& p : placed_pieces(new_root)) {
        // First old piece not wholly before p in p's buffer. Pieces of one tree never share a
        // buffer byte, so their ends ascend with their starts and the predicate is monotone.
        auto it =
            std::partition_point(old_pieces.begin(), old_pieces.end(), [&](const PlacedPiece& q) {
                if (q.piece.buffer != p.piece.buffer) return q.piece.buffer < p.piece.buffer;
                return piece_end(q.piece) <= p.piece.start;
            });
        for (; it != old_pieces.end() && it->piece.buffer == p.piece.buffer &&
               it->piece.start < piece_end(p.piece);
             ++it) {
            const PlacedPiece& q = *it;
            const uint64_t m = std::max(p.piece.start, q.piece.start);
            const uint64_t e = std::min(piece_end(p.piece), piece_end(q.piece));
            // An empty piece can pass both range tests and still share no byte.
            if (e <= m) continue;
            // Example: q holds buffer bytes 10 to 20 at old offset 100 and p holds 15 to 30 at new
            // offset 50. Then m is 15, e is 20, and the block is old 105, new 50, length 5.
            const Block block{q.doc_offset + (m - q.piece.start),
                              p.doc_offset + (m - p.piece.start), e - m};
            if (!blocks.empty()) {
                Block& last = blocks.back();
                // The two trees may cut the same stretch into different pieces, so blocks that
                // touch in both texts are joined.
                if (last.old_pos + last.length == block.old_pos &&
                    last.new_pos + last.length == block.new_pos) {
                    last.length += block.length;
                    continue;
                }
            }
            blocks.push_back(block);
        }
    }
    return blocks;
}

void add_gap(std::vector<ChangedRange>& ranges, uint64_t old_begin, uint64_t old_end,
             uint64_t new_begin, uint64_t new_end, uint64_t context) {
    if (old_begin == old_end && new_begin == new_end) return;
    // gap < 2 * context, written so that a huge context cannot overflow.
    if (!ranges.empty() && (old_begin - ranges.back().old_end) / 2 < context) {
        // With context 3, a gap of 5 gives 2 < 3 and merges, while a gap of 6 starts a new range;
        // context 0 never merges. Only the ends move, so the unchanged bytes between become part
        // of the range on both sides.
        ranges.back().old_end = old_end;
        ranges.back().new_end = new_end;
        return;
    }
    ranges.push_back({old_begin, old_end, new_begin, new_end});
}

}  // namespace

std::vector<ChangedRange> changed_ranges(const PieceTable& table,
                                         const PieceTable::Snapshot& old_snap,
                                         const PieceTable::Snapshot& new_snap, uint64_t context) {
    (void)table;  // the pieces carry everything; the table is only needed to read hunk bytes
    std::vector<ChangedRange> ranges;
    if (old_snap.root == new_snap.root) return ranges;
    uint64_t r_old = 0;
    uint64_t r_new = 0;
    for (const Block& block : matching_blocks(old_snap.root, new_snap.root)) {
        // A block behind the cursor moved to an earlier place: its bytes count as changed.
        if (block.old_pos < r_old) continue;
        add_gap(ranges, r_old, block.old_pos, r_new, block.new_pos, context);
        r_old = block.old_pos + block.length;
        r_new = block.new_pos + block.length;
    }
    const uint64_t old_size = old_snap.root ? old_snap.root->subtree_bytes : 0;
    const uint64_t new_size = new_snap.root ? new_snap.root->subtree_bytes : 0;
    // Covers what follows the last accepted block, such as text appended or cut off at the end.
    add_gap(ranges, r_old, old_size, r_new, new_size, context);
    return ranges;
}

namespace patch {

uint64_t change_size(const PieceTable& table, const PieceTable::Snapshot& old_snap,
                     const PieceTable::Snapshot& new_snap, uint64_t context) {
    // Unchanged bytes inside a merged range count on both sides. With context 3, replacing one
    // byte on either side of 5 unchanged ones gives a single range of 7 old and 7 new bytes, so 14
    // rather than 4.
    uint64_t total = 0;
    for (const ChangedRange& range : changed_ranges(table, old_snap, new_snap, context))
        total += (range.old_end - range.old_begin) + (range.new_end - range.new_begin);
    return total;
}

std::vector<Hunk> hunks_between(const PieceTable& table, const PieceTable::Snapshot& old_snap,
                                const PieceTable::Snapshot& new_snap, uint64_t context) {
    std::vector<Hunk> hunks;
    const uint64_t old_size = old_snap.root ? old_snap.root->subtree_bytes : 0;
    for (const ChangedRange& range : changed_ranges(table, old_snap, new_snap, context)) {
        Hunk hunk;
        hunk.offset = range.old_begin;
        // Clipped at the start of the text: a range at offset 2 with context 5 gets 2 bytes of
        // lead, so the subtraction below cannot wrap.
        const uint64_t lead = std::min(context, range.old_begin);
        hunk.before = table.text_of(old_snap, range.old_begin - lead, lead);
        hunk.old_text = table.text_of(old_snap, range.old_begin, range.old_end - range.old_begin);
        hunk.new_text = table.text_of(new_snap, range.new_begin, range.new_end - range.new_begin);
        hunk.after =
            table.text_of(old_snap, range.old_end, std::min(context, old_size - range.old_end));
        hunks.push_back(std::move(hunk));
    }
    return hunks;
}

}  // namespace patch
}  // namespace editor
