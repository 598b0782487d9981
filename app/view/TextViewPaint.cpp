// Painting of the text view: bands, fills, the rows' text, markers, carets and the gutter.

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/EditorSettings.h"
#include "app/frame/ThemeManager.h"
#include "app/frame/TokenTheme.h"
#include "app/view/CellFitCache.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/TextView.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::layout::LayoutRow;
using editor::layout::RowPosition;

// A line this long (line break included) is never read for a QTextLayout.
constexpr std::uint64_t kLayoutLineLimit = 8195;
// Nor is one whose text without its break reaches this.
constexpr std::size_t kLayoutTextLimit = 8193;
// Layouts kept above and below the painted lines.
constexpr std::uint32_t kLayoutKeepLines = 64;
// QTextLine widths are fixed point: a line without wrapping gets a width that cannot overflow.
constexpr qreal kWidestLayoutLine = 1e6;
// Goes to is_fold_start when the gutter looks for fold triangles. It is a constant of its own,
// separate from tab_width_, which sets the tab stops of the text.
constexpr std::int32_t kFoldTabWidth = 4;

// The stop nearest to x, the first of equal ones, as RowMap::offset_at_x finds it; x stops
// only grow along a row, so a binary search keeps long rows cheap.
std::size_t stop_near_x(const LayoutRow& row, float x) {
    // The shorter of the two arrays sets the limit, so the index handed back is valid in both
    // x_stops and offset_stops. With no stops the result is 0, which callers must not use as an
    // index; visible_columns returns before it gets that far.
    const std::size_t n = std::min(row.x_stops.size(), row.offset_stops.size());
    if (n == 0) return 0;
    const auto begin = row.x_stops.begin();
    const auto it = std::lower_bound(begin, begin + static_cast<std::ptrdiff_t>(n), x);
    std::size_t i = static_cast<std::size_t>(it - begin);
    if (i == n) return n - 1;
    // lower_bound gave the first stop at or right of x, so the left neighbour has to be compared
    // too, and a tie goes left. With stops 0, 8, 16 an x of 12 gives index 1, since 4 <= 4, while
    // 13 gives index 2.
    if (i > 0 && x - row.x_stops[i - 1] <= row.x_stops[i] - x) --i;
    return i;
}

// The byte columns of a row that can show between content x positions x0 and x1, widened by
// one cluster on each side.
std::pair<std::uint64_t, std::uint64_t> visible_columns(const LayoutRow& row, float x0, float x1,
                                                        std::uint64_t s, std::uint64_t e) {
    const std::size_t n = std::min(row.x_stops.size(), row.offset_stops.size());
    // Fewer than two stops enclose no cluster to measure against, so the whole row counts as
    // visible.
    if (n < 2) return {s, e};
    std::size_t i0 = stop_near_x(row, x0);
    std::size_t i1 = stop_near_x(row, x1);
    // The nearest stop can lie inside the visible part, which would cut off a cluster that is half
    // scrolled out. With stops 0, 8, 16, 24 and x0 = 13 the nearest is 16; one step back to 8
    // keeps the cluster from 8 to 16.
    if (i0 > 0) --i0;
    if (i1 + 1 < n) ++i1;
    // The stops hold byte columns within the line, as s and e do. Clamping b from a upwards keeps
    // the pair ordered, so callers can subtract the two; this needs s <= e on entry.
    const std::uint64_t a = std::clamp(row.offset_stops[i0], s, e);
    const std::uint64_t b = std::clamp(row.offset_stops[i1], a, e);
    return {a, b};
}

// For every byte of a UTF-8 text the UTF-16 index of its character; one more entry at the end.
std::vector<int> utf16_map(const std::string& text) {
    // The extra entry lets an end offset equal to the text size be looked up like any other. For
    // one ASCII letter, a two-byte character, a four-byte character and another letter the map is
    // 0, 1, 1, 2, 2, 2, 2, 4, 5.
    std::vector<int> map(text.size() + 1, 0);
    int units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        int width = 1;
        // Only bytes from 0xC0 to 0xF7 can open a sequence here. ASCII, stray continuation bytes
        // and anything from 0xF8 up keep the defaults of one byte and one UTF-16 unit.
        if (b >= 0xC0 && b < 0xF8) {
            length = b < 0xE0 ? 2 : (b < 0xF0 ? 3 : 4);
            // Four-byte characters lie outside the basic plane and take a surrogate pair, hence
            // two units.
            width = length == 4 ? 2 : 1;
            bool whole = i + length <= text.size();
            for (std::size_t k = 1; whole && k < length; ++k)
                whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            // A sequence cut off by the end of the text or broken by a wrong byte counts as a
            // single byte, so the scan resumes at the very next byte and cannot run past the end.
            if (!whole) {
                length = 1;
                width = 1;
            }
        }
        // Continuation bytes get the index of their character's start, so a span boundary that
        // falls inside a character moves back to its beginning and never splits a surrogate pair.
        for (std::size_t k = 0; k < length; ++k) map[i + k] = units;
        units += width;
        i += length;
    }
    map[text.size()] = units;
    return map;
}

// The weight is set just for bold tokens. bold_width_changes and suppress_bold recognise bold
// ranges by a weight of at least 700, so this value and their tests must change together.
QTextCharFormat token_char_format(std::int32_t syntax_class, const QPalette& palette) {
    const TokenFormat token = syntax_token_format(syntax_class, palette);
    QTextCharFormat format;
    // Class 0 is plain text and follows the palette's text colour, not the token's; draw_segment
    // makes the same choice, so both ways of drawing a row agree.
    format.setForeground(QBrush(syntax_class == 0 ? palette.color(QPalette::Text) : token.color));
    if (token.bold) format.setFontWeight(700);
    if (token.italic) format.setFontItalic(true);
    if (token.underline) format.setFontUnderline(true);
    return format;
}

