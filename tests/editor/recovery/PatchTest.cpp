#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/recovery/Patch.h"
#include "tests/editor/OutsideTool.h"
#include "tests/editor/TempDir.h"

namespace editor::patch {
namespace {

Hunk hunk(uint64_t offset, std::string before, std::string old_text, std::string new_text,
          std::string after) {
    return Hunk{offset, std::move(before), std::move(old_text), std::move(new_text),
                std::move(after)};
}

std::string to_string(const std::vector<Hunk>& hunks) {
    std::string out;
    for (const Hunk& h : hunks)
        out += std::to_string(h.offset) + "[" + h.before + "|" + h.old_text + ">" + h.new_text +
               "|" + h.after + "]";
    return out;
}

TEST(PatchDiff, Cases) {
    struct Case {
        const char* name;
        std::string old_text;
        std::string new_text;
        uint64_t context;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"equal", "abc", "abc", 3, ""},
        {"both empty", "", "", 3, ""},
        {"from empty", "", "xyz", 3, "0[|>xyz|]"},
        {"to empty", "xyz", "", 3, "0[|xyz>|]"},
        // The inserted run ends with old[5]; the suffix stops before it overlaps the prefix.
        {"insertion", "0123456789A", "012345abcde56789A", 3, "6[345|>abcde5|678]"},
        {"shrink of a run", "aaa", "aa", 0, "2[|a>|]"},
        {"replace middle", "hello world", "hello there world", 2, "6[o |>there |wo]"},
        {"context wider than text", "ab", "aXb", 100, "1[a|>X|b]"},
    };
    for (const Case& c : cases) {
        const auto hunks = diff(c.old_text, c.new_text, c.context);
        EXPECT_EQ(c.expected, to_string(hunks)) << c.name;
        EXPECT_LE(hunks.size(), 1u) << c.name;
        if (!hunks.empty()) {
            EXPECT_TRUE(applies_exactly(c.old_text, hunks)) << c.name;
            EXPECT_EQ(c.new_text, apply(c.old_text, hunks, {hunks[0].offset})) << c.name;
        }
    }
}

TEST(PatchBlob, EncodesAndDecodesExactly) {
    EXPECT_EQ(std::string("QPT1\0\0\0\0", 8), encode({}));
    EXPECT_EQ(std::vector<Hunk>{}, decode(std::string("QPT1\0\0\0\0", 8)));
    EXPECT_FALSE(decode(std::string("QPT1\0\0\0\0x", 9)));

    const std::vector<Hunk> hunks = {hunk(3, "ab", "c", "XYZ", "d"),
                                     hunk(0x1122334455667788ULL, "", "", std::string(1, '\0'), "")};
    const std::string blob = encode(hunks);
    EXPECT_EQ(8u + 2 * 24 + 2 + 1 + 3 + 1 + 1, blob.size());
    EXPECT_EQ(std::string("\x03\0\0\0\0\0\0\0\x02\0\0\0ab", 14), blob.substr(8, 14));
    EXPECT_EQ(hunks, decode(blob));
    // Every cut is rejected, as is one byte too many.
    for (size_t n = 0; n < blob.size(); ++n) EXPECT_FALSE(decode(blob.substr(0, n))) << n;
    EXPECT_FALSE(decode(blob + "!"));
}

// A blob made by an independent writer (a Python struct script, kept as a fuzz seed whose
// first byte is the length of the text in front of the blob).
TEST(PatchBlob, ReadsABlobOfAnotherWriter) {
    const std::string seed =
        test::read_all(std::filesystem::path(QEL_TEST_DATA) / "fuzz/text_patch/two-hunks");
    ASSERT_FALSE(seed.empty());
    const size_t cut = static_cast<unsigned char>(seed[0]);
    const std::string text = seed.substr(1, cut);
    const auto hunks = decode(seed.substr(1 + cut));
    ASSERT_TRUE(hunks);
    EXPECT_EQ("2[ab|cd>|ef]5[e|f>XY|]", to_string(*hunks));
    EXPECT_TRUE(applies_exactly(text, *hunks));
    EXPECT_EQ("abeXYgh", apply(text, *hunks, {2, 5}));
}

TEST(PatchBlob, RejectsDamage) {
    const std::string good = encode({hunk(1, "a", "b", "c", "d")});
    std::string magic = good;
    magic[3] = '2';
    EXPECT_FALSE(decode(magic));
    // A count of more hunks than the bytes could hold is refused before any hunk is read.
    std::string count = good;
    count[4] = 2;
    EXPECT_FALSE(decode(count));
    std::string huge_count = std::string("QPT1\xff\xff\xff\xff", 8) + std::string(24 * 3, '\0');
    EXPECT_FALSE(decode(huge_count));
    // A string length that runs past the end.
    std::string length = good;
    length[16] = '\x7f';
    EXPECT_FALSE(decode(length));
    std::string far = good;
    far[19] = '\xff';
    EXPECT_FALSE(decode(far));
}

TEST(PatchBlob, EncodeLimits) {
    // Only the message of a string over 4 GiB can be tested cheaply with a real string.
    if (const char* big = std::getenv("QEL_TEST_BIG_STRINGS"); big == nullptr || *big != '1')
        GTEST_SKIP() << "set QEL_TEST_BIG_STRINGS=1 to allocate a 4 GiB string";
    Hunk h;
    h.new_text.assign((1ULL << 32), 'x');
    try {
        encode({h});
        FAIL();
    } catch (const std::length_error& e) {
        EXPECT_STREQ("editor::patch::encode: string longer than 4 GiB", e.what());
    }
}

TEST(PatchApply, AppliesExactlyRules) {
    const std::string text = "abcdefgh";
    EXPECT_TRUE(applies_exactly(text, {}));
    EXPECT_TRUE(applies_exactly(text, {hunk(2, "ab", "cd", "", "ef"), hunk(5, "e", "f", "", "")}));
    EXPECT_FALSE(applies_exactly(text, {hunk(2, "xb", "cd", "", "ef")}));
    EXPECT_FALSE(applies_exactly(text, {hunk(2, "abc", "cd", "", "")}));  // before too long
    EXPECT_FALSE(applies_exactly(text, {hunk(7, "", "h", "", "i")}));     // after past the end
    EXPECT_FALSE(applies_exactly(text, {hunk(9, "", "", "x", "")}));
    EXPECT_TRUE(applies_exactly(text, {hunk(8, "", "", "x", "")}));
    // Same offset twice: after a removal, and for two insertions.
    EXPECT_FALSE(applies_exactly(text, {hunk(2, "", "c", "", ""), hunk(2, "", "c", "", "")}));
    EXPECT_FALSE(applies_exactly(text, {hunk(2, "", "", "x", ""), hunk(2, "", "", "y", "")}));
    EXPECT_FALSE(applies_exactly(text, {hunk(4, "", "e", "", ""), hunk(2, "", "c", "", "")}));
}

TEST(PatchLocate, FollowsMovedText) {
    const std::string old_text = "0123456789abcdefghij0123456789ABCDEFGHIJ";
    const std::vector<Hunk> hunks = {hunk(10, "789", "abc", "<1>", "def"),
                                     hunk(30, "789", "ABC", "<2>", "DEF")};
    ASSERT_TRUE(applies_exactly(old_text, hunks));
    const auto here = locate(old_text, hunks);
    EXPECT_EQ(0u, here.conflicts);
    EXPECT_EQ((std::vector<uint64_t>{10, 30}), here.positions);

    // Ten bytes arrive in front: the first hunk is found 10 bytes later, and the second is then
    // expected (and found) 10 bytes after its own offset.
    const std::string moved = "----------" + old_text;
    EXPECT_FALSE(applies_exactly(moved, hunks));
    const auto there = locate(moved, hunks);
    EXPECT_EQ(0u, there.conflicts);
    EXPECT_EQ((std::vector<uint64_t>{20, 40}), there.positions);
    EXPECT_EQ("----------0123456789<1>defghij0123456789<2>DEFGHIJ",
              apply(moved, hunks, there.positions));
}

TEST(PatchLocate, NearestOccurrenceEarlierOnTie) {
    // The needle "xy" occurs 5 bytes before and 5 bytes after the expected position 10.
    const std::string text = "-----xy--------xy---";
    const auto located = locate(text, {hunk(10, "", "xy", "", "")});
    ASSERT_EQ(0u, located.conflicts);
    EXPECT_EQ((std::vector<uint64_t>{5}), located.positions);
    // One byte nearer after: the later one wins.
    const auto nearer = locate("-----xy-------xy---", {hunk(10, "", "xy", "", "")});
    EXPECT_EQ((std::vector<uint64_t>{14}), nearer.positions);
}

TEST(PatchLocate, ConflictsGiveNoPositions) {
    const std::string text = "one two three";
    const std::vector<Hunk> hunks = {hunk(0, "", "one", "1", " "), hunk(4, " ", "six", "6", " "),
                                     hunk(8, " ", "three", "3", "")};
    const auto located = locate(text, hunks);
    EXPECT_EQ(1u, located.conflicts);
    EXPECT_TRUE(located.positions.empty());
    // A hunk cannot be placed before the previous one ended.
    const auto order = locate("abab", {hunk(2, "", "ab", "", ""), hunk(0, "", "a", "", "")});
    EXPECT_EQ(1u, order.conflicts);
    // Empty needles are placed at their expected position, also past the end (clamped).
    const auto empty = locate("abc", {hunk(1, "", "", "X", ""), hunk(99, "", "", "Y", "")});
    EXPECT_EQ(0u, empty.conflicts);
    EXPECT_EQ((std::vector<uint64_t>{1, 3}), empty.positions);
    EXPECT_EQ("aXbcY",
              apply("abc", {hunk(1, "", "", "X", ""), hunk(99, "", "", "Y", "")}, empty.positions));
}

TEST(PatchApply, ClampsPositionsFromElsewhere) {
    EXPECT_EQ("abcZ", apply("abc", {hunk(0, "", "zzzz", "Z", "")}, {7}));
    EXPECT_EQ("XY", apply("abc", {hunk(0, "", "abc", "X", ""), hunk(0, "", "b", "Y", "")}, {0, 1}));
    EXPECT_EQ("abc", apply("abc", {hunk(0, "", "a", "X", "")}, {}));
}

// Random texts and edits: the patch of diff rebuilds the new text, checked byte for byte by
// `cmp` on real files.
TEST(PatchDiff, RebuildsNewTextCheckedWithCmp) {
    if (!test::have_tool("cmp")) GTEST_SKIP() << "cmp not installed";
    std::mt19937 random(7);
    test::TempDir dir;
    for (int round = 0; round < 20; ++round) {
        std::string old_text(random() % 5000, 'a');
        for (char& c : old_text) c = static_cast<char>('a' + random() % 3);
        std::string new_text = old_text;
        const size_t at = new_text.empty() ? 0 : random() % new_text.size();
        new_text.erase(at, random() % 50);
        new_text.insert(std::min(at + random() % 100, new_text.size()),
                        std::string(random() % 40, 'b'));
        const auto hunks = decode(encode(diff(old_text, new_text, 64)));
        ASSERT_TRUE(hunks);
        ASSERT_TRUE(applies_exactly(old_text, *hunks));
        std::vector<uint64_t> offsets;
        for (const Hunk& h : *hunks) offsets.push_back(h.offset);
        const auto rebuilt = dir.write("rebuilt", apply(old_text, *hunks, offsets));
        const auto expected = dir.write("expected", new_text);
        const std::string command = "cmp -s '" + rebuilt.string() + "' '" + expected.string() + "'";
        EXPECT_EQ(0, std::system(command.c_str())) << "round " << round;
    }
}

}  // namespace
}  // namespace editor::patch
