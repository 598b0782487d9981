/*
 * Lays a diff model out as a vertical run of header and line rows, paints the two sides next to
 * each other and turns clicks and menu entries into per-hunk callbacks. The model is borrowed and
 * rows hold indices into it, so after set_model the order is rebuild_rows, then update_scrollbars,
 * before the next paint. Painting picks the visible rows through row_at and records the button
 * rectangles it drew; the mouse handlers test against those rectangles, so they know just the
 * buttons of the last paint. source_dirty greys the buttons and menu entries and blocks their
 * actions.
 */
#include "app/viewers/DiffBody.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"

namespace qel_app {

namespace {

constexpr int kButtonW = 28;
constexpr int kButtonH = 22;
constexpr int kButtonGap = 6;
// Shared margin: the title starts this far from the left, the rightmost button ends this far from
// the right, and the same gap stays free left of the buttons.
constexpr int kEdge = 14;

// (start, end, hunk) of one side's non-empty ranges, by start.
struct Range {
    int start;
    int end;
    int hunk;
};

// Scales the alpha the colour already has instead of replacing it: a theme colour at 0.5 dimmed by
// 0.6 ends at 0.3.
QColor with_alpha(QColor color, qreal alpha) {
    color.setAlphaF(float(color.alphaF() * alpha));
    return color;
}

}  // namespace

// The path data goes unescaped into a single-quoted attribute, so it must hold no quote or other
// markup character.
QString svg_path_elements(const QStringList& paths) {
    QString out;
    for (const QString& d : paths) out += QStringLiteral("<path d='%1'/>").arg(d);
    return out;
}

QString diff_icon_path(DiffIcon icon) {
    const QString tray = QStringLiteral("M4 15v3a1.5 1.5 0 0 0 1.5 1.5h13A1.5 1.5 0 0 0 20 18v-3");
    switch (icon) {
        case DiffIcon::Stage:
            return svg_path_elements({QStringLiteral("M12 3v9"), QStringLiteral("M8.5 8.5l3.5 3.5 3.5-3.5"), tray});
        case DiffIcon::Unstage:
            return svg_path_elements({QStringLiteral("M12 12V3"), QStringLiteral("M8.5 6.5l3.5-3.5 3.5 3.5"), tray});
        case DiffIcon::Discard:
            return svg_path_elements({QStringLiteral("M5 7h14"),
                                      QStringLiteral("M9 7V5.2A1.2 1.2 0 0 1 10.2 4h3.6A1.2 1.2 0 0 1 15 5.2V7"),
                                      QStringLiteral("M6.5 7l1 12.2A1.2 1.2 0 0 0 8.7 20.4h6.6a1.2 1.2 0 0 0 1.2-1.2L17.5 7"),
                                      QStringLiteral("M10 11v5.5"), QStringLiteral("M14 11v5.5")});
        case DiffIcon::Branch:
            return svg_path_elements({QStringLiteral("M6 4v10"), QStringLiteral("M6 20a2 2 0 1 0 0-4 2 2 0 0 0 0 4z"),
                                      QStringLiteral("M6 6a2 2 0 1 0 0-4 2 2 0 0 0 0 4z"),
                                      QStringLiteral("M18 10a2 2 0 1 0 0-4 2 2 0 0 0 0 4z"),
                                      QStringLiteral("M18 8c0 4-5 4-12 6")});
        case DiffIcon::History:
            return svg_path_elements({QStringLiteral("M12 7v5l3 2"), QStringLiteral("M3.5 12a8.5 8.5 0 1 0 2.6-6.1"),
                                      QStringLiteral("M3 4v3.5h3.5")});
        case DiffIcon::Warning:
            return svg_path_elements({QStringLiteral("M12 4l9 16H3z"), QStringLiteral("M12 10v4"),
                                      QStringLiteral("M12 17.5h.01")});
    }
    // Reached only by a value outside the enum; the result is then an empty string.
    return {};
}

QIcon diff_icon(DiffIcon icon, const QColor& color, int size) {
    // Everything that changes the rendered pixels belongs in the key. The colour includes its
    // alpha, so a dimmed icon gets its own entry, and a changed screen scale misses the old
    // entries and renders anew.
    struct Key {
        DiffIcon icon;
        QRgb rgba;
        int size;
        qreal scale;
        bool operator==(const Key&) const = default;
    };
    // Painting runs on the GUI thread only; a few dozen entries at most (icons by theme colours).
    static QList<std::pair<Key, QIcon>> cache;
    const Key key{icon, color.rgba(), size, icon_scale()};
    for (const auto& [k, cached] : cache)
        if (k == key) return cached;
    QIcon made = make_svg_icon(diff_icon_path(icon), color, size);
    // Drops the entry that was added first, not the one least recently used, so the linear search
    // above never walks more than 64 entries.
    if (cache.size() >= 64) cache.removeFirst();
    cache.append({key, made});
    return made;
}

// Sizes in pixels rather than points keep the text in step with the fixed pixel offsets of the
// painting code.
QFont pixel_font(int px) {
    QFont font;
    font.setPixelSize(px);
    return font;
}

QFont diff_font(const UiTheme& theme) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A theme size of 13.9 gives 13 and 9.5 gives 11, the smallest size used.
    font.setPixelSize(std::max(11, int(std::floor(theme.fontSize))));
    return font;
}

