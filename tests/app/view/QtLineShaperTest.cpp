/*
 * Checks how lines are split into rows, stops and counts, and how they are measured into words.
 * The row tests run a shaper's layout_line and count_rows against layout_line_shaped and
 * count_rows_shaped, which give QTextLayout's answer, through expect_rows_as_shaped. Others pin
 * fixed results such as the empty line, the byte offsets of broken UTF-8 and the wrap indent. The
 * word tests hold measure_words against listed runs and against measure_words_by_clusters, and the
 * last test follows cell_grid_formats and the cache it fills. Random lines come from fixed seeds,
 * so a failing line comes back on the next run.
 */
#include "app/view/QtLineShaper.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTextCharFormat>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ViewFonts.h"
#include "app/view/CellFitCache.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/WordMeasure.h"

namespace qel_app {
namespace {

std::string spaces_then(std::size_t n, const char* tail) {
    std::string out(n, ' ');
    out += tail;
    return out;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Lines of every kind the shaper meets.
const std::vector<std::string>& sample_lines() {
    // CountRowsMatchesLayout picks the run of 400 x by its index, 7, so a new line goes after it
    // or that index has to move too.
    static const std::vector<std::string> lines = {
        "",
        "int main() { return 0; }",
        repeat("lorem ipsum dolor sit amet ", 8),
        repeat("\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", 30),                // CJK
        "\tif (x)\t{\t\ty = 1;\t}" + repeat("\tz", 20),                    // tabs
        repeat("e\xCC\x81 a\xCC\x88\xCC\x84 ", 30),                        // combining marks
        repeat("\xF0\x9F\x98\x80 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD ", 25),  // emoji
        repeat("x", 400),                                                  // no break opportunity
    };
    return lines;
}

// The shaper's own rows, positions and count for `line` against QTextLayout's.
void expect_rows_as_shaped(QtLineShaper& shaper, const std::string& line, float width, int mode,
                           bool with_width, const std::string& where) {
    // Both calls get the same line, width and mode, so a difference comes from the way the rows
    // were found. The sizes are asserted first because the loop indexes both lists by r. On a
    // mismatch the assertion leaves this helper and the caller goes on with its next line.
    // Positions are compared exactly, without a tolerance.
    const auto fast = shaper.layout_line(line, width, mode);
    const auto shaped = shaper.layout_line_shaped(line, width, mode);
    ASSERT_EQ(fast.rows.size(), shaped.rows.size()) << where;
    for (std::size_t r = 0; r < fast.rows.size(); ++r) {
        EXPECT_EQ(fast.rows[r].start, shaped.rows[r].start) << where;
        EXPECT_EQ(fast.rows[r].end, shaped.rows[r].end) << where;
        EXPECT_EQ(fast.rows[r].x_stops, shaped.rows[r].x_stops) << where;
        EXPECT_EQ(fast.rows[r].offset_stops, shaped.rows[r].offset_stops) << where;
        EXPECT_EQ(fast.rows[r].indent, shaped.rows[r].indent) << where;
        if (with_width) {
            EXPECT_EQ(fast.rows[r].width, shaped.rows[r].width) << where;
        }
    }
    EXPECT_EQ(fast.indent, shaped.indent) << where;
    // count_rows returns a bare number and can be wrong while the layouts agree, so it is held to
    // its own shaped counterpart.
    EXPECT_EQ(shaper.count_rows(line, width, mode), shaper.count_rows_shaped(line, width, mode))
        << where;
}

TEST(QtLineShaper, CountRowsMatchesLayout) {
    for (const QFont& font : {test::mono_font(), test::sans_font()}) {
        QtLineShaper shaper(font, 4, false);
        for (const float width : {120.0f, 400.0f, 800.0f}) {
            for (const int mode : {0, 2}) {
                for (const std::string& line : sample_lines()) {
                    const auto layout = shaper.layout_line(line, width, mode);
                    EXPECT_EQ(shaper.count_rows(line, width, mode), layout.rows.size())
                        << width << " " << mode << " " << line;
                    // Rows cover the line in order, stops run from the row start to its end.
                    std::uint64_t pos = 0;
                    // pos carries the end of the previous row, so the rows have to meet without a
                    // gap or an overlap. For the empty line the row runs from 0 to 0 and its first
                    // stop is also its last.
                    for (std::size_t r = 0; r < layout.rows.size(); ++r) {
                        const auto& row = layout.rows[r];
                        EXPECT_EQ(row.start, pos);
                        EXPECT_EQ(row.offset_stops.front(), row.start);
                        EXPECT_EQ(row.offset_stops.back(), row.end);
                        EXPECT_EQ(row.x_stops.size(), row.offset_stops.size());
                        // x positions are relative to the row: a continuation row starts at 0 as
                        // well, and its distance from the left edge is kept in indent alone.
                        EXPECT_EQ(row.x_stops.front(), 0.0f);
                        EXPECT_EQ(row.width, row.x_stops.back());
                        EXPECT_EQ(row.indent, r == 0 ? 0.0f : layout.indent);
                        pos = row.end;
                    }
                    // The last row must reach the end of the line, so trailing spaces belong to a
                    // row too.
                    EXPECT_EQ(pos, line.size());
                    EXPECT_EQ(layout.width, width);
                }
            }
        }
        const QString family = font.family();
        // Wrapping has to cut inside a word when there is nothing else to cut at: the 400 letters
        // need more than one row at width 120.
        EXPECT_GT(shaper.count_rows(sample_lines()[7], 120, 0), 1u) << family.toStdString();
    }
}

// Lines of printable ASCII are broken from the font's advances; every result must be the one
// QTextLayout gives, whichever path a line takes.
TEST(QtLineShaper, LinesBreakAsQTextLayoutBreaksThem) {
    // The 300 w and the 200 q have to be cut inside a word, while the 120 trailing spaces run past
    // even the widest width below, 83.33 columns.
    std::vector<std::string> lines = {
        "",
        " ",
        "x",
        "    return compute_value(index, offset) + buffer[i] * delta;  // trailing   ",
        "To Wally: AVAVAV Ty. Yo, P.J. \"quoted\" office fi fl ffi -- 10% $5 #3",
        "\tif (x)\t{\t\ty = 1;\t}\t\t\tz\t",
        "a\tb",
        "  \t  mixed\t indent\t",
        std::string(300, 'w'),
        "short " + std::string(200, 'q') + " tail",
        "http://example.com/a/b/c?d=e&f=g well-known a-b-c-d-e x/y/z (a)(b)[c]{d}",
        "1234567890 12.5 -7 +8 1,000,000 (42) [3] 50% $60 #7 ... !!! ??? ;;; ::",
        std::string(80, ' ') + "spaces before",
        "words then spaces" + std::string(120, ' '),
        "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tend",
        // Lines that keep to QTextLayout: other scripts, marks, controls.
        "caf\xC3\xA9 na\xC3\xAFve \xE4\xB8\xAD\xE6\x96\x87 text",
        "e\xCC\x81 a\xCC\x88 combining marks in a row of words",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D world \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
        "bell\x07 and del\x7F inside",
    };
    std::mt19937 random(11);
    const std::string alphabet =
        "abcdefghijklmnopqrstuvwxyzAVTWYLfi0123456789     \t-/.,;:()[]{}'\"!?%$#&*+=<>_~^|@`\\";
    for (int n = 0; n < 60; ++n) {
        std::string line;
        const std::size_t length = 1 + random() % 260;
        // Half the lines without letters, which Qt shapes as Common rather than Latin.
        const std::size_t from = n % 2 == 0 ? 0 : 32;
        for (std::size_t i = 0; i < length; ++i)
            line += alphabet[from + random() % (alphabet.size() - from)];
        lines.push_back(line);
    }
    // A proportional font whose advances the shaper cannot take from pairs keeps to QTextLayout.
    struct Setup {
        QFont font;
        int tab;
        bool cell_grid;
    };
    const std::vector<Setup> setups = {
        {test::mono_font(), 4, false}, {test::mono_font(), 3, true}, {test::sans_font(), 4, false}};
    for (const auto& [font, tab, cell_grid] : setups) {
        QtLineShaper shaper(font, tab, cell_grid);
        // This is required for the one family alone. With another font behind mono_font the rows
        // are still compared, but the test does not insist that ASCII lines are broken from the
        // advances.
        if (font.family() == QStringLiteral("DejaVu Sans Mono")) {
            EXPECT_TRUE(shaper.breaks_ascii());
        }
        const double space = shaper.space();
        // Widths are given in spaces and scaled by the font's own space. In a monospaced font 0.2
        // holds less than one character, and 9.97 falls just short of ten, where a small rounding
        // error would show as a moved row break.
        for (const double columns : {0.2, 1.5, 9.97, 40.0, 83.33}) {
            const auto width = static_cast<float>(columns * space);
            for (const int mode : {0, 1, 2}) {
                for (const std::string& line : lines) {
                    expect_rows_as_shaped(
                        shaper, line, width, mode, true,
                        font.family().toStdString() + " tab " + std::to_string(tab) + " width " +
                            std::to_string(width) + " mode " + std::to_string(mode) + " [" +
                            line + "]");
                }
            }
        }
    }
}

// A proportional font with ligatures and kerning is broken from its words shaped alone: rows,
// x positions and counts are QTextLayout's, so no row splits a ligature or loses a kerning.
TEST(QtLineShaper, ProportionalLinesBreakAsQTextLayoutBreaksThem) {
    struct Case {
        const char* what;
        std::string line;
    };
    // A ligature is one glyph for several letters and kerning moves a letter by its neighbour, so
    // advances added letter by letter would give other x positions. The long ligature word has 210
    // letters and no space, so rows must be cut inside it.
    const std::vector<Case> cases = {
        {"ligatures", "office affine fluffy affluent waffle fjord ffi ffl fi fl shelf riff"},
        {"ligatures in a long word", repeat("affiffl", 30)},
        {"kerning pairs", "AVATAR To Ty Yo WAVE L'Y T. V, P. F. \"AV\" LT Wa yv"},
        {"tabs", "\tfind\tfi\t\tAV\toffice\t\tTy  \t fl"},
        // At 14 px the tab falls 5/64 px before a stop, which Qt rounds onto the stop.
        {"tab just before a stop", "\\0r3i2%v l,%\tw"},
        {"numbers", "fi 10% $5 fl 1,000 ff (42) office 3.14 -fi- x/fl"},
        {"long word", "To " + std::string(300, 'W') + " fi " + repeat("AV", 90)},
        {"no letters", "(( )) ;; ** -- ++ == <> // ... 1,2 [3] {4} 5%"},
        {"non-ASCII", "caf\xC3\xA9 office na\xC3\xAFve fi \xE2\x80\x94 AV \xE4\xB8\xAD"},
    };
    // With ligatures switched off the font keeps to the pairs' advances.
    QFont unshaped = test::sans_font();
    // The strategy is part of the font, so it has to be changed before a shaper is built from it.
    // This is a copy, and the first pass below still runs with ligatures.
    disable_ligatures(unshaped);
    for (const QFont& font : {test::sans_font(), unshaped}) {
        QtLineShaper shaper(font, 4, false);
        // Both fonts must take the path that breaks ASCII lines itself. If one fell back to
        // QTextLayout, the comparison below would hold a result against itself.
        EXPECT_TRUE(shaper.breaks_ascii());
        const double space = shaper.space();
        for (const auto& [what, line] : cases) {
            for (const double columns : {1.5, 7.3, 20.0, 61.7}) {
                const auto width = static_cast<float>(columns * space);
                for (const int mode : {0, 2}) {
                    const std::string where = std::string(what) + " width " +
                                              std::to_string(width) + " mode " +
                                              std::to_string(mode);
                    expect_rows_as_shaped(shaper, line, width, mode, false, where);
                }
            }
        }
    }
}

// On a thread of its own (an empty word cache), lines of mostly new words, some with
// ligatures, come out as QTextLayout's whether their words are shaped or left to QTextLayout.
TEST(QtLineShaper, NewWordsOnAFreshThreadBreakAsQTextLayoutBreaksThem) {
    std::mt19937 random(5);
    std::vector<std::string> lines;
    for (int n = 0; n < 150; ++n) {
        // Words are added until the line has 120 bytes, so it ends with 120 to 130: at most 119,
        // then a word of up to 10 letters and a separator.
        std::string line;
        while (line.size() < 120) {
            // Words have 2 to 10 letters. The string has 31 characters, the alphabet and then
            // fffil, so f is drawn four times in 31, and i and l twice, which makes ligatures
            // frequent.
            for (std::size_t i = 0, length = 2 + random() % 9; i < length; ++i)
                line += "abcdefghijklmnopqrstuvwxyzfffil"[random() % 31];
            line += random() % 9 == 0 ? "\t" : " ";
        }
        lines.push_back(line);
    }
    // The shaper is built inside the thread, so what is kept per thread starts empty no matter
    // which tests ran before. The lambda captures lines by reference, and join keeps them alive
    // until the thread is done.
    std::thread([&] {
        QtLineShaper shaper(test::sans_font(), 4, false);
        const auto width = static_cast<float>(37.3 * shaper.space());
        for (const std::string& line : lines) expect_rows_as_shaped(shaper, line, width, 2, false, line);
    }).join();
}

// Moves the end of the text across the wrap width column by column and compares the count with the
// layout at each step. The tails put a word, a break after punctuation, a tab or a run of up to 40
// spaces at the edge.
TEST(QtLineShaper, CellGridCountsAgreeWithLayoutAtTheWrapWidth) {
    QtLineShaper shaper(test::mono_font(), 4, true);
    ASSERT_GT(shaper.cell(), 0.0);
    const double cell = shaper.cell();
    const std::vector<std::string> tails = {"x",      "wo rd",
                                            "a-b/c",  "\tz",
                                            "end   ", "y" + std::string(40, ' '),
                                            "\t  ",   std::string(30, ' ') + "\t "};
    for (const int columns : {10, 37}) {
        const auto width = static_cast<float>(columns * cell);
        // From half a pixel under a whole number of columns to two pixels over it, which is where
        // a count in cells and a layout in positions would part first.
        for (const float w : {width - 0.5f, width, width + 0.5f, width + 1.0f, width + 2.0f}) {
            for (const std::string& tail : tails) {
                for (int fill = columns - 8; fill <= columns + 2; ++fill) {
                    // The text before the tail is exactly fill columns wide: for fill 11, three
                    // times "ab " gives 9 and two q give the other 2.
                    const std::string line =
                        repeat("ab ", fill / 3) + std::string(fill % 3, 'q') + tail;
                    for (const int mode : {0, 1}) {
                        EXPECT_EQ(shaper.count_rows(line, w, mode),
                                  shaper.layout_line(line, w, mode).rows.size())
                            << w << " [" << line << "]";
                    }
                }
            }
        }
    }
}

// An empty line still has one row with one stop, so callers can read the first and last stop
// without checking for an empty list.
TEST(QtLineShaper, EmptyLineHasOneRow) {
    QtLineShaper shaper(test::mono_font(), 4, true);
    const auto layout = shaper.layout_line("", 300, 1);
    ASSERT_EQ(layout.rows.size(), 1u);
    EXPECT_EQ(layout.rows[0].x_stops, std::vector<float>{0});
    EXPECT_EQ(layout.rows[0].offset_stops, std::vector<std::uint64_t>{0});
    EXPECT_EQ(shaper.count_rows("", 300, 1), 1u);
}

TEST(QtLineShaper, OffsetsStayOnTheLineBytes) {
    // Broken UTF-8 keeps its byte offsets: one stop per byte of the broken forms.
    QtLineShaper shaper(test::mono_font(), 4, false);
    // The bytes are a, a lead byte without its continuation, an opening bracket, a byte that
    // cannot occur in UTF-8, and b: five bytes, so six stops. The literal is split because b is a
    // hex digit and would be read as part of the escape.
    const std::string line =
        "a\xC3\x28\xFF"
        "b";
    const auto layout = shaper.layout_line(line, 1000, 0);
    ASSERT_EQ(layout.rows.size(), 1u);
    EXPECT_EQ(layout.rows[0].offset_stops, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5}));
}

TEST(QtLineShaper, WrapIndent) {
    struct Case {
        std::string line;
        double width;
        int mode;
        double expected;
    };
    // A space is 3 wide and a tab stop 4 columns, so stops lie at multiples of 12. Mode 1 repeats
    // the line's own indent, mode 2 adds one tab stop, and modes 0 and 7 give no indent. In the
    // first case 90 plus 12 makes 102, which is cut to 50, half the width.
    const std::vector<Case> cases = {
        {spaces_then(30, "x"), 100, 2, 50},  // min(90 + tab stop, 50)
        {spaces_then(30, "x"), 100, 0, 0},
        {"  x", 100, 1, 6},
        {"\t x", 100, 1, 15},   // tab to 12, then a space
        {"  \tx", 100, 2, 24},  // tab to 12, plus one tab stop
        {"\tx", 100, 7, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(wrap_indent(c.line, c.width, 3, 4, c.mode), c.expected) << c.line;
    EXPECT_DOUBLE_EQ(wrap_indent("\t\tx", 100, 3, 0, 1), 6);  // no tab stop: a space each
}

TEST(QtLineShaper, ContinuationRowsStartAtTheIndent) {
    const QFont font = test::mono_font();
    QtLineShaper shaper(font, 4, false);
    const std::string line = "    " + repeat("word ", 40);
    const auto layout = shaper.layout_line(line, 300, 1);
    ASSERT_GT(layout.rows.size(), 1u);
    EXPECT_FLOAT_EQ(layout.indent, static_cast<float>(4 * shaper.space()));
    // A row's width counts from its own start, so it has to fit into what the indent leaves of
    // 300, with two spaces of slack. The assert above makes sure that there is a row to check.
    for (std::size_t r = 1; r < layout.rows.size(); ++r)
        EXPECT_LE(layout.rows[r].width, 300 - layout.indent + shaper.space() * 2);
}

TEST(WordMeasure, ShortLines) {
    const QtGraphemeSegmenter seg;
    struct Case {
        std::string line;
        std::uint32_t columns;
        bool usable;
        std::size_t word_count;
    };
    // A plain line of 40 columns is usable with no words listed. At 41 they appear: ten times "abc
    // " and the d give 11. Columns are counted for unusable lines too: the soft hyphen takes none,
    // and two Hangul syllables take two each. In the last case the tab reaches column 4 and is a
    // word of its own, so 50 letters end at 54 and make two words.
    const std::vector<Case> cases = {
        {std::string(40, 'a'), 40, true, 0},
        {std::string(41, 'a'), 41, true, 1},
        {repeat("abc ", 10) + "d", 41, true, 11},
        {"ab \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 cd", 10, false, 0},  // Arabic
        {"a\xC2\xAD"
         "b",
         2, false, 0},                              // soft hyphen
        {"\xEA\xB0\x80\xEA\xB0\x80", 4, false, 0},  // Hangul syllables
        {"\t" + std::string(50, 'x'), 54, true, 2},
    };
    for (const Case& c : cases) {
        const auto words = measure_words(c.line, seg, 4);
        EXPECT_EQ(words.columns, c.columns) << c.line;
        EXPECT_EQ(words.usable, c.usable) << c.line;
        EXPECT_EQ(words.words.size(), c.word_count) << c.line;
        EXPECT_EQ(words.kind, editor::layout::LineWordsKind::kViewMeasured) << c.line;
    }
}

TEST(WordMeasure, Spans) {
    const QtGraphemeSegmenter seg;
    using editor::layout::WordRun;
    // The text before the tab ends at column 8, the tab runs to 12, "return " ends at 19 and the
    // 30 letters at 49, which is enough for the words to be listed.
    const auto words = measure_words("  if (a)\treturn " + repeat("b", 30), seg, 4);
    EXPECT_EQ(words.indent, 2u);
    // The numbers of a run are the columns of the word and the spaces after it. The leading spaces
    // are a run without a word, {0, 2}, and "if " is {2, 1}. The flag marks the tab, whose numbers
    // are 1 and 1 and not the 4 columns it spans here.
    EXPECT_EQ(words.words, (std::vector<WordRun>{{0, 2, false},
                                                 {2, 1, false},
                                                 {3, 0, false},
                                                 {1, 1, true},
                                                 {6, 1, false},
                                                 {30, 0, false}}));
    // Wide words in a long unbreakable run, and a wide tab stop, cannot be counted in columns.
    EXPECT_FALSE(
        measure_words(repeat("\xE4\xB8\xAD", 5) + repeat("\xEF\xBC\x81", 12) + repeat("a ", 20),
                      seg, 4)
            .usable);
    EXPECT_FALSE(measure_words("\t" + repeat("a ", 30), seg, 21).usable);
    // Long lines go to the core's measurement.
    EXPECT_EQ(measure_words(std::string(9000, 'a'), seg, 4).kind,
              editor::layout::LineWordsKind::kMeasureLine);
}

// Plain ASCII must measure the same by both functions, so a change to the break rules of one has
// to be matched in the other.
TEST(WordMeasure, PlainAsciiAgreesWithTheClusterRules) {
    const QtGraphemeSegmenter seg;
    // Phrases repeated into lines of several words.
    const std::vector<std::pair<const char*, int>> phrases = {
        {"", 1},
        {"  if (a)\treturn bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", 1},
        {"well-known x/y a.b,c;d (e) [f] {g} h!i?j ", 3},
        {"http://example.com/path?q=1&r=2 ", 3},
        {"abc123 456def ", 6},
        {"a\t", 30},
        {"------------------------------------------------------------ x", 1},
        {"'quoted' \"text\" 10% $5 #3 @x ~y `z` ^w |v <u> =t +s *r ", 2},
    };
    std::vector<std::string> lines;
    for (const auto& [phrase, times] : phrases) lines.push_back(repeat(phrase, times));
    std::mt19937 random(7);
    const std::string alphabet = "ab Z9\t-/.(),'\"!?%$:;[]{}#&*+=<>_~^|@`\\";
    for (int n = 0; n < 300; ++n) {
        std::string line;
        const std::size_t length = 30 + random() % 90;
        // Even lines draw from the first six characters, which are letters, a digit, a space and a
        // tab, and so get many short words. Odd lines draw from the whole string and put
        // punctuation next to all of these.
        const std::size_t letters = n % 2 == 0 ? 6 : alphabet.size();
        for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % letters];
        lines.push_back(line);
    }
    // The stop of 21 makes long lines with tabs unusable, as the Spans test shows, so the two
    // functions are compared on such results too.
    for (const std::int32_t tab : {4, 8, 21})
        for (const std::string& line : lines)
            EXPECT_EQ(measure_words(line, seg, tab), measure_words_by_clusters(line, seg, tab))
                << tab << " [" << line << "]";
}

// cell_grid_formats returns letter spacing for characters that do not fill their cells by
// themselves. It returns nothing for plain ASCII, and nothing when the cell is 0.
TEST(CellGridFormats, WideCharactersTakeTwoCells) {
    const QFont font = test::mono_font();
    const double cell = QFontMetricsF(font).horizontalAdvance(' ');
    CellFitCache cache;
    EXPECT_TRUE(cell_grid_formats(cache, "plain ascii", font, cell).isEmpty());
    EXPECT_TRUE(cell_grid_formats(cache, "\xE4\xB8\xAD", font, 0).isEmpty());

    const QString line =
        QString::fromUtf8("a\xE4\xB8\xAD\xE6\x96\x87\xC3\xA9");  // a, two CJK, e-acute
    const auto ranges = cell_grid_formats(cache, line, font, cell);
    ASSERT_TRUE(cache.valid);
    ASSERT_FALSE(ranges.isEmpty());
    // Starts are UTF-16 positions: a is 0, the CJK characters are 1 and 2, the accented letter is
    // 3. One range over both characters passes as well as one for each.
    for (const auto& r : ranges) {
        EXPECT_TRUE(r.start == 1 || r.start == 2) << r.start;
        EXPECT_EQ(r.format.fontLetterSpacingType(), QFont::AbsoluteSpacing);
    }
    EXPECT_TRUE(cache.fits.contains(u'\u00E9'));  // one cell already in this font

    // With the spacing applied each CJK character spans exactly two cells.
    QTextLayout layout(line, font);
    // The formats have to be set before the layout begins, since the line is shaped with them. The
    // huge line width keeps all four characters on one line for cursorToX.
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine text_line = layout.createLine();
    text_line.setLineWidth(1e6);
    layout.endLayout();
    EXPECT_NEAR(text_line.cursorToX(2) - text_line.cursorToX(1), 2 * cell, 0.02);
    EXPECT_NEAR(text_line.cursorToX(3) - text_line.cursorToX(2), 2 * cell, 0.02);

    // A line of known fits needs no second layout; another font starts over.
    EXPECT_TRUE(cell_grid_formats(cache, QString::fromUtf8("\xC3\xA9 a"), font, cell).isEmpty());
    // A fit holds for the font it was measured in. After this call the cache may know the accented
    // letter again, but not together with the mono font.
    cell_grid_formats(cache, "x\xC3\xA9", test::sans_font(), cell);
    EXPECT_FALSE(cache.fits.contains(u'\u00E9') && cache.font == font);
}

}  // namespace
}  // namespace qel_app
