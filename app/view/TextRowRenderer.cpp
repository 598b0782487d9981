/*
 * Paints a text view one frame at a time. begin_frame must run first: it gathers the rows that
 * meet the paint area, the ranges near them and the view's settings into a Frame, which the paint
 * methods then read. For each row, paint_row loads the bounds of its line and then draws fills,
 * brackets, text and markers in that order. Text comes from a cached layout if there is one, and
 * otherwise from draw_row_plain, which cuts the visible bytes into coloured segments. Pens and
 * shaped line numbers outlive the frame, and painting rows also raises the view's widest_row_.
 */
#include "app/view/TextRowRenderer.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/frame/ThemeManager.h"
#include "app/frame/TokenTheme.h"
#include "app/view/CellFitCache.h"
#include "app/view/QtGraphemeSegmenter.h"
#include "app/view/TextView.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::layout::RowPosition;

// The gutter's fold-start test measures with this fixed width, not with the tab_width_ that the
// text is laid out with.
constexpr std::int32_t kFoldTabWidth = 4;
// Line numbers shaped for the gutter are kept while there are at most this many, and then those
// further than kGutterNumberMargin lines from the painted ones are dropped.
constexpr std::size_t kGutterNumberCap = 512;
constexpr std::uint32_t kGutterNumberMargin = 128;
// Scanlines of one piece of the gutter's border (at most 64 device rows up to a scale of 4).
constexpr int kBorderFillRows = 16;
// A line number's layout line never wraps.
constexpr qreal kGutterNumberWidth = 1e6;

// The marker is centred on the painter's origin, so the caller has to translate first. All sizes
// scale with w: for w = 10, o is 5 and p is 3.5, and a CRLF arrow runs down from (3, -5) to (3,
// 1.5), then left to (-3, 1.5). CR gives a plain left arrow, and any other kind a down arrow.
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

// A kind other than 0 or 1 takes the del colour, so an unknown kind still gets a bar.
QColor diff_color(std::int32_t kind) {
    const ThemeManager& theme = ThemeManager::instance();
    if (kind == 0) return theme.add;
    if (kind == 1) return theme.warn;
    return theme.del;
}

}  // namespace

// Measures the first n UTF-16 units from the start of the composition each time, so the end of one
// mark and the start of the next round to the same pixel. An n past the end gives the full width.
int TextRowRenderer::preedit_x(int n) const {
    const QFontMetricsF metrics(view_.font());
    return static_cast<int>(std::lround(metrics.horizontalAdvance(view_.preedit().left(n))));
}

// Without theme colours a fixed amber pair is used, in which the current match is the more opaque
// one (alpha 220 against 130).
QColor TextRowRenderer::match_color(bool current) const {
    const ThemeManager& theme = ThemeManager::instance();
    if (view_.decorations_.theme_match_colors()) return current ? theme.matchActive : theme.match;
    return current ? QColor(255, 200, 30, 220) : QColor(200, 150, 30, 130);
}

// Columns a and b are byte offsets from the start of the line and must lie inside the window that
// draw_row_plain has put in plain_. Tabs are not drawn but end a run, and the next run gets its
// own x from the row map. For example, "ab\tcd" at columns 0 to 5 is drawn as runs 0..2 and 3..5.
// An empty or reversed range draws nothing, which draw_row_plain relies on for overlapping spans.
void TextRowRenderer::draw_segment(QPainter& painter, const RowPosition& row, std::uint64_t a,
                                   std::uint64_t b, std::int32_t syntax_class, int x_origin,
                                   int top) {
    if (a >= b) return;
    // Font and pen are set only when the class changes, so neighbouring segments of one class
    // share them. Anything else that changes the painter between segments would leave last_class
    // out of step.
    if (syntax_class != plain_.last_class) {
        const TokenFormat token = syntax_token_format(syntax_class, view_.palette());
        QFont f = view_.font();
        if (token.bold) f.setWeight(QFont::Bold);
        f.setItalic(token.italic);
        f.setUnderline(token.underline);
        painter.setFont(f);
        painter.setPen(syntax_class == 0 ? view_.palette().color(QPalette::Text) : token.color);
        plain_.last_class = syntax_class;
    }
    const std::string& bytes = plain_.bytes;
    const std::uint64_t base = plain_.window_begin;
    const int hv = view_.horizontalScrollBar()->value();
    // The fraction is cut off before the scroll offset is subtracted, as in the member x_at, so
    // plain text lines up with fills and brackets.
    const auto x_at = [&](std::uint64_t column) {
        return x_origin +
               static_cast<int>(view_.row_map_->x_of(row.line, row.key.row, column) + row.indent) -
               hv;
    };
    const auto draw_run = [&](std::uint64_t r0, std::uint64_t r1) {
        if (r1 <= r0) return;
        const char* data = bytes.data() + (r0 - base);
        const auto length = static_cast<std::size_t>(r1 - r0);
        // A run of pure ASCII goes out in one call even on the cell grid; only other text pays for
        // the split into graphemes.
        const bool ascii = std::all_of(data, data + length,
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii && view_.cell_grid_ && plain_.monospace) {
            // Each grapheme on its own cell, so wide and combining characters keep the grid.
            const DecodedLine decoded = decode_line(std::string_view(data, length));
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, decoded.text);
            qsizetype u0 = 0;
            // toNextBoundary returns -1 after the last boundary, which ends the loop.
            for (qsizetype u1 = finder.toNextBoundary(); u1 != -1; u1 = finder.toNextBoundary()) {
                if (u1 <= u0) continue;
                // The finder counts UTF-16 units while columns count bytes, so starts translates
                // between them. In a run "éx" with a two-byte é, the second grapheme has u0 = 1
                // and starts[1] = 2, which places it at column r0 + 2.
                painter.drawText(QPoint(x_at(r0 + decoded.starts[static_cast<std::size_t>(u0)]),
                                        top + view_.ascent_),
                                 decoded.text.mid(u0, u1 - u0));
                u0 = u1;
            }
            return;
        }
        painter.drawText(QPoint(x_at(r0), top + view_.ascent_),
                         QString::fromUtf8(data, static_cast<qsizetype>(length)));
    };
    std::uint64_t run = a;
    for (std::uint64_t i = a; i < b; ++i) {
        if (bytes[static_cast<std::size_t>(i - base)] != '\t') continue;
        draw_run(run, i);
        run = i + 1;
    }
    draw_run(run, b);
}