void paint_diff_button(QPainter* painter, const QRect& rect, DiffIcon icon, DiffButtonState state,
                       bool danger, const UiTheme& theme) {
    const qreal radius = std::max(theme.radius - 2, 2);
    // The half-pixel inset puts the centre of the 1-wide antialiased pen on pixel centres; without
    // it the border would smear over two pixels.
    const QRectF outline = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor line = theme.border;
    QColor ink = theme.textDim;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (state == DiffButtonState::Hovered) {
        painter->setBrush(danger ? theme.delBg : theme.accentDim);
        line = ink = danger ? theme.del : theme.accent;
    } else {
        painter->setBrush(Qt::NoBrush);
        if (state == DiffButtonState::Disabled) {
            line = with_alpha(theme.border, 0.6);
            ink = with_alpha(theme.textFaint, 0.6);
        }
    }
    painter->setPen(QPen(line, 1));
    painter->drawRoundedRect(outline, radius, radius);
    constexpr int kIcon = 15;
    const QIcon glyph = diff_icon(icon, ink, kIcon);
    // For a 28 by 22 button at 0,0 the integer centre is 13,10, so the 15-pixel icon starts at
    // 6,3.
    glyph.paint(painter, QRect(rect.center().x() - kIcon / 2, rect.center().y() - kIcon / 2, kIcon, kIcon));
    painter->restore();
}

// Builds no rows; row_tops_ starts with a single 0, so update_scrollbars also works before the
// first rebuild_rows.
DiffBody::DiffBody(QWidget* parent, const DiffModel* model) : QAbstractScrollArea(parent), model_(model) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // highlight anything.
    viewport()->setMouseTracking(true);
    // There is no sideways scrolling: paint_half clips each long line to its half.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Splits after the second "@@": "@@ -1,4 +1,5 @@ int main()" gives the title "@@ -1,4 +1,5 @@" and
// the context "int main()". With fewer than two markers the entire header is the title and the
// context stays empty.
std::pair<QString, QString> DiffBody::hunk_header_text(const QString& header) {
    const qsizetype first = header.indexOf(QLatin1String("@@"));
    if (first < 0) return {header, {}};
    const qsizetype second = header.indexOf(QLatin1String("@@"), first + 2);
    if (second < 0) return {header.trimmed(), {}};
    return {header.left(second + 2).trimmed(), header.mid(second + 2).trimmed()};
}

namespace {

// Sorted ranges when no two overlap; empty (scan instead) otherwise.
std::vector<Range> disjoint_ranges(const QList<DiffModelHunk>& hunks, bool new_side, bool* ok) {
    // The sorted ranges are returned in either case; ok alone tells the caller whether find_in may
    // be used on them.
    std::vector<Range> ranges;
    ranges.reserve(size_t(hunks.size()));
    for (qsizetype j = 0; j < hunks.size(); ++j) {
        const DiffModelHunk& h = hunks[j];
        const int start = new_side ? h.new_start : h.old_start;
        const int count = new_side ? h.new_count : h.old_count;
        // A hunk with no lines on this side, such as a pure deletion seen from the new side, gets
        // no range here; its lines are found through the other side.
        if (count > 0) ranges.push_back({start, start + count, int(j)});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.start != b.start ? a.start < b.start : a.hunk < b.hunk;
    });
    *ok = true;
    // Comparing neighbours is enough after sorting. Ranges that merely touch are fine: 3 to 6 and
    // 6 to 8 share no line because the end is exclusive.
    for (size_t k = 1; k < ranges.size(); ++k)
        if (ranges[k].start < ranges[k - 1].end) *ok = false;
    return ranges;
}

