#include "app/view/QtLineShaper.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/view/QtGraphemeSegmenter.h"
#include "editor/ByteFormat.h"

namespace qel_app {

namespace {

constexpr double kCellTolerance = 0.01;

// Qt's fixed point (1/64 px) from a real, truncated as QFixed::fromReal truncates.
std::int32_t to_fixed(double x) {
    return static_cast<std::int32_t>(x * 64.0);
}
// Room left over by a line counted as fitting in cells, against rounding in the layout.
constexpr double kCellMargin = 1.0;

// Grapheme boundaries of `text` (0 and its length included) and the byte offset of each UTF-16
// index: a cluster's inner indices map to the cluster's start.
struct ClusterMap {
    std::vector<qsizetype> bounds;
    std::vector<std::uint64_t> offsets;
};

ClusterMap map_clusters(const DecodedLine& line) {
    ClusterMap map;
    const qsizetype size = line.text.size();
    map.offsets.resize(static_cast<std::size_t>(size) + 1);
    map.bounds.push_back(0);
    // Below U+0300 only CR LF joins: every other character is a cluster of its own.
    const bool simple = std::all_of(line.text.begin(), line.text.end(), [](QChar c) {
        return c.unicode() < 0x300 && c.unicode() != '\r';
    });
    if (simple) {
        for (qsizetype i = 0; i < size; ++i) {
            map.offsets[static_cast<std::size_t>(i)] = line.starts[static_cast<std::size_t>(i)];
            map.bounds.push_back(i + 1);
        }
        map.offsets[static_cast<std::size_t>(size)] = line.starts.back();
        return map;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.text);
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start || end > size) end = size;
        const std::uint64_t at = line.starts[static_cast<std::size_t>(start)];
        for (qsizetype i = start; i < end; ++i) map.offsets[static_cast<std::size_t>(i)] = at;
        map.bounds.push_back(end);
        start = end;
    }
    map.offsets[static_cast<std::size_t>(size)] = line.starts.back();
    return map;
}

}  // namespace

double wrap_indent(std::string_view line, double wrap_width, double space_advance,
                   std::int32_t tab_width, std::int32_t mode) {
    if (mode != 1 && mode != 2) return 0;
    const double stop = tab_width * space_advance;
    double x = 0;
    for (const char ch : line) {
        if (ch == ' ') {
            x += space_advance;
        } else if (ch == '\t') {
            x = stop > 0 ? (std::floor(x / stop) + 1) * stop : x + space_advance;
        } else {
            break;
        }
    }
    if (mode == 2) x += stop;
    return std::clamp(x, 0.0, std::max(0.0, wrap_width * 0.5));
}

QtLineShaper::QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid)
    : QtLineShaper(font, tab_width, cell_grid, advances_for(font)) {}

QtLineShaper::QtLineShaper(const QFont& font, std::int32_t tab_width, bool cell_grid,
                           std::shared_ptr<const AsciiAdvances> advances)
    : font_(font), tab_width_(tab_width), advances_(std::move(advances)) {
    space_ = QFontMetricsF(font_).horizontalAdvance(QLatin1Char(' '));
    cell_ = cell_grid && is_monospace(font_) ? space_ : 0;
    if (cell_ > 0) {
        const QFontMetricsF metrics(font_);
        ascii_in_cells_ = true;
        for (char16_t c = 0x20; c < 0x7F && ascii_in_cells_; ++c)
            ascii_in_cells_ =
                std::abs(metrics.horizontalAdvance(QChar(c)) - cell_) < kCellTolerance;
    }
    // The layout's own tab stop: the distance in 1/64 px, and 80 px when it is not above 0.
    tab_stop_ = to_fixed(tab_width_ * space_);
    if (tab_stop_ <= 0) tab_stop_ = 80 * 64;
}

bool QtLineShaper::fits_in_cells(std::string_view line, float wrap_width) const {
    if (!ascii_in_cells_) return false;
    // Spaces at the end hang past the wrap width instead of starting a row.
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    std::uint64_t column = 0;
    for (const char ch : line.substr(0, end)) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\t' && tab_width_ > 0) {
            const auto t = static_cast<std::uint64_t>(tab_width_);
            column += t - column % t;
        } else if (b >= 0x20 && b < 0x7F) {
            ++column;
        } else {
            return false;
        }
    }
    return static_cast<double>(column) * cell_ + kCellMargin <= wrap_width;
}

namespace {

// Lays the text out in rows: the first `wrap_width` wide at 0, the others narrower at `indent`.
void run_layout(QTextLayout& layout, float wrap_width, double indent) {
    layout.beginLayout();
    double y = 0;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        if (n == 0) {
            line.setLineWidth(wrap_width);
            line.setPosition(QPointF(0, y));
        } else {
            line.setLineWidth(wrap_width - indent);
            line.setPosition(QPointF(indent, y));
        }
        y += line.height();
    }
    layout.endLayout();
}

}  // namespace

void QtLineShaper::prepare(QTextLayout& layout, const QString& text) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The direction the layout would detect, found once: left automatic, every x query of the
    // layout scans the text for it again.
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setTabStopDistance(tab_width_ * space_);
    layout.setTextOption(option);
    if (cell_ > 0) layout.setFormats(cell_grid_formats(fit_cache_, text, font_, cell_));
}

