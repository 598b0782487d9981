#include "app/workspace/FoldersView.h"

#include <algorithm>

namespace qel_app {

namespace {

// Rows from the top level down to the index, as row numbers.
QList<int> row_path(QModelIndex index) {
    QList<int> rows;
    for (; index.isValid(); index = index.parent()) rows.prepend(index.row());
    return rows;
}

// Whether a comes before b in display order (an ancestor comes before its descendants).
bool shown_before(const QModelIndex& a, const QModelIndex& b) {
    const QList<int> ra = row_path(a);
    const QList<int> rb = row_path(b);
    return std::lexicographical_compare(ra.cbegin(), ra.cend(), rb.cbegin(), rb.cend());
}

}  // namespace

bool FoldersView::places_visible_rows_only() const {
    // Per pixel, the top row itself is placed by summing the rows above it: nothing to gain. A
    // view not shown has no viewport size yet to tell which rows are in it.
    return verticalScrollMode() == QAbstractItemView::ScrollPerItem && model() != nullptr &&
           isVisible();
}

QRect FoldersView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || !places_visible_rows_only()) return QTreeView::visualRect(index);
    const int height = viewport()->height();
    const QModelIndex wanted = index.siblingAtColumn(0);
    // Per item, the top row starts at 0: walk down from it while rows still start inside.
    int y = 0;
    for (QModelIndex row = indexAt(QPoint(0, 0)); row.isValid() && y < height;
         row = indexBelow(row)) {
        if (row == wanted) return QTreeView::visualRect(index);
        y += rowHeight(row);
    }
    return {};
}

FoldersView::Side FoldersView::side_of(const QModelIndex& index) const {
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (!top.isValid()) return Side::Below;
    if (index.siblingAtColumn(0) != top && shown_before(index, top)) return Side::Above;
    return visualRect(index).isValid() ? Side::Inside : Side::Below;
}

void FoldersView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    // Scrolling moves the shown widgets along; rows that come in need theirs placed and shown.
    if (dy != 0 && places_visible_rows_only()) updateEditorGeometries();
}

}  // namespace qel_app