int find_in(const std::vector<Range>& ranges, int line) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), line,
                               [](int value, const Range& r) { return value < r.start; });
    if (it == ranges.begin()) return -1;
    --it;
    return line < it->end ? it->hunk : -1;
}

}  // namespace

// The slow path for overlapping hunks: the first match in model order wins. The new line number
// decides whenever it is positive, and the old number counts only without one, the same preference
// rebuild_rows uses for its binary search.
int DiffBody::hunk_of_line(const DiffLine& line) const {
    const QList<DiffModelHunk>& hunks = model_->hunks;
    for (qsizetype j = 0; j < hunks.size(); ++j) {
        const DiffModelHunk& h = hunks[j];
        if (line.new_line > 0) {
            if (h.new_count > 0 && h.new_start <= line.new_line && line.new_line < h.new_start + h.new_count)
                return int(j);
        } else if (line.old_line > 0) {
            if (h.old_count > 0 && h.old_start <= line.old_line && line.old_line < h.old_start + h.old_count)
                return int(j);
        }
    }
    return -1;
}

// Recomputes each line's hunk and then the rows with their tops. The row height is read from the
// theme and baked into the tops, so a changed row height needs another call. The scroll range is
// not touched here; update_scrollbars has to follow.
void DiffBody::rebuild_rows() {
    rows_.clear();
    line_hunks_.clear();
    // The leading 0 stays even without a model, because update_scrollbars reads back()
    // unconditionally.
    row_tops_.assign(1, 0);
    if (model_ == nullptr) return;
    const QList<DiffLine>& lines = model_->lines;
    line_hunks_.reserve(lines.size());
    bool new_ok = false;
    bool old_ok = false;
    const std::vector<Range> new_ranges = disjoint_ranges(model_->hunks, true, &new_ok);
    const std::vector<Range> old_ranges = disjoint_ranges(model_->hunks, false, &old_ok);
    for (const DiffLine& line : lines) {
        int j = -1;
        if (line.new_line > 0)
            j = new_ok ? find_in(new_ranges, line.new_line) : hunk_of_line(line);
        else if (line.old_line > 0)
            j = old_ok ? find_in(old_ranges, line.old_line) : hunk_of_line(line);
        line_hunks_.append(j);
    }
    const int row_h = ThemeManager::instance().rowH;
    rows_.reserve(lines.size() + model_->hunks.size());
    row_tops_.reserve(size_t(lines.size() + model_->hunks.size()) + 1);
    int last = -1;
    bool have_last = false;
    int y = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int j = line_hunks_[i];
        // A header goes before the first line of a hunk that differs from the last one seen. Lines
        // outside all hunks do not reset last: line hunks -1, 0, -1, 0, 1 produce one header for
        // hunk 0, before the second line, and one for hunk 1, before the fifth.
        if (j >= 0 && (!have_last || j != last)) {
            rows_.append({1, j});
            y += kHeaderHeight;
            row_tops_.push_back(y);
            last = j;
            have_last = true;
        }
        rows_.append({0, int(i)});
        y += row_h;
        // Each row pushes its bottom, which is the next row's top. With a row height of 20, a
        // header and two lines give the tops 0, 27, 47, 67.
        row_tops_.push_back(y);
    }
}

void DiffBody::update_scrollbars() {
    const int total = row_tops_.back();
    const int h = viewport()->height();
    // Content of 1000 in a viewport of 300 scrolls from 0 to 700; content that fits gets the range
    // 0 to 0.
    verticalScrollBar()->setRange(0, std::max(0, total - h));
    verticalScrollBar()->setPageStep(h);
    verticalScrollBar()->setSingleStep(ThemeManager::instance().rowH);
}

void DiffBody::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Row heights do not depend on the width, so a resize changes just the scroll range and needs
    // no new layout.
    update_scrollbars();
}

int DiffBody::row_at(int y) const {
    const int content = y + verticalScrollBar()->value();
    if (content < 0 || rows_.isEmpty()) return -1;
    // The last row whose top is at or above the point.
    const auto it = std::upper_bound(row_tops_.begin(), row_tops_.end(), content);
    // With the tops 0, 27, 47, content position 27 falls in row 1, as a row owns its top edge.
    // Position 47 is the total height and yields index 2, which the bounds check turns into -1.
    const auto row = qsizetype(it - row_tops_.begin()) - 1;
    return row >= 0 && row < rows_.size() ? int(row) : -1;
}

