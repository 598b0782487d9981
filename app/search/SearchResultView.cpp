/*
 * Shows a flat list of rows that have one of two heights and works out each position by arithmetic
 * instead of asking the tree view's layout. updateGeometries() measures the two heights and sets
 * the scroll range. After that row_y() turns a row into pixels and row_at_y() turns pixels into a
 * row, and painting, hit testing, scrolling, paging and selection all go through this pair. The
 * scroll bar's value is the number of the top row, not a pixel offset. Many overrides call
 * QAbstractItemView directly, because QTreeView's versions depend on per-row records that are kept
 * only while keeps_tree_rows() is true.
 */
#include "app/search/SearchResultView.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"

namespace qel_app {

SearchResultView::SearchResultView(QWidget* parent) : QTreeView(parent) {
    QAccessible::installActivationObserver(this);
}

// Qt keeps the plain pointer given to it in the constructor, so it has to be withdrawn before the
// view is gone.
SearchResultView::~SearchResultView() { QAccessible::removeActivationObserver(this); }

void set_up_result_view(QTreeView& view, SearchResultModel& model, SearchResultDelegate& delegate) {
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setIndentation(0);
    view.setItemsExpandable(false);
    view.setExpandsOnDoubleClick(false);
    view.setUniformRowHeights(false);
    // top_row() reads the scroll bar's value as a row number, so scrolling has to stay per item.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
}

// With a model of another type results_ becomes null, and every row then takes header_height_.
void SearchResultView::setModel(QAbstractItemModel* model) {
    QTreeView::setModel(model);
    results_ = qobject_cast<SearchResultModel*>(model);
    // Zero marks the heights as unmeasured, so sizes from the previous model's rows are not
    // carried over.
    header_height_ = match_height_ = 0;
}

// The flag starts false and follows notifications only; isActive() covers a client that was
// already there when the view was built.
bool SearchResultView::keeps_tree_rows() const {
    return accessibility_active_ || QAccessible::isActive();
}

// A client that comes while rows are shown finds them all after the next layout.
void SearchResultView::accessibilityActiveChanged(bool active) {
    if (active == accessibility_active_) return;
    accessibility_active_ = active;
    scheduleDelayedItemsLayout();
}

// Gives 0 without a model, so callers that return on 0 may use model() freely afterwards.
int SearchResultView::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

void SearchResultView::measure_heights() {
    if (rows() == 0) return;
    const QModelIndex first = model()->index(0, 0, rootIndex());
    // At least 1 pixel, because with zero heights every row would start at the same y and
    // row_at_y() could not tell them apart.
    header_height_ = std::max(1, sizeHintForIndex(first).height());
    if (!results_) {
        match_height_ = header_height_;
        return;
    }
    // Row 1 is a match row unless the first file is collapsed; until one is seen, headers only.
    if (rows() > 1 && results_->header_row(results_->file_of_row(1)) != 1)
        match_height_ = std::max(1, sizeHintForIndex(model()->index(1, 0)).height());
    else if (match_height_ == 0)
        match_height_ = header_height_;
}

// Counts the headers above the row and takes the rest as match rows. With heights 24 and 18, a
// first file of three matches and a second header at row 4, row_y(5) finds file 1 for row 4, so 2
// headers and 3 matches: 48 + 54 = 102. The sum is 64-bit because a long list can pass the range
// of int.
qint64 SearchResultView::row_y(int row) const {
    if (row <= 0) return 0;
    if (!results_) return qint64(row) * header_height_;
    const qint64 headers = qint64(results_->file_of_row(row - 1)) + 1;
    return headers * header_height_ + (qint64(row) - headers) * match_height_;
}

int SearchResultView::row_height(int row) const {
    if (!results_) return header_height_;
    return results_->header_row(results_->file_of_row(row)) == row ? header_height_
                                                                    : match_height_;
}

// Binary search for the last row whose top is at or above y. A y below zero gives row 0, and a y
// at or past the end gives rows(), which is not a valid row, so callers must check or clamp.
int SearchResultView::row_at_y(qint64 y) const {
    int low = 0, high = rows();
    while (low < high) {
        // Rounds up, since low = mid would otherwise loop forever once high is low + 1.
        const int mid = low + (high - low + 1) / 2;
        if (row_y(mid) <= y)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

// Clamped because the model may have lost rows before the scroll range was updated.
int SearchResultView::top_row() const {
    return std::clamp(verticalScrollBar()->value(), 0, std::max(0, rows() - 1));
}

// The first top row from which the last row still shows whole: the end of the scroll range.
int SearchResultView::last_top_row() const {
    // With row tops at 0, 24, 42, 60 and 78, a bottom of 102 and a viewport of 60, row 2 is the
    // answer, as 102 - 42 just fits. If even the last row is taller than the viewport the search
    // ends at rows().
    const qint64 bottom = row_y(rows());
    const int height = viewport()->height();
    int low = 0, high = rows();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        if (bottom - row_y(mid) <= height)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void SearchResultView::doItemsLayout() {
    if (keeps_tree_rows())
        QTreeView::doItemsLayout();
    else
        QAbstractItemView::doItemsLayout();
}

void SearchResultView::rowsInserted(const QModelIndex& parent, int start, int end) {
    if (keeps_tree_rows())
        QTreeView::rowsInserted(parent, start, end);
    else
        QAbstractItemView::rowsInserted(parent, start, end);
    if (parent.isValid()) return;
    const int top = top_row();
    // An insertion above the viewport counts too, since it changes which rows stand at the same
    // scroll value. Before the first measurement the heights are 0, row_at_y() gives rows(), and
    // the answer is true.
    const bool shown = start <= row_at_y(row_y(top) + viewport()->height());
    updateGeometries();
    if (shown) viewport()->update();
}

void SearchResultView::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                   const QList<int>& roles) {
    // Nothing is measured here; a changed row size is picked up by the next updateGeometries().
    QAbstractItemView::dataChanged(top_left, bottom_right, roles);
}

void SearchResultView::updateGeometries() {
    // Must come first, as last_top_row() below depends on the heights.
    measure_heights();
    const int n = rows();
    const int last_top = last_top_row();
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    // The number of rows that fit at the end of the list, for example 5 - 2 = 3; scrollTo() uses
    // it to decide whether a row is shown.
    bar->setPageStep(std::max(1, n - last_top));
    bar->setRange(0, last_top);
    horizontalScrollBar()->setRange(0, 0);
    // QTreeView's version would set the scroll bars from its own row records and undo the ranges
    // above.
    QAbstractItemView::updateGeometries();
}

QRect SearchResultView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != 0 || index.row() >= rows())
        return {};
    const qint64 y = row_y(index.row()) - row_y(top_row());
    // Half the int range leaves room for the rectangle's bottom edge to be computed without
    // overflow, however far away the row is.
    return QRect(0, int(std::clamp<qint64>(y, INT32_MIN / 2, INT32_MAX / 2)),
                 viewport()->width(), row_height(index.row()));
}

QModelIndex SearchResultView::indexAt(const QPoint& point) const {
    if (!model() || point.x() < 0 || point.x() >= viewport()->width()) return {};
    const qint64 y = row_y(top_row()) + point.y();
    // Excludes the space below the last row, so row_at_y() cannot return rows() here.
    if (y < 0 || y >= row_y(rows())) return {};
    return model()->index(row_at_y(y), 0, rootIndex());
}

// As the tree view scrolls per item: a row counts as shown when it is within a page step of the
// top row; otherwise it goes to the top, or as low as the rows above it let it.
void SearchResultView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid() || index.model() != model() || index.row() >= rows()) return;
    // The scroll bar clamps to its range, so rows added since the last layout can be reached only
    // once the range is current.
    updateGeometries();
    QScrollBar* bar = verticalScrollBar();
    int row = index.row();
    const int top = bar->value();
    if (hint == EnsureVisible && row >= top && row < top + bar->pageStep()) return;
    if (hint == PositionAtTop || (hint == EnsureVisible && row < top)) {
        bar->setValue(row);
        return;
    }
    const int height = row_height(row);
    // Centred with a preference for the row above, or the whole height.
    int space = hint == PositionAtCenter ? viewport()->height() / 2 + height - 1
                                         : viewport()->height();
    // Walks upwards, taking heights from the space until a row no longer fits. For row 4 in a
    // viewport of 60 with heights 24, 18 and 18, the space goes 36, 18, 0, then negative at row 1,
    // so row 2 becomes the top. Running past row 0 leaves -1, which the scroll bar raises to 0. A
    // row that fills the viewport goes straight to the top.
    if (space > height) {
        while (row >= 0) {
            space -= row_height(row);
            if (space < 0) {
                ++row;
                break;
            }
            --row;
        }
    }
    bar->setValue(row);
}

