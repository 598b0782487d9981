#pragma once

// Paints the result list's two row kinds in the current theme: a file header (chevron, badge,
// name, folder and a count pill) and a match row (line number, the line with its matches
// highlighted, or a placeholder bar until the text arrives).

#include <QFont>
#include <QStyledItemDelegate>

class QPainter;

namespace qel_app {

class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    static constexpr int kHeaderHeight = 26;
    static constexpr int kMatchHeight = 22;

    explicit SearchResultDelegate(QObject* parent = nullptr);
    ~SearchResultDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The toggle zone of a header row.
    static bool on_chevron(const QRect& row, const QPoint& point);
    static QFont mono_font();

    // Width of the placeholder bar of a row whose text is not loaded, for `space` pixels.
    static int placeholder_width(int space, int row);

  private:
    void paint_header(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    void paint_match(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
};

}  // namespace qel_app