void DiffBody::paintEvent(QPaintEvent*) {
    const ThemeManager& theme = ThemeManager::instance();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), theme.bg);
    // Cleared before the early returns, so that no button of an earlier paint stays clickable once
    // the headers are gone; paint_header fills the list again.
    hunk_buttons_.clear();
    if (model_ == nullptr) return;
    if (model_->added == 0 && model_->removed == 0) {
        paint_empty_state(painter);
        return;
    }
    const int width = viewport()->width();
    const int height = viewport()->height();
    // With an odd width the right half gets the extra pixel: 801 splits into 400 and 401.
    const int half = width / 2;
    const int scroll = verticalScrollBar()->value();
    const QFont font = diff_font(theme);
    int first = row_at(0);
    if (first < 0) return;
    for (qsizetype r = first; r < rows_.size(); ++r) {
        const int top = row_tops_[size_t(r)] - scroll;
        const int bottom = row_tops_[size_t(r) + 1] - scroll;
        // Tops only grow, so the first row below the viewport ends the loop and the cost follows
        // the visible rows, not the length of the diff.
        if (top >= height) break;
        if (bottom <= 0) continue;
        const DiffRow& row = rows_[r];
        if (row.kind == 1) {
            paint_header(painter, top, width, row.index);
            continue;
        }
        // Set for each line row because paint_header leaves its own smaller font in the painter.
        painter.setFont(font);
        const DiffLine& line = model_->lines[row.index];
        const int h = bottom - top;
        paint_half(painter, line, true, 0, half, top, h);
        paint_half(painter, line, false, half, width, top, h);
        painter.fillRect(QRect(half, top, 1, h), theme.border);
    }
}

void DiffBody::paint_empty_state(QPainter& painter) {
    const ThemeManager& theme = ThemeManager::instance();
    const QRect area = viewport()->rect();
    const int cx = area.center().x();
    const int cy = area.center().y();
    diff_icon(DiffIcon::Branch, theme.textFaint, 26).paint(&painter, QRect(cx - 13, cy - 34, 26, 26));
    painter.setFont(pixel_font(13));
    painter.setPen(theme.textDim);
    painter.drawText(QRect(area.left(), cy - 4, area.width(), 18), Qt::AlignHCenter | Qt::AlignTop, tr("No changes"));
    painter.setFont(pixel_font(11));
    painter.setPen(theme.textFaint);
    // Axis 1 compares the index with HEAD, other values the working tree with the index; the same
    // field decides which hunk operations are offered.
    painter.drawText(QRect(area.left(), cy + 16, area.width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                     model_->axis == 1 ? tr("Index matches HEAD") : tr("Working tree matches the index"));
}

void DiffBody::paint_header(QPainter& painter, int y, int width, int hunk) {
    const ThemeManager& theme = ThemeManager::instance();
    painter.fillRect(QRect(0, y, width, kHeaderHeight), theme.chrome2);
    painter.fillRect(QRect(0, y, width, 1), theme.border);
    painter.fillRect(QRect(0, y + kHeaderHeight - 1, width, 1), theme.border);
    // The vertical middle of the 27-pixel header. A button from m - 11 covers y + 2 to y + 23,
    // clear of both border lines.
    const int m = y + 13;
    const QString header = hunk >= 0 && hunk < model_->hunks.size() ? model_->hunks[hunk].header : QString();
    const auto [title, context] = hunk_header_text(header);

    QFont title_font = diff_font(theme);
    title_font.setPixelSize(11);
    const QFontMetrics title_metrics(title_font);
    const int baseline = m - 1 + title_metrics.ascent() / 2;
    painter.setFont(title_font);
    painter.setPen(theme.textDim);
    painter.drawText(QPoint(kEdge, baseline), title);
    const int title_w = title_metrics.horizontalAdvance(title);

    // Right to left: the rightmost button ends 14 px from the edge.
    QList<std::pair<int, DiffIcon>> buttons;
    if (model_->axis == 1) {
        buttons.append({kUnstageHunk, DiffIcon::Unstage});
    } else {
        // An untracked file offers no discard, so its stage button moves to the right edge.
        if (!model_->untracked) buttons.append({kDiscardHunk, DiffIcon::Discard});
        buttons.append({kStageHunk, DiffIcon::Stage});
    }
    int right = width - kEdge;
    int leftmost = right;
    for (const auto& [op, icon] : buttons) {
        // At width 800 the discard button starts at 758 and the stage button at 724, which leaves
        // context_end at 710.
        const QRect rect(right - kButtonW, m - 11, kButtonW, kButtonH);
        // Disabled is tested before hovered, so a highlighted button greys out as soon as the
        // source is dirty.
        const DiffButtonState state = source_dirty ? DiffButtonState::Disabled
                                      : (hunk == hovered_hunk_ && op == hovered_op_) ? DiffButtonState::Hovered
                                                                                     : DiffButtonState::Normal;
        paint_diff_button(&painter, rect, icon, state, op == kDiscardHunk, theme);
        // Viewport coordinates with the scroll offset already taken off, directly comparable with
        // mouse positions. Disabled buttons are recorded too, so the mouse handlers check
        // source_dirty themselves.
        hunk_buttons_.append({rect, op, hunk});
        leftmost = rect.left();
        right = rect.left() - kButtonGap;
    }

    int context_end = leftmost - kEdge;
    if (source_dirty && !hint.isEmpty()) {
        const QFont hint_font = pixel_font(11);
        const int t = QFontMetrics(hint_font).horizontalAdvance(hint);
        const int pill_right = leftmost - kEdge;
        // The 33 extra pixels are 8 before the icon, 12 for the icon, 5 between icon and text, and
        // 8 after the text.
        const QRect pill(pill_right - t - 33, m - 9, t + 33, 18);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = theme.warn;
        fill.setAlphaF(theme.is_light ? 0.10f : 0.12f);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, 9, 9);
        painter.restore();
        diff_icon(DiffIcon::Warning, theme.warn, 12).paint(&painter, QRect(pill.left() + 8, m - 6, 12, 12));
        painter.setFont(hint_font);
        painter.setPen(theme.warn);
        painter.drawText(QRect(pill.left() + 25, pill.top(), t + 4, 18), Qt::AlignLeft | Qt::AlignVCenter, hint);
        context_end = pill.left() - 8;
    }
    // The title starts at 14, so this leaves a gap of 10 behind it. The context is elided to
    // whatever remains before the pill or the buttons and dropped when that is 10 pixels or less.
    const int context_x = title_w + 24;
    if (!context.isEmpty() && context_end - context_x > 10) {
        painter.setFont(title_font);
        painter.setPen(theme.textFaint);
        painter.drawText(QPoint(context_x, baseline),
                         title_metrics.elidedText(context, Qt::ElideRight, context_end - context_x));
    }
}

