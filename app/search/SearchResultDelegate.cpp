/*
 * Paints the rows of the search result list and works out how a match row's text fits its width.
 * The layout work is shared: painting passes a highlight format and draws the finished layout,
 * while the placement query passes none and gets back only the numbers, so both agree on what is
 * visible. What a row shows is read through the index's roles on each call, and nothing is kept
 * between calls. Tooltips use the same search for the first match and the same cutting of long
 * lines, with a larger limit.
 */
#include "app/search/SearchResultDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchResultModel.h"

namespace qel_app {

namespace {

constexpr int kChevronGlyph = 3;
constexpr int kMinNumberWidth = 22;
constexpr int kNumberGap = 8;
// A stretch this long fills any row, so a longer line is laid out only around its first match.
constexpr qsizetype kLaidOutChars = 2048;
// At most about this many characters before the first match are laid out, which leaves 1536 of the
// 2048 for the match and what follows it.
constexpr qsizetype kLeadChars = 512;
constexpr QChar kEllipsis(0x2026);

using Placement = SearchResultDelegate::TextPlacement;

// Half-open range [start, end) in the text's UTF-16 units.
struct FirstMatch {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The leftmost match inside the text; an empty one at 0 when there is none.
FirstMatch first_match(const QString& text, const QList<int>& starts, const QList<int>& lengths) {
    // -1 stands for "none found yet"; the return turns it into {0, 0}, so a line without matches
    // is shown from its beginning.
    FirstMatch match{-1, -1};
    const qsizetype n = std::min(starts.size(), lengths.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (starts[i] < 0 || starts[i] >= text.size()) continue;
        // The lists need not be sorted. Of two matches with the same start the earlier entry wins,
        // whatever its length.
        if (match.start >= 0 && starts[i] >= match.start) continue;
        match.start = starts[i];
        // A length running past the text is cut at its end and a negative one counts as zero, so
        // `end` never falls before `start`.
        match.end = std::min<qsizetype>(text.size(), match.start + std::max(lengths[i], 0));
    }
    return match.start < 0 ? FirstMatch{} : match;
}

// Moved back off the second half of a surrogate pair, so a cut never splits a character.
qsizetype char_boundary(const QString& text, qsizetype at) {
    // With a pair at 4 and 5, a cut at 5 moves back to 4. Cuts at 0 or at the text's end come back
    // unchanged.
    return at > 0 && at < text.size() && text[at].isLowSurrogate() ? at - 1 : at;
}

// The stretch [from, to) of a long line kept around its first match, `lead` characters before it.
std::pair<qsizetype, qsizetype> stretch_around(const QString& text, const FirstMatch& match,
                                               qsizetype keep, qsizetype lead) {
    // In a line of 10000 characters with its match at 3000, keep 2048 and lead 512 give [2488,
    // 4536). With the match at 9900 they give [9388, 10000): the stretch gets shorter near the
    // end, it is not moved back to fill up.
    if (text.size() <= keep) return {0, text.size()};
    const qsizetype from = char_boundary(text, std::max<qsizetype>(0, match.start - lead));
    const qsizetype to = char_boundary(text, std::min(text.size(), from + keep));
    return {from, to};
}

// Rounded up, so that the room set aside is never narrower than the ellipsis itself.
int ellipsis_width(const QFont& font) {
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(kEllipsis)));
}

// Lays the row's text out in `layout` (its font set) and places it in `space` pixels; with
// `marked`, the matches get that format.
Placement lay_out_row(QTextLayout& layout, const QString& text, const QList<int>& starts,
                      const QList<int>& lengths, int space, const QTextCharFormat* marked) {
    Placement place;
    const FirstMatch match = first_match(text, starts, lengths);
    std::tie(place.laid_out_from, place.laid_out_to) =
        stretch_around(text, match, kLaidOutChars, kLeadChars);
    const qsizetype from = place.laid_out_from, to = place.laid_out_to;

    QList<QTextLayout::FormatRange> formats;
    const qsizetype n = marked != nullptr ? std::min(starts.size(), lengths.size()) : 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The cast comes before the addition, so that on 64-bit builds a large start plus length
        // cannot overflow int.
        if (lengths[i] <= 0 || starts[i] < 0 || qsizetype(starts[i]) + lengths[i] > text.size())
            continue;
        const qsizetype begin = std::max<qsizetype>(starts[i], from);
        const qsizetype end = std::min<qsizetype>(qsizetype(starts[i]) + lengths[i], to);
        if (begin >= end) continue;
        QTextLayout::FormatRange range;
        // Format positions count from the stretch, not from the line: with `from` at 2488, a match
        // at 3000 starts at 512. A match crossing the stretch's edge is marked only for the part
        // inside.
        range.start = int(begin - from);
        range.length = int(end - begin);
        range.format = *marked;
        formats.append(range);
    }
    layout.setText(text.mid(from, to - from));
    layout.setFormats(formats);
    QTextOption wrap;
    // Together with the huge line width this keeps the text from breaking at the row's edge; what
    // doesn't fit is handled by `shift` below.
    wrap.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(100000);
    layout.endLayout();
    // Without a valid line the caller gets an empty shown range at `from`, with no shift and no
    // cut.
    place.shown_from = place.shown_to = from;
    if (!line.isValid()) return place;