// Graphemes whose width a bold face would change, so that bold can be dropped just there.
QList<std::pair<int, int>> bold_width_changes(const QString& text, const QFont& font,
                                              const QList<QTextLayout::FormatRange>& ranges) {
    QList<std::pair<int, int>> changes;
    // Measuring lays the text out twice, so it is done only when some bold range holds a character
    // outside ASCII. A line with purely ASCII bold gets an empty list and keeps its bold.
    bool wanted = false;
    for (const QTextLayout::FormatRange& r : ranges) {
        if (r.format.fontWeight() < 700 || r.length <= 0) continue;
        const int end = std::min<int>(r.start + r.length, static_cast<int>(text.size()));
        for (int i = std::max(0, r.start); i < end && !wanted; ++i) wanted = text[i].unicode() >= 0x80;
        if (wanted) break;
    }
    if (!wanted) return changes;
    // The bounds begin with 0 and gain every later grapheme boundary, so neighbours j and j + 1
    // enclose one grapheme. The p > 0 test keeps 0 from entering twice.
    std::vector<int> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
        if (p > 0) bounds.push_back(static_cast<int>(p));
    }
    // Lays the text out as one very wide line and reads the cursor x at each grapheme bound.
    // Running it without formats and then with them gives two lists over the same bounds that can
    // be compared entry by entry.
    const auto cursor_xs = [&](const QList<QTextLayout::FormatRange>* formats) {
        QTextLayout layout(text, font);
        if (formats != nullptr) layout.setFormats(*formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(kWidestLayoutLine);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        std::vector<qreal> xs;
        for (const int b : bounds) xs.push_back(line.isValid() ? line.cursorToX(b) : 0);
        return xs;
    };
    const std::vector<qreal> plain = cursor_xs(nullptr);
    const std::vector<qreal> bold = cursor_xs(&ranges);
    if (plain.size() != bold.size() || plain.size() < 2) return changes;
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        const qreal w0 = plain[j + 1] - plain[j];
        const qreal w1 = bold[j + 1] - bold[j];
        // Widths are compared, not positions, so one wider grapheme does not mark everything after
        // it. The tolerance absorbs rounding: 8.40 against 8.40 is kept, 8.40 against 9.10 is
        // reported as a pair of UTF-16 bounds.
        if (std::fabs(w1 - w0) > 0.01) changes.append({bounds[j], bounds[j + 1]});
    }
    return changes;
}

// Bold ranges split where bold would move the grid; those parts lose only their weight.
QList<QTextLayout::FormatRange> suppress_bold(const QList<QTextLayout::FormatRange>& ranges,
                                              QList<std::pair<int, int>> changes) {
    if (changes.isEmpty()) return ranges;
    // The sweep below moves forward through the changes and stops at the first one past the range,
    // so they must be in ascending order.
    std::sort(changes.begin(), changes.end());
    QList<QTextLayout::FormatRange> out;
    for (const QTextLayout::FormatRange& r : ranges) {
        if (r.format.fontWeight() < 700 || r.length <= 0) {
            out.append(r);
            continue;
        }
        // The copy loses the weight alone; colour, italics and underline stay, so a suppressed
        // grapheme still looks like part of its token.
        QTextCharFormat light = r.format;
        light.clearProperty(QTextFormat::FontWeight);
        const int end = r.start + r.length;
        // c marks how far the range has been emitted. A bold range 2 to 10 with changes 4 to 5 and
        // 7 to 8 becomes bold 2 to 4, light 4 to 5, bold 5 to 7, light 7 to 8 and bold 8 to 10.
        // Empty pieces are dropped, and changes reaching over an edge are cut to the range.
        int c = r.start;
        const auto piece = [&out](int a, int b, const QTextCharFormat& format) {
            if (b > a) out.append(QTextLayout::FormatRange{a, b - a, format});
        };
        for (const auto& [a, b] : changes) {
            if (b <= c) continue;
            if (a >= end) break;
            piece(c, std::max(a, c), r.format);
            piece(std::max(a, c), std::min(b, end), light);
            c = std::min(b, end);
        }
        piece(c, end, r.format);
    }
    return out;
}

// Draws around the origin with y growing downwards, so the caller must first translate to the
// middle of the cell and set the pen. CRLF is a stem that turns left into an arrow, CR a left
// arrow, and every other kind a down arrow. All sizes scale with w: for w = 10 the half cell o is
// 5 and the arrow head p is 3.5.
void draw_eol_marker(QPainter& painter, editor::EolKind kind, qreal w) {
    const qreal o = 0.5 * w;
    const qreal p = 0.35 * w;
    QPainterPath path;
    if (kind == editor::EolKind::Crlf) {
        const qreal q = 0.6 * o;
        const qreal v = 0.3 * o;
        path.moveTo(q, -o);
        path.lineTo(q, v);
        path.lineTo(-q, v);
        path.moveTo(-q + p, v - p);
        path.lineTo(-q, v);
        path.lineTo(-q + p, v + p);
    } else if (kind == editor::EolKind::Cr) {
        const qreal q = 0.6 * o;
        path.moveTo(q, 0);
        path.lineTo(-q, 0);
        path.moveTo(-q + p, -p);
        path.lineTo(-q, 0);
        path.lineTo(-q + p, p);
    } else {
        path.moveTo(0, -0.8 * o);
        path.lineTo(0, 0.8 * o);
        path.moveTo(-p, 0.8 * o - p);
        path.lineTo(0, 0.8 * o);
        path.lineTo(p, 0.8 * o - p);
    }
    painter.drawPath(path);
}

}  // namespace

// line_spans_ covers a window of lines starting at line_spans_first_. A line outside it yields
// null, which the callers draw in the plain text colour; the first test also keeps the unsigned
// subtraction from wrapping.
const std::vector<SyntaxSpan>* TextView::spans_of_line(std::uint32_t line) const {
    if (line < line_spans_first_) return nullptr;
    const std::size_t i = line - line_spans_first_;
    return i < line_spans_.size() ? &line_spans_[i] : nullptr;
}

// Without theme_match_colors_ two fixed translucent ambers are used, the current match being the
// more opaque one.
QColor TextView::match_color(bool current) const {
    const ThemeManager& theme = ThemeManager::instance();
    if (theme_match_colors_) return current ? theme.matchActive : theme.match;
    return current ? QColor(255, 200, 30, 220) : QColor(200, 150, 30, 130);
}

// Any kind other than 0 and 1 gets the deletion colour. The gutter code treats kind 2 specially as
// well and gives it a height of one line.
QColor TextView::diff_color(std::int32_t kind) const {
    const ThemeManager& theme = ThemeManager::instance();
    if (kind == 0) return theme.add;
    if (kind == 1) return theme.warn;
    return theme.del;
}

// Measures the first n UTF-16 units of the preedit text in the view's font. The gap opened in the
// row, the marks and the caret all take their x from here, so they round alike and stay aligned.
int TextView::preedit_x(int n) const {
    const QFontMetricsF metrics(font());
    return static_cast<int>(std::lround(metrics.horizontalAdvance(preedit_.left(n))));
}

