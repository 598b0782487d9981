#pragma once

// The header of the file whose matches fill the top of the result list, pinned over the list's
// viewport with a soft shadow under it. It only paints; clicks go through to the list.

#include <QPersistentModelIndex>
#include <QWidget>

class QAbstractItemDelegate;

namespace qel_app {

class StickyFileHeader : public QWidget {
  public:
    static constexpr int kShadowHeight = 4;

    StickyFileHeader(QWidget* viewport, QAbstractItemDelegate* delegate);
    ~StickyFileHeader() override;

    void set_index(const QPersistentModelIndex& index) { index_ = index; }
    const QPersistentModelIndex& index() const { return index_; }
    // Height of a header row as the delegate sizes it.
    int row_height() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QAbstractItemDelegate* delegate_;
    QPersistentModelIndex index_;
};

}  // namespace qel_app