    qreal area = space;
    const qreal start_x = line.cursorToX(int(match.start - from));
    const qreal end_x = line.cursorToX(int(match.end - from));
    // Moving the text is considered when the stretch already begins inside the line or the first
    // match ends beyond the space. Without a match both positions belong to character 0, so the
    // line stays at its start.
    if (from > 0 || end_x > space) {
        // A little of what comes before the match stays in sight.
        const qreal lead =
            std::min<qreal>(space / 4.0, QFontMetricsF(layout.font()).averageCharWidth() * 8);
        // With 200 pixels and characters averaging 7, `lead` is min(50, 56) = 50, so a match from
        // 600 to 640 gives a shift of 550. A match too wide for the row that starts within `lead`
        // of the line's start moves nothing. When `from` > 0 the cut is set even at shift 0,
        // because characters before the stretch are hidden anyway.
        if (from > 0 || start_x - lead > 0) {
            place.cut = true;
            place.shift = std::max<qreal>(0, start_x - lead);
            // The ellipsis takes its width out of the text area; paint_match does its part by
            // starting the text that much further right.
            area = std::max(0, space - ellipsis_width(layout.font()));
        }
    }
    // The characters wholly inside the text area.
    const int length = int(to - from);
    // xToCursor picks the nearest cursor position, which can lie just outside either edge. `first`
    // then steps in and `last` steps back, so half-visible characters don't count as shown; half a
    // pixel of tolerance absorbs rounding.
    int first = std::clamp(line.xToCursor(place.shift), 0, length);
    if (line.cursorToX(first) < place.shift - 0.5 && first < length) ++first;
    int last = std::clamp(line.xToCursor(place.shift + area), 0, length);
    if (line.cursorToX(last) > place.shift + area + 0.5 && last > first) --last;
    place.shown_from = from + first;
    // In an area narrower than one character `last` can end up before `first`; the range is then
    // empty instead of inverted.
    place.shown_to = from + std::max(first, last);
    return place;
}

// Taking the model's largest number, not just the row's own, gives the rows of a list the same
// number column, so their texts line up. An index from another kind of model falls back on its own
// number.
int largest_number(const QModelIndex& index) {
    const int own = index.data(SearchResultModel::LineRole).toInt() + 1;
    const auto* model = qobject_cast<const SearchResultModel*>(index.model());
    return model != nullptr ? std::max(own, model->largest_line_number()) : own;
}

