#include "app/search/SearchResultDelegate.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <QTextLayout>

#include "app/frame/FileBadge.h"
#include "app/frame/FontManager.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchResultModel.h"

namespace qel_app {

namespace {

constexpr int kChevronGlyph = 3;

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

QFont SearchResultDelegate::mono_font() {
    QFont font = FontManager::resolve_family(ThemeManager::instance().mono, 10, true);
    font.setPixelSize(12);
    return font;
}

bool SearchResultDelegate::on_chevron(const QRect& row, const QPoint& point) {
    return row.contains(point) && point.x() >= row.left() + 6 && point.x() < row.left() + 27;
}

int SearchResultDelegate::placeholder_width(int space, int row) {
    return std::max(0, space) * ((row * 37) % 40 + 45) / 100;
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const bool header = index.data(SearchResultModel::RowKindRole).toInt() == 0;
    return QSize(option.rect.width(), header ? kHeaderHeight : kMatchHeight);
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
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

    painter->setFont(mono);
    painter->setPen(theme.gutter);
    painter->drawText(QRect(left, top, 22, height), Qt::AlignRight | Qt::AlignVCenter,
                      QString::number(index.data(SearchResultModel::LineRole).toInt() + 1));

    const int x = left + 30;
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
    if (starts.size() >= 2) {
        limit = paint_count_pill(painter, option.font, QStringLiteral("\u00d7%1").arg(starts.size()),
                                 right - 10, centre, with_alpha(theme.textFaint, 0.15),
                                 theme.textDim) -
                6;
    }

    QList<QTextLayout::FormatRange> formats;
    const qsizetype n = std::min(starts.size(), lengths.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (lengths[i] <= 0 || starts[i] < 0 || qsizetype(starts[i]) + lengths[i] > text.size())
            continue;
        QTextLayout::FormatRange range;
        range.start = starts[i];
        range.length = lengths[i];
        range.format.setBackground(theme.match);
        range.format.setForeground(theme.text);
        formats.append(range);
    }
    QTextLayout layout(text, mono);
    layout.setFormats(formats);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(wrap);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(100000);
    layout.endLayout();
    painter->setPen(theme.textFaint);
    painter->setClipRect(QRect(x, top, std::max(0, limit - x), height), Qt::ReplaceClip);
    const qreal line_height = line.isValid() ? line.height() : 0;
    layout.draw(painter, QPointF(x, QRectF(r).center().y() - line_height / 2));
}

}  // namespace qel_app
