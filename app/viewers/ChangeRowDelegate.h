#pragma once

// Paints the rows of the source-control list (section headers and changed files, each with its
// stage or unstage button at the right) and turns clicks on them into the panel's callbacks.

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

namespace qel_app {

// The letter of a status code: M, A, D, U, "!"; empty for any other code.
QString status_letter(int code);

class ChangeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    std::function<void(const QString& path, bool staged)> on_open_diff;
    std::function<void(const QString& path)> on_stage_file;
    std::function<void(const QString& path)> on_unstage_file;
    std::function<void()> on_stage_all;
    std::function<void()> on_unstage_all;

    // The stage or unstage button of a row.
    static QRect button_rect(const QRect& row);
    // The status letter's cell of a file row.
    static QRect letter_rect(const QRect& row);
    // A header's title font: the row font bold and one size smaller.
    static QFont header_font(const QFont& font);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace qel_app
