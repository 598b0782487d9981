/*
 * Turns a line of text into word runs, each a count of text columns and of the spaces after it,
 * with a tab as a run of its own. Printable ASCII counts one column per byte; other text is
 * decoded, split into clusters and measured cluster by cluster, and lines over the shaping limit
 * go to the core's measurement. The first two paths find the line-break positions they need
 * through Qt, then feed one meter from left to right and call its finish once. The record's usable
 * flag is cleared where whole columns cannot stand for the real layout.
 */
#include "app/view/WordMeasure.h"

#include <QChar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/QtLineShaper.h"
#include "editor/layout/DisplayColumns.h"
#include "editor/layout/LineMeasure.h"

namespace qel_app {

namespace {

using editor::layout::WordRun;

// Words of other than one column in a run longer than this may wrap differently in columns than
// in the real layout.
constexpr std::uint64_t kLongestSafeRun = 20;
// Up to this many columns, 40 included, finish drops the words from the record.
constexpr std::uint32_t kShortLineColumns = 40;

std::uint32_t clamp32(std::uint64_t v) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
}

// Moves strictly past the column: with stops every 4, column 5 gives 8 and column 8 gives 12. A
// width of zero or less makes a tab one column and keeps the modulo from dividing by zero.
std::uint64_t next_tab_stop(std::uint64_t column, std::int32_t tab_width) {
    if (tab_width <= 0) return column + 1;
    const auto t = static_cast<std::uint64_t>(tab_width);
    return column + t - column % t;
}

// Characters whose rows the column count cannot predict: line and paragraph separators, soft
// hyphens, controls, Hangul jamo and syllables (composed by the shaper) and right-to-left text.
bool defeats_columns(char32_t c) {
    if (c == 0x2028 || c == 0x2029 || c == 0x00AD) return true;
    // A tab passes because the meter gives it a run of its own.
    if (c < 0x20 && c != '\t') return true;
    if (c >= 0x7F && c <= 0x9F) return true;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) ||
        (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7FF))
        return true;
    switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAN:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return true;
        default:
            return false;
    }
}

// Builds the runs of one line from clusters given in order. A run takes text, then spaces; it is
// closed by the next text after spaces, by a break opportunity before text, by a tab or by finish.
// column_ counts the whole line, while columns_, spaces_ and prev_ count only the open run.
class ShortLineMeter {
  public:
    explicit ShortLineMeter(std::int32_t tab_width) : tab_width_(tab_width) {}

    void add_tab() {
        close_word();
        out_.words.push_back(WordRun{1, 1, true});
        column_ = next_tab_stop(column_, tab_width_);
        saw_tab_ = true;
    }

    // For "ab  cd" the c finds two spaces pending, so the run {2, 2} is closed, and {2, 0} follows
    // at the end of the line. Spaces never close a run; they are added to the text before them.
    void add_cluster(std::uint64_t width, bool is_space, bool at_break) {
        if (is_space) {
            spaces_ += width;
            open_ = true;
        } else {
            bool fresh = !open_;
            if (open_ && (spaces_ > 0 || at_break)) {
                close_word();
                fresh = true;
            }
            if (fresh) {
                // Indentation ends up as a run of no columns and some spaces. The text after it
                // takes those spaces into prev_, so that close_word counts them too: two spaces
                // and ten double-width clusters make 22, over the limit of 20.
                const bool spaces_only =
                    !out_.words.empty() && !out_.words.back().tab && out_.words.back().a == 0;
                prev_ = spaces_only ? out_.words.back().b : 0;
            }
            columns_ += width;
            open_ = true;
            glued_ = true;
            if (width != 1) wide_ = true;
        }
        column_ += width;
    }

    editor::layout::LineWords finish(std::string_view line) {
        close_word();
        // Tab stops wider than 20 columns make the record unusable once the line holds a tab; a
        // width of zero or less counts as 1.
        if (saw_tab_ && std::max(1, tab_width_) > static_cast<std::int32_t>(kLongestSafeRun))
            out_.usable = false;
        out_.columns = clamp32(column_);
        std::uint64_t indent = 0;
        // Only leading spaces and tabs count: a tab and two spaces with stops every 4 give an
        // indent of 6.
        for (const char ch : line) {
            if (ch == ' ')
                ++indent;
            else if (ch == '\t')
                indent = next_tab_stop(indent, tab_width_);
            else
                break;
        }
        out_.indent = clamp32(indent);
        // Comes after the checks above and overrules them, so a short line is usable here even
        // with a wide tab.
        if (out_.columns <= kShortLineColumns) {
            out_.words.clear();
            out_.usable = true;
        }
        return std::move(out_);
    }

  private:
    void close_word() {
        if (!open_) return;
        // Text of zero columns would be recorded just like indentation, so the record is given up.
        if (glued_ && columns_ == 0) out_.usable = false;
        // Length matters only when a cluster is not one column wide; thirty plain letters pass.
        if (wide_ && prev_ + columns_ > kLongestSafeRun) out_.usable = false;
        out_.words.push_back(WordRun{clamp32(columns_), clamp32(spaces_), false});
        open_ = glued_ = wide_ = false;
        columns_ = spaces_ = prev_ = 0;
    }