QList<QTextLayout::FormatRange> TextView::build_format_ranges(const std::vector<SyntaxSpan>& spans,
                                                              const std::string& text) const {
    QList<QTextLayout::FormatRange> ranges;
    const std::vector<int> map = utf16_map(text);
    for (const SyntaxSpan& span : spans) {
        // Spans count bytes, while the text has lost its line break, so both ends are cut to the
        // text before they index the map. Spans that end up empty are skipped.
        const std::uint64_t start = std::min<std::uint64_t>(span.start, text.size());
        const std::uint64_t end = std::min<std::uint64_t>(span.start + span.length, text.size());
        if (end <= start) continue;
        // Format ranges count UTF-16 units: over a two-byte character followed by ASCII, a span of
        // bytes 0 to 2 becomes start 0 and length 1.
        ranges.append(QTextLayout::FormatRange{map[start], map[end] - map[start],
                                               token_char_format(span.syntax_class, palette())});
    }
    return ranges;
}

// Builds the layout for one whole line, wrapped rows included. The row painter takes text line k
// for visual row k, so font, tab stops, wrap mode and widths here have to break the text where the
// row map breaks it.
std::unique_ptr<QTextLayout> TextView::make_line_layout(const std::string& bytes,
                                                        const std::vector<SyntaxSpan>* spans,
                                                        float wrap_width) {
    QFont f = font();
    if (!ligatures_) disable_ligatures(f);
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto layout = std::make_unique<QTextLayout>(text, f);
    layout->setCacheEnabled(true);
    const qreal s = QFontMetricsF(f).horizontalAdvance(QLatin1Char(' '));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tab_width_ * s);
    layout->setTextOption(option);

    QList<QTextLayout::FormatRange> ranges;
    if (spans != nullptr && !spans->empty()) {
        ranges = build_format_ranges(*spans, bytes);
        // Bold is dropped before the cell grid formats are appended, because the width comparison
        // must see the token formats alone.
        ranges = suppress_bold(ranges, bold_width_changes(text, f, ranges));
    }
    // The grid formats come after the syntax ranges in the list, and the list is set once, before
    // beginLayout, so that shaping takes both into account.
    if (cell_grid_ && is_monospace(f)) ranges.append(cell_grid_formats(cell_grid_cache_, text, f, s));
    if (!ranges.isEmpty()) layout->setFormats(ranges);

    const qreal t = tab_width_ * s;
    // Width of the leading blanks, with a tab moving to the next stop. With s = 8 and tabs of 4, t
    // is 32: two spaces give 16 and a tab after them gives 32, while a tab starting at 32 gives
    // 64. The t > 0 test avoids a division by zero.
    qreal leading = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ')) {
            leading += s;
        } else if (c == QLatin1Char('\t')) {
            leading = t > 0 ? (std::floor(leading / t) + 1) * t : leading;
        } else {
            break;
        }
    }
    // Mode 1 aligns continuation rows with the line's own indent, mode 2 puts them one tab further
    // in, and other values give no indent.
    const qreal indent = wrap_indent_ == 1 ? leading : (wrap_indent_ == 2 ? leading + t : 0);
    const qreal width = std::min<qreal>(wrap_width, kWidestLayoutLine);
    // The indent may take at most half the width, so deeply indented lines still have room to
    // wrap: at width 400 an indent of 250 counts as 200. The cap on width comes first because
    // wrap_width can be far larger than a QTextLine can hold.
    const qreal next_width = width - std::max<qreal>(0, std::min<qreal>(width * 0.5, indent));
    layout->beginLayout();
    qreal y = 0;
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        // Continuation rows are just narrower and still start at x 0; the painter adds the row's
        // indent when it draws them, so adding it here as well would shift them twice.
        line.setLineWidth(first ? width : next_width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

QTextLayout* TextView::line_layout(std::uint32_t line) {
    if (document_ == nullptr || row_map_ == nullptr) return nullptr;
    const std::uint64_t metrics = measurer_ != nullptr ? measurer_->metrics_key() : 0;
    const float width = row_map_->wrap_width();
    // Looking the line up creates its entry if there is none. The entry counts as current while
    // layout generation, metrics key, wrap width, indent generation and highlight generation all
    // match, so anything new that affects a layout must feed one of these.
    LayoutCacheEntry& entry = layout_cache_[line];
    if (entry.layout_generation == row_map_->layout_generation() &&
        entry.metrics_key == metrics && entry.wrap_width == width &&
        entry.wrap_indent_key == row_map_->indent_generation() &&
        entry.highlight_generation == highlight_generation_)
        return entry.layout.get();
    // The keys are stored before the length checks, so a refused line is remembered as a null
    // layout and is not checked again until a key changes.
    entry.layout.reset();
    entry.layout_generation = row_map_->layout_generation();
    entry.metrics_key = metrics;
    entry.wrap_width = width;
    entry.wrap_indent_key = row_map_->indent_generation();
    entry.highlight_generation = highlight_generation_;
    // The length comes from the line starts: a long line is never read here.
    const editor::PieceTable& table = document_->table();
    const std::uint64_t start = table.line_start(line);
    const std::uint64_t next = line + 1 < table.line_count() ? table.line_start(line + 1) : table.size();
    // This check counts the line break, the one further down does not. A line of 8194 bytes passes
    // here; ending in CRLF it leaves 8192 bytes and gets a layout, ending in a bare LF it leaves
    // 8193 and is refused. On null the caller draws the row with draw_row_plain.
    if (next < start || next - start >= kLayoutLineLimit) return nullptr;
    std::string bytes = table.text(start, next - start);
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    if (bytes.size() >= kLayoutTextLimit) return nullptr;
    entry.layout = make_line_layout(bytes, spans_of_line(line), width);
    // The cache entry keeps ownership. The pointer is good until the entry is rebuilt or pruned,
    // and paintEvent prunes after all rows are drawn.
    return entry.layout.get();
}

// Draws byte columns a to b of one row in a single syntax class. draw_row_plain must have filled
// plain_ first: columns count from the line start, and plain_.bytes begins at window_begin, so a
// and b have to lie inside that window.
void TextView::draw_segment(QPainter& painter, const RowPosition& row, std::uint64_t a,
                            std::uint64_t b, std::int32_t syntax_class, int x_origin, int top) {
    if (a >= b) return;
    // Changing font and pen is skipped while the class stays the same. plain_.last_class therefore
    // has to describe what the painter currently has set.
    if (syntax_class != plain_.last_class) {
        const TokenFormat token = syntax_token_format(syntax_class, palette());
        QFont f = font();
        if (token.bold) f.setWeight(QFont::Bold);
        f.setItalic(token.italic);
        f.setUnderline(token.underline);
        painter.setFont(f);
        painter.setPen(syntax_class == 0 ? palette().color(QPalette::Text) : token.color);
        plain_.last_class = syntax_class;
    }
    const std::string& bytes = plain_.bytes;
    const std::uint64_t base = plain_.window_begin;
    const int hv = horizontalScrollBar()->value();
    // Positions come from the row map and not from summing up drawn text, so rounding does not
    // build up along a row and the text lands where carets and fills are placed.
    const auto x_at = [&](std::uint64_t column) {
        return x_origin + static_cast<int>(row_map_->x_of(row.line, row.key.row, column) + row.indent) - hv;
    };
    const auto draw_run = [&](std::uint64_t r0, std::uint64_t r1) {
        if (r1 <= r0) return;
        const char* data = bytes.data() + (r0 - base);
        const auto length = static_cast<std::size_t>(r1 - r0);
        const bool ascii = std::all_of(data, data + length,
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && cell_grid_ && plain_.monospace) {
            // Each grapheme on its own cell, so wide and combining characters keep the grid.
            const DecodedLine decoded = decode_line(std::string_view(data, length));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded.text);
            qsizetype u0 = 0;
            for (qsizetype u1 = finder.toNextBoundary(); u1 != -1; u1 = finder.toNextBoundary()) {
                if (u1 <= u0) continue;
                // decoded.starts leads from a UTF-16 index back to the byte offset within this
                // run; adding r0 turns it into a line column that the row map can place.
                painter.drawText(QPoint(x_at(r0 + decoded.starts[static_cast<std::size_t>(u0)]),
                                        top + ascent_),
                                 decoded.text.mid(u0, u1 - u0));
                u0 = u1;
            }
            return;
        }
        painter.drawText(QPoint(x_at(r0), top + ascent_),
                         QString::fromUtf8(data, static_cast<qsizetype>(length)));
    };
    std::uint64_t run = a;
    for (std::uint64_t i = a; i < b; ++i) {
        // Tabs are not drawn; they end a run, and the next run gets a fresh x from the row map,
        // which already includes the tab's width. For a, b, tab, c, d from column 0 the runs are 0
        // to 2 and 3 to 5.
        if (bytes[static_cast<std::size_t>(i - base)] != '\t') continue;
        draw_run(run, i);
        run = i + 1;
    }
    draw_run(run, b);
}