// Only the bytes between the left and right edges of the view are fetched, so a very long line
// costs no more than its visible part. The spans must be sorted by start, because the loop stops
// at the first one past the window. The gaps between spans are drawn as class 0.
void TextRowRenderer::draw_row_plain(QPainter& painter, const RowPosition& row,
                                     const std::vector<SyntaxSpan>* spans, int x_origin, int top) {
    // The row map measures without the row's indent, so the indent is taken off here; draw_segment
    // adds it again when it places text.
    const double left = view_.horizontalScrollBar()->value() - double{row.indent};
    const auto [vs, ve] = view_.row_map_->columns_between(row.line, row.key.row, left,
                                                          left + view_.text_area_width());
    if (ve <= vs) return;
    const editor::PieceTable& table = view_.document_->table();
    plain_.line_start = table.line_start(row.line);
    plain_.window_begin = vs;
    plain_.bytes = table.text(plain_.line_start + vs, ve - vs);
    plain_.monospace = is_monospace(painter.font());
    // Class 0 stands for the view's font and text pen, and the painter must already hold both,
    // since a class 0 segment at the start sets neither. The reset at the end of this method keeps
    // that true for the next row.
    plain_.last_class = 0;
    std::uint64_t c = vs;
    if (spans != nullptr) {
        for (const SyntaxSpan& span : *spans) {
            const std::uint64_t span_end = span.start + span.length;
            if (span_end <= vs) continue;
            if (span.start >= ve) break;
            // c is the first column not yet drawn. With a window of 10..50, a span 5..20 is cut to
            // 10..20 and c becomes 20. A following span 15..30 then draws only 20..30, so the
            // earlier span keeps the overlap and no text is drawn twice.
            const std::uint64_t from = std::max(span.start, c);
            draw_segment(painter, row, c, std::max(span.start, vs), 0, x_origin, top);
            const std::uint64_t to = std::min(span_end, ve);
            draw_segment(painter, row, std::max(from, vs), to, span.syntax_class, x_origin, top);
            // The maximum keeps c from moving back when a span lies wholly inside an earlier one.
            c = std::max(c, to);
        }
    }
    draw_segment(painter, row, c, ve, 0, x_origin, top);
    if (plain_.last_class != 0) {
        painter.setFont(view_.font());
        painter.setPen(view_.palette().color(QPalette::Text));
    }
    plain_.bytes.clear();
}

// Background marks are filled first so that they lie under the text, and underlines come last. The
// painter's state is saved and restored, so the row drawing that follows is not affected by the
// font and pen set here.
void TextRowRenderer::draw_preedit(QPainter& painter, int x, int y) {
    painter.save();
    const ThemeManager& theme = ThemeManager::instance();
    for (const PreeditMark& mark : view_.preedit_marks()) {
        if (!mark.background) continue;
        const int x0 = x + preedit_x(mark.start);
        const int x1 = x + preedit_x(mark.start + mark.length);
        painter.fillRect(QRect(x0, y, x1 - x0, view_.line_height_), theme.sel);
    }
    painter.setFont(view_.font());
    painter.setPen(view_.palette().color(QPalette::Text));
    painter.drawText(QPoint(x, y + view_.ascent_), view_.preedit());
    const QFontMetricsF metrics(view_.font());
    int u = static_cast<int>(metrics.underlinePos());
    // The offset ends up at least 1: an underline position of 0.6 is truncated to 0 and raised to
    // 1, which keeps the line below the baseline.
    if (u < 2) u = std::max(u, 1);
    const int base = y + view_.ascent_ + u;
    const QColor ink = view_.palette().color(QPalette::Text);
    // With no marks at all, one thin underline spans the whole composition. It is inset by a pixel
    // at each end, so a 40-pixel text gets 38 pixels, and it never gets narrower than one pixel.
    if (view_.preedit_marks().empty()) {
        painter.fillRect(
            QRect(x + 1, base, std::max(1, preedit_x(static_cast<int>(view_.preedit().size())) - 2),
                  1),
            ink);
    }
    for (const PreeditMark& mark : view_.preedit_marks()) {
        const int a = mark.start;
        const int b = mark.start + mark.length;
        // An underline is two pixels thick if its range overlaps a mark with a background. The
        // ranges are half-open: mark 0..4 overlaps a background mark 2..5, but not one at 4..6. A
        // background mark that isn't empty overlaps itself.
        const bool thick = std::any_of(
            view_.preedit_marks().begin(), view_.preedit_marks().end(), [&](const PreeditMark& m) {
                return m.background && m.start < b && a < m.start + m.length;
            });
        const int x0 = preedit_x(a);
        painter.fillRect(QRect(x + x0 + 1, base, std::max(1, preedit_x(b) - x0 - 2), thick ? 2 : 1),
                         ink);
    }
    painter.restore();
}