    std::int32_t tab_width_;
    editor::layout::LineWords out_{0, 0, editor::layout::LineWordsKind::kViewMeasured, true, {}};
    std::uint64_t column_ = 0;
    bool open_ = false;
    bool glued_ = false;
    bool wide_ = false;
    std::uint64_t columns_ = 0;
    std::uint64_t spaces_ = 0;
    std::uint64_t prev_ = 0;
    bool saw_tab_ = false;
};

// Printable ASCII and tabs: every byte is a cluster of one column and nothing defeats columns.
bool plain_ascii(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        return ch == '\t' || (b >= 0x20 && b < 0x7F);
    });
}

// Between two letters or digits no line break lies, and the meter only asks about breaks
// between two clusters that are not spaces or tabs: other punctuation needs the full rules.
bool needs_break_rules(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char ch) {
        const auto b = static_cast<unsigned char>(ch);
        const bool alnum = (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
        return !alnum && ch != ' ' && ch != '\t';
    });
}

editor::layout::LineWords measure_plain_ascii(std::string_view line, std::int32_t tab_width) {
    std::vector<bool> breakable;
    if (needs_break_rules(line)) {
        // Latin-1 decoding gives one UTF-16 unit per byte, so the finder's positions are byte
        // indexes into the line.
        const QString text = QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
        breakable.assign(line.size() + 1, false);
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        const auto size = static_cast<qsizetype>(line.size());
        for (qsizetype at = breaks.toNextBoundary(); at >= 0 && at <= size;
             at = breaks.toNextBoundary()) {
            const auto reasons = static_cast<int>(breaks.boundaryReasons());
            const int opportunity = QTextBoundaryFinder::BreakOpportunity;
            // BreakOpportunity is a mask of several bits, so all of them must be present.
            if ((reasons & opportunity) == opportunity)
                breakable[static_cast<std::size_t>(at)] = true;
        }
    }
    ShortLineMeter meter(tab_width);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            meter.add_tab();
            continue;
        }
        meter.add_cluster(1, line[i] == ' ', !breakable.empty() && breakable[i]);
    }
    return meter.finish(line);
}

}  // namespace

editor::layout::LineWords measure_words(std::string_view line,
                                        const editor::layout::IGraphemeSegmenter& segmenter,
                                        std::int32_t tab_width) {
    if (line.size() <= QtLineShaper::kLongestShapedLine && plain_ascii(line))
        return measure_plain_ascii(line, tab_width);
    return measure_words_by_clusters(line, segmenter, tab_width);
}

editor::layout::LineWords measure_words_by_clusters(
    std::string_view line, const editor::layout::IGraphemeSegmenter& segmenter,
    std::int32_t tab_width) {
    if (line.size() > QtLineShaper::kLongestShapedLine)
        return editor::layout::measure_line(line, segmenter, tab_width);

    const DecodedLine decoded = decode_line(line);
    const qsizetype size = decoded.text.size();
    // UTF-16 index of each byte offset that starts a code point.
    std::vector<qsizetype> unit_at(line.size() + 1, 0);
    // Walking down makes the lowest unit win where two units, such as a surrogate pair, start at
    // the same byte.
    for (qsizetype i = size; i-- > 0;) unit_at[decoded.starts[static_cast<std::size_t>(i)]] = i;
    unit_at[line.size()] = size;
    std::vector<bool> breakable(static_cast<std::size_t>(size) + 1, false);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, decoded.text);
    for (qsizetype at = breaks.toNextBoundary(); at >= 0 && at <= size;
         at = breaks.toNextBoundary()) {
        const auto reasons = static_cast<int>(breaks.boundaryReasons());
        const int opportunity = QTextBoundaryFinder::BreakOpportunity;
        if ((reasons & opportunity) == opportunity) breakable[static_cast<std::size_t>(at)] = true;
    }

    std::vector<editor::layout::GraphemeCluster> clusters;
    segmenter.segment(line, clusters);
    ShortLineMeter meter(tab_width);
    for (const auto& c : clusters) {
        const std::string_view bytes = line.substr(c.offset, c.length);
        if (bytes[0] == '\t') {
            meter.add_tab();
            continue;
        }
        const auto first = static_cast<unsigned char>(bytes[0]);
        const std::uint64_t width = static_cast<std::uint64_t>(
            bytes.size() == 1 && first < 0x80 ? editor::layout::char_columns(first)
                                              : editor::layout::cluster_columns(bytes));
        const qsizetype unit = unit_at[c.offset];
        const QChar ch = decoded.text[unit];
        // A no-break space belongs to the word, since no row may end at it.
        const bool is_space = ch.isSpace() && ch.decompositionTag() != QChar::NoBreak;
        meter.add_cluster(width, is_space, breakable[static_cast<std::size_t>(unit)]);
    }
    editor::layout::LineWords words = meter.finish(line);

    // Runs after finish, which sets short lines usable, so that a character that defeats columns
    // has the last word.
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = decoded.text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && decoded.text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(decoded.text[i], decoded.text[i + 1]);
            ++i;
        }
        if (defeats_columns(c)) {
            words.usable = false;
            break;
        }
    }
    return words;
}

}  // namespace qel_app
