/*
 * Checks how a line is broken into rows that fit a pixel width, and that the count-only call gives
 * the same number of rows. A TestMeasurer and a TestSegmenter are passed in; break_rows returns a
 * LineLayout whose rows carry byte ranges and cluster stops, while count_rows returns just the
 * number. Long lines are laid out in windows, whose rows have to add up to the count for the line.
 * The word record from measure_line and the fold command serve as independent answers to compare
 * with.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/editor/TempDir.h"

#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowBreaking.h"
#include "editor/layout/SegmentFeed.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace editor::layout {
namespace {

using test::TestMeasurer;
using test::TestSegmenter;

// "start-end" of each row, joined by "|".
std::string dump(const LineLayout& layout) {
    // An empty row still prints, as 0-0, so an empty string means a layout without rows.
    std::string out;
    for (const LayoutRow& r : layout.rows) {
        if (!out.empty()) out += '|';
        out += std::to_string(r.start) + "-" + std::to_string(r.end);
    }
    return out;
}

const TestSegmenter kRowBreakingSegmenter;

TEST(RowBreaking, EmptyLineHasOneEmptyRow) {
    const TestMeasurer m;
    const LineLayout l =
        break_rows("", 100, m, kRowBreakingSegmenter, 4, WrapIndent::Deeper, false);
    ASSERT_EQ(1u, l.rows.size());
    EXPECT_EQ(0u, l.rows[0].start);
    EXPECT_EQ(0u, l.rows[0].end);
    EXPECT_EQ(0.0f, l.rows[0].width);
    // One stop at 0 is present even without clusters, so reading the last stop of a row works for
    // an empty line too.
    EXPECT_EQ(std::vector<float>{0}, l.rows[0].x_stops);
    EXPECT_EQ(std::vector<std::uint64_t>{0}, l.rows[0].offset_stops);
    EXPECT_EQ(1u, count_rows("", 100, m, kRowBreakingSegmenter, 4, WrapIndent::Deeper, false));
}

TEST(RowBreaking, RowsOfExampleLines) {
    // One example line; rows is the expected dump text, in byte offsets rather than clusters or
    // columns.
    struct Case {
        const char* name;
        std::string line;
        float width;
        WrapIndent mode;
        std::string rows;
    };
    // Letters advance 10 and an ideograph 20. At width 50, "aa bb" ends exactly at 50 but its
    // space would reach 60, so the row falls back to the break after the first space. Literals are
    // split after a hex escape where the next letter is a hex digit, since the escape would
    // otherwise swallow it.
    const std::vector<Case> cases = {
        {"no break opportunity is cut before the overflow", "abcdefghij", 35, WrapIndent::None,
         "0-3|3-6|6-9|9-10"},
        {"a row may be exactly the width", "aa bb cc", 60, WrapIndent::None, "0-6|6-8"},
        {"wraps after the last space that fits", "aa bb cc", 50, WrapIndent::None, "0-3|3-8"},
        {"a cluster wider than the row stands alone", "\xE4\xB8\x80\xE4\xB8\x80", 10,
         WrapIndent::None, "0-3|3-6"},
        {"continuation rows are narrower by the indent", "  aaaa bbbb cccc", 80, WrapIndent::Same,
         "0-7|7-12|12-16"},
        {"breaks after a wide cluster",
         "ab\xE4\xB8\x80\xE4\xB8\x80"
         "cd",
         50, WrapIndent::None, "0-5|5-10"},
        {"combining marks stay with their base",
         "e\xCC\x81"
         "e\xCC\x81"
         "e\xCC\x81",
         20, WrapIndent::None, "0-6|6-9"},
    };
    const TestMeasurer m;
    for (const Case& c : cases) {
        const LineLayout l =
            break_rows(c.line, c.width, m, kRowBreakingSegmenter, 4, c.mode, false);
        EXPECT_EQ(c.rows, dump(l)) << c.name;
        EXPECT_EQ(l.rows.size(),
                  count_rows(c.line, c.width, m, kRowBreakingSegmenter, 4, c.mode, false))
            << c.name;
    }
}

TEST(RowBreaking, ContinuationIndentIsClampedToHalfTheWidth) {
    const TestMeasurer m;
    const BreakMetrics deeper{m, kRowBreakingSegmenter, 4, WrapIndent::Deeper, false};
    // The tab takes 40 and the deeper mode adds another 40: 80 is exactly half of 160 and passes,
    // while a width of 150 caps it at 75.
    EXPECT_EQ(80.0f, continuation_indent("\tx", 160, deeper));
    EXPECT_EQ(80.0f, continuation_indent("\tx", 400, deeper));
    EXPECT_EQ(75.0f, continuation_indent("\tx", 150, deeper));
    const BreakMetrics same{m, kRowBreakingSegmenter, 4, WrapIndent::Same, false};
    EXPECT_EQ(40.0f, continuation_indent("\tx", 400, same));
    // Two spaces reach 20, the tab goes to its stop at 40 and two more spaces end at 60; a tab
    // counted as a fixed 40 would give 80.
    EXPECT_EQ(60.0f, continuation_indent("  \t  x", 400, same));
    EXPECT_EQ(0.0f,
              continuation_indent(
                  "\tx", 400, BreakMetrics{m, kRowBreakingSegmenter, 4, WrapIndent::None, false}));
    // The layout reports the indent even though this line, 50 wide, fits in a single row.
    EXPECT_EQ(
        80.0f,
        break_rows("\tx", 400, m, kRowBreakingSegmenter, 4, WrapIndent::Deeper, false).indent);
}

TEST(RowBreaking, TabsAdvanceToTheNextStop) {
    const std::string tab = "\t";
    const GraphemeCluster c{0, 1, false};
    const TestMeasurer m10(10), m0(0);
    // Stops lie every 40, so from 25 the tab covers 15, and from 0, already on a stop, it covers a
    // full 40.
    EXPECT_EQ(15.0f, cluster_width(tab, c, 25, BreakMetrics{m10, kRowBreakingSegmenter, 4}));
    EXPECT_EQ(40.0f, cluster_width(tab, c, 0, BreakMetrics{m10, kRowBreakingSegmenter, 4}));
    // A space advance of 0 leaves no distance between stops; the width is then 0.
    EXPECT_EQ(0.0f, cluster_width(tab, c, 25, BreakMetrics{m0, kRowBreakingSegmenter, 4}));
    // A tab width that is not positive moves by one space advance.
    EXPECT_EQ(10.0f, cluster_width(tab, c, 25, BreakMetrics{m10, kRowBreakingSegmenter, 0}));
    // Tab stops restart on every row: x_stops count from the row's text start.
    const LineLayout l =
        break_rows("aaa\tb\tc", 50, m10, kRowBreakingSegmenter, 4, WrapIndent::None, false);
    ASSERT_EQ("0-4|4-7", dump(l));
    // On the second row b ends at 10, the tab goes to 40 and c ends at 50.
    EXPECT_EQ((std::vector<float>{0, 10, 40, 50}), l.rows[1].x_stops);
}

TEST(RowBreaking, StopsFollowEveryCluster) {
    const TestMeasurer m(10, true);
    const LineLayout l =
        break_rows("mi e\xCC\x81", 1000, m, kRowBreakingSegmenter, 4, WrapIndent::None, false);
    ASSERT_EQ(1u, l.rows.size());
    EXPECT_EQ((std::vector<float>{0, 15, 20, 30, 40}), l.rows[0].x_stops);
    // The accent belongs to the last cluster, so the offsets jump from 3 to 6 and no stop falls
    // between e and its mark.
    EXPECT_EQ((std::vector<std::uint64_t>{0, 1, 2, 3, 6}), l.rows[0].offset_stops);
    EXPECT_EQ(40.0f, l.rows[0].width);
    EXPECT_EQ(1u, l.metrics_key);
    // The layout keeps the width it was asked for, not the 40 that the text uses.
    EXPECT_EQ(1000.0f, l.width);
}

// 400,000 advances of 7.8125 px: a float running sum past 2^21 px rounds each one to 7.75 and
// ends thousands of pixels short; the stops stay on the exact multiples.
TEST(RowBreaking, StopsOfALongUnwrappedLineDoNotDrift) {
    constexpr std::size_t kColumns = 400'000;
    const TestMeasurer m(7.8125f);
    // One window of a million bytes holds the whole line.
    const BreakMetrics metrics{m, kRowBreakingSegmenter, 4, WrapIndent::None, false, 0x100000};
    const LineLayout l = break_rows_at(std::string(kColumns, 'x'), 0, 1e9f, metrics);
    ASSERT_EQ(1u, l.rows.size());
    // One stop per cluster plus the leading 0. ASSERT ends the test on a mismatch, before the
    // middle stop is read by index.
    ASSERT_EQ(kColumns + 1, l.rows[0].x_stops.size());
    EXPECT_EQ(kColumns, l.rows[0].end);
    EXPECT_EQ(3'125'000.0f, l.rows[0].x_stops.back());
    EXPECT_EQ(1'562'500.0f, l.rows[0].x_stops[kColumns / 2]);
}

// Shared input of the agreement tests: empty and blank lines, unbroken runs, tabs, clusters of
// several code points and malformed UTF-8.
std::vector<std::string> sample_lines() {
    const std::string cjk = "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89";             // three ideographs
    const std::string emoji = "\xF0\x9F\x98\x80";                               // U+1F600
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9";  // ZWJ sequence
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // regional-indicator pair
    const std::string heart = "\xE2\x9D\xA4\xEF\xB8\x8F";         // U+2764 U+FE0F
    std::vector<std::string> lines = {
        "",
        "short",
        "the quick brown fox jumps over the lazy dog and keeps running far beyond the wrap width",
        std::string(130, 'x'),
        "    indented text that goes on and on and on until it has to wrap more than once or twice",
        "\tone tab\tthen another\ttab and words after the tabs that continue for a good while more",
        "naive cafe\xCC\x81 re\xCC\x81sume\xCC\x81 with combining marks on many words across the "
        "whole line ok",
        "well-known hyphen-separated "
        "compound-words-that-run-together-without-any-space-for-a-long-way",
        "trailing spaces at the end      ",
        "   ",
    };
    std::string mixed;
    for (int i = 0; i < 12; ++i) mixed += cjk + " word" + emoji + family + " " + flag + heart + " ";
    lines.push_back(mixed);
    std::string ideographs;
    // Ninety ideographs without one space, so wrapping depends on breaks between wide clusters.
    for (int i = 0; i < 30; ++i) ideographs += cjk;
    lines.push_back(ideographs);
    // FF and FE never occur in UTF-8, ED A0 80 encodes a surrogate and C0 80 is an overlong form.
    // Rows must still cover such bytes without a gap.
    lines.push_back(
        "\xFF\xFE invalid \xED\xA0\x80 bytes \xC0\x80 and more text to wrap along for a while " +
        std::string(50, 'y'));
    return lines;
}

// Break and count agree, rows cover the line in order, and rows of the plain mode fit the width.
TEST(RowBreaking, BreakingAndCountingAgree) {
    const TestMeasurer grid(10), proportional(10, true);
    for (const std::string& line : sample_lines()) {
        for (float w : {5.0f, 40.0f, 95.0f, 200.0f, 415.0f, 600.0f, 2000.0f}) {
            for (WrapIndent mode : {WrapIndent::None, WrapIndent::Same, WrapIndent::Deeper}) {
                for (const TestMeasurer* m : {&grid, &proportional}) {
                    for (bool cell : {false, true}) {
                        const LineLayout l =
                            break_rows(line, w, *m, kRowBreakingSegmenter, 4, mode, cell);
                        SCOPED_TRACE(line + " w=" + std::to_string(w) +
                                     " mode=" + std::to_string(static_cast<int>(mode)));
                        ASSERT_EQ(l.rows.size(),
                                  count_rows(line, w, *m, kRowBreakingSegmenter, 4, mode, cell));
                        // Each row must begin where the one before ended, from 0 up to the size of
                        // the line, so no byte is lost or laid out twice.
                        std::uint64_t at = 0;
                        for (std::size_t i = 0; i < l.rows.size(); ++i) {
                            const LayoutRow& r = l.rows[i];
                            EXPECT_EQ(at, r.start);
                            EXPECT_EQ(r.end, r.offset_stops.back());
                            EXPECT_EQ(r.x_stops.size(), r.offset_stops.size());
                            EXPECT_EQ(i == 0 ? 0.0f : l.indent, r.indent);
                            EXPECT_EQ(r.width, r.x_stops.back());
                            // Two stops mean a single cluster, which may be wider than the row and
                            // then stands alone; from three stops on the row must fit.
                            if (mode == WrapIndent::None && r.x_stops.size() > 2) {
                                EXPECT_LE(r.width, w);
                            }
                            at = r.end;
                        }
                        EXPECT_EQ(line.size(), at);
                        EXPECT_LE(l.indent, w * 0.5f);
                    }
                }
            }
        }
    }
}

// In whole columns, the word measurement counts the same rows as breaking the line.
TEST(RowBreaking, WordRowsAgreeWithBreakingInColumns) {
    // An advance of 1 makes pixels and columns the same number, so w can be given to both sides.
    const TestMeasurer columns(1);
    std::size_t compared = 0;
    for (const std::string& line : sample_lines()) {
        for (std::int32_t tab : {1, 4, 8}) {
            const LineWords words = measure_line(line, kRowBreakingSegmenter, tab);
            for (std::uint32_t w : {40u, 41u, 47u, 60u, 83u, 100u, 200u}) {
                for (WrapIndent mode : {WrapIndent::None, WrapIndent::Same, WrapIndent::Deeper}) {
                    const auto rows = rows_from_words(words, w, mode, tab);
                    // A record may decline to answer, so nullopt is skipped; the count at the end
                    // keeps the test from passing on skips alone.
                    if (!rows) continue;
                    ++compared;
                    EXPECT_EQ(count_rows(line, static_cast<float>(w), columns,
                                         kRowBreakingSegmenter, tab, mode, true),
                              *rows)
                        << line << " w=" << w << " tab=" << tab
                        << " mode=" << static_cast<int>(mode);
                }
            }
        }
    }
    // 13 lines, 3 tab widths, 7 widths and 3 modes make 819 combinations.
    EXPECT_GT(compared, 300u);
}

// A line longer than the window is laid out window by window, each starting a row.
TEST(RowBreaking, LongLinesBreakInBoundedWindows) {
    std::string line;
    // Each repeat is 13 bytes with characters of one, two and three bytes, so a cut placed 16
    // bytes on can land inside a character.
    for (int i = 0; i < 12; ++i)
        line +=
            "ab \xE4\xB8\x80"
            "cd e\xCC\x81 ";
    const TestMeasurer m;
    const BreakMetrics metrics{m, kRowBreakingSegmenter, 4, WrapIndent::Same, false, 16};
    std::uint64_t at = 0, rows = 0;
    std::size_t windows = 0;
    while (at < line.size()) {
        const LineWindow win = window_at(line, at, 16);
        EXPECT_EQ(at, win.start);
        // The last window is whatever remains and may be shorter.
        if (win.end < line.size()) {
            EXPECT_GE(win.end - win.start, 16u);
        }
        // A window may run up to three bytes past 16 to finish a four-byte character.
        EXPECT_LE(win.end - win.start, 19u);
        // Here rows holds the sum over the windows already laid out, which is what the prefix
        // count has to return.
        EXPECT_EQ(rows, rows_before_window(line, at, 70, metrics));
        // An offset inside a window must give the layout of that whole window, starting at its own
        // boundary and not at the offset.
        const LineLayout l = break_rows_at(line, at + 3, 70, metrics);
        EXPECT_EQ(win.start, l.window_start);
        EXPECT_EQ(win.end, l.window_end);
        EXPECT_EQ(win.start, l.rows.front().start);
        EXPECT_EQ(win.end, l.rows.back().end);
        // Only the line's first row is unindented.
        EXPECT_EQ(windows == 0 ? 0.0f : l.indent, l.rows.front().indent);
        rows += l.rows.size();
        at = win.end;
        ++windows;
    }
    // 156 bytes in windows of at most 19 need at least nine.
    EXPECT_GT(windows, 8u);
    EXPECT_EQ(rows, count_rows(line, 70, metrics));
    // Within one window the result is the plain breaking.
    const BreakMetrics wide_window{m, kRowBreakingSegmenter, 4, WrapIndent::Same, false};
    EXPECT_EQ(
        break_rows(line, 70, m, kRowBreakingSegmenter, 4, WrapIndent::Same, false).rows.size(),
        count_rows(line, 70, wide_window));
    EXPECT_EQ(line.size(), window_at(line, line.size() + 5, 16).end);
}

// For ASCII words between single spaces, in one column per cell, rows are the lines that
// `fold -s -w W` makes: both keep the space on the row it ends and cut unbroken runs at W.
TEST(RowBreaking, AsciiRowsMatchFold) {
    // The shell returns nonzero when fold cannot be found, and the test is then skipped instead of
    // failed.
    if (std::system("command -v fold >/dev/null 2>&1") != 0) GTEST_SKIP() << "fold not available";
    editor::test::TempDir dir;
    const std::string path = (dir.path() / "lines.txt").string();
    std::mt19937 rng(11);
    std::vector<std::string> lines;
    for (int i = 0; i < 60; ++i) {
        std::string line;
        const int words = static_cast<int>(rng() % 30);
        for (int w = 0; w < words; ++w) {
            if (w > 0) line += ' ';
            // Every ninth word may have up to 40 letters and the others up to 9, so the narrower
            // widths have to cut runs that hold no space.
            line +=
                std::string(1 + rng() % (w % 9 == 8 ? 40 : 9), static_cast<char>('a' + rng() % 26));
        }
        lines.push_back(line);
    }
    {
        // The inner scope closes the stream, which flushes the lines before fold opens the file.
        // Each line ends in a newline, so wc -l counts the last one too, and an empty line counts
        // as one row.
        std::ofstream out(path, std::ios::binary);
        for (const std::string& l : lines) out << l << '\n';
    }
    const TestMeasurer columns(1);
    for (int w : {5, 13, 20, 37, 80}) {
        const std::string cmd = "fold -s -w " + std::to_string(w) + " '" + path + "' | wc -l";
        // With pclose as the deleter the pipe is closed on each way out, including the return
        // inside a failing ASSERT.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
        ASSERT_TRUE(pipe);
        unsigned long expected = 0;
        ASSERT_EQ(1, fscanf(pipe.get(), "%lu", &expected));
        unsigned long got = 0;
        for (const std::string& l : lines) {
            got += count_rows(l, static_cast<float>(w), columns, kRowBreakingSegmenter, 4,
                              WrapIndent::None, true);
        }
        EXPECT_EQ(expected, got) << "width " << w;
    }
}

TEST(RowBreaking, SegmentFeedChunksAtCodePoints) {
    const std::string text = "a\xE4\xB8\x80 b\xCC\x81\xF0\x9F\x98\x80 c d";
    std::vector<GraphemeCluster> whole;
    kRowBreakingSegmenter.segment(text, whole);
    // Chunks of 1 to 3 bytes are shorter than some characters here, yet clusters must still start
    // on whole code points.
    for (std::uint64_t chunk : {1u, 2u, 3u, 5u, 64u}) {
        SegmentFeed feed(text, 0, text.size(), kRowBreakingSegmenter, chunk);
        std::vector<GraphemeCluster> got;
        for (std::size_t i = 0; feed.available(i); ++i) got.push_back(feed[i]);
        std::uint64_t at = 0;
        for (const GraphemeCluster& c : got) {
            EXPECT_EQ(at, c.offset);
            // Continuation bytes have the form 10xxxxxx; a cluster starting on one would mean that
            // a chunk cut a character.
            EXPECT_NE(0x80, static_cast<unsigned char>(text[c.offset]) & 0xC0);
            at += c.length;
        }
        EXPECT_EQ(text.size(), at) << chunk;
        // A chunk of 64 takes in the whole 16-byte text, so the clusters equal a direct
        // segmentation. Smaller chunks may part b from its combining mark, so there just coverage
        // and starts are checked.
        if (chunk == 64) {
            EXPECT_EQ(whole, got);
        }
    }
    // The ideograph covers bytes 1 to 3: offset 1 is already a boundary, while 2 and 3 move
    // forward to 4.
    EXPECT_EQ(1u, code_point_boundary(text, 1));
    EXPECT_EQ(4u, code_point_boundary(text, 2));
    EXPECT_EQ(4u, code_point_boundary(text, 3));
    EXPECT_EQ(text.size(), code_point_boundary(text, text.size() + 4));
}

}  // namespace
}  // namespace editor::layout