QModelIndex SearchResultView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rows();
    if (n == 0) return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid()) return model()->index(0, 0, rootIndex());
    const int row = current.row();
    const int height = viewport()->height();
    int next = row;
    switch (action) {
        case MoveUp:
        case MovePrevious:
            next = row - 1;
            break;
        case MoveDown:
        case MoveNext:
            next = row + 1;
            break;
        case MovePageUp:
            next = row_at_y(std::max<qint64>(0, row_y(row) - height));
            break;
        case MovePageDown:
            // May give rows() near the end; the clamp at the return brings it back to the last
            // row.
            next = row_at_y(row_y(row) + height);
            break;
        case MoveHome:
            next = 0;
            break;
        case MoveEnd:
            next = n - 1;
            break;
        // Left and right keep the row, as there is nothing to expand or collapse.
        default:
            break;
    }
    return model()->index(std::clamp(next, 0, n - 1), 0, rootIndex());
}

int SearchResultView::horizontalOffset() const { return 0; }

int SearchResultView::verticalOffset() const {
    return int(std::min<qint64>(row_y(top_row()), INT32_MAX));
}

bool SearchResultView::isIndexHidden(const QModelIndex&) const { return false; }

void SearchResultView::setSelection(const QRect& rect,
                                    QItemSelectionModel::SelectionFlags command) {
    if (!selectionModel() || rect.isNull() || rows() == 0) return;
    const QRect r = rect.normalized();
    QModelIndex first = indexAt(r.topLeft());
    QModelIndex last = indexAt(r.bottomRight());
    // A rectangle that misses the rows at both corners clears the selection if the command asks
    // for it and otherwise changes nothing. If one corner misses, the range is stretched to the
    // first or last row below.
    if (!first.isValid() && !last.isValid()) {
        if (command & QItemSelectionModel::Clear) selectionModel()->clear();
        return;
    }
    if (!first.isValid()) first = model()->index(0, 0, rootIndex());
    if (!last.isValid()) last = model()->index(rows() - 1, 0, rootIndex());
    if (first.row() > last.row()) std::swap(first, last);
    selectionModel()->select(QItemSelection(first, last), command);
}

