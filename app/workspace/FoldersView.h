#pragma once

// The tree view of the folders panel. Rows of varying height make a plain QTreeView sum every
// row above a row to place it, and it places every section widget after each layout: with a
// folder of 100,000 files expanded above the separator that is one size hint per row on every
// refresh. Here only rows inside the viewport are placed; the others have no visual rectangle
// (their widgets are hidden) until scrolling brings them in.

#include <QTreeView>

namespace qel_app {

class FoldersView : public QTreeView {
    Q_OBJECT

  public:
    enum class Side { Above, Inside, Below };

    using QTreeView::QTreeView;

    QRect visualRect(const QModelIndex& index) const override;
    // Where a shown row lies against the viewport; hidden rows (a collapsed parent) count as
    // below.
    Side side_of(const QModelIndex& index) const;

  protected:
    void scrollContentsBy(int dx, int dy) override;

  private:
    bool places_visible_rows_only() const;
};

}  // namespace qel_app