// Paints one side of a line between x0 and x1. Kind 1 exists only on the new side and kind 2 only
// on the old one; the opposite half becomes filler without text. Other kinds show the same text on
// both sides. The font must already be set, since the span positions are measured with it.
void DiffBody::paint_half(QPainter& painter, const DiffLine& line, bool old_side, int x0, int x1, int y, int h) {
    const ThemeManager& theme = ThemeManager::instance();
    const bool added = line.kind == 1;
    const bool removed = line.kind == 2;
    const bool filler = old_side ? added : removed;
    const bool marked = old_side ? removed : added;
    if (filler)
        painter.fillRect(QRect(x0, y, x1 - x0, h), theme.diffFiller);
    else if (marked)
        painter.fillRect(QRect(x0, y, x1 - x0, h), old_side ? theme.delBg : theme.addBg);
    painter.fillRect(QRect(x0 + 48, y, 1, h), theme.border);
    const int number = old_side ? line.old_line : line.new_line;
    if (number > 0) {
        painter.setPen(theme.gutter);
        painter.drawText(QRect(x0, y, 36, h), Qt::AlignRight | Qt::AlignVCenter, QString::number(number));
    }
    if (filler) return;
    if (marked) {
        painter.setPen(old_side ? theme.del : theme.add);
        painter.drawText(QRect(x0 + 48, y, 16, h), Qt::AlignCenter,
                         old_side ? QStringLiteral("\u2212") : QStringLiteral("+"));
    }
    // The text starts after the number column and the 16-pixel sign column and stops 10 pixels
    // before the half ends: a half of 400 leaves 326. Halves too narrow for text return before
    // save(), which keeps save and restore paired.
    const QRect text_rect(x0 + 64, y, x1 - x0 - 74, h);
    if (text_rect.width() <= 0) return;
    painter.save();
    painter.setClipRect(text_rect);
    if (marked && !line.spans.isEmpty()) {
        const QFontMetrics metrics(painter.font());
        QColor outline = old_side ? theme.del : theme.add;
        outline.setAlpha(85);
        const QColor fill = old_side ? theme.delBg : theme.addBg;
        const qsizetype n = line.text.size();
        for (const auto& [start, length] : line.spans) {
            // Clamping keeps spans inside the text: for 10 characters, a span at 8 of length 5
            // shrinks to length 2, and one at 12 becomes empty and paints nothing.
            const qsizetype s = std::clamp<qsizetype>(start, 0, n);
            const qsizetype l = std::clamp<qsizetype>(length, 0, n - s);
            const int x = text_rect.left() + metrics.horizontalAdvance(line.text.left(s));
            // Stopping at the first span beyond the right edge relies on the spans being in
            // ascending order.
            if (x >= text_rect.right()) break;
            const int w = metrics.horizontalAdvance(line.text.mid(s, l));
            const QRect span(x, y + 2, w, h - 4);
            painter.fillRect(span, fill);
            // The outline inside the span's edges, a logical pixel wide at any pixel ratio.
            if (w > 0) {
                painter.fillRect(QRect(span.left(), span.top(), w, 1), outline);
                painter.fillRect(QRect(span.left(), span.bottom(), w, 1), outline);
                // The vertical edges leave out the corner pixels, already covered by the
                // horizontal ones; painting the translucent colour twice would make the corners
                // darker.
                painter.fillRect(QRect(span.left(), span.top() + 1, 1, span.height() - 2), outline);
                painter.fillRect(QRect(span.right(), span.top() + 1, 1, span.height() - 2), outline);
            }
        }
    }
    painter.setPen(theme.text);
    // Plain text only: repository lines are never read as markup.
    painter.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line.text);
    painter.restore();
}

