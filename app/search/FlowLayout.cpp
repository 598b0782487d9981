/*
 * Holds layout items and arranges them through one routine, do_layout(), which either places them
 * for setGeometry() or only measures for heightForWidth(). Sharing that path keeps the height
 * reported for a width equal to the height the placement takes. The minimum size is that of the
 * largest item plus margins, since wrapping copes with narrow widths.
 */
#include "app/search/FlowLayout.h"

#include <QWidget>
#include <algorithm>

namespace qel_app {

FlowLayout::FlowLayout(QWidget* parent, int margin, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), horizontal_spacing_(horizontal_spacing), vertical_spacing_(vertical_spacing) {
    setContentsMargins(margin, margin, margin, margin);
}

// The layout owns its items; takeAt() returns null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::count() const { return int(items_.size()); }

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    do_layout(rect, true);
}

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return do_layout(QRect(0, 0, width, 0), false); }

int FlowLayout::do_layout(const QRect& rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.left(), y = area.top(), line_height = 0;
    for (QLayoutItem* item : items_) {
        // Empty items, such as hidden widgets, take up neither width nor spacing.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // An item never wraps when it is first on its line, however wide it is.
        if (x > area.left() && x + hint.width() > area.right() + 1) {
            x = area.left();
            y += line_height + vertical_spacing_;
            line_height = 0;
        }
        if (apply) item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + horizontal_spacing_;
        line_height = std::max(line_height, hint.height());
    }
    // Height from the top of `rect`, both margins included.
    return y + line_height + m.bottom() - rect.top();
}

}  // namespace qel_app