// The fallback for rows without a usable QTextLayout, such as those of very long lines. It reads
// just the bytes that can show, so the cost depends on the viewport and not on the length of the
// line.
void TextView::draw_row_plain(QPainter& painter, const RowPosition& row,
                              const std::vector<SyntaxSpan>* spans, int x_origin, int top) {
    const editor::layout::LineLayout& layout = row_map_->line_layout(row.line);
    if (row.key.row >= layout.rows.size()) return;
    const LayoutRow& lr = layout.rows[row.key.row];
    // The scroll position expressed in the row's own coordinates: x stops do not include the row's
    // indent, so it is taken off here and added back when drawing.
    const float left = static_cast<float>(horizontalScrollBar()->value()) - row.indent;
    const auto [vs, ve] =
        visible_columns(lr, left, left + static_cast<float>(text_area_width()), row.start, row.end);
    if (ve <= vs) return;
    const editor::PieceTable& table = document_->table();
    plain_.line_start = table.line_start(row.line);
    plain_.window_begin = vs;
    plain_.bytes = table.text(plain_.line_start + vs, ve - vs);
    plain_.monospace = is_monospace(painter.font());
    // Starting at class 0 assumes that the painter arrives with the view's font and the plain text
    // pen. paintEvent sets both and puts the pen back after drawing brackets.
    plain_.last_class = 0;
    // c is the first column not yet drawn. In a window of 10 to 50, spans 5 to 20 and 30 to 60
    // give a coloured 10 to 20, a plain 20 to 30 and a coloured 30 to 50. Stopping at the first
    // span past the window relies on spans sorted by start.
    std::uint64_t c = vs;
    if (spans != nullptr) {
        for (const SyntaxSpan& span : *spans) {
            const std::uint64_t span_end = span.start + span.length;
            if (span_end <= vs) continue;
            if (span.start >= ve) break;
            // Where spans overlap, the later one starts at c, so text already drawn is not drawn
            // over. The plain segment before it is then empty, and draw_segment ignores it.
            const std::uint64_t from = std::max(span.start, c);
            draw_segment(painter, row, c, std::max(span.start, vs), 0, x_origin, top);
            const std::uint64_t to = std::min(span_end, ve);
            draw_segment(painter, row, std::max(from, vs), to, span.syntax_class, x_origin, top);
            c = std::max(c, to);
        }
    }
    draw_segment(painter, row, c, ve, 0, x_origin, top);
    // Puts back the state that the next call assumes when it starts at class 0.
    if (plain_.last_class != 0) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::Text));
    }
    plain_.bytes.clear();
}

void TextView::draw_preedit(QPainter& painter, int x, int y) {
    painter.save();
    const ThemeManager& theme = ThemeManager::instance();
    // Backgrounds go down in a pass of their own before the text, since a fill painted later would
    // cover the glyphs.
    for (const PreeditMark& mark : preedit_marks_) {
        if (!mark.background) continue;
        const int x0 = x + preedit_x(mark.start);
        const int x1 = x + preedit_x(mark.start + mark.length);
        painter.fillRect(QRect(x0, y, x1 - x0, line_height_), theme.sel);
    }
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QPoint(x, y + ascent_), preedit_);
    const QFontMetricsF metrics(font());
    int u = static_cast<int>(metrics.underlinePos());
    // Keeps the underline at least one pixel below the baseline, also for fonts that report a
    // smaller or negative position.
    if (u < 2) u = std::max(u, 1);
    const int base = y + ascent_ + u;
    const QColor ink = palette().color(QPalette::Text);
    if (preedit_marks_.empty()) {
        // Without marks the whole preedit gets one thin line. Leaving out a pixel at each end
        // separates neighbouring underlines, and the minimum of 1 keeps very narrow text marked.
        painter.fillRect(QRect(x + 1, base, std::max(1, preedit_x(static_cast<int>(preedit_.size())) - 2), 1), ink);
    }
    for (const PreeditMark& mark : preedit_marks_) {
        const int a = mark.start;
        const int b = mark.start + mark.length;
        // A mark is underlined thickly when it overlaps one with a background. A mark over 0 to 4
        // and a background over 2 to 6 overlap, as 2 < 4 and 0 < 6; marks that only touch do not.
        const bool thick = std::any_of(preedit_marks_.begin(), preedit_marks_.end(), [&](const PreeditMark& m) {
            return m.background && m.start < b && a < m.start + m.length;
        });
        const int x0 = preedit_x(a);
        painter.fillRect(QRect(x + x0 + 1, base, std::max(1, preedit_x(b) - x0 - 2), thick ? 2 : 1), ink);
    }
    painter.restore();
}

void TextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QPalette& pal = palette();
    // The fill comes before the early return, so a view without a document still shows a clean
    // base colour.
    painter.fillRect(area, pal.color(QPalette::Base));
    if (document_ == nullptr || row_map_ == nullptr || line_height_ <= 0) return;

    const ThemeManager& theme = ThemeManager::instance();
    const EditorSettings& settings = EditorSettings::instance();
    // Each setting is a read of the settings store: once per frame, not per row.
    const bool current_line = settings.current_line();
    const bool eol_markers = settings.eol_markers();
    const editor::PieceTable& table = document_->table();
    const std::uint32_t lines = table.line_count();
    painter.setFont(font());
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    const int hv = horizontalScrollBar()->value();
    // The vertical scroll bar counts visual rows, not pixels; first and end form a half-open range
    // of row numbers that every later pass is checked against.
    const std::int64_t first = verticalScrollBar()->value();
    const int text_width = text_area_width();
    const std::int64_t visible = rows_in_viewport();
    const std::int64_t end = std::min<std::int64_t>(row_map_->rows().total, first + visible);
    const editor::layout::FoldSet& folds = row_map_->folds();
    const std::uint32_t caret_line = primary_line();
    const int w = measurer_ != nullptr ? static_cast<int>(measurer_->space_advance()) : space_advance_;
    const qreal h = QFontMetricsF(font()).height();
    const auto top_of = [&](std::int64_t row) { return static_cast<int>((row - first) * line_height_); };
    // QRect::bottom is the last row of pixels inside, hence <= there and > at the top. For an area
    // covering y 40 to 59 and rows 20 high, the row at 40 meets it, while those at 20 and 60 do
    // not.
    const auto meets = [&](int top) { return top <= area.bottom() && top + line_height_ > area.top(); };
    const auto line_end = [&](std::uint32_t l) {
        return l + 1 < lines ? table.line_start(l + 1) : table.size();
    };

    // The rows to paint and the document stretch they show.
    std::vector<std::pair<std::int64_t, RowPosition>> rows;
    for (std::int64_t i = first; i < end; ++i) {
        const int top = top_of(i);
        if (!meets(top)) continue;
        rows.emplace_back(i, row_map_->row_position(i));
    }
    std::uint64_t view_begin = 0;
    std::uint64_t view_end = 0;
    if (!rows.empty()) {
        const RowPosition& a = rows.front().second;
        view_begin = table.line_start(a.line) + a.start;
        // Reaches to the end of the last line and not just of its last painted row. That makes the
        // range filter below slightly generous, which is fine because fill tests each row exactly.
        view_end = line_end(rows.back().second.line);
    }
    const auto visible_ranges = [&](const std::vector<TextRange>& all, std::vector<std::size_t>& out) {
        // Indexes are collected instead of copies because the match fill compares them with
        // current_match_.
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].end >= view_begin && all[i].start <= view_end) out.push_back(i);
        }
    };
    std::vector<std::size_t> occurrence_ids;
    std::vector<std::size_t> match_ids;
    visible_ranges(occurrences_, occurrence_ids);
    visible_ranges(search_matches_, match_ids);
    std::vector<TextRange> selected;
    // A caret without a selection has equal ends and is left out. A selection may have been made
    // backwards, so the ends are put in order here and later code can rely on start < end.
    for (const SelectionRange& r : selections_.ranges) {
        if (r.anchor != r.caret)
            selected.push_back(TextRange{std::min(r.anchor, r.caret), std::max(r.anchor, r.caret)});
    }

    painter.save();
    // Keeps horizontally scrolled text out of the gutter. The clip holds for all passes up to the
    // matching restore, after which the gutter is painted.
    painter.setClipRect(QRect(gutter_width_, 0, text_width, vh));
    painter.setPen(pal.color(QPalette::Text));

    // Calls paint_row for those rows of a line that are in the viewport. Lines past the end or
    // inside a collapsed fold are skipped, and a wrapped line may have just some of its rows
    // called.
    const auto line_rows = [&](std::uint32_t l, auto&& paint_row) {
        if (l >= lines || folds.is_hidden(l)) return;
        const std::int64_t r0 = row_map_->first_row_of_line(l);
        const std::int64_t count = row_map_->rows().rows_of_line(l);
        for (std::int64_t r = std::max(r0, first); r < std::min(r0 + std::max<std::int64_t>(count, 1), end); ++r)
            paint_row(r);
    };
    if (marked_line_ >= 0) {
        line_rows(static_cast<std::uint32_t>(marked_line_), [&](std::int64_t r) {
            const int top = top_of(r);
            painter.fillRect(QRect(gutter_width_, top, text_width, line_height_), theme.activeLine);
            painter.fillRect(QRect(gutter_width_, top, 3, line_height_), theme.accent);
        });
    }
    if (current_line) {
        std::vector<std::uint32_t> caret_lines;
        // Carets are clamped to the table size before the lookup. Sorting makes duplicates
        // adjacent for unique, so a line with several carets is filled once; repeated fills would
        // deepen a translucent colour.
        for (const SelectionRange& r : selections_.ranges)
            caret_lines.push_back(table.line_of(std::min(r.caret, table.size())));
        std::sort(caret_lines.begin(), caret_lines.end());
        caret_lines.erase(std::unique(caret_lines.begin(), caret_lines.end()), caret_lines.end());
        for (const std::uint32_t l : caret_lines) {
            line_rows(l, [&](std::int64_t r) {
                const int top = top_of(r);
                if (meets(top))
                    painter.fillRect(QRect(gutter_width_, top, text_width, line_height_), theme.activeLine);
            });
        }
    }

    // Needs at least one selection range, the first being the primary one. The position is found
    // once here and reused for the preedit gap and the primary caret.
    const auto primary = caret_position(selections_.ranges[0]);
    const std::uint64_t primary_caret = std::min(selections_.ranges[0].caret, table.size());
    const int preedit_width = preedit_.isEmpty() ? 0 : preedit_x(static_cast<int>(preedit_.size()));
    const std::optional<std::pair<std::uint64_t, std::uint64_t>> brackets = bracket_pair();
    const int mode = settings.whitespace();
    // Mode 2 shows blanks everywhere, while mode 1 shows those inside a selection and costs
    // nothing when nothing is selected.
    const bool whitespace = mode == 2 || (mode == 1 && !selected.empty());
    QColor whitespace_color = theme.gutter;
    whitespace_color.setAlpha(140);
    // Five percent of the font's pixel size with a floor of 1.5: a 16 pixel font gives 1.5, a 40
    // pixel one gives 2.
    const qreal pen_width = std::max(1.5, 0.05 * QFontInfo(font()).pixelSize());
    const QPen whitespace_pen(QBrush(whitespace_color), pen_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const int widest_before = widest_row_;

    std::uint32_t cached_line = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t l0 = 0;
    std::uint64_t next = 0;
    std::uint64_t content = 0;
    int break_bytes = 0;
    for (const auto& [i, rp] : rows) {
        const int top = top_of(i);
        const std::uint32_t l = rp.line;
        const std::uint32_t k = rp.key.row;
        // Wrapped rows of one line follow each other, so its start, end and break are looked up
        // once. For five letters plus CRLF at offset 100, next is 107, break_bytes 2 and content
        // 5.
        if (l != cached_line) {
            cached_line = l;
            l0 = table.line_start(l);
            next = line_end(l);
            break_bytes = 0;
            if (next > l0 && table.at(next - 1) == '\n') {
                break_bytes = next - 1 > l0 && table.at(next - 2) == '\r' ? 2 : 1;
            }
            content = next - l0 - static_cast<std::uint64_t>(break_bytes);
        }
        const std::uint64_t s = rp.start;
        const std::uint64_t e = rp.end;
        const bool last_row = e >= content;
        const auto x_at = [&](std::uint64_t column) {
            return gutter_width_ + static_cast<int>(row_map_->x_of(l, k, column) + rp.indent) - hv;
        };

        // Range fills. On a line's last row a range that takes in the line break shows it as a
        // block, also on an empty line.
        const auto fill = [&](const TextRange& r, const QColor& color) {
            if (r.end <= l0 + s) return;
            // On the last row the range must go past the text into the line break, on earlier rows
            // just past the row's end, which means it continues on the next row. Either way one
            // more cell of width w is filled.
            const bool block = last_row ? r.end > l0 + content : r.end > l0 + e;
            // The second half serves ranges that start right at the end of the text. On an empty
            // line at 50, the range 50 to 51 fails 50 < 50 but passes 50 <= 50, and left equals
            // right until the block adds w.
            if (!(r.start < l0 + e || (last_row && block && r.start <= l0 + content))) return;
            const int left = x_at(std::max(r.start > l0 ? r.start - l0 : 0, s));
            int right = x_at(std::min(r.end - l0, e));
            if (block) right += w;
            if (right > left) painter.fillRect(QRect(left, top, right - left, line_height_), color);
        };
        // The order is the stacking order: occurrences lowest, then search matches, then
        // selections, and the text goes on top of them all.
        for (const std::size_t id : occurrence_ids) fill(occurrences_[id], QColor(120, 120, 120, 55));
        for (const std::size_t id : match_ids) fill(search_matches_[id], match_color(current_match_ == id));
        for (const TextRange& r : selected) fill(r, pal.color(QPalette::Highlight));

        if (brackets) {
            painter.setPen(theme.accent);
            painter.setBrush(Qt::NoBrush);
            for (const std::uint64_t o : {brackets->first, brackets->second}) {
                if (o < l0 + s || o >= l0 + e) continue;
                const int x0 = x_at(o - l0);
                const int x1 = x_at(std::min(o - l0 + 1, e));
                // An outline one pixel wide drawn by drawRect extends one pixel beyond the given
                // width and height, so both are reduced by one to stay inside the cell.
                painter.drawRect(QRect(x0, top, x1 - x0 - 1, line_height_ - 1));
            }
            painter.setPen(pal.color(QPalette::Text));
        }

        const std::vector<SyntaxSpan>* spans = spans_of_line(l);
        const bool preedit_row = !preedit_.isEmpty() && primary && primary->first == i;
        const auto draw_row = [&] {
            QTextLayout* layout = line_layout(l);
            // A row number beyond the layout's lines falls back to plain drawing instead of asking
            // lineAt for a line that is not there.
            if (layout != nullptr && static_cast<int>(k) < layout->lineCount()) {
                const QTextLine tl = layout->lineAt(static_cast<int>(k));
                painter.setPen(pal.color(QPalette::Text));
                // QTextLine::draw adds the line's own position within the layout, so its y is
                // taken off first. With tl.y() = 36 and top = 100 the layout is drawn at 64 and
                // the line lands at 100.
                tl.draw(&painter, QPointF(rp.indent + static_cast<float>(gutter_width_ - hv), top - tl.y()));
            } else {
                draw_row_plain(painter, rp, spans, gutter_width_, top);
            }
        };
        // Preedit text is not part of the document, so the row is drawn twice: clipped left of the
        // caret as it is, and clipped right of the gap with everything moved by the preedit width.
        // The preedit then fills the gap.
        if (preedit_row) {
            const int cx = primary->second;
            painter.save();
            painter.setClipRect(QRect(gutter_width_, top, cx - gutter_width_, line_height_), Qt::IntersectClip);
            draw_row();
            painter.restore();
            painter.save();
            painter.setClipRect(QRect(cx + preedit_width, top, vw - cx - preedit_width, line_height_),
                                Qt::IntersectClip);
            // Comes after setClipRect, so the clip stays in viewport coordinates and only the text
            // moves.
            painter.translate(preedit_width, 0);
            draw_row();
            painter.restore();
            draw_preedit(painter, cx, top);
        } else {
            draw_row();
        }

        if (whitespace) {
            const editor::layout::LineLayout& layout = row_map_->line_layout(l);
            if (k < layout.rows.size()) {
                const float left = static_cast<float>(hv) - rp.indent;
                const auto [vs, ve] =
                    visible_columns(layout.rows[k], left, left + static_cast<float>(text_width), s, e);
                const std::string bytes = ve > vs ? table.text(l0 + vs, ve - vs) : std::string();
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                for (std::size_t j = 0; j < bytes.size(); ++j) {
                    const char c = bytes[j];
                    if (c != ' ' && c != '\t') continue;
                    const std::uint64_t p = l0 + vs + j;
                    // Works per character because a selection may cover just part of the row;
                    // ranges are half-open, so the character at the end is not included.
                    if (mode == 1 && std::none_of(selected.begin(), selected.end(), [p](const TextRange& r) {
                            return r.start <= p && p < r.end;
                        }))
                        continue;
                    // Blanks at or after the primary caret sit in the part of the row that was
                    // moved aside for the preedit, and their marks have to move with it.
                    const int shift = preedit_row && p >= primary_caret ? preedit_width : 0;
                    const qreal x0 = x_at(p - l0) + shift;
                    const qreal x1 = x_at(p - l0 + 1) + shift;
                    const qreal cy = top + h / 2;
                    if (c == ' ') {
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(whitespace_color);
                        painter.drawEllipse(QPointF((x0 + x1) / 2, cy), pen_width, pen_width);
                    } else {
                        const qreal a = 0.25 * w;
                        const qreal r = 0.3 * w;
                        // The tab arrow leaves a margin a at both ends but is never shorter than
                        // its head. With w = 8, a is 2 and r is 2.4: a tab 32 wide ends its arrow
                        // at 30, one 4 wide at 4.4.
                        const qreal t = std::max(a + r, x1 - x0 - a);
                        painter.setPen(whitespace_pen);
                        painter.setBrush(Qt::NoBrush);
                        QPainterPath path;
                        path.moveTo(x0 + a, cy);
                        path.lineTo(x0 + t, cy);
                        path.moveTo(x0 + t - r, cy - r);
                        path.lineTo(x0 + t, cy);
                        path.lineTo(x0 + t - r, cy + r);
                        painter.drawPath(path);
                    }
                }
                painter.restore();
            }
        }

        if (eol_markers && last_row && break_bytes > 0) {
            // Two bytes are CRLF whatever the document says. A single stored LF is shown as such
            // when raw_breaks() is set; otherwise it stands for the document's own kind of line
            // end.
            const editor::EolKind kind = break_bytes == 2          ? editor::EolKind::Crlf
                                         : document_->raw_breaks() ? editor::EolKind::Lf
                                                                   : document_->eol();
            const int x = x_at(std::min(std::max(content, s), e)) + (preedit_row ? preedit_width : 0);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(whitespace_pen);
            painter.translate(x + w / 2.0, top + h / 2);
            draw_eol_marker(painter, kind, w);
            painter.restore();
        }

        // Measured from the start of the content, without gutter or scroll offset, because it
        // becomes the scroll range at the end of the paint.
        const int right = static_cast<int>(row_map_->x_of(l, k, e) + rp.indent);
        widest_row_ = std::max(widest_row_, right);
    }

    if (!layout_cache_.empty() && !rows.empty()) {
        const std::uint32_t low = rows.front().second.line;
        const std::uint32_t high = rows.back().second.line;
        std::erase_if(layout_cache_, [&](const auto& entry) {
            return entry.first + kLayoutKeepLines < low ||
                   (high <= std::numeric_limits<std::uint32_t>::max() - kLayoutKeepLines &&
                    entry.first > high + kLayoutKeepLines);
        });
    }

    if (caret_visible_) {
        const int caret_width = settings.caret_width();
        // Carets on lines off the screen are never laid out: with many carets their lines
        // would cost a layout each on every frame.
        const std::uint32_t low = rows.empty() ? 0 : rows.front().second.line;
        const std::uint32_t high = rows.empty() ? 0 : rows.back().second.line;
        for (std::size_t n = 0; n < selections_.ranges.size(); ++n) {
            if (n > 0) {
                if (rows.empty()) break;
                const std::uint32_t line =
                    table.line_of(std::min(selections_.ranges[n].caret, table.size()));
                if (line < low || line > high) continue;
            }
            const auto pos = n == 0 ? primary : caret_position(selections_.ranges[n]);
            if (!pos || pos->first < first || pos->first >= end) continue;
            int x = pos->second;
            if (n == 0 && !preedit_.isEmpty()) {
                // A cursor of -1 means that no caret is shown during composition. Other carets are
                // still painted, hence continue and not break.
                if (preedit_cursor_ == -1) continue;
                x += preedit_x(preedit_cursor_);
            }
            const QRect caret(x, top_of(pos->first), caret_width, line_height_);
            if (caret.intersects(area)) painter.fillRect(caret, theme.accent);
        }
    }

    if (!diagnostics_.empty() && !rows.empty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        const std::uint32_t low = rows.front().second.line;
        const std::uint32_t high = rows.back().second.line;
        for (const EditorDiagnostic& d : diagnostics_) {
            // Lines off the screen are never laid out for their diagnostics.
            if (d.line >= lines || d.line < low || d.line > high || d.length == 0) continue;
            // Severity 0 is drawn red and 1 yellow; higher values get no underline.
            if (d.severity > 1) continue;
            const auto line = static_cast<std::uint32_t>(d.line);
            if (folds.is_hidden(line)) continue;
            // The underline belongs to the row that holds the start column. A diagnostic that runs
            // on into the next wrapped row is cut at this row's end by the clamps below.
            const std::int64_t r = row_map_->row_of(line, d.column);
            if (r < first || r >= end) continue;
            const int top = top_of(r);
            if (!meets(top)) continue;
            const RowPosition rp = row_map_->row_position(r);
            const std::uint64_t a = std::max<std::uint64_t>(d.column, rp.start);
            const std::uint64_t b = std::min<std::uint64_t>(d.column + d.length, rp.end);
            const auto x_at = [&](std::uint64_t column) {
                return gutter_width_ + static_cast<int>(row_map_->x_of(line, rp.key.row, column) + rp.indent) - hv;
            };
            const int x0 = x_at(a);
            const int x1 = b > a ? x_at(b) : x0;
            if (x0 >= x1) continue;
            painter.setPen(QPen(d.severity == 0 ? QColor(220, 50, 47) : QColor(181, 137, 0), 1));
            const int y = top + ascent_ + 2;
            QPainterPath path;
            path.moveTo(x0, y);
            bool up = true;
            // Every two pixels the line changes between two above and two below y. From x0 = 10 to
            // x1 = 17 at y = 50 it runs through (12, 48), (14, 52) and (16, 48), then ends at (17,
            // 50).
            for (int x = x0 + 2; x < x1; x += 2, up = !up) path.lineTo(x, up ? y - 2 : y + 2);
            path.lineTo(x1, y);
            painter.drawPath(path);
        }
        painter.restore();
    }

    if (folding_enabled() && !folds.collapsed().empty() && !rows.empty()) {
        QColor ink = pal.color(QPalette::Text);
        ink.setAlpha(70);
        const auto& collapsed = folds.collapsed();
        const std::uint32_t low = rows.front().second.line;
        const std::uint32_t high = rows.back().second.line;
        // Relies on collapsed being sorted by first line: the search skips the folds above the
        // view, and the loop ends at the first one below it.
        auto it = std::lower_bound(collapsed.begin(), collapsed.end(),
                                   editor::layout::LineRange{low, 0});
        for (; it != collapsed.end() && it->first <= high; ++it) {
            // A collapsed fold nested in another collapsed one has no row of its own to underline.
            if (folds.is_hidden(it->first)) continue;
            const std::int64_t r = row_map_->first_row_of_line(it->first);
            if (r < first || r >= end) continue;
            const int top = top_of(r);
            if (meets(top)) painter.fillRect(QRect(gutter_width_, top + line_height_ - 1, text_width, 1), ink);
        }
    }
    painter.restore();

    if (gutter_width_ > 0) {
        // Painted after the text and outside its clip, so the gutter starts from an empty base
        // within the repainted area.
        painter.fillRect(QRect(0, area.top(), gutter_width_, area.height()), pal.color(QPalette::Base));
        const bool numbers = settings.line_numbers();
        // A column that is switched off has width 0, which both suppresses its marks and lets the
        // fold triangles move left into the free space.
        const int bp_column = document_->features().breakpoint_column ? space_advance_ : 0;
        const int fold_column = folding_enabled() && settings.fold_markers() ? space_advance_ : 0;
        const editor::layout::PieceTableLineSource source(table);
        const QFontMetricsF metrics(font());
        std::vector<const DiffHunk*> hunks;
        if (!rows.empty()) {
            const std::int64_t low = rows.front().second.line;
            const std::int64_t high = rows.back().second.line;
            for (const DiffHunk& hunk : diff_hunks_) {
                const std::int64_t count = hunk.kind == 2 ? 1 : hunk.line_count;
                if (hunk.first_line <= high && std::int64_t{hunk.first_line} + count > low) hunks.push_back(&hunk);
            }
        }
        const auto is_collapsed = [&](std::uint32_t l) {
            const auto& collapsed = folds.collapsed();
            const auto it = std::lower_bound(collapsed.begin(), collapsed.end(), editor::layout::LineRange{l, 0});
            return it != collapsed.end() && it->first == l;
        };
        for (const auto& [i, rp] : rows) {
            const int top = top_of(i);
            const std::uint32_t l = rp.line;
            if (current_line && l == caret_line)
                painter.fillRect(QRect(0, top, gutter_width_, line_height_), theme.activeLine);
            painter.setPen(l == caret_line ? theme.text : theme.gutter);
            // Continuation rows of a wrapped line get the background alone; number, breakpoint,
            // triangle, hover and diff bar belong to the first row.
            if (!rp.first_row) continue;
            if (numbers) {
                const QString number = QString::number(l + 1);
                // Right-aligned, with 14 pixels left free between the number and the gutter's
                // edge.
                const qreal x = gutter_width_ - 14 - metrics.horizontalAdvance(number);
                painter.drawText(QPointF(x, top + ascent_), number);
            }
            if (bp_column > 0 && std::find(breakpoints_.begin(), breakpoints_.end(), l) != breakpoints_.end()) {
                painter.save();
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(220, 50, 47));
                const int radius = std::max(2, space_advance_ / 3);
                painter.drawEllipse(QPointF(bp_column / 2 + 8, top + line_height_ / 2), radius, radius);
                painter.restore();
            }
            if (fold_column > 0 && fold_ranges_.is_fold_start(source, l, kFoldTabWidth)) {
                const int q = std::max(2, space_advance_ / 2 - 1);
                const qreal cx = bp_column + fold_column / 2 + 8;
                const qreal cy = top + line_height_ / 2;
                QPolygonF triangle;
                // A collapsed fold gets a triangle pointing right, an open one a triangle pointing
                // down.
                if (is_collapsed(l)) {
                    triangle << QPointF(cx - q / 2, cy - q) << QPointF(cx - q / 2, cy + q) << QPointF(cx + q, cy);
                } else {
                    triangle << QPointF(cx - q, cy - q / 2) << QPointF(cx + q, cy - q / 2) << QPointF(cx, cy + q);
                }
                painter.save();
                painter.setPen(Qt::NoPen);
                painter.setBrush(theme.gutter);
                painter.drawPolygon(triangle);
                painter.restore();
            }
            if (static_cast<std::int64_t>(l) == hovered_diff_line_)
                painter.fillRect(QRect(0, top, gutter_width_, line_height_), theme.accentDim);
            for (const DiffHunk* hunk : hunks) {
                const std::int64_t count = hunk->kind == 2 ? 1 : hunk->line_count;
                // Compared as signed 64-bit values, so adding the count cannot wrap. The bar takes
                // the three pixels just left of the border line drawn at the end.
                if (hunk->first_line <= std::int64_t{l} && std::int64_t{l} < std::int64_t{hunk->first_line} + count)
                    painter.fillRect(QRect(gutter_width_ - 4, top, 3, line_height_), diff_color(hunk->kind));
            }
        }
        painter.setPen(QPen(QBrush(theme.border), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawLine(gutter_width_ - 1, area.top(), gutter_width_ - 1, area.bottom() + 1);
    }

    // The range grows when this paint met a wider row than any before. Without that test every
    // repaint would set the scroll bar again. A widest row of 1000 in a text area of 800 gives a
    // range of 0 to 200; with word wrap nothing is changed here.
    if (widest_row_ > widest_before && !word_wrap_)
        horizontalScrollBar()->setRange(0, std::max(0, widest_row_ - text_width));
}

}  // namespace qel_app