QRegion SearchResultView::visualRegionForSelection(const QItemSelection& selection) const {
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (!range.isValid() || range.parent() != rootIndex()) continue;
        const QRect top = visualRect(model()->index(range.top(), 0, rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), 0, rootIndex()));
        // The rows of a range are contiguous, so one rectangle from the first to the last covers
        // it, cut to the viewport.
        region += QRect(top.topLeft(), bottom.bottomRight()) & area;
    }
    return region;
}

// The deltas are in rows, not pixels, so the viewport is repainted rather than shifted.
void SearchResultView::scrollContentsBy(int, int) { viewport()->update(); }

void SearchResultView::paintEvent(QPaintEvent* event) {
    const int n = rows();
    if (n == 0) return;
    QPainter painter(viewport());
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QRect area = event->rect();
    const int width = viewport()->width();
    const qint64 origin = row_y(top_row());
    // Starts at the first row touching the damaged area and stops below it, so the cost follows
    // the visible rows and not the length of the list.
    int row = row_at_y(origin + std::max(0, area.top()));
    qint64 y = row_y(row) - origin;
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    for (; row < n && y <= area.bottom(); ++row) {
        const int height = row_height(row);
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option = base;
        option.rect = QRect(0, int(y), width, height);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (focused && index == current) option.state |= QStyle::State_HasFocus;
        if (!(model()->flags(index) & Qt::ItemIsEnabled)) option.state &= ~QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, option, index);
        y += height;
    }
}

// This and the handlers below pass over QTreeView's versions, which look rows up in its own
// records.
void SearchResultView::mousePressEvent(QMouseEvent* event) {
    QAbstractItemView::mousePressEvent(event);
}

void SearchResultView::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractItemView::mouseReleaseEvent(event);
}

void SearchResultView::mouseMoveEvent(QMouseEvent* event) {
    QAbstractItemView::mouseMoveEvent(event);
}

void SearchResultView::mouseDoubleClickEvent(QMouseEvent* event) {
    QAbstractItemView::mouseDoubleClickEvent(event);
}

void SearchResultView::keyPressEvent(QKeyEvent* event) { QAbstractItemView::keyPressEvent(event); }

bool SearchResultView::viewportEvent(QEvent* event) {
    return QAbstractItemView::viewportEvent(event);
}

void SearchResultView::verticalScrollbarValueChanged(int value) {
    QAbstractItemView::verticalScrollbarValueChanged(value);
}

QSize SearchResultView::viewportSizeHint() const {
    return QAbstractItemView::viewportSizeHint();
}

// QTreeView's search walks its own row records, which are normally empty here; the base class
// searches through the model.
void SearchResultView::keyboardSearch(const QString& search) {
    QAbstractItemView::keyboardSearch(search);
}

}  // namespace qel_app