QColor with_alpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// Returns the pill's left edge.
int paint_count_pill(QPainter* painter, const QFont& base, const QString& text, int right,
                     int centre_y, const QColor& fill, const QColor& ink) {
    QFont font = base;
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    // Five pixels of room on each side of the text, and at least 18 in all, so a single digit
    // still gets a pill wider than it is high. It grows leftwards from `right`; callers use the
    // returned edge to stop their own text in time.
    const int width = std::max(18, QFontMetrics(font).horizontalAdvance(text) + 10);
    const QRect pill(right - width, centre_y - 8, width, 16);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(pill, 8, 8);
    painter->setFont(font);
    painter->setPen(ink);
    painter->drawText(pill, Qt::AlignCenter, text);
    return pill.left();
}

}  // namespace

SearchResultDelegate::SearchResultDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

SearchResultDelegate::~SearchResultDelegate() = default;

// Measuring and drawing must both use this font, or number columns and shifts would not fit the
// painted text. The pixel size set last decides, whatever size came back from resolve_family.
QFont SearchResultDelegate::mono_font() {
    QFont font = FontManager::resolve_family(ThemeManager::instance().mono, 10, true);
    font.setPixelSize(12);
    return font;
}

// Covers x offsets 6 to 26 over the row's full height. paint_header draws the chevron at 10 to 22,
// so there are four spare pixels on each side.
bool SearchResultDelegate::on_chevron(const QRect& row, const QPoint& point) {
    return row.contains(point) && point.x() >= row.left() + 6 && point.x() < row.left() + 27;
}

// The row number spreads the widths between 45 and 84 percent, so the bars look as ragged as real
// text yet stay the same on each repaint: row 0 gets 45 percent, row 1 gets 82 and row 2 gets 79.
int SearchResultDelegate::placeholder_width(int space, int row) {
    return std::max(0, space) * ((row * 37) % 40 + 45) / 100;
}

int SearchResultDelegate::number_width(int largest) {
    // Measured as a row of zeros, so the width depends only on the number of digits: 1000 and 9999
    // give the same column.
    const QString digits(QString::number(std::max(largest, 0)).size(), u'0');
    const qreal advance = QFontMetricsF(mono_font()).horizontalAdvance(digits);
    const int need = int(std::ceil(advance));
    // Wider numbers keep a little room from the row's edge.
    return need <= kMinNumberWidth ? kMinNumberWidth : need + 2;
}

// paint_match starts its text here and finds the number column's right edge by taking kNumberGap
// off again.
int SearchResultDelegate::text_left(const QRect& row, const QModelIndex& index) {
    return row.left() + number_width(largest_number(index)) + kNumberGap;
}

SearchResultDelegate::TextPlacement SearchResultDelegate::place_text(const QString& text,
                                                                     const QList<int>& starts,
                                                                     const QList<int>& lengths,
                                                                     int space) {
    QTextLayout layout(QString(), mono_font());
    return lay_out_row(layout, text, starts, lengths, space, nullptr);
}

QString SearchResultDelegate::tooltip_text(const QString& text, const QList<int>& starts,
                                           const QList<int>& lengths) {
    const auto [from, to] =
        stretch_around(text, first_match(text, starts, lengths), kToolTipChars, kToolTipChars / 4);
    // One flag per kept character merges overlapping and touching matches into a single bold run,
    // so the tags never nest.
    std::vector<char> bold(size_t(to - from), 0);
    const qsizetype n = std::min(starts.size(), lengths.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Clamping to the stretch means that a match wholly outside it, or one with no positive
        // length, marks nothing.
        const qsizetype begin = std::max<qsizetype>(starts[i], from);
        const qsizetype end = std::min<qsizetype>(qsizetype(starts[i]) + lengths[i], to);
        for (qsizetype c = begin; c < end; ++c) bold[size_t(c - from)] = 1;
    }
    // Rich text, so that the tooltip wraps a long line instead of running off the screen.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap\">");
    if (from > 0) html += kEllipsis;
    for (qsizetype c = from; c < to;) {
        qsizetype end = c;
        while (end < to && bold[size_t(end - from)] == bold[size_t(c - from)]) ++end;
        // Each run is cut by its offsets first and escaped afterwards, because escaping changes
        // the length. Without it, a `<` or `&` in the source line would be read as markup.
        const QString run = text.mid(c, end - c).toHtmlEscaped();
        html += bold[size_t(c - from)] ? QStringLiteral("<b>") + run + QStringLiteral("</b>") : run;
        c = end;
    }
    if (to < text.size()) html += kEllipsis;
    return html + QStringLiteral("</p>");
}