editor::layout::LineLayout QtLineShaper::layout_line_shaped(std::string_view line, float wrap_width,
                                                            std::int32_t wrap_indent_mode) {
    editor::layout::LineLayout out;
    const DecodedLine decoded = decode_line(line);
    const ClusterMap map = map_clusters(decoded);
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    out.width = wrap_width;
    out.indent = static_cast<float>(indent);
    out.window_start = 0;
    out.window_end = line.size();

    QTextLayout layout(decoded.text, font_);
    // Keeps the shaped glyphs after endLayout; otherwise every cursorToX below shapes again.
    layout.setCacheEnabled(true);
    prepare(layout, decoded.text);
    run_layout(layout, wrap_width, indent);
    for (int n = 0; n < layout.lineCount(); ++n) {
        const QTextLine text_line = layout.lineAt(n);
        const qsizetype from = text_line.textStart();
        const qsizetype to =
            std::min<qsizetype>(from + text_line.textLength(), decoded.text.size());
        editor::layout::LayoutRow row;
        row.start = map.offsets[static_cast<std::size_t>(from)];
        row.end = map.offsets[static_cast<std::size_t>(to)];
        row.indent = n == 0 ? 0.0f : out.indent;
        const double x0 = text_line.cursorToX(static_cast<int>(from));
        row.x_stops.push_back(0);
        row.offset_stops.push_back(row.start);
        auto b = std::upper_bound(map.bounds.begin(), map.bounds.end(), from);
        for (; b != map.bounds.end(); ++b) {
            const qsizetype at = std::min(*b, to);
            row.x_stops.push_back(
                static_cast<float>(text_line.cursorToX(static_cast<int>(at)) - x0));
            row.offset_stops.push_back(map.offsets[static_cast<std::size_t>(at)]);
            if (at >= to) break;
        }
        row.width = row.x_stops.back();
        out.rows.push_back(std::move(row));
    }
    if (out.rows.empty()) {
        editor::layout::LayoutRow row;
        row.x_stops.push_back(0);
        row.offset_stops.push_back(0);
        out.rows.push_back(std::move(row));
    }
    return out;
}

std::uint32_t QtLineShaper::count_rows_shaped(std::string_view line, float wrap_width,
                                              std::int32_t wrap_indent_mode) {
    const DecodedLine decoded = decode_line(line);
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    QTextLayout layout(decoded.text, font_);
    prepare(layout, decoded.text);
    std::uint32_t rows = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine text_line = layout.createLine();
        if (!text_line.isValid()) break;
        text_line.setLineWidth(rows == 0 ? wrap_width : wrap_width - indent);
        ++rows;
    }
    layout.endLayout();
    return std::max<std::uint32_t>(rows, 1);
}

// ---- Lines of printable ASCII, broken from shaped advances ----
//
// QTextLayout shapes a line once per layout, which costs far more than the breaking itself. For
// printable ASCII in a font without ligatures the shaped advance of a character depends only on
// the character after it in the same run (pair kerning), and a run is the text between tabs,
// shaped as Latin when the line has a letter and as Common otherwise. So the advances are shaped
// once per process for every pair; the break opportunities inside words come from a table of
// character pairs, or for a line with numbers from stretches of it cached per thread; and the
// rows are broken by QTextLine's rules for wrapping at word boundaries or anywhere: words end at
// spaces, tabs and the opportunities inside them, a word is kept when it fits with its last
// glyph's negative right bearing, a run of spaces wider than the row ends it, and a row whose
// text is still too wide is broken again anywhere. Nothing is shaped per line. A font is used
// only after a sample of lines has come out equal to QTextLayout's; any other font, and any
// other line, is laid out by QTextLayout.
//
// Ligatures (fi, ffl) join characters into one glyph, which pairs cannot express. A font with
// them whose glyphs neither kern nor change across a space is broken from words instead: each
// distinct word is shaped alone once, in the script its line gives it, and kept per thread; a
// line is then its words' advances and plain spaces. A row never breaks inside a ligature, and
// x inside one is the share of its advance that QTextLine::cursorToX gives.

struct AsciiAdvances {
    static constexpr int kCharacters = 95;    // U+0020 to U+007E
    static constexpr int kEnd = kCharacters;  // no next character in the run
    // [latin][character][next character or kEnd], 1/64 px.
    std::vector<std::int32_t> advance =
        std::vector<std::int32_t>(2 * kCharacters * (kCharacters + 1), kUnknown);
    std::array<std::int32_t, kCharacters> bearing{};  // right bearing, 0 when not negative
    std::int32_t min_bearing = 0;                     // the font's smallest, 0 when not negative
    bool usable = false;
    // The advances inside words come from the word cache; only those of the characters before
    // and after a space, which are plain, are kept here.
    bool by_words = false;

    static constexpr std::int32_t kUnknown = INT_MIN;

    std::int32_t& at(bool latin, unsigned char c, int next) {
        return advance[static_cast<std::size_t>(
            ((latin ? kCharacters : 0) + (c - 0x20)) * (kCharacters + 1) + next)];
    }
    std::int32_t at(bool latin, unsigned char c, int next) const {
        return advance[static_cast<std::size_t>(
            ((latin ? kCharacters : 0) + (c - 0x20)) * (kCharacters + 1) + next)];
    }
};

struct WordShapes {
    struct Word {
        std::uint32_t at = 0;  // the first character's entry in the pools
        bool usable = false;   // every glyph starts at a character, in order
    };
    std::unordered_map<std::string, Word> words;  // 'L' (Latin) or 'C' (Common), then the word
    std::vector<std::int32_t> advance;            // 1/64 px, cursor to cursor
    std::vector<std::int32_t> bearing;            // the character's glyph's, 0 when not negative
    std::vector<std::uint8_t> joined;             // the glyph holds the next character too
    std::string key;
    // Words looked up and not found lately, and the lines with new words laid out by
    // QTextLayout since one was shaped into the cache.
    std::uint32_t lookups = 0;
    std::uint32_t misses = 0;
    std::uint32_t passed = 0;
    // The words found lately by a cheap hash of their text, ahead of the map's own lookup.
    struct Recent {
        const std::string* key = nullptr;
        const Word* word = nullptr;
        std::uint64_t hash = 0;
    };
    static constexpr std::size_t kRecent = 4096;
    std::vector<Recent> recent = std::vector<Recent>(kRecent);

