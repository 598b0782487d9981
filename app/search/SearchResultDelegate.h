#pragma once

// Paints the result list's two row kinds in the current theme: a file header (chevron, badge,
// name, folder and a count pill) and a match row (line number, the line with its matches
// highlighted, or a placeholder bar until the text arrives). A match further right than the row
// is wide shows all the same: the row's text starts before it behind an ellipsis, and the row's
// tooltip holds the whole line.

#include <QFont>
#include <QList>
#include <QString>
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

    // The line-number column of match rows, wide enough for every number up to `largest`
    // (1-based, as shown); never narrower than three digits' 22 pixels.
    static int number_width(int largest);
    // Left edge of a match row's text in a row rectangle, after its number column.
    static int text_left(const QRect& row, const QModelIndex& index);

    // How a match row's text sits in `space` pixels. A line whose first match fits is shown from
    // its start; otherwise the text is moved left so that the match shows with a little of what
    // comes before it, and an ellipsis marks the hidden start. Lines longer than a row could ever
    // show are laid out only around their first match.
    struct TextPlacement {
        qsizetype laid_out_from = 0;  // first character of the text that is laid out
        qsizetype laid_out_to = 0;    // one past the last laid-out character
        qreal shift = 0;              // pixels of the laid-out text hidden on the left
        bool cut = false;             // the line's start is hidden: an ellipsis leads the row
        qsizetype shown_from = 0;     // first character inside the row's text area
        qsizetype shown_to = 0;       // one past the last character inside it
    };
    static TextPlacement place_text(const QString& text, const QList<int>& starts,
                                    const QList<int>& lengths, int space);
    // The tooltip of a match row: the whole line as rich text, wrapped, its matches in bold;
    // a line of more than kToolTipChars characters keeps that many around its first match.
    static constexpr qsizetype kToolTipChars = 4096;
    static QString tooltip_text(const QString& text, const QList<int>& starts,
                                const QList<int>& lengths);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    void paint_header(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const;
    void paint_match(QPainter* painter, const QStyleOptionViewItem& option,
                     const QModelIndex& index) const;
};

}  // namespace qel_app
