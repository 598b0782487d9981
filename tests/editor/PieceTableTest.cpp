/*
 * Checks the piece table's edits, line queries and snapshots against answers worked out by hand or
 * from a plain string. The fixed cases pin down clamping at the end of the text, how split and
 * merge treat priorities, and when typed bytes join an existing piece. The random test applies the
 * same edits to a table and a string and compares them as it goes, over an owned, a mapped and a
 * huge-mode base. Its line answers come from the two model functions. The last test reads a
 * snapshot on a second thread while edits go on, which works because an edit builds a new root and
 * leaves the old tree alone.
 */
#include "editor/PieceTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/TempDir.h"

namespace editor {
namespace {

using test::TempDir;

// Line answers computed directly from a string, the model the table must agree with.
uint64_t model_line_of(const std::string& s, uint64_t offset) {
    // Offsets past the end count as the end, as the table is expected to treat them.
    offset = std::min<uint64_t>(offset, s.size());
    return static_cast<uint64_t>(
        std::count(s.begin(), s.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

uint64_t model_line_start(const std::string& s, uint64_t line) {
    if (line == 0) return 0;
    uint64_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && ++seen == line) return i + 1;
    }
    return s.size();
}

std::string all_text(const PieceTable& t) {
    return t.text(0, t.size());
}

// An empty text still has one line, and its version is 0, which tables built from a text stay
// above.
TEST(PieceTableTest, EmptyTableAnswersAsEmptyText) {
    PieceTable t;
    EXPECT_EQ(0u, t.size());
    EXPECT_EQ(1u, t.line_count());
    EXPECT_EQ(0u, t.line_of(7));
    EXPECT_EQ(0u, t.line_start(0));
    EXPECT_EQ(0u, t.line_start(5));
    EXPECT_EQ("", t.text(0, 10));
    EXPECT_EQ(0, t.at(0));
    EXPECT_EQ(0u, t.version());
    int calls = 0;
    t.for_each_chunk(t.root(), 0, 10, [&](std::string_view) {
        ++calls;
        return true;
    });
    EXPECT_EQ(0, calls);
}

TEST(PieceTableTest, ThreeByteTextLineQueries) {
    PieceTable t(std::string("a\nb"));
    EXPECT_EQ(2u, t.line_count());
    EXPECT_EQ(2u, t.line_start(1));
    EXPECT_EQ(3u, t.line_start(2));
    EXPECT_EQ(0u, t.line_of(1));
    EXPECT_EQ(1u, t.line_of(2));
    EXPECT_EQ((PieceTable::Position{1, 1}), t.position_of(3));
    EXPECT_EQ('b', t.at(2));
    EXPECT_EQ(0, t.at(3));
}

// The version names the base text, not the state of the edits, so insert and erase leave it alone.
TEST(PieceTableTest, VersionsAreFreshPerText) {
    PieceTable a(std::string("x"));
    PieceTable b(std::string("y"));
    EXPECT_GT(a.version(), 0u);
    EXPECT_GT(b.version(), a.version());
    uint64_t before = b.version();
    b.insert(0, "z");
    b.erase(0, 1);
    EXPECT_EQ(before, b.version());
}

TEST(PieceTableTest, InsertAndEraseClampAtTheEnd) {
    PieceTable t(std::string("abc"));
    // The returned range holds the clamped position, 3 and not 100. An empty insert differs: it
    // hands back the offset it was given, even past the end.
    EXPECT_EQ((PieceTable::ByteRange{3, 5}), t.insert(100, "de"));
    EXPECT_EQ("abcde", all_text(t));
    EXPECT_EQ((PieceTable::ByteRange{9, 9}), t.insert(9, ""));
    EXPECT_EQ("de", t.erase(3, 100));
    EXPECT_EQ("abc", all_text(t));
    // Erasing nothing must keep the very same root node, not build an equal tree.
    auto root = t.root();
    EXPECT_EQ("", t.erase(3, 1));
    EXPECT_EQ("", t.erase(1, 0));
    EXPECT_EQ(root, t.root());
}

TEST(PieceTableTest, SplitKeepsPriorityAndNewlineCounts) {
    PieceTable t(std::string("a\nb\nc\nd"));
    uint32_t priority = t.root()->priority;
    // The cut falls inside the single piece: "a\nb" goes left with one newline and "\nc\nd" goes
    // right with two. Both halves take the old node's priority.
    auto [l, r] = t.split(t.root(), 3);
    ASSERT_TRUE(l && r);
    EXPECT_EQ(priority, l->priority);
    EXPECT_EQ(priority, r->priority);
    EXPECT_EQ(3u, l->piece.length);
    EXPECT_EQ(1u, l->piece.newlines);
    EXPECT_EQ(2u, r->piece.newlines);
    EXPECT_EQ(3u, l->piece.newlines + r->piece.newlines);
}

TEST(PieceTableTest, EqualPrioritiesMergeWithRightRootOnTop) {
    // The nodes are built by hand because the tie needs known priorities. With 7 on both sides the
    // right root wins and the left tree becomes its left child, which keeps the byte order.
    auto a = std::make_shared<const PieceTable::Node>(PieceTable::Piece{BufferKind::Base, 0, 1, 0},
                                                      7u, nullptr, nullptr);
    auto b = std::make_shared<const PieceTable::Node>(PieceTable::Piece{BufferKind::Base, 1, 1, 0},
                                                      7u, nullptr, nullptr);
    auto m = PieceTable::merge(a, b);
    EXPECT_EQ(b->piece, m->piece);
    ASSERT_TRUE(m->left);
    EXPECT_EQ(a->piece, m->left->piece);
    EXPECT_EQ(2u, m->subtree_bytes);
}

TEST(PieceTableTest, ChunkWalkStopsWhenTheVisitorSaysSo) {
    PieceTable t(std::string("0123456789"));
    t.insert(5, "ab");
    t.insert(2, "cd");
    std::vector<std::string> chunks;
    // After the inserts the text is "01cd234ab56789" in five pieces. Starting at offset 1 cuts
    // "01" down to "1", and the visitor returns false on its second chunk, so "234" is not
    // visited.
    t.for_each_chunk(t.root(), 1, 9, [&](std::string_view c) {
        chunks.emplace_back(c);
        return chunks.size() < 2;
    });
    EXPECT_EQ((std::vector<std::string>{"1", "cd"}), chunks);
    EXPECT_EQ(5u, PieceTable::pieces(t.root()).size());
}

// A walk deeper than the stack it starts with (a chain of 200 one-byte pieces) still reads
// every byte in order, whole and from the middle.
TEST(PieceTableTest, ChunkWalkOverADeepTree) {
    std::string text;
    for (int i = 0; i < 200; ++i) text.push_back(static_cast<char>('a' + i % 26));
    PieceTable t(text);
    PieceTable::NodePtr chain;
    // Each new node takes the chain so far as its left child, so the root holds byte 199 and byte
    // 0 lies 199 links below it.
    for (uint64_t i = 0; i < text.size(); ++i)
        chain = std::make_shared<const PieceTable::Node>(
            PieceTable::Piece{BufferKind::Base, i, 1, 0}, 7u, chain, nullptr);
    for (const auto& [from, length] : {std::pair<uint64_t, uint64_t>{0, 200}, {150, 20}}) {
        std::string read;
        t.for_each_chunk(chain, from, length, [&](std::string_view c) {
            read.append(c);
            return true;
        });
        EXPECT_EQ(text.substr(from, length), read) << from;
    }
}

// Typing keeps a line in few pieces, with one caret and with carets whose keystrokes interleave
// in the add buffer; older snapshots keep their text, and line breaks never join.
TEST(PieceTableTest, KeystrokesJoinTheShortPieceBeforeThem) {
    PieceTable one(std::string("hello\n"));
    // Inserting before the final newline splits the base once. The five keys then share one piece
    // between "hello" and "\n", which makes three.
    for (char c : std::string("abcde")) one.insert(one.size() - 1, std::string_view(&c, 1));
    EXPECT_EQ("helloabcde\n", one.text(0, one.size()));
    EXPECT_EQ(3u, PieceTable::pieces(one.root()).size());

    PieceTable two(std::string("a\nb\n"));
    const PieceTable::Snapshot before = two.snapshot();
    std::string line0 = "a", line1 = "b";
    for (int i = 0; i < 200; ++i) {
        const char c = static_cast<char>('0' + i % 10);
        // The later caret goes first, so its byte does not shift the offset used for the earlier
        // one. The two carets' bytes alternate in the add buffer, so a caret's last key is not at
        // the buffer's end when its next one comes.
        two.insert(line0.size() + 1 + line1.size(), std::string_view(&c, 1));  // second caret
        two.insert(line0.size(), std::string_view(&c, 1));                     // first caret
        line0 += c;
        line1 += c;
    }
    EXPECT_EQ(line0 + "\n" + line1 + "\n", two.text(0, two.size()));
    // The text ends in a newline, so an empty third line follows the two typed ones. In the bound
    // below, 200 keys need four pieces a caret, as three hold at most 192.
    EXPECT_EQ(2u, two.line_count() - 1);
    // 200 keys a caret in pieces of at most 64 bytes, beside the four base pieces.
    EXPECT_LE(PieceTable::pieces(two.root()).size(), 4u + 2 * 4);
    EXPECT_EQ("a\nb\n", two.text_of(before, 0, before.bytes));

    PieceTable breaks(std::string("x"));
    breaks.insert(1, "a");
    breaks.insert(2, "\n");
    breaks.insert(3, "b");
    EXPECT_EQ(4u, PieceTable::pieces(breaks.root()).size());  // x, a, the break, b
    breaks.insert(4, std::string(63, 'c'));                    // "b" grows to 64 bytes
    EXPECT_EQ(4u, PieceTable::pieces(breaks.root()).size());
    // Offset 67 is the end of the text: four bytes up to "b", then 63 more.
    breaks.insert(67, "d");  // a 65th byte starts a piece of its own
    EXPECT_EQ("xa\nb" + std::string(63, 'c') + "d", breaks.text(0, breaks.size()));
    EXPECT_EQ(2u, breaks.line_count());
    EXPECT_EQ(5u, PieceTable::pieces(breaks.root()).size());
}

// One kind of base text for the random test. The huge flag is read just when mapped is set, and
// name becomes the test's suffix.
struct ModelCase {
    const char* name;
    bool mapped;
    bool huge;
};

class PieceTableModelTest : public ::testing::TestWithParam<ModelCase> {};

// Thousands of random edits, snapshot reads and undos by set_root, checked against a string.
TEST_P(PieceTableModelTest, AgreesWithStringModel) {
    const ModelCase& c = GetParam();
    std::mt19937 rng(12345);
    // Gives a number from 0 to n - 1, or 0 for n = 0, where n - 1 would wrap and allow the whole
    // 64-bit range.
    auto pick = [&](uint64_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<uint64_t>(0, n - 1)(rng);
    };
    auto random_text = [&](size_t max_len) {
        std::string s(1 + pick(max_len), 'x');
        // Two of the nine characters are newlines and one is a lone carriage return, so edits
        // often cut or join lines.
        for (char& ch : s) ch = "ab\ncd\n\r e"[pick(9)];
        return s;
    };

    std::string model;
    for (int i = 0; i < 300; ++i) model += random_text(40);
    TempDir dir;
    PieceTable t;
    if (c.mapped) {
        auto path = dir.write("base.txt", model);
        PieceTable::OpenLimits limits;
        limits.block_size = 256;
        // The base has to exceed 1024 bytes for the huge case; the other limit keeps a mapped base
        // out of huge mode.
        limits.huge_threshold = c.huge ? 1024 : UINT64_MAX;
        ASSERT_TRUE(t.open_file(path, 0, limits));
        ASSERT_TRUE(t.mapped());
        EXPECT_EQ(c.huge, t.huge_mode());
    } else {
        t = PieceTable(std::string(model));
    }
    ASSERT_EQ(model, all_text(t));

    std::vector<std::pair<PieceTable::Snapshot, std::string>> saved;
    for (int step = 0; step < 4000; ++step) {
        // Out of ten draws, five insert, four erase and one goes back to a saved state or saves a
        // new one. Positions may run a few bytes past the end to exercise clamping.
        uint64_t op = pick(10);
        if (op < 5) {
            std::string s = random_text(12);
            uint64_t pos = pick(model.size() + 5);
            auto range = t.insert(pos, s);
            uint64_t at = std::min<uint64_t>(pos, model.size());
            ASSERT_EQ((PieceTable::ByteRange{at, at + s.size()}), range);
            model.insert(at, s);
        } else if (op < 9) {
            uint64_t pos = pick(model.size() + 2);
            uint64_t len = pick(30);
            std::string expected = pos < model.size() ? model.substr(pos, len) : std::string();
            ASSERT_EQ(expected, t.erase(pos, len));
            if (pos < model.size()) model.erase(pos, len);
        } else if (!saved.empty() && pick(2) == 0) {
            const auto& back = saved[pick(saved.size())];
            // Table and model must go back together. The saved pair stays in the list, so a later
            // step can return to it again.
            t.set_root(back.first.root);
            model = back.second;
        } else if (!t.huge_mode()) {
            // A huge-mode tree has no newline counts, so only exact trees are kept for undo.
            saved.emplace_back(t.snapshot(), model);
        }
        ASSERT_EQ(model.size(), t.size());
        if (step % 97 == 0) {
            ASSERT_EQ(model, all_text(t));
            if (!t.huge_mode()) {
                ASSERT_EQ(model_line_of(model, model.size()) + 1, t.line_count());
            }
            // Older snapshots are read again after further edits and undos, which shows that
            // neither changed their trees or bytes.
            for (const auto& [snap, text] : saved) ASSERT_EQ(text, t.text_of(snap, 0, snap.bytes));
        }
        for (int probe = 0; probe < 3; ++probe) {
            uint64_t o = pick(model.size() + 3);
            ASSERT_EQ(o < model.size() ? static_cast<unsigned char>(model[o]) : 0, t.at(o));
            uint64_t len = pick(50);
            ASSERT_EQ(o < model.size() ? model.substr(o, len) : std::string(), t.text(o, len));
            // Line answers in huge mode may be estimates, so they are compared once the index is
            // exact. Bytes are exact in both modes.
            if (t.huge_mode()) continue;
            ASSERT_EQ(model_line_of(model, o), t.line_of(o)) << "offset " << o;
            // Reaches up to two past the last line number, where the start is the text's size.
            uint64_t line = pick(t.line_count() + 2);
            ASSERT_EQ(model_line_start(model, line), t.line_start(static_cast<uint32_t>(line)))
                << "line " << line;
        }
    }
    // The first edit indexes the whole base, so the huge case has left that mode too.
    EXPECT_FALSE(t.huge_mode());
}

// The suffixes must be unique and made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Bases, PieceTableModelTest,
                         ::testing::Values(ModelCase{"owned", false, false},
                                           ModelCase{"mapped", true, false},
                                           ModelCase{"mapped_huge", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader on another thread walks an old snapshot while this thread keeps typing; the add
// buffer must never move the bytes the snapshot's pieces point to.
TEST(PieceTableTest, SnapshotReadOnWorkerWhileTyping) {
    PieceTable t(std::string("base text\n"));
    for (int i = 0; i < 100; ++i) t.insert(t.size(), "line " + std::to_string(i) + "\n");
    // Taken after 100 inserts, so its pieces point into the add buffer as well as the base.
    PieceTable::Snapshot snap = t.snapshot();
    std::string expected = t.text_of(snap, 0, snap.bytes);
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    // No fatal assertion may come between here and the join: returning early would destroy a
    // joinable thread and end the process.
    std::thread reader([&] {
        while (!stop.load()) {
            if (t.text_of(snap, 0, snap.bytes) != expected) mismatches.fetch_add(1);
        }
    });
    std::string typed(300, 'k');
    // Inserts 1 to 300 bytes at offsets 0 to 49, three million bytes in all, so the add buffer has
    // to grow while the reader is running.
    for (int i = 0; i < 20000; ++i)
        t.insert(static_cast<uint64_t>(i) % 50, typed.substr(0, 1 + i % 300));
    // Must come before the join, as the reader loops until it sees the flag.
    stop.store(true);
    reader.join();
    EXPECT_EQ(0, mismatches.load());
    EXPECT_EQ(expected, t.text_of(snap, 0, snap.bytes));
}

}  // namespace
}  // namespace editor