    void clear() {
        words.clear();
        advance.clear();
        bearing.clear();
        joined.clear();
        std::fill(recent.begin(), recent.end(), Recent{});
    }
};

namespace {

// Longest ASCII line broken from advances; Qt may split longer runs for shaping.
constexpr std::size_t kLongestAsciiLine = 4000;
// The right bearing not yet looked up, as QTextLine's breaker marks it.
constexpr std::int32_t kBearingUnknown = 1;
constexpr double kFixedMax = INT_MAX / 256;
// Stretches of lines with numbers cached per thread with their break opportunities.
constexpr std::size_t kWordCacheLimit = 16384;
// Shaped words kept per thread and font, the characters they hold at most (about 2.5 MB with
// the table), and the fonts a thread keeps words of.
constexpr std::size_t kShapedWordsKept = 32768;
constexpr std::size_t kShapedCharactersKept = std::size_t{1} << 18;
constexpr std::size_t kShapedFontsKept = 4;
// Past half the words new (text of few repeated words, such as data), shaping them costs more
// than the cache saves: such lines go to QTextLayout, one in eight still shaped into the cache
// so that a vocabulary that repeats is learnt. The share is judged from this many lookups on,
// and the counts halve past the second number.
constexpr std::uint32_t kLookupsJudged = 1024;
constexpr std::uint32_t kLookupsCounted = 8192;
constexpr std::uint32_t kNewWordLinesPassed = 7;
// The recent-word table's hash: FNV-1a from the published basis, over the script and the word.
constexpr std::uint64_t kRecentHashStart = 0xcbf29ce484222325u;
// Fonts whose advances are kept for the process.
constexpr std::size_t kFontsKept = 32;

bool is_letter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool is_word_character(unsigned char c) {
    return is_letter(c) || (c >= '0' && c <= '9') || c == '_';
}

std::int32_t fixed_bearing(double bearing) {
    return std::min(to_fixed(bearing), 0);
}

// Every ordered pair of `alphabet` once, the first character repeated at the end.
std::u16string pair_sequence(const std::u16string& alphabet) {
    const std::size_t k = alphabet.size();
    std::u16string out;
    for (std::size_t i = 0; i < k; ++i) {
        out += alphabet[i];
        for (std::size_t j = i + 1; j < k; ++j) {
            out += alphabet[i];
            out += alphabet[j];
        }
    }
    out += alphabet[0];
    return out;
}

// Lays `layout` out left to right in one line of unbounded width.
QTextLine lay_out_unbounded(QTextLayout& layout) {
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(kFixedMax / 2);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

// x of every glyph of `text` laid out in one unbounded line, in 1/64 px; empty when the glyphs
// are not one per character (a ligature, say).
std::vector<std::int32_t> glyph_positions(const QString& text, const QFont& font,
                                          qsizetype glyphs_expected) {
    QTextLayout layout(text, font);
    QTextLine line = lay_out_unbounded(layout);
    std::vector<std::int32_t> xs;
    if (!line.isValid()) return xs;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const QPointF& p : run.positions())
            xs.push_back(static_cast<std::int32_t>(std::lround(p.x() * 64.0)));
    if (static_cast<qsizetype>(xs.size()) != glyphs_expected) xs.clear();
    return xs;
}

// Shapes `sequence` in runs after `prefix` (one glyph, then a tab) and records each
// character's advance before the next one. False when the glyphs do not match the characters.
bool probe_pairs(AsciiAdvances& table, bool latin, const QFont& font, const QString& prefix,
                 const std::u16string& sequence) {
    // Long runs make few layouts; Qt shapes much longer runs whole.
    constexpr std::size_t kRun = 1024;
    const auto skip = static_cast<std::size_t>(prefix.isEmpty() ? 0 : 1);
    for (std::size_t start = 0; start + 1 < sequence.size(); start += kRun - 1) {
        const std::size_t length = std::min(kRun, sequence.size() - start);
        const QString run = QString::fromStdU16String(sequence.substr(start, length));
        const auto xs = glyph_positions(prefix + run, font, static_cast<qsizetype>(skip + length));
        if (xs.empty()) return false;
        for (std::size_t i = 0; i + 1 < length; ++i)
            table.at(latin, static_cast<unsigned char>(run[static_cast<qsizetype>(i)].unicode()),
                     run[static_cast<qsizetype>(i) + 1].unicode() - 0x20) =
                xs[skip + i + 1] - xs[skip + i];
    }
    return true;
}

// Every character once between spaces.
std::u16string space_sequence(const std::u16string& alphabet) {
    std::u16string out;
    for (const char16_t c : alphabet) {
        out += u' ';
        out += c;
    }
    out += u' ';
    return out;
}

std::shared_ptr<AsciiAdvances> shape_advances(const QFont& font) {
    auto table = std::make_shared<AsciiAdvances>();
    std::u16string all, common;
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        all += c;
        if (!is_letter(static_cast<unsigned char>(c))) common += c;
    }
    // A letter before the first tab makes every run of the probe Latin; without one it is Common.
    if (!probe_pairs(*table, true, font, QStringLiteral("a\t"), pair_sequence(all)) ||
        !probe_pairs(*table, false, font, QString(), pair_sequence(common))) {
        // Pairs fail on ligatures; words shaped alone need only the pairs with a space.
        table = std::make_shared<AsciiAdvances>();
        if (!probe_pairs(*table, true, font, QStringLiteral("a\t"), space_sequence(all)) ||
            !probe_pairs(*table, false, font, QString(), space_sequence(common)))
            return table;
        table->by_words = true;
    }