bool SearchResultDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Headers, rows still waiting for their text and other help events go to the base class.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip ||
        index.data(SearchResultModel::RowKindRole).toInt() == 0 ||
        !index.data(SearchResultModel::LoadedRole).toBool())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(SearchResultModel::TextRole).toString();
    if (text.isEmpty()) return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Given the view and the row's rectangle, Qt hides the tooltip once the mouse leaves the row.
    QToolTip::showText(
        event->globalPos(),
        tooltip_text(text, index.data(SearchResultModel::MatchStartsRole).value<QList<int>>(),
                     index.data(SearchResultModel::MatchLengthsRole).value<QList<int>>()),
        view, option.rect);
    return true;
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    // Both heights are fixed, so sizing a row never needs its text to be loaded or measured.
    const bool header = index.data(SearchResultModel::RowKindRole).toInt() == 0;
    return QSize(option.rect.width(), header ? kHeaderHeight : kMatchHeight);
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // paint_match changes the pen, font and clip and can return early, so the state is saved and
    // restored here, around both row kinds.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, ThemeManager::instance().accentDim);
    if (index.data(SearchResultModel::RowKindRole).toInt() == 0)
        paint_header(painter, option, index);
    else
        paint_match(painter, option, index);
    painter->restore();
}

void SearchResultDelegate::paint_header(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const ThemeManager& theme = ThemeManager::instance();
    const QRect& r = option.rect;
    const int left = r.left(), right = r.right(), top = r.top(), height = r.height();
    const int centre = r.center().y();

    const QRect square(left + 10, centre - 6, 13, 13);
    painter->save();
    if (index.data(SearchResultModel::CollapsedRole).toBool()) {
        // QRectF gives the true middle of the 13-pixel square, 6.5 from its edge, where
        // QRect::center would give 6 and the turned chevron would sit off by half a pixel. The
        // inner save and restore confine the rotation to the chevron.
        const QPointF middle = QRectF(square).center();
        painter->translate(middle);
        painter->rotate(-90);
        painter->translate(-middle);
    }
    bar_icon(kChevronGlyph, theme.textFaint, 13).paint(painter, square, Qt::AlignCenter);
    painter->restore();

    paint_file_badge(painter, left + 28, centre,
                     index.data(SearchResultModel::ExtensionRole).toString(), theme.is_light,
                     theme);

    const QString count = QString::number(index.data(SearchResultModel::LineCountRole).toInt());
    // The pill is painted before the name because its left edge, less 8 pixels, is where name and
    // folder must end.
    const int limit = paint_count_pill(painter, option.font, count, right - 10, centre,
                                       theme.accentDim, theme.accent) -
                      8;

    QFont name_font = option.font;
    name_font.setPixelSize(13);
    name_font.setWeight(QFont::Medium);
    const QFontMetrics name_metrics(name_font);
    const QString name = index.data(SearchResultModel::NameRole).toString();
    const int x = left + 44;
    // Rounded up: a rounded-down advance would elide names that fit.
    const int advance = int(std::ceil(QFontMetricsF(name_font).horizontalAdvance(name)));
    const int width = std::max(0, std::min(limit - x, advance));
    painter->setFont(name_font);
    painter->setPen(theme.text);
    painter->drawText(QRect(x, top, width, height), Qt::AlignLeft | Qt::AlignVCenter,
                      name_metrics.elidedText(name, Qt::ElideRight, width));

    const QString folder = index.data(SearchResultModel::FolderRole).toString();
    // The name goes first and the folder gets what is left. With `left` 0, `limit` 200 and a name
    // 180 wide, the name is cut to 156 pixels, x2 becomes 206 and the folder is not drawn.
    const int x2 = x + width + 6;
    if (!folder.isEmpty() && x2 < limit) {
        QFont folder_font = option.font;
        folder_font.setPixelSize(11);
        painter->setFont(folder_font);
        painter->setPen(theme.textFaint);
        painter->drawText(QRect(x2, top, limit - x2, height), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(folder_font).elidedText(folder, Qt::ElideRight, limit - x2));
    }
}

