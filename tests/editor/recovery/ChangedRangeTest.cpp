/*
 * Checks the ranges in which two snapshots of a piece table differ, and the patches built from
 * them. Most tests make an edit between two snapshots and compare the ranges with known ones. The
 * others apply the patch to the old text and expect the new text, after random edits or for a file
 * on disk whose result is compared by an outside tool. Snapshots stay readable through their table
 * after later edits, which lets the tests compare old and new at any time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "editor/recovery/ChangedRange.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using patch::Hunk;

std::string text_of(const PieceTable& table, const PieceTable::Snapshot& snap) {
    return table.text_of(snap, 0, snap.bytes);
}

// These are the positions to apply at when the old text has not moved. For moved text they come
// from patch::locate instead.
std::vector<uint64_t> offsets_of(const std::vector<Hunk>& hunks) {
    std::vector<uint64_t> offsets;
    for (const Hunk& h : hunks) offsets.push_back(h.offset);
    return offsets;
}

// The patch between two snapshots must turn the old text into the new one at its own offsets.
void expect_rebuilds(const PieceTable& table, const PieceTable::Snapshot& old_snap,
                     const PieceTable::Snapshot& new_snap, uint64_t context) {
    const std::string old_text = text_of(table, old_snap);
    const auto hunks = patch::hunks_between(table, old_snap, new_snap, context);
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(patch::applies_exactly(old_text, hunks));
    EXPECT_EQ(text_of(table, new_snap), patch::apply(old_text, hunks, offsets_of(hunks)));
}

TEST(ChangedRanges, SameRootGivesNothing) {
    PieceTable table(std::string(1000, 'a'));
    table.insert(10, "xyz");
    const auto snap = table.snapshot();
    EXPECT_TRUE(changed_ranges(table, snap, snap, 64).empty());
    EXPECT_EQ(0u, patch::change_size(table, snap, snap, 64));
    EXPECT_TRUE(patch::hunks_between(table, snap, snap, 64).empty());
    // Equal text through another tree is still compared piece by piece and found unchanged.
    PieceTable::Snapshot other = snap;
    // Splitting at 5 and merging the halves gives the same text under another root, so equal roots
    // cannot settle the answer. The split leaves snap.root intact: it is split twice here and
    // compared afterwards.
    other.root =
        PieceTable::merge(table.split(snap.root, 5).first, table.split(snap.root, 5).second);
    EXPECT_TRUE(changed_ranges(table, snap, other, 64).empty());
}

// Two changes become one range when fewer than 2 * 64 = 128 unchanged bytes lie between them. With
// a gap of 127 the second edit is at 228, giving one range from 100 to 229. With a gap of 128 it
// is at 229, and the two ranges stay apart.
TEST(ChangedRanges, NearEditsMergeAcrossTwiceTheContext) {
    struct Case {
        uint64_t gap;
        // The numbers are old_begin, old_end, new_begin and new_end, with each end exclusive.
        std::vector<ChangedRange> expected;
    };
    // Edits at 100 and 100 + 1 + gap: one byte replaced each.
    const std::vector<Case> cases = {
        {100, {{100, 202, 100, 202}}},
        {127, {{100, 229, 100, 229}}},
        {128, {{100, 101, 100, 101}, {229, 230, 229, 230}}},
        {200, {{100, 101, 100, 101}, {301, 302, 301, 302}}},
    };
    for (const Case& c : cases) {
        PieceTable table(std::string(1000, '.'));
        const auto old_snap = table.snapshot();
        table.erase(100, 1);
        table.insert(100, "X");
        // The first edit swapped one byte for one, so this position is the same in the old and the
        // new text.
        table.erase(101 + c.gap, 1);
        table.insert(101 + c.gap, "Y");
        const auto new_snap = table.snapshot();
        EXPECT_EQ(c.expected, changed_ranges(table, old_snap, new_snap, 64)) << c.gap;
        // The change size adds up the old and new sides of each range, including unchanged bytes
        // swallowed by a merge: a gap of 127 gives 129 + 129 = 258, a gap of 128 only 4.
        uint64_t size = 0;
        for (const auto& r : c.expected)
            size += (r.old_end - r.old_begin) + (r.new_end - r.new_begin);
        EXPECT_EQ(size, patch::change_size(table, old_snap, new_snap, 64));
        expect_rebuilds(table, old_snap, new_snap, 64);
    }
}

// Typed text is not matched with equal bytes of the base, since the comparison goes by where
// pieces come from and not by their content. The hunk therefore replaces "world" with "world". Its
// context before is the two bytes "o ", and the context after is empty because the text ends
// there.
TEST(ChangedRanges, RetypedTextCountsAsChanged) {
    PieceTable table(std::string("hello world"));
    const auto old_snap = table.snapshot();
    table.erase(6, 5);
    table.insert(6, "world");
    const auto new_snap = table.snapshot();
    EXPECT_EQ((std::vector<ChangedRange>{{6, 11, 6, 11}}),
              changed_ranges(table, old_snap, new_snap, 2));
    const auto hunks = patch::hunks_between(table, old_snap, new_snap, 2);
    ASSERT_EQ(1u, hunks.size());
    EXPECT_EQ((Hunk{6, "o ", "world", "world", ""}), hunks[0]);
}

TEST(ChangedRanges, BytesMovedEarlierCountAsChanged) {
    // "DEF" + "ABC" made from the base's own pieces: the bytes are shared but ABC moved before
    // the cursor, so only DEF matches.
    PieceTable table(std::string("ABCDEF"));
    const auto old_snap = table.snapshot();
    // Splitting the old root and merging the halves the other way round reuses the base's pieces,
    // so no bytes are typed.
    const auto [left, right] = table.split(old_snap.root, 3);
    table.set_root(PieceTable::merge(right, left));
    const auto new_snap = table.snapshot();
    ASSERT_EQ("DEFABC", text_of(table, new_snap));
    // DEF is at 3 to 6 in the old text and 0 to 3 in the new. ABC is thus removed before it, as 0
    // to 3, and added after it, at old offset 6.
    EXPECT_EQ((std::vector<ChangedRange>{{0, 3, 0, 0}, {6, 6, 3, 6}}),
              changed_ranges(table, old_snap, new_snap, 0));
    // The three matching bytes are fewer than 2 * 2 = 4, so both changes join into one range over
    // the whole text.
    EXPECT_EQ((std::vector<ChangedRange>{{0, 6, 0, 6}}),
              changed_ranges(table, old_snap, new_snap, 2));
    expect_rebuilds(table, old_snap, new_snap, 0);
    expect_rebuilds(table, old_snap, new_snap, 2);
}

TEST(ChangedRanges, EmptySides) {
    PieceTable table;
    const auto empty = table.snapshot();
    table.insert(0, "abc");
    const auto full = table.snapshot();
    EXPECT_EQ((std::vector<ChangedRange>{{0, 0, 0, 3}}), changed_ranges(table, empty, full, 64));
    EXPECT_EQ((std::vector<ChangedRange>{{0, 3, 0, 0}}), changed_ranges(table, full, empty, 64));
    const auto hunks = patch::hunks_between(table, empty, full, 64);
    // With no old text there is nothing to take context from, however much is asked for.
    EXPECT_EQ((std::vector<Hunk>{{0, "", "", "abc", ""}}), hunks);
}

// Random edits, undo to earlier roots, and every context: the patch always rebuilds the text.
TEST(ChangedRanges, RandomEditsRebuildTheNewText) {
    // The fixed seed makes each run use the same edits, so a failing round can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        std::string base(random() % 3000, 'b');
        for (char& c : base) c = static_cast<char>('a' + random() % 26);
        PieceTable table(base);
        std::vector<PieceTable::Snapshot> history{table.snapshot()};
        const int edits = 1 + static_cast<int>(random() % 30);
        for (int e = 0; e < edits; ++e) {
            const uint64_t size = table.size();
            // The position may equal the size, so insertions at the very end occur too. The base
            // can also be empty, where a plain modulo by the size would divide by zero.
            const uint64_t at = size == 0 ? 0 : random() % (size + 1);
            if (random() % 2 == 0) {
                table.insert(at, std::string(1 + random() % 20, static_cast<char>('A' + e % 26)));
            } else {
                table.erase(at, random() % 40);
            }
            // About one edit in seven goes back to an earlier root, so the history branches and
            // two snapshots need not lie on one line of edits.
            if (random() % 7 == 0) table.set_root(history[random() % history.size()].root);
            history.push_back(table.snapshot());
        }
        // Both picks are independent: the old snapshot may be the later one, or the same as the
        // new.
        const auto& old_snap = history[random() % history.size()];
        const auto& new_snap = history[random() % history.size()];
        for (uint64_t context : {0ULL, 3ULL, 64ULL}) {
            SCOPED_TRACE("round " + std::to_string(round) + " context " + std::to_string(context));
            expect_rebuilds(table, old_snap, new_snap, context);
            const auto ranges = changed_ranges(table, old_snap, new_snap, context);
            for (size_t i = 1; i < ranges.size(); ++i)
                EXPECT_GE(ranges[i].old_begin - ranges[i - 1].old_end, 2 * context);
        }
    }
}

// A file opened as the base, edited, then the patch applied to the file's bytes and after the
// file gained a header: `cmp` against the edited text.
TEST(ChangedRanges, PatchOfAFileCheckedWithCmp) {
    if (!test::have_tool("cmp")) GTEST_SKIP() << "cmp not installed";
    test::TempDir dir;
    std::string original;
    // The text comes to 208,890 bytes, far above the threshold of 4096 given to open_file.
    for (int line = 0; line < 20000; ++line) original += "line " + std::to_string(line) + "\n";
    const auto path = dir.write("base.txt", original);
    PieceTable table;
    // A low threshold maps the file, so the base comes from the mapping.
    ASSERT_TRUE(table.open_file(path, 4096));
    const auto old_snap = table.snapshot();
    std::mt19937 random(3);
    for (int e = 0; e < 100; ++e) {
        // The size cannot reach zero here: 34 of the 100 edits erase, at most 10 bytes each, so at
        // most 340 bytes go.
        const uint64_t at = random() % table.size();
        if (e % 3 == 0)
            table.erase(at, 1 + random() % 10);
        else
            table.insert(at, "<edit " + std::to_string(e) + ">");
    }
    const auto new_snap = table.snapshot();
    const auto expected = dir.write("expected.txt", text_of(table, new_snap));

    // The hunks pass through the encoded form first, so what is applied below is what a reader of
    // the blob would get.
    const auto hunks =
        patch::decode(patch::encode(patch::hunks_between(table, old_snap, new_snap, 64)));
    ASSERT_TRUE(hunks);
    // Writes the bytes to a file and returns 0 when cmp finds it identical to the expected text.
    const auto cmp = [&](const std::string& name, const std::string& bytes) {
        const auto file = dir.write(name, bytes);
        return std::system(("cmp -s '" + file.string() + "' '" + expected.string() + "'").c_str());
    };
    ASSERT_TRUE(patch::applies_exactly(original, *hunks));
    EXPECT_EQ(0, cmp("exact.txt", patch::apply(original, *hunks, offsets_of(*hunks))));

    // The file moved on: a header arrived in front. Every hunk is found again, shifted.
    const std::string header = "# a header line that was not there before\n";
    const std::string moved = header + original;
    EXPECT_FALSE(patch::applies_exactly(moved, *hunks));
    const auto located = patch::locate(moved, *hunks);
    ASSERT_EQ(0u, located.conflicts);
    // The header is 42 bytes long, so a hunk recorded at 1000 must be found at 1042.
    for (size_t i = 0; i < hunks->size(); ++i)
        EXPECT_EQ((*hunks)[i].offset + header.size(), located.positions[i]);
    // The located positions are used here, since the hunks' own offsets no longer fit. The header
    // is outside every hunk and comes through unchanged, so it is cut off before the comparison
    // with the edited text.
    const std::string rebuilt = patch::apply(moved, *hunks, located.positions);
    EXPECT_EQ(header, rebuilt.substr(0, header.size()));
    EXPECT_EQ(0, cmp("moved.txt", rebuilt.substr(header.size())));
}

}  // namespace
}  // namespace editor