// Returns the caller's stored pen and rebuilds it only when the colour or style differs, which
// saves a pen allocation for each row. The reference is to the stored pen, so a later call with
// the same pen can change it.
const QPen& TextRowRenderer::pen_of(QPen& pen, const QColor& color) {
    if (pen.color() != color || pen.style() != Qt::SolidLine) pen = QPen(color);
    return pen;
}

// Returns a reference to the one stored Frame, so the next call overwrites it. The vectors and the
// whitespace pen are moved out before the reset and put back after it, which keeps their allocated
// memory from frame to frame.
TextRowRenderer::Frame& TextRowRenderer::begin_frame(QPainter& painter, const QRect& area) {
    TextView& v = view_;
    // A fresh frame over the last one's storage.
    Frame& f = frame_;
    auto rows = std::move(f.rows);
    auto occurrence_ids = std::move(f.occurrence_ids);
    auto match_ids = std::move(f.match_ids);
    auto selected = std::move(f.selected);
    QPen whitespace_pen = std::move(f.whitespace_pen);
    // Fields that were not moved out return to their defaults here. This includes cached_line, so
    // bounds loaded for a line in the last frame are not carried over an edit.
    f = Frame{};
    rows.clear();
    occurrence_ids.clear();
    match_ids.clear();
    selected.clear();
    f.rows = std::move(rows);
    f.occurrence_ids = std::move(occurrence_ids);
    f.match_ids = std::move(match_ids);
    f.selected = std::move(selected);
    f.painter = &painter;
    f.area = area;
    const ThemeManager& theme = ThemeManager::instance();
    const TextView::PaintSettings& settings = v.paint_settings_;
    f.current_line = settings.current_line;
    f.eol_markers = settings.eol_markers;
    const editor::PieceTable& table = v.document_->table();
    f.lines = table.line_count();
    painter.setFont(v.font());
    f.vw = v.viewport()->width();
    f.vh = v.viewport()->height();
    f.hv = v.horizontalScrollBar()->value();
    f.first = v.verticalScrollBar()->value();
    f.text_width = v.text_area_width();
    // end is exclusive and limited to the rows that exist: with 100 rows in total, first = 90 and
    // 40 rows in the viewport, it is 100.
    f.end = std::min<std::int64_t>(v.row_map_->rows().total, f.first + v.rows_in_viewport());
    f.caret_line = v.primary_line();
    f.space =
        v.measurer_ != nullptr ? static_cast<int>(v.measurer_->space_advance()) : v.space_advance_;
    f.height = QFontMetricsF(v.font()).height();

    for (std::int64_t i = f.first; i < f.end; ++i) {
        // A partial repaint keeps only the rows that touch its area, so rows can be shorter than
        // the span from first to end.
        if (!meets(f, f.top_of(i, v.line_height_))) continue;
        f.rows.emplace_back(i, v.row_map_->row_position(i));
    }
    // These byte bounds reach from the start of the first kept row to the start of the line after
    // the last one, or to the end of the document. They take in the whole last line with its
    // break, even if only some of its rows are shown.
    std::uint64_t view_begin = 0;
    std::uint64_t view_end = 0;
    if (!f.rows.empty()) {
        const RowPosition& a = f.rows.front().second;
        view_begin = table.line_start(a.line) + a.start;
        const std::uint32_t last = f.rows.back().second.line;
        view_end = last + 1 < f.lines ? table.line_start(last + 1) : table.size();
    }
    const auto visible_ranges = [&](const std::vector<TextRange>& all,
                                    std::vector<std::size_t>& out) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Both comparisons are inclusive, so a range that merely touches the bounds is kept;
            // paint_fills makes the exact cut for each row.
            if (all[i].end >= view_begin && all[i].start <= view_end) out.push_back(i);
        }
    };
    visible_ranges(v.decorations_.occurrences(), f.occurrence_ids);
    visible_ranges(v.decorations_.search_matches(), f.match_ids);
    for (const SelectionRange& r : v.selections_.ranges) {
        // A bare caret adds no range. The others are put in ascending order, so an anchor at 9
        // with the caret at 4 becomes 4..9.
        if (r.anchor != r.caret)
            f.selected.push_back(
                TextRange{std::min(r.anchor, r.caret), std::max(r.anchor, r.caret)});
    }

    // Range 0 is the primary selection, so the list must hold at least one range. The position may
    // be empty, and its users check that before they read the row and x.
    f.primary = v.caret_position(v.selections_.ranges[0]);
    f.primary_caret = std::min(v.selections_.ranges[0].caret, table.size());
    f.preedit_width = v.preedit().isEmpty() ? 0 : preedit_x(static_cast<int>(v.preedit().size()));
    f.brackets = v.bracket_pair();
    f.whitespace_mode = settings.whitespace;
    // Mode 2 shows whitespace everywhere. Mode 1 shows it only inside selections, so with nothing
    // selected the whole pass is skipped.
    f.whitespace = f.whitespace_mode == 2 || (f.whitespace_mode == 1 && !f.selected.empty());
    f.whitespace_color = theme.gutter;
    f.whitespace_color.setAlpha(140);
    // The width is 5% of the font's pixel size but at least 1.5: a 16-pixel font would give 0.8
    // and gets 1.5, while a 40-pixel font gets 2.
    f.pen_width = std::max(1.5, 0.05 * QFontInfo(v.font()).pixelSize());
    if (whitespace_pen.color() != f.whitespace_color || whitespace_pen.widthF() != f.pen_width ||
        whitespace_pen.capStyle() != Qt::RoundCap)
        whitespace_pen = QPen(QBrush(f.whitespace_color), f.pen_width, Qt::SolidLine, Qt::RoundCap,
                              Qt::RoundJoin);
    f.whitespace_pen = std::move(whitespace_pen);
    // Taken before paint_row can raise widest_row_, so the two can be compared after the rows are
    // painted.
    f.widest_before = v.widest_row_;
    f.shaping = ShapedLineCache::Shaping{v.font(),     v.palette(),  v.ligatures_,
                                         v.cell_grid_, v.tab_width_, v.wrap_indent_};
    return f;
}