    // At the end of a run nothing follows to kern with: the plain advance.
    const QFontMetricsF metrics(font);
    for (char16_t c = 0x20; c < 0x7F; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        const std::int32_t advance =
            static_cast<std::int32_t>(std::lround(metrics.horizontalAdvance(QChar(c)) * 64.0));
        table->at(true, ch, AsciiAdvances::kEnd) = advance;
        if (!is_letter(ch)) table->at(false, ch, AsciiAdvances::kEnd) = advance;
        table->bearing[c - 0x20] = fixed_bearing(metrics.rightBearing(QChar(c)));
    }
    table->min_bearing = fixed_bearing(metrics.minRightBearing());

    if (table->by_words) {
        // A space must leave the advances on both sides of it plain.
        const int space = 0;
        for (char16_t c = 0x20; c < 0x7F; ++c) {
            const auto ch = static_cast<unsigned char>(c);
            for (const bool latin : {true, false}) {
                if (!latin && is_letter(ch)) continue;
                if (table->at(latin, ' ', ch - 0x20) !=
                        table->at(latin, ' ', AsciiAdvances::kEnd) ||
                    table->at(latin, ch, space) != table->at(latin, ch, AsciiAdvances::kEnd))
                    return table;
            }
        }
        table->usable = true;
        return table;
    }

    table->usable = true;
    for (char16_t c = 0x20; c < 0x7F && table->usable; ++c) {
        const auto ch = static_cast<unsigned char>(c);
        for (int next = 0; next <= AsciiAdvances::kEnd && table->usable; ++next) {
            const bool next_letter = next < AsciiAdvances::kEnd && is_letter(next + 0x20);
            table->usable = table->at(true, ch, next) != AsciiAdvances::kUnknown &&
                            (is_letter(ch) || next_letter ||
                             table->at(false, ch, next) != AsciiAdvances::kUnknown);
        }
    }
    return table;
}

// Text of the lines a font is checked with: code, prose, tabs, long words, runs of spaces.
std::vector<std::string> sample_lines() {
    const char* words[] = {
        "return", "value",  "=",          "f(x,", "y);",        "if",      "(a",   "&&", "b)",
        "{",      "}",      "well-known", "x/y",  "\"quoted\"", "10%",     "$5",   "Te", "AV",
        "fi",     "office", "W.",         "ly,",  "__init__",   "a-b-c-d", "i++;", "//"};
    std::vector<std::string> lines;
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int n = 0; n < 6; ++n) {
        std::string line(n % 3 == 0 ? 0 : static_cast<std::size_t>(n % 3 * 4), ' ');
        if (n % 4 == 1) line = "\t" + line;
        while (line.size() < 140) {
            const std::uint32_t pick = next(40);
            if (pick < 26) {
                line += words[pick];
            } else if (pick < 30) {
                line += std::string(static_cast<std::size_t>(20 + next(40)),
                                    static_cast<char>('a' + next(26)));
            } else {
                line += static_cast<char>(0x21 + next(94));
            }
            line += pick % 7 == 0 ? "\t" : (pick % 5 == 0 ? "   " : " ");
        }
        lines.push_back(std::move(line));
    }
    lines.emplace_back("0123 4567, 89.10 -11 +12 (13) [14] 15% $16 #17");
    std::string spaced(91, ' ');
    spaced[60] = 'x';
    lines.push_back(std::move(spaced));
    return lines;
}

std::string font_key(const QFont& font) {
    return (font.key() + QLatin1Char('|') + QString::number(font.styleStrategy()) +
            QLatin1Char('|') + QString::number(font.hintingPreference()) + QLatin1Char('|') +
            QString::number(font.kerning()))
        .toStdString();
}

// Whether Qt's line breaking allows a break between two printable ASCII characters other than
// space and the digits (numbers follow rules of their own), found once from one long string
// that holds every such pair.
const std::vector<std::uint8_t>& word_pair_breaks() {
    static const std::vector<std::uint8_t> table = [] {
        std::vector<std::uint8_t> out(AsciiAdvances::kCharacters * AsciiAdvances::kCharacters, 0);
        std::u16string alphabet;
        for (char16_t c = 0x21; c < 0x7F; ++c)
            if (c < '0' || c > '9') alphabet += c;
        const std::u16string sequence = pair_sequence(alphabet);
        const QString text = QString::fromStdU16String(sequence);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p < text.size();
             p = finder.toNextBoundary())
            out[static_cast<std::size_t>(sequence[static_cast<std::size_t>(p) - 1] - 0x20) *
                    AsciiAdvances::kCharacters +
                (sequence[static_cast<std::size_t>(p)] - 0x20)] = 1;
        return out;
    }();
    return table;
}

struct StretchBreaks {
    std::unordered_map<std::string, std::vector<std::uint16_t>> words;
    std::string key;
};

// This thread's shaped words of the font.
std::shared_ptr<WordShapes> thread_word_shapes(const QFont& font) {
    thread_local std::map<std::string, std::shared_ptr<WordShapes>> fonts;
    const std::string key = font_key(font);
    auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    if (fonts.size() >= kShapedFontsKept) fonts.clear();
    return fonts.emplace(key, std::make_shared<WordShapes>()).first->second;
}