void DiffBody::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    int hunk = -1;
    int op = -1;
    for (const HunkButton& button : std::as_const(hunk_buttons_)) {
        if (button.rect.contains(p)) {
            hunk = button.hunk;
            op = button.op;
            break;
        }
    }
    // Repaints only when the pointer enters or leaves a button, not on each move. The hover is
    // tracked even while the source is dirty; only the cursor and tooltip depend on source_dirty.
    if (hunk != hovered_hunk_ || op != hovered_op_) {
        hovered_hunk_ = hunk;
        hovered_op_ = op;
        viewport()->update();
    }
    const bool over = hunk >= 0 && !source_dirty;
    viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (over) {
        const QString tip = op == kStageHunk ? tr("Stage hunk") : op == kUnstageHunk ? tr("Unstage hunk") : tr("Discard hunk");
        QToolTip::showText(event->globalPosition().toPoint(), tip.toHtmlEscaped(), viewport());
    } else {
        QToolTip::hideText();
    }
}

void DiffBody::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || source_dirty) return;
    const QPoint p = event->position().toPoint();
    for (const HunkButton& button : std::as_const(hunk_buttons_)) {
        if (!button.rect.contains(p)) continue;
        if (on_hunk_action) on_hunk_action(button.op, button.hunk);
        // Leaves the loop right after the callback, because an action that leads to a repaint
        // would clear the list being walked.
        return;
    }
}

QMenu* DiffBody::context_menu_at(const QPoint& pos) {
    if (model_ == nullptr || (model_->added == 0 && model_->removed == 0)) return nullptr;
    const int r = row_at(pos.y());
    if (r < 0) return nullptr;
    const DiffRow& row = rows_[r];
    // A header row carries its hunk index itself, while a line row looks it up; lines outside all
    // hunks give -1 and open no menu.
    const int hunk = row.kind == 1 ? row.index : line_hunks_.value(row.index, -1);
    if (hunk < 0) return nullptr;
    const ThemeManager& theme = ThemeManager::instance();
    auto* menu = new QMenu(this);
    const auto add = [&](DiffIcon icon, const QColor& color, const QString& text, int op) {
        QAction* action = menu->addAction(diff_icon(icon, color, 15), text);
        action->setEnabled(!source_dirty);
        // Captures op and hunk by value since the action fires after this function has returned;
        // the outer lambda may use references because it runs only during the call.
        QObject::connect(action, &QAction::triggered, this, [this, op, hunk] {
            if (on_hunk_action) on_hunk_action(op, hunk);
        });
    };
    if (model_->axis == 1) {
        add(DiffIcon::Unstage, theme.accent, tr("Unstage Hunk"), kUnstageHunk);
    } else {
        add(DiffIcon::Stage, theme.accent, tr("Stage Hunk"), kStageHunk);
        if (!model_->untracked) add(DiffIcon::Discard, theme.del, tr("Discard Hunk"), kDiscardHunk);
    }
    return menu;
}

void DiffBody::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = context_menu_at(event->pos());
    if (menu == nullptr) return;
    // popup() returns at once, so the menu has to outlive this handler and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace qel_app