// QRect::bottom() is the last row inside the rectangle, hence <= on one side and > on the other.
// For an area from 20 to 39 and 20-pixel rows, a row at 0 ends just above it and is left out, a
// row at 39 meets it and a row at 40 doesn't.
bool TextRowRenderer::meets(const Frame& frame, int top) const {
    return top <= frame.area.bottom() && top + view_.line_height_ > frame.area.top();
}

// Turns a byte column of the row's line into a viewport x. The fraction is cut before the
// whole-number scroll offset is subtracted, so the rounding of a column doesn't change while the
// view scrolls.
int TextRowRenderer::x_at(const Frame& frame, const RowPosition& rp, std::uint64_t column) const {
    return view_.gutter_width_ +
           static_cast<int>(view_.row_map_->x_of(rp.line, rp.key.row, column) + rp.indent) -
           frame.hv;
}

void TextRowRenderer::paint_line_bands(Frame& f) {
    TextView& v = view_;
    QPainter& painter = *f.painter;
    const ThemeManager& theme = ThemeManager::instance();
    const editor::PieceTable& table = v.document_->table();
    const editor::layout::FoldSet& folds = v.row_map_->folds();
    const int h = v.line_height_;
    // Calls paint_row for each row of a wrapped line that lies between first and end, and for none
    // if the line is folded away or past the document's end. A line on rows 10 to 13 with first =
    // 12 gets calls for 12 and 13.
    const auto line_rows = [&](std::uint32_t l, auto&& paint_row) {
        if (l >= f.lines || folds.is_hidden(l)) return;
        const std::int64_t r0 = v.row_map_->first_row_of_line(l);
        const std::int64_t count = v.row_map_->rows().rows_of_line(l);
        for (std::int64_t r = std::max(r0, f.first);
             r < std::min(r0 + std::max<std::int64_t>(count, 1), f.end); ++r)
            paint_row(r);
    };
    // A negative marked line means that there is none, so the cast to unsigned happens only after
    // this test.
    if (v.decorations_.marked_line() >= 0) {
        line_rows(static_cast<std::uint32_t>(v.decorations_.marked_line()), [&](std::int64_t r) {
            const int top = f.top_of(r, h);
            painter.fillRect(QRect(v.gutter_width_, top, f.text_width, h), theme.activeLine);
            painter.fillRect(QRect(v.gutter_width_, top, 3, h), theme.accent);
        });
    }
    if (f.current_line) {
        std::vector<std::uint32_t> caret_lines;
        for (const SelectionRange& r : v.selections_.ranges)
            caret_lines.push_back(table.line_of(std::min(r.caret, table.size())));
        std::sort(caret_lines.begin(), caret_lines.end());
        // Several carets can share a line. Removing duplicates gives each line one fill, as a
        // translucent colour would build up if it were painted repeatedly.
        caret_lines.erase(std::unique(caret_lines.begin(), caret_lines.end()), caret_lines.end());
        for (const std::uint32_t l : caret_lines) {
            line_rows(l, [&](std::int64_t r) {
                const int top = f.top_of(r, h);
                if (meets(f, top))
                    painter.fillRect(QRect(v.gutter_width_, top, f.text_width, h),
                                     theme.activeLine);
            });
        }
    }
}

// Splits a line into content and break and remembers it, so the rows of one wrapped line read the
// table once. For "abc\r\n" starting at 100, next is 105, break_bytes is 2 and content is 3. A
// last line without a newline has break_bytes 0, and a lone carriage return counts as content.
void TextRowRenderer::load_line(Frame& f, std::uint32_t l) {
    if (l == f.cached_line) return;
    const editor::PieceTable& table = view_.document_->table();
    f.cached_line = l;
    f.line_begin = table.line_start(l);
    const std::uint64_t next = l + 1 < f.lines ? table.line_start(l + 1) : table.size();
    f.break_bytes = 0;
    if (next > f.line_begin && table.at(next - 1) == '\n') {
        // The bound keeps the look-back inside the line: on an empty line the byte before the
        // newline belongs to the line above.
        f.break_bytes = next - 1 > f.line_begin && table.at(next - 2) == '\r' ? 2 : 1;
    }
    f.content = next - f.line_begin - static_cast<std::uint64_t>(f.break_bytes);
}

// load_line has to come first, because the fills and the end-of-line test read the bounds it
// stores. Fills go before the text so that they lie under it.
void TextRowRenderer::paint_row(Frame& f, std::int64_t row, const RowPosition& rp) {
    const int top = f.top_of(row, view_.line_height_);
    load_line(f, rp.line);
    paint_fills(f, rp, top);
    if (f.brackets) paint_brackets(f, rp, top);
    const bool preedit_row = !view_.preedit().isEmpty() && f.primary && f.primary->first == row;
    paint_text(f, rp, top, preedit_row);
    if (f.whitespace) paint_whitespace(f, rp, top, preedit_row);
    // A wrapped line gets its marker only on the row that reaches the end of its content.
    if (f.eol_markers && rp.end >= f.content && f.break_bytes > 0)
        paint_eol(f, rp, top, preedit_row);
    // The width is capped at 2^30 as a double, since converting a double beyond the range of int
    // is undefined.
    const int right = static_cast<int>(std::min<double>(view_.row_map_->row_right(rp), 1 << 30));
    view_.widest_row_ = std::max(view_.widest_row_, right);
}