// Shapes `word` alone as QTextLayout shapes it inside a line of the script, and appends each
// character's advance, glyph bearing and join to the pools.
WordShapes::Word shape_word(WordShapes& shapes, const AsciiAdvances& advances, const QFont& font,
                            bool latin, std::string_view word) {
    WordShapes::Word out;
    // As in the probes, a letter before a tab makes the word's run Latin.
    const QString prefix = latin ? QStringLiteral("a\t") : QString();
    const QString text =
        prefix + QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
    QTextLayout layout(text, font);
    layout.setCacheEnabled(true);
    QTextLine line = lay_out_unbounded(layout);
    if (!line.isValid()) return out;
    const std::size_t n = word.size();
    const auto base = static_cast<int>(prefix.size());
    std::vector<std::int32_t> cursor(n + 1);
    for (std::size_t i = 0; i <= n; ++i)
        cursor[i] = static_cast<std::int32_t>(
            std::lround(line.cursorToX(base + static_cast<int>(i)) * 64.0));
    struct Glyph {
        std::int32_t x = 0;
        std::int32_t bearing = 0;
    };
    std::vector<Glyph> glyphs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> glyph_advances = raw.advancesForGlyphIndexes(indexes);
        for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
            const auto x = static_cast<std::int32_t>(std::lround(positions[g].x() * 64.0));
            if (x < cursor[0]) continue;  // the prefix
            // The right bearing as the breaker reads it from the glyph's box.
            const QRectF box = raw.boundingRect(indexes[g]);
            const double advance = g < glyph_advances.size() ? glyph_advances[g].x() : 0.0;
            glyphs.push_back({x, fixed_bearing(advance - box.x() - box.width())});
        }
    }
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
    // A glyph starts where the cursor of its first character stands; the characters after it
    // up to the next glyph are joined into it.
    std::vector<std::size_t> glyph_of(n);
    std::size_t g = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (g < glyphs.size() && cursor[i] == glyphs[g].x) {
            glyph_of[i] = g++;
        } else if (i > 0 && cursor[i] > cursor[i - 1]) {
            glyph_of[i] = glyph_of[i - 1];
        } else {
            return out;
        }
    }
    if (g != glyphs.size()) return out;
    out.at = static_cast<std::uint32_t>(shapes.advance.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool joined = i + 1 < n && glyph_of[i + 1] == glyph_of[i];
        const bool alone = !joined && (i == 0 || glyph_of[i - 1] != glyph_of[i]);
        shapes.advance.push_back(cursor[i + 1] - cursor[i]);
        // A glyph of one character keeps the bearing the pair road reads.
        shapes.bearing.push_back(alone
                                     ? advances.bearing[static_cast<unsigned char>(word[i]) - 0x20]
                                     : glyphs[glyph_of[i]].bearing);
        shapes.joined.push_back(joined ? 1 : 0);
    }
    out.usable = true;
    return out;
}

// Shapes the new words of a line at once, as one run with a space after each and a sentinel
// after the last, and stores them under their keys. A space neither kerns nor joins in such a
// font, so each word's glyphs are those it has alone; a word whose glyphs are not one per
// character (a ligature) is shaped alone, its clusters found from the cursor.
void shape_words(WordShapes& shapes, const AsciiAdvances& advances, const QFont& font, bool latin,
                 const std::vector<std::string_view>& words) {
    const QString prefix = latin ? QStringLiteral("a\t") : QString();
    QString text = prefix;
    for (const std::string_view word : words) {
        text += QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size()));
        text += QLatin1Char(' ');
    }
    text += QLatin1Char('|');
    QTextLayout layout(text, font);
    QTextLine line = lay_out_unbounded(layout);
    struct Glyph {
        std::int32_t x = 0;
        bool space = false;
    };
    std::vector<Glyph> glyphs;
    bool whole = line.isValid();
    if (whole) {
        const auto first = static_cast<std::int32_t>(
            std::lround(line.cursorToX(static_cast<int>(prefix.size())) * 64.0));
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QList<quint32> space = run.rawFont().glyphIndexesForString(QStringLiteral(" "));
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
                const auto x = static_cast<std::int32_t>(std::lround(positions[g].x() * 64.0));
                if (x < first) continue;  // the prefix
                glyphs.push_back({x, !space.isEmpty() && indexes[g] == space.front()});
            }
        }
        std::stable_sort(glyphs.begin(), glyphs.end(),
                         [](const Glyph& a, const Glyph& b) { return a.x < b.x; });
        // The sentinel stands where the cursor puts it, or the positions are not the cursor's.
        whole = !glyphs.empty() &&
                glyphs.back().x == static_cast<std::int32_t>(std::lround(
                                       line.cursorToX(static_cast<int>(text.size() - 1)) * 64.0));
    }
    std::size_t g = 0;
    for (const std::string_view word : words) {
        std::string key(1, latin ? 'L' : 'C');
        key.append(word);
        std::size_t end = g;
        while (whole && end < glyphs.size() && !glyphs[end].space) ++end;
        const bool spaced = whole && end < glyphs.size() && glyphs[end].space;
        const bool one_to_one = spaced && end - g == word.size();
        if (shapes.words.count(key) != 0) {
            // Already stored.
        } else if (!one_to_one) {
            shapes.words.emplace(std::move(key), shape_word(shapes, advances, font, latin, word));
        } else {
            WordShapes::Word out;
            out.at = static_cast<std::uint32_t>(shapes.advance.size());
            out.usable = true;
            for (std::size_t i = 0; i < word.size(); ++i) {
                // The last glyph ends where its space begins.
                shapes.advance.push_back(glyphs[g + i + 1].x - glyphs[g + i].x);
                shapes.bearing.push_back(
                    advances.bearing[static_cast<unsigned char>(word[i]) - 0x20]);
                shapes.joined.push_back(0);
            }
            shapes.words.emplace(std::move(key), out);
        }
        // On past the word's space; lost glyphs leave every later word to be shaped alone.
        whole = spaced;
        g = end + 1;
    }
}

}  // namespace

