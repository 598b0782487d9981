#pragma once

// The result list's view: a QTreeView to the page and its users, laid out by itself. Rows have two
// heights (file headers and match rows, from the delegate), so a row's place follows from its row
// number and the number of header rows before it, which the model answers by binary search: an
// insertion costs the same at a million rows as at ten, where the tree's own layout visits every
// row each time. Qt's per-row records are kept only while an accessibility client is active, as
// its accessible tree reads them.

#include <QAccessible>
#include <QTreeView>

namespace qel_app {

class SearchResultDelegate;
class SearchResultModel;

// The result list's settings, as the page sets its own view; tests set Qt's tree view the same way
// to compare the two.
void set_up_result_view(QTreeView& view, SearchResultModel& model, SearchResultDelegate& delegate);

class SearchResultView : public QTreeView, private QAccessible::ActivationObserver {
    Q_OBJECT

  public:
    explicit SearchResultView(QWidget* parent = nullptr);
    ~SearchResultView() override;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void keyboardSearch(const QString& search) override;
    void doItemsLayout() override;

  protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles = QList<int>()) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void verticalScrollbarValueChanged(int value) override;
    QSize viewportSizeHint() const override;

  private:
    void accessibilityActiveChanged(bool active) override;
    int rows() const;
    // Pixels from the top of row 0 to the top of `row` (row may be rows()).
    qint64 row_y(int row) const;
    int row_height(int row) const;
    // The row whose span holds y (pixels from the top of row 0), clamped to [0, rows()].
    int row_at_y(qint64 y) const;
    int top_row() const;
    int last_top_row() const;
    void measure_heights();
    bool keeps_tree_rows() const;

    SearchResultModel* results_ = nullptr;
    bool accessibility_active_ = false;
    int header_height_ = 0;
    int match_height_ = 0;
};

}  // namespace qel_app