void SearchResultDelegate::paint_match(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const ThemeManager& theme = ThemeManager::instance();
    const QRect& r = option.rect;
    const int left = r.left(), right = r.right(), top = r.top(), height = r.height();
    const int centre = r.center().y();
    const QFont mono = mono_font();

    const int x = text_left(r, index);
    painter->setFont(mono);
    painter->setPen(theme.gutter);
    painter->drawText(QRect(left, top, x - kNumberGap - left, height),
                      Qt::AlignRight | Qt::AlignVCenter,
                      QString::number(index.data(SearchResultModel::LineRole).toInt() + 1));

    int limit = right - 10;
    if (!index.data(SearchResultModel::LoadedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(with_alpha(theme.textFaint, 0.18));
        painter->drawRoundedRect(QRect(x, centre - 3, placeholder_width(right - 10 - x, index.row()), 6),
                                 3, 3);
        return;
    }
    const QString text = index.data(SearchResultModel::TextRole).toString();
    const auto starts = index.data(SearchResultModel::MatchStartsRole).value<QList<int>>();
    const auto lengths = index.data(SearchResultModel::MatchLengthsRole).value<QList<int>>();
    // Settled before the layout, since the pill narrows the space in which the first match has to
    // fit.
    if (starts.size() >= 2) {
        limit = paint_count_pill(painter, option.font, QStringLiteral("\u00d7%1").arg(starts.size()),
                                 right - 10, centre, with_alpha(theme.textFaint, 0.15),
                                 theme.textDim) -
                6;
    }

    QTextCharFormat marked;
    marked.setBackground(theme.match);
    marked.setForeground(theme.text);
    QTextLayout layout(QString(), mono);
    const TextPlacement place =
        lay_out_row(layout, text, starts, lengths, std::max(0, limit - x), &marked);
    // This pen colours the ellipsis and the unmarked text; matches take their colour from the
    // format.
    painter->setPen(theme.textFaint);
    const qreal line_height = layout.lineCount() > 0 ? layout.lineAt(0).height() : 0;
    int text_x = x;
    if (place.cut) {
        text_x = std::min(limit, x + ellipsis_width(mono));
        painter->setClipRect(QRect(x, top, std::max(0, limit - x), height), Qt::ReplaceClip);
        painter->drawText(QRect(x, top, text_x - x, height), Qt::AlignLeft | Qt::AlignVCenter,
                          QString(kEllipsis));
    }
    // Shifted text begins left of text_x. Without this clip its hidden part would be drawn over
    // the ellipsis and the line number, and a long line would run on under the pill.
    painter->setClipRect(QRect(text_x, top, std::max(0, limit - text_x), height), Qt::ReplaceClip);
    // With text_x 38 and shift 550 the layout starts at -512, so a match 600 pixels into it
    // appears at 88, which is 50 pixels of lead after the ellipsis.
    layout.draw(painter, QPointF(text_x - place.shift, QRectF(r).center().y() - line_height / 2));
}

}  // namespace qel_app