bool QtLineShaper::reproduces_layout(const QFont& font,
                                     const std::shared_ptr<const AsciiAdvances>& advances) {
    QtLineShaper shaper(font, 4, false, advances);
    // Words of its own, so that every sample line is read from words and none is passed on to
    // QTextLayout by the thread's count of new words.
    shaper.words_ = std::make_shared<WordShapes>();
    const double space = shaper.space();
    for (const std::string& line : sample_lines()) {
        for (const double columns : {7.3, 23.0, 61.7}) {
            const auto width = static_cast<float>(columns * space);
            for (const int mode : {2}) {
                const auto fast = shaper.layout_line(line, width, mode);
                const auto shaped = shaper.layout_line_shaped(line, width, mode);
                if (fast.rows.size() != shaped.rows.size()) return false;
                for (std::size_t r = 0; r < fast.rows.size(); ++r) {
                    if (fast.rows[r].start != shaped.rows[r].start ||
                        fast.rows[r].end != shaped.rows[r].end ||
                        fast.rows[r].x_stops != shaped.rows[r].x_stops)
                        return false;
                }
            }
        }
    }
    return true;
}

std::shared_ptr<const AsciiAdvances> QtLineShaper::advances_for(const QFont& font) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const AsciiAdvances>> fonts;
    const std::string key = font_key(font);
    const std::lock_guard lock(mutex);
    auto found = fonts.find(key);
    if (found != fonts.end()) return found->second;
    std::shared_ptr<AsciiAdvances> table = shape_advances(font);
    if (table->usable && !reproduces_layout(font, table)) table->usable = false;
    // Every zoom step is a font of its own; the shapers that hold a table keep it.
    if (fonts.size() >= kFontsKept) fonts.clear();
    fonts.emplace(key, table);
    return table;
}

bool QtLineShaper::breaks_ascii() const {
    return advances_ != nullptr && advances_->usable;
}

void QtLineShaper::mark_breaks(std::string_view text, std::size_t at) {
    if (text.size() < 2 || text.size() > UINT16_MAX) return;
    // Letters, digits and the low line never break between each other.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return is_word_character(static_cast<unsigned char>(c)); }))
        return;
    thread_local StretchBreaks cache;
    cache.key.assign(text);
    auto found = cache.words.find(cache.key);
    if (found == cache.words.end()) {
        if (cache.words.size() >= kWordCacheLimit) cache.words.clear();
        std::vector<std::uint16_t> breaks;
        const QString chars = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, chars);
        for (qsizetype p = finder.toNextBoundary(); p > 0 && p < chars.size();
             p = finder.toNextBoundary())
            breaks.push_back(static_cast<std::uint16_t>(p));
        found = cache.words.emplace(cache.key, std::move(breaks)).first;
    }
    for (const std::uint16_t p : found->second) breaks_[at + p] = 1;
}

bool QtLineShaper::read_ascii(std::string_view line) {
    if (!breaks_ascii() || line.size() > kLongestAsciiLine) return false;
    bool letter = false;
    bool digit = false;
    for (const char ch : line) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\t') continue;
        if (b < 0x20 || b >= 0x7F) return false;
        letter = letter || is_letter(b);
        digit = digit || (b >= '0' && b <= '9');
    }
    latin_ = letter;
    const std::size_t n = line.size();
    advance_.resize(n);
    breaks_.assign(n + 1, 0);
    if (advances_->by_words) {
        if (!read_words(line)) return false;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(line[i]);
            if (b == '\t') {
                advance_[i] = 0;  // depends on where the tab falls in its row
                continue;
            }
            const int next = i + 1 < n && line[i + 1] != '\t'
                                 ? static_cast<unsigned char>(line[i + 1]) - 0x20
                                 : AsciiAdvances::kEnd;
            advance_[i] = advances_->at(latin_, b, next);
        }
    }
    if (digit) {
        // Qt keeps a number's parts together across spaces, but a letter ends a number, so a
        // stretch from one word that starts with a letter to the next breaks as it would alone.
        for (std::size_t i = 0; i < n;) {
            std::size_t j = i + 1;
            while (j < n && !(is_letter(static_cast<unsigned char>(line[j])) &&
                              (line[j - 1] == ' ' || line[j - 1] == '\t')))
                ++j;
            mark_breaks(line.substr(i, j - i), i);
            i = j;
        }
    } else {
        // Without digits a break inside a word depends only on the two characters around it.
        const auto& pairs = word_pair_breaks();
        for (std::size_t i = 1; i < n; ++i) {
            const auto a = static_cast<unsigned char>(line[i - 1]);
            const auto b = static_cast<unsigned char>(line[i]);
            if (a > ' ' && b > ' ')
                breaks_[i] = pairs[static_cast<std::size_t>(a - 0x20) * AsciiAdvances::kCharacters +
                                   (b - 0x20)];
        }
    }
    if (advances_->by_words) {
        // A break opportunity inside a ligature is one the breaker cannot take alone.
        for (std::size_t i = 0; i + 1 < n; ++i)
            if (joined_[i] != 0 && breaks_[i + 1] != 0) return false;
    }
    return true;
}

