/*
 * Checks how a line is reduced to runs of word and space columns, and how a row count is then
 * worked out from that record without the text. Lines go through measure_line or its bounded form,
 * and the resulting LineWords goes to rows_from_words with a width, an indent mode and a tab
 * width. A record that cannot answer gives nullopt, which has to be told apart from a count. The
 * varint checks cover the byte form of the runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowCounter.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace editor::layout {
namespace {

const test::TestSegmenter kSegmenter;

TEST(LineMeasure, WordsOfALine) {
    // Breaks follow the last space of a run and the tab; the tab knows both of its sides.
    const LineWords w =
        measure_line("  ab  cd\tef gh ij kl mn op qr st uv wx yz 12 34", kSegmenter, 4);
    EXPECT_EQ(LineWordsKind::kMeasureLine, w.kind);
    EXPECT_TRUE(w.usable);
    EXPECT_EQ(2u, w.indent);
    EXPECT_EQ(50u, w.columns);  // 8 columns, the tab to 12, then 38 more
    ASSERT_GE(w.words.size(), 5u);
    EXPECT_EQ((WordRun{0, 2, false}), w.words[0]);
    EXPECT_EQ((WordRun{2, 2, false}), w.words[1]);
    EXPECT_EQ((WordRun{2, 0, false}), w.words[2]);
    EXPECT_EQ((WordRun{0, 1, true}), w.words[3]);
    EXPECT_EQ((WordRun{2, 1, false}), w.words[4]);
}

TEST(LineMeasure, IsARowCounter) {
    // Compiles only while measure_line keeps a signature that RowCounter accepts.
    const RowCounter counter = &measure_line;
    const std::string line = "a line handed over by the row map, long enough to keep its words";
    EXPECT_EQ(measure_line(line, kSegmenter, 4), counter(line, kSegmenter, 4));
    EXPECT_FALSE(counter(line, kSegmenter, 4).words.empty());
}

TEST(LineMeasure, ShortLinesKeepNoWords) {
    // The tab at column 2 goes to stop 21 and the text ends at column 23. With no words kept, the
    // total alone decides: 23 fits in one row, 22 has no answer.
    const LineWords w = measure_line("ab\tcd", kSegmenter, 21);
    EXPECT_TRUE(w.usable);
    EXPECT_TRUE(w.words.empty());
    EXPECT_LE(w.columns, 40u);
    EXPECT_EQ(std::optional<std::uint32_t>(1), rows_from_words(w, w.columns, WrapIndent::None, 21));
    EXPECT_EQ(std::nullopt, rows_from_words(w, w.columns - 1, WrapIndent::None, 21));
}

TEST(LineMeasure, UnusableRecords) {
    // These 63 columns rule out the short-line case above, where a tab width of 21 is still
    // usable.
    const std::string words = "some words that make this line longer than forty columns in all";
    // A wide tab could move rows in ways the column simulation does not follow.
    EXPECT_FALSE(measure_line(words + "\tend", kSegmenter, 21).usable);
    EXPECT_TRUE(measure_line(words + "\tend", kSegmenter, 20).usable);
    // So could a long unbroken run holding a cluster of other than one column.
    EXPECT_FALSE(
        measure_line(words + " " + std::string(19, 'x') + "\xE4\xB8\x80", kSegmenter, 4).usable);
    EXPECT_TRUE(
        measure_line(words + " " + std::string(18, 'x') + "\xE4\xB8\x80", kSegmenter, 4).usable);
    EXPECT_TRUE(measure_line(words + " " + std::string(30, 'x'), kSegmenter, 4).usable);
    // Past the window nothing is measured but the indentation.
    const LineWords big = measure_line_bounded("   " + words, kSegmenter, 4, 16);
    EXPECT_FALSE(big.usable);
    EXPECT_EQ(kColumnsTooLarge, big.columns);
    EXPECT_EQ(3u, big.indent);
    EXPECT_TRUE(big.words.empty());
    // Even 1000 columns gives no answer, because an unmeasured line is not known to fit.
    EXPECT_EQ(std::nullopt, rows_from_words(big, 1000, WrapIndent::None, 4));
}

// The indent is set independently of the run, so the row widths vary while the text stays at 200
// columns.
LineWords one_long_word(std::uint32_t indent, LineWordsKind kind) {
    LineWords w;
    w.columns = 200;
    w.indent = indent;
    w.kind = kind;
    w.words = {WordRun{200, 0, false}};
    return w;
}

TEST(LineMeasure, RowsFromWords) {
    for (LineWordsKind kind : {LineWordsKind::kViewMeasured, LineWordsKind::kMeasureLine}) {
        SCOPED_TRACE(static_cast<int>(kind));
        // 50 columns, then rows of 25 (indent 30 is more than half of 50) or of 40.
        EXPECT_EQ(std::optional<std::uint32_t>(7),
                  rows_from_words(one_long_word(30, kind), 50, WrapIndent::Same, 4));
        // The first row takes 50 of the 200 columns and the other 150 need four rows of 40.
        EXPECT_EQ(std::optional<std::uint32_t>(5),
                  rows_from_words(one_long_word(10, kind), 50, WrapIndent::Same, 4));
        EXPECT_EQ(std::optional<std::uint32_t>(4),
                  rows_from_words(one_long_word(10, kind), 50, WrapIndent::None, 4));
        // Mode 2 adds a tab width: 10 + 4 leaves rows of 36.
        EXPECT_EQ(std::optional<std::uint32_t>(6),
                  rows_from_words(one_long_word(10, kind), 50, WrapIndent::Deeper, 4));
        // Below 40 columns the words give no answer unless the whole line fits.
        EXPECT_EQ(std::nullopt, rows_from_words(one_long_word(0, kind), 39, WrapIndent::None, 4));
        EXPECT_EQ(std::optional<std::uint32_t>(5),
                  rows_from_words(one_long_word(0, kind), 40, WrapIndent::None, 4));
        EXPECT_EQ(std::optional<std::uint32_t>(1),
                  rows_from_words(one_long_word(0, kind), 200, WrapIndent::None, 4));
        // Ten words of 9 columns and a space: four to a row.
        LineWords ten;
        ten.columns = 100;
        ten.kind = kind;
        ten.words.assign(10, WordRun{9, 1, false});
        EXPECT_EQ(std::optional<std::uint32_t>(3), rows_from_words(ten, 40, WrapIndent::None, 4));
        EXPECT_EQ(std::optional<std::uint32_t>(2), rows_from_words(ten, 50, WrapIndent::None, 4));
    }
}

TEST(LineMeasure, VarintsRoundTrip) {
    for (std::uint64_t v : {0ull, 1ull, 127ull, 128ull, 300ull, 0xFFFFFFFFull, ~0ull}) {
        std::string s;
        append_varint(s, v);
        std::size_t pos = 0;
        std::uint64_t back = 0;
        ASSERT_TRUE(read_varint(s, pos, back));
        EXPECT_EQ(v, back);
        EXPECT_EQ(s.size(), pos);
        pos = 0;
        // Dropping the last byte must make the read fail. A one-byte value would become the empty
        // string, so it is put back whole and the read has to succeed.
        EXPECT_EQ(s.size() == 1,
                  read_varint(s.substr(0, s.size() - 1) + (s.size() == 1 ? s : ""), pos, back));
    }
    std::string s;
    // 300 is 2 * 128 + 44: 44 with the continuation bit gives 0xAC, then comes 2.
    append_varint(s, 300);
    EXPECT_EQ("\xAC\x02", s);
    // A run is written as its columns doubled plus the tab flag, then its spaces: 3 with a tab
    // gives 7 and 0. The explicit length keeps the zero byte in the expected string.
    EXPECT_EQ(std::string("\x07\x00\x02\x03", 4),
              encode_words({WordRun{3, 0, true}, WordRun{1, 3, false}}));
}

}  // namespace
}  // namespace editor::layout