void TextRowRenderer::paint_fills(Frame& f, const RowPosition& rp, int top) {
    const TextView& v = view_;
    const std::uint64_t l0 = f.line_begin;
    const std::uint64_t s = rp.start;
    const std::uint64_t e = rp.end;
    const bool last_row = e >= f.content;
    // On a line's last row a range that takes in the line break shows it as a block, also on
    // an empty line.
    const auto fill = [&](const TextRange& r, const QColor& color) {
        // Ranges are absolute byte offsets, while the row's s and e count from the start of its
        // line. A range that ends at or before the row's start is dropped here, which also keeps
        // r.end - l0 below from wrapping under zero.
        if (r.end <= l0 + s) return;
        // block adds one space width after the text. On a last row this needs a range that passes
        // the content: with a line at 100 and 5 bytes of content, 103..106 takes in the break and
        // gets the block, but 103..105 doesn't. On an earlier row it shows that the range runs on
        // to the next one.
        const bool block = last_row ? r.end > l0 + f.content : r.end > l0 + e;
        // The second half serves a range that begins right at the line break. On an empty line at
        // 100, the range 100..101 fails the first test but passes the second, and its zero width
        // then grows by the block.
        if (!(r.start < l0 + e || (last_row && block && r.start <= l0 + f.content))) return;
        const int left = x_at(f, rp, std::max(r.start > l0 ? r.start - l0 : 0, s));
        int right = x_at(f, rp, std::min(r.end - l0, e));
        if (block) right += f.space;
        if (right > left)
            f.painter->fillRect(QRect(left, top, right - left, v.line_height_), color);
    };
    for (const std::size_t id : f.occurrence_ids)
        fill(v.decorations_.occurrences()[id], QColor(120, 120, 120, 55));
    for (const std::size_t id : f.match_ids)
        fill(v.decorations_.search_matches()[id],
             match_color(v.decorations_.current_match() == id));
    // Selections are filled last, over occurrences and matches.
    for (const TextRange& r : f.selected) fill(r, v.palette().color(QPalette::Highlight));
}

// Each bracket is taken as one byte wide and boxed only if it falls in this row, so a pair split
// over two rows gets one box in each.
void TextRowRenderer::paint_brackets(Frame& f, const RowPosition& rp, int top) {
    QPainter& painter = *f.painter;
    const std::uint64_t l0 = f.line_begin;
    painter.setPen(pen_of(accent_pen_, ThemeManager::instance().accent));
    painter.setBrush(Qt::NoBrush);
    for (const std::uint64_t o : {f.brackets->first, f.brackets->second}) {
        if (o < l0 + rp.start || o >= l0 + rp.end) continue;
        const int x0 = x_at(f, rp, o - l0);
        const int x1 = x_at(f, rp, std::min(o - l0 + 1, rp.end));
        // A one-pixel pen draws an outline one pixel larger than the rectangle, so both sizes are
        // reduced by one to stay within the character.
        painter.drawRect(QRect(x0, top, x1 - x0 - 1, view_.line_height_ - 1));
    }
    // The text pen is put back because draw_row_plain expects it for its first class 0 segment.
    painter.setPen(pen_of(text_pen_, view_.palette().color(QPalette::Text)));
}

// A row with an active composition is drawn twice to open a gap at the caret. With the caret at x
// = 200 and a 30-pixel composition, the first pass is clipped to end at 200, and the second is
// shifted by 30 and clipped to begin at 230. The composition then fills the gap, so the cached
// layout needs no change.
void TextRowRenderer::paint_text(Frame& f, const RowPosition& rp, int top, bool preedit_row) {
    TextView& v = view_;
    QPainter& painter = *f.painter;
    const std::vector<SyntaxSpan>* spans = v.decorations_.spans_of_line(rp.line);
    const std::uint64_t metrics = v.measurer_ != nullptr ? v.measurer_->metrics_key() : 0;
    const auto draw_row = [&] {
        QTextLayout* layout =
            v.layout_cache_.layout(rp.line, *v.row_map_, metrics, spans, f.shaping);
        // The plain path is used when the cache gives no layout, and also when the layout has
        // fewer lines than the row map expects.
        if (layout != nullptr && static_cast<int>(rp.key.row) < layout->lineCount()) {
            const QTextLine tl = layout->lineAt(static_cast<int>(rp.key.row));
            painter.setPen(pen_of(text_pen_, v.palette().color(QPalette::Text)));
            // The line sits at tl.y() inside the layout of its whole document line, so that offset
            // is subtracted. A wrapped row at y = 40 that belongs at top = 100 needs the layout's
            // origin at 60.
            tl.draw(&painter,
                    QPointF(rp.indent + static_cast<float>(v.gutter_width_ - f.hv), top - tl.y()));
        } else {
            draw_row_plain(painter, rp, spans, v.gutter_width_, top);
        }
    };
    if (!preedit_row) {
        draw_row();
        return;
    }
    const int cx = f.primary->second;
    const int h = v.line_height_;
    painter.save();
    painter.setClipRect(QRect(v.gutter_width_, top, cx - v.gutter_width_, h), Qt::IntersectClip);
    draw_row();
    painter.restore();
    painter.save();
    // The clip is set before the translation, so it stays in viewport coordinates while the text
    // moves.
    painter.setClipRect(QRect(cx + f.preedit_width, top, f.vw - cx - f.preedit_width, h),
                        Qt::IntersectClip);
    painter.translate(f.preedit_width, 0);
    draw_row();
    painter.restore();
    draw_preedit(painter, cx, top);
}