bool QtLineShaper::read_words(std::string_view line) {
    if (words_ == nullptr) words_ = thread_word_shapes(font_);
    WordShapes& shapes = *words_;
    const std::size_t n = line.size();
    bearing_.resize(n);
    joined_.assign(n, 0);
    const std::int32_t space = advances_->at(latin_, ' ', AsciiAdvances::kEnd);
    const std::int32_t space_bearing = advances_->bearing[0];
    missing_.clear();
    std::size_t missing_characters = 0;
    // Takes the word at `i` from the cache into the line; false when it is not there.
    const char script = latin_ ? 'L' : 'C';
    const auto copy = [&](std::size_t i, std::string_view word, bool& usable) {
        const std::uint64_t hash = editor::fnv1a64_update(
            kRecentHashStart ^ static_cast<unsigned char>(script),
            {reinterpret_cast<const unsigned char*>(word.data()), word.size()});
        WordShapes::Recent& recent = shapes.recent[hash & (WordShapes::kRecent - 1)];
        const WordShapes::Word* found = nullptr;
        if (recent.word != nullptr && recent.hash == hash &&
            recent.key->size() == word.size() + 1 && (*recent.key)[0] == script &&
            std::equal(word.begin(), word.end(), recent.key->begin() + 1)) {
            found = recent.word;
        } else {
            shapes.key.assign(1, script);
            shapes.key.append(word);
            const auto entry = shapes.words.find(shapes.key);
            if (entry == shapes.words.end()) return false;
            found = &entry->second;
            recent = {&entry->first, found, hash};
        }
        usable = found->usable;
        if (!usable) return true;
        const auto at = static_cast<std::ptrdiff_t>(found->at);
        const auto to = static_cast<std::ptrdiff_t>(i);
        std::copy_n(shapes.advance.begin() + at, word.size(), advance_.begin() + to);
        std::copy_n(shapes.bearing.begin() + at, word.size(), bearing_.begin() + to);
        std::copy_n(shapes.joined.begin() + at, word.size(), joined_.begin() + to);
        return true;
    };
    std::vector<std::pair<std::size_t, std::size_t>>& pending = pending_;
    pending.clear();
    std::size_t words = 0;
    for (std::size_t i = 0; i < n;) {
        if (line[i] == '\t' || line[i] == ' ') {
            // A tab's advance depends on where it falls in its row.
            advance_[i] = line[i] == ' ' ? space : 0;
            bearing_[i] = space_bearing;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && line[j] != ' ' && line[j] != '\t') ++j;
        const std::string_view word = line.substr(i, j - i);
        ++words;
        bool usable = true;
        if (!copy(i, word, usable)) {
            pending.emplace_back(i, j - i);
            if (std::find(missing_.begin(), missing_.end(), word) == missing_.end()) {
                missing_.push_back(word);
                missing_characters += word.size();
            }
        } else if (!usable) {
            return false;
        }
        i = j;
    }
    shapes.lookups += static_cast<std::uint32_t>(words);
    shapes.misses += static_cast<std::uint32_t>(pending.size());
    if (shapes.lookups > kLookupsCounted) {
        shapes.lookups /= 2;
        shapes.misses /= 2;
    }
    if (pending.empty()) return true;
    if (shapes.lookups >= kLookupsJudged && shapes.misses * 2 > shapes.lookups &&
        shapes.passed < kNewWordLinesPassed) {
        ++shapes.passed;
        return false;
    }
    shapes.passed = 0;
    if (shapes.words.size() + missing_.size() > kShapedWordsKept ||
        shapes.advance.size() + missing_characters > kShapedCharactersKept) {
        shapes.clear();
    }
    shape_words(shapes, *advances_, font_, latin_, missing_);
    for (const auto& [at, length] : pending) {
        bool usable = false;
        if (!copy(at, line.substr(at, length), usable) || !usable) return false;
    }
    return true;
}

bool QtLineShaper::tab_shift(std::string_view line, std::size_t from, std::int32_t& shift) {
    shift = 0;
    if (!advances_->by_words || from == 0 || from >= line.size() || line[from] == '\t') return true;
    // Only the tabs of the row move.
    if (line.find('\t', from) == std::string_view::npos) return true;
    std::size_t start = from;
    while (start > 0 && line[start - 1] != '\t') --start;
    if (std::none_of(joined_.begin() + static_cast<std::ptrdiff_t>(start),
                     joined_.begin() + static_cast<std::ptrdiff_t>(from),
                     [](std::uint8_t j) { return j != 0; }))
        return true;
    std::size_t end = from;
    while (end < line.size() && line[end] != '\t') ++end;
    run_glyphs_.clear();
    std::int64_t total = 0;
    for (std::size_t i = start; i < end;) {
        std::int32_t advance = 0;
        bool joined = false;
        do {
            advance += advance_[i];
            joined = joined_[i] != 0;
            ++i;
        } while (joined && i < end);
        run_glyphs_.push_back(advance);
        total += advance;
    }
    const std::size_t before = from - start;
    if (before > run_glyphs_.size()) return false;
    std::int64_t stepped = total;
    for (std::size_t g = 0; g < before; ++g) stepped -= run_glyphs_[g];
    std::int64_t rest = 0;
    for (std::size_t i = from; i < end; ++i) rest += advance_[i];
    shift = static_cast<std::int32_t>(stepped - rest);
    return true;
}

std::int32_t QtLineShaper::tab_advance(std::int32_t x) const {
    const std::int64_t stop = tab_stop_;
    // Qt's fixed-point division rounds to the nearest 1/64, so a tab within 1/128 of a stop
    // below it goes on to the next stop.
    const std::int64_t magnitude = ((std::abs(std::int64_t{x}) << 6) + (stop >> 1)) / stop;
    const std::int64_t columns = x < 0 ? -magnitude : magnitude;
    const std::int64_t next = ((columns >> 6) + 1) * stop;
    return static_cast<std::int32_t>(next - x);
}

// One row from `from`, as QTextLine::setLineWidth breaks it (left aligned, no formats).
QtLineShaper::Row QtLineShaper::ascii_row(std::string_view line, std::size_t from,
                                          std::int32_t width, bool anywhere) const {
    struct Part {
        std::uint32_t length = 0;
        std::int32_t width = 0;
    };
    Part row, word, spaces;
    std::int32_t bearing = kBearingUnknown;
    bool white = true;
    const std::size_t n = line.size();
    const bool by_words = advances_->by_words;
    // The bearing of the glyph that holds the character at `i`.
    const auto glyph_bearing = [&](std::size_t i) {
        return by_words ? bearing_[i]
                        : advances_->bearing[static_cast<unsigned char>(line[i]) - 0x20];
    };
    const auto negative = [&] { return bearing == kBearingUnknown ? 0 : -bearing; };
    const auto new_width = [&] { return row.width + word.width + spaces.width + negative(); };
    // Takes the pending word and spaces into the row unless they overflow a row with text.
    const auto full = [&] {
        if (row.length > 0 && new_width() > width) return true;
        row.length += word.length + spaces.length;
        row.width += word.width + spaces.width;
        word = spaces = Part{};
        return false;
    };
    std::size_t cur = from;
    while (cur < n) {
        bearing = kBearingUnknown;
        if (line[cur] == '\t') {
            white = true;
            if (full()) goto found;
            spaces.width += tab_advance(row.width + word.width + spaces.width);
            ++spaces.length;
            ++cur;
            if (full()) goto found;
        } else if (line[cur] == ' ') {
            white = true;
            while (cur < n && line[cur] == ' ') {
                ++spaces.length;
                spaces.width += advance_[cur];
                ++cur;
            }
            if (spaces.width > width) {
                spaces.width = width;
                goto found;
            }
        } else {
            white = false;
            // The glyph before the word; after a tab the breaker reads its run's first glyph.
            const bool previous = cur > 0;
            const std::size_t previous_at = previous && line[cur - 1] != '\t' ? cur - 1 : cur;
            bool ends = false;
            do {
                ++word.length;
                word.width += advance_[cur];
                ++cur;
                if (cur >= n || line[cur] == ' ' || line[cur] == '\t' || breaks_[cur] != 0) {
                    ends = true;
                    break;
                }
                // Broken anywhere, a row still takes a ligature whole.
            } while ((!anywhere || (by_words && joined_[cur - 1] != 0)) && cur < n);
            if (ends || anywhere) {
                if (new_width() - advances_->min_bearing > width) bearing = glyph_bearing(cur - 1);
                if (full()) {
                    bearing = previous ? glyph_bearing(previous_at) : bearing;
                    goto found;
                }
            }
        }
    }
    full();
found:
    if (bearing == kBearingUnknown && !white && cur > 0) bearing = glyph_bearing(cur - 1);
    row.width += negative();
    if (row.length == 0) {
        row.length += word.length;
        row.width += word.width;
    }
    return Row{row.length + spaces.length, row.width};
}

template <typename Visit>
void QtLineShaper::ascii_rows(std::string_view line, float wrap_width, double indent,
                              Visit&& visit) const {
    const std::int32_t first = to_fixed(std::clamp<double>(wrap_width, 0, kFixedMax));
    const std::int32_t rest = to_fixed(std::clamp<double>(wrap_width - indent, 0, kFixedMax));
    std::size_t from = 0;
    bool first_row = true;
    do {
        const std::int32_t width = first_row ? first : rest;
        Row row = ascii_row(line, from, width, false);
        if (row.text_width > width) row = ascii_row(line, from, width, true);
        const std::size_t to = std::min(from + row.length, line.size());
        visit(from, to, width);
        from = to;
        first_row = false;
    } while (from < line.size());
}

editor::layout::LineLayout QtLineShaper::layout_line(std::string_view line, float wrap_width,
                                                     std::int32_t wrap_indent_mode) {
    if (!read_ascii(line)) return layout_line_shaped(line, wrap_width, wrap_indent_mode);
    editor::layout::LineLayout out;
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    out.width = wrap_width;
    out.indent = static_cast<float>(indent);
    out.window_start = 0;
    out.window_end = line.size();
    bool shape = false;
    ascii_rows(line, wrap_width, indent, [&](std::size_t from, std::size_t to, std::int32_t width) {
        std::int32_t shift = 0;
        if (shape || !tab_shift(line, from, shift)) {
            shape = true;
            return;
        }
        editor::layout::LayoutRow row;
        row.start = from;
        row.end = to;
        row.indent = out.rows.empty() ? 0.0f : out.indent;
        row.x_stops.reserve(to - from + 1);
        row.offset_stops.reserve(to - from + 1);
        row.x_stops.push_back(0);
        row.offset_stops.push_back(from);
        // x as QTextLine::cursorToX gives it: tabs from the row's start, clamped to the width.
        std::int32_t x = 0;
        for (std::size_t i = from; i < to; ++i) {
            x += line[i] == '\t' ? tab_advance(x + shift) : advance_[i];
            row.x_stops.push_back(static_cast<float>(std::min(x, width) / 64.0));
            row.offset_stops.push_back(i + 1);
        }
        row.width = row.x_stops.back();
        out.rows.push_back(std::move(row));
    });
    if (shape) return layout_line_shaped(line, wrap_width, wrap_indent_mode);
    return out;
}

std::uint32_t QtLineShaper::count_rows(std::string_view line, float wrap_width,
                                       std::int32_t wrap_indent_mode) {
    // Shaping a line that fits in one row only to find that out is most of a sweep's work.
    if (fits_in_cells(line, wrap_width)) return 1;
    if (!read_ascii(line)) return count_rows_shaped(line, wrap_width, wrap_indent_mode);
    const double indent = wrap_indent(line, wrap_width, space_, tab_width_, wrap_indent_mode);
    std::uint32_t rows = 0;
    ascii_rows(line, wrap_width, indent,
               [&rows](std::size_t, std::size_t, std::int32_t) { ++rows; });
    return std::max<std::uint32_t>(rows, 1);
}

}  // namespace qel_app