// Walks the visible bytes of the row and marks each space with a dot and each tab with an arrow.
// Testing single bytes works in UTF-8, because the bytes of a longer sequence never equal a space
// or a tab.
void TextRowRenderer::paint_whitespace(Frame& f, const RowPosition& rp, int top, bool preedit_row) {
    const TextView& v = view_;
    QPainter& painter = *f.painter;
    const std::uint64_t l0 = f.line_begin;
    const double left = f.hv - double{rp.indent};
    const auto [vs, ve] =
        v.row_map_->columns_between(rp.line, rp.key.row, left, left + f.text_width);
    const std::string bytes = ve > vs ? v.document_->table().text(l0 + vs, ve - vs) : std::string();
    const qreal w = f.space;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t j = 0; j < bytes.size(); ++j) {
        const char c = bytes[j];
        if (c != ' ' && c != '\t') continue;
        const std::uint64_t p = l0 + vs + j;
        // In mode 1 a byte is marked only if it lies in a selection, whose end is exclusive.
        if (f.whitespace_mode == 1 &&
            std::none_of(f.selected.begin(), f.selected.end(),
                         [p](const TextRange& r) { return r.start <= p && p < r.end; }))
            continue;
        // On the composition row, whitespace from the caret onwards moves right by the same width
        // as the second text pass, so marks stay on their characters.
        const int shift = preedit_row && p >= f.primary_caret ? f.preedit_width : 0;
        const qreal x0 = x_at(f, rp, p - l0) + shift;
        const qreal x1 = x_at(f, rp, p - l0 + 1) + shift;
        const qreal cy = top + f.height / 2;
        if (c == ' ') {
            painter.setPen(Qt::NoPen);
            painter.setBrush(f.whitespace_color);
            painter.drawEllipse(QPointF((x0 + x1) / 2, cy), f.pen_width, f.pen_width);
        } else {
            const qreal a = 0.25 * w;
            const qreal r = 0.3 * w;
            // The arrow's tip leaves a margin at the right but never comes closer than the head's
            // length to its tail. With w = 10, a 40-pixel tab puts the tip at 37.5, while a
            // 5-pixel tab would give 2.5 and gets 5.5.
            const qreal t = std::max(a + r, x1 - x0 - a);
            painter.setPen(f.whitespace_pen);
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

void TextRowRenderer::paint_eol(Frame& f, const RowPosition& rp, int top, bool preedit_row) {
    const editor::Document& document = *view_.document_;
    // A two-byte break is shown as CRLF whatever the document says. A single newline is shown as
    // LF when the document has raw breaks, and otherwise as the document's own line ending.
    const editor::EolKind kind = f.break_bytes == 2      ? editor::EolKind::Crlf
                                 : document.raw_breaks() ? editor::EolKind::Lf
                                                         : document.eol();
    // The column is clamped to the row so that x_at isn't asked for one outside it.
    const int x = x_at(f, rp, std::min(std::max(f.content, rp.start), rp.end)) +
                  (preedit_row ? f.preedit_width : 0);
    QPainter& painter = *f.painter;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(f.whitespace_pen);
    painter.translate(x + f.space / 2.0, top + f.height / 2);
    draw_eol_marker(painter, kind, f.space);
    painter.restore();
}

// The primary caret uses the position that begin_frame already found, so it skips the line test
// made for the others. A caret on a row outside first to end draws nothing.
void TextRowRenderer::paint_carets(Frame& f) {
    TextView& v = view_;
    const editor::PieceTable& table = v.document_->table();
    const int caret_width = v.paint_settings_.caret_width;
    // Carets on lines off the screen are never laid out: with many carets their lines would
    // cost a layout each on every frame.
    const std::uint32_t low = f.rows.empty() ? 0 : f.rows.front().second.line;
    const std::uint32_t high = f.rows.empty() ? 0 : f.rows.back().second.line;
    for (std::size_t n = 0; n < v.selections_.ranges.size(); ++n) {
        if (n > 0) {
            if (f.rows.empty()) break;
            const std::uint32_t line =
                table.line_of(std::min(v.selections_.ranges[n].caret, table.size()));
            if (line < low || line > high) continue;
        }
        const auto pos = n == 0 ? f.primary : v.caret_position(v.selections_.ranges[n]);
        if (!pos || pos->first < f.first || pos->first >= f.end) continue;
        int x = pos->second;
        if (n == 0 && !v.preedit().isEmpty()) {
            // A composition cursor of -1 hides the primary caret; other values move it to that
            // place inside the composition.
            if (v.preedit_cursor() == -1) continue;
            x += preedit_x(v.preedit_cursor());
        }
        const QRect caret(x, f.top_of(pos->first, v.line_height_), caret_width, v.line_height_);
        if (caret.intersects(f.area)) f.painter->fillRect(caret, ThemeManager::instance().accent);
    }
}

// Draws a wavy underline on the row that holds a diagnostic's start column. The part that would
// wrap to later rows is cut off at this row's end, and severities above 1 get no underline.
void TextRowRenderer::paint_diagnostics(Frame& f) {
    const TextView& v = view_;
    if (v.decorations_.diagnostics().empty() || f.rows.empty()) return;
    QPainter& painter = *f.painter;
    const editor::layout::FoldSet& folds = v.row_map_->folds();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const std::uint32_t low = f.rows.front().second.line;
    const std::uint32_t high = f.rows.back().second.line;
    for (const EditorDiagnostic& d : v.decorations_.diagnostics()) {
        // Lines off the screen are never laid out for their diagnostics.
        if (d.line >= f.lines || d.line < low || d.line > high || d.length == 0) continue;
        if (d.severity > 1) continue;
        const auto line = static_cast<std::uint32_t>(d.line);
        if (folds.is_hidden(line)) continue;
        const std::int64_t r = v.row_map_->row_of(line, d.column);
        if (r < f.first || r >= f.end) continue;
        const int top = f.top_of(r, v.line_height_);
        if (!meets(f, top)) continue;
        const RowPosition rp = v.row_map_->row_position(r);
        const std::uint64_t a = std::max<std::uint64_t>(d.column, rp.start);
        const std::uint64_t b = std::min<std::uint64_t>(d.column + d.length, rp.end);
        const int x0 = x_at(f, rp, a);
        const int x1 = b > a ? x_at(f, rp, b) : x0;
        // An empty width means that nothing of the range lies in this row's text, so there is
        // nothing to underline.
        if (x0 >= x1) continue;
        painter.setPen(QPen(d.severity == 0 ? QColor(220, 50, 47) : QColor(181, 137, 0), 1));
        const int y = top + v.ascent_ + 2;
        QPainterPath path;
        path.moveTo(x0, y);
        bool up = true;
        // The points alternate two pixels above and below y. From x0 = 10 to x1 = 17 with y = 50
        // they are (12, 48), (14, 52) and (16, 48), and the wave closes at (17, 50).
        for (int x = x0 + 2; x < x1; x += 2, up = !up) path.lineTo(x, up ? y - 2 : y + 2);
        path.lineTo(x1, y);
        painter.drawPath(path);
    }
    painter.restore();
}

// Draws a faint line under the first row of each visible collapsed line. Only collapsed ranges
// that start between the first and last painted lines are visited.
void TextRowRenderer::paint_fold_marks(Frame& f) {
    const TextView& v = view_;
    const editor::layout::FoldSet& folds = v.row_map_->folds();
    if (!v.folding_enabled() || folds.collapsed().empty() || f.rows.empty()) return;
    QColor ink = v.palette().color(QPalette::Text);
    ink.setAlpha(70);
    const auto& collapsed = folds.collapsed();
    const std::uint32_t low = f.rows.front().second.line;
    const std::uint32_t high = f.rows.back().second.line;
    // The search needs the collapsed ranges sorted by first line; it finds the first one that
    // starts at low or later.
    auto it =
        std::lower_bound(collapsed.begin(), collapsed.end(), editor::layout::LineRange{low, 0});
    for (; it != collapsed.end() && it->first <= high; ++it) {
        // A collapsed range inside another collapsed one has its first line hidden, so it gets no
        // mark.
        if (folds.is_hidden(it->first)) continue;
        const std::int64_t r = v.row_map_->first_row_of_line(it->first);
        if (r < f.first || r >= f.end) continue;
        const int top = f.top_of(r, v.line_height_);
        if (meets(f, top))
            f.painter->fillRect(QRect(v.gutter_width_, top + v.line_height_ - 1, f.text_width, 1),
                                ink);
    }
}

// What the gutter rows share during one paint. The hunks are pointers into the decorations' own
// list, so they must not be kept past the pass.
struct TextRowRenderer::GutterPass {
    std::vector<const DiffHunk*> hunks;
    bool numbers = false;
    int bp_column = 0;
    int fold_column = 0;
    QFontMetricsF metrics;
    editor::layout::PieceTableLineSource source;
};

// An entry without a layout is a new one and is shaped here; later frames reuse it. The key is the
// number alone, so paint_gutter has to clear the cache when the font changes.
const TextRowRenderer::GutterNumber& TextRowRenderer::gutter_number(std::uint32_t number,
                                                                    const QFontMetricsF& metrics) {
    GutterNumber& n = gutter_numbers_[number];
    if (n.layout != nullptr) return n;
    const QString text = QString::number(number);
    n.advance = metrics.horizontalAdvance(text);
    n.layout = std::make_unique<QTextLayout>(text, gutter_font_);
    n.layout->setCacheEnabled(true);
    n.layout->beginLayout();
    QTextLine line = n.layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(kGutterNumberWidth);
        line.setPosition(QPointF(0, 0));
    }
    n.layout->endLayout();
    return n;
}

void TextRowRenderer::keep_gutter_numbers_near(std::uint32_t low, std::uint32_t high) {
    if (gutter_numbers_.size() <= kGutterNumberCap) return;
    std::erase_if(gutter_numbers_, [&](const auto& entry) {
        return entry.first + kGutterNumberMargin < low ||
               entry.first - std::min(entry.first, kGutterNumberMargin) > high;
    });
}

void TextRowRenderer::paint_gutter(Frame& f) {
    const TextView& v = view_;
    QPainter& painter = *f.painter;
    painter.fillRect(QRect(0, f.area.top(), v.gutter_width_, f.area.height()),
                     v.palette().color(QPalette::Base));
    // Cached numbers are shaped for one font, so a new font empties the cache before a row asks
    // for a number.
    if (gutter_font_ != v.font()) {
        gutter_numbers_.clear();
        gutter_font_ = v.font();
    }
    GutterPass pass{{},
                    v.paint_settings_.line_numbers,
                    v.document_->features().breakpoint_column ? v.space_advance_ : 0,
                    v.folding_enabled() && v.paint_settings_.fold_markers ? v.space_advance_ : 0,
                    QFontMetricsF(v.font()),
                    editor::layout::PieceTableLineSource(v.document_->table())};
    if (!f.rows.empty()) {
        const std::int64_t low = f.rows.front().second.line;
        const std::int64_t high = f.rows.back().second.line;
        for (const DiffHunk& hunk : v.decorations_.diff_hunks()) {
            // A hunk of kind 2 takes up one line whatever its line_count, so it is still shown
            // when that count is 0.
            const std::int64_t count = hunk.kind == 2 ? 1 : hunk.line_count;
            if (hunk.first_line <= high && std::int64_t{hunk.first_line} + count > low)
                pass.hunks.push_back(&hunk);
        }
    }
    for (const auto& [i, rp] : f.rows) paint_gutter_row(f, i, rp, pass);
    // Line numbers are one higher than line indices. Trimming waits until the rows are drawn, so
    // no number is dropped while a row is using it.
    if (!f.rows.empty())
        keep_gutter_numbers_near(f.rows.front().second.line + 1, f.rows.back().second.line + 1);
    // The border as one-pixel fills, the pixels of a line without stroking a pen, in short
    // pieces: the raster engine spreads a fill of more than about a hundred scanlines over its
    // thread pool, with new tasks each frame.
    const QColor& border = ThemeManager::instance().border;
    // bottom() is the last row inside the area, so this exclusive end reaches one row past it. For
    // an area from 0 to 99 it is 101, and the last piece, from 96, is 5 rows high.
    const int end = f.area.bottom() + 2;
    for (int y = f.area.top(); y < end; y += kBorderFillRows)
        painter.fillRect(QRect(v.gutter_width_ - 1, y, 1, std::min(kBorderFillRows, end - y)),
                         border);
}

void TextRowRenderer::paint_gutter_row(Frame& f, std::int64_t row, const RowPosition& rp,
                                       const GutterPass& pass) {
    const TextView& v = view_;
    QPainter& painter = *f.painter;
    const ThemeManager& theme = ThemeManager::instance();
    const int h = v.line_height_;
    const int gw = v.gutter_width_;
    const int top = f.top_of(row, h);
    const std::uint32_t l = rp.line;
    if (f.current_line && l == f.caret_line)
        painter.fillRect(QRect(0, top, gw, h), theme.activeLine);
    painter.setPen(l == f.caret_line ? pen_of(caret_line_pen_, theme.text)
                                     : pen_of(gutter_pen_, theme.gutter));
    // Later rows of a wrapped line get just the current-line fill, so the number, breakpoint, fold
    // mark and diff bar stand beside the first row alone.
    if (!rp.first_row) return;
    if (pass.numbers) {
        const GutterNumber& number = gutter_number(l + 1, pass.metrics);
        // Numbers are aligned right, ending 14 pixels before the gutter's edge: with gw = 60 and
        // an advance of 16, x is 30.
        const qreal x = gw - 14 - number.advance;
        // Drawn on the same baseline as text drawn at (x, top + ascent).
        if (number.layout->lineCount() > 0) {
            const QTextLine line = number.layout->lineAt(0);
            line.draw(&painter, QPointF(x, top + v.ascent_ - line.ascent()));
        }
    }
    const int bp_column = pass.bp_column;
    const int fold_column = pass.fold_column;
    if (bp_column > 0 &&
        std::find(v.decorations_.breakpoints().begin(), v.decorations_.breakpoints().end(), l) !=
            v.decorations_.breakpoints().end()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 50, 47));
        const int radius = std::max(2, v.space_advance_ / 3);
        painter.drawEllipse(QPointF(bp_column / 2 + 8, top + h / 2), radius, radius);
        painter.restore();
    }
    if (fold_column > 0 && v.folds_.ranges().is_fold_start(pass.source, l, kFoldTabWidth)) {
        const auto& collapsed = v.row_map_->folds().collapsed();
        const auto it =
            std::lower_bound(collapsed.begin(), collapsed.end(), editor::layout::LineRange{l, 0});
        // The search returns the first range at or after this line, so the line itself is
        // collapsed only if that range starts on it.
        const bool is_collapsed = it != collapsed.end() && it->first == l;
        const int q = std::max(2, v.space_advance_ / 2 - 1);
        const qreal cx = bp_column + fold_column / 2 + 8;
        const qreal cy = top + h / 2;
        QPolygonF triangle;
        // The triangle points right for a collapsed fold and down for an open one.
        if (is_collapsed) {
            triangle << QPointF(cx - q / 2, cy - q) << QPointF(cx - q / 2, cy + q)
                     << QPointF(cx + q, cy);
        } else {
            triangle << QPointF(cx - q, cy - q / 2) << QPointF(cx + q, cy - q / 2)
                     << QPointF(cx, cy + q);
        }
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.gutter);
        painter.drawPolygon(triangle);
        painter.restore();
    }
    if (static_cast<std::int64_t>(l) == v.hovered_diff_line_)
        painter.fillRect(QRect(0, top, gw, h), theme.accentDim);
    for (const DiffHunk* hunk : pass.hunks) {
        const std::int64_t count = hunk->kind == 2 ? 1 : hunk->line_count;
        if (hunk->first_line <= std::int64_t{l} &&
            std::int64_t{l} < std::int64_t{hunk->first_line} + count)
            painter.fillRect(QRect(gw - 4, top, 3, h), diff_color(hunk->kind));
    }
}

}  // namespace qel_app
