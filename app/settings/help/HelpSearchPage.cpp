// The help window's search page: the hits of the search box after a pause, one rich-text row per
// article, and the query's matches tinted in an opened article.
#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpSearch.h"
#include "app/settings/help/HelpWindow.h"

namespace qel_app::help {

QString search_hit_html(const SearchHit& hit, const QString& query) {
    const ThemeManager& theme = ThemeManager::instance();
    // Matches are looked up in the normalized copies but cut from the original snippet. That works
    // because normalization never changes a length. For the snippet "Ёлка и елка" and the query
    // "елка", matches are found at 0 and 7, so "Ёлка" is tinted with its capital and its "Ё", then
    // " и " is copied plain, then the second word is tinted.
    const QString nq = normalize_for_search(query);
    const QString ns = normalize_for_search(hit.snippet);
    const QString tint = QStringLiteral("<span style=\"background:%1\">%2</span>");
    const QString match = theme.match.name(QColor::HexArgb);
    QString text;
    qsizetype from = 0;
    // An empty needle would be found at every position without moving `from` on, and the loop
    // would not end.
    if (!nq.isEmpty()) {
        for (qsizetype at = ns.indexOf(nq); at >= 0; at = ns.indexOf(nq, from)) {
            text += hit.snippet.mid(from, at - from).toHtmlEscaped();
            text += tint.arg(match, hit.snippet.mid(at, nq.size()).toHtmlEscaped());
            from = at + nq.size();
        }
    }
    // The rest after the last match, or the whole snippet when nothing matched in it. A hit by
    // title alone has an empty snippet and ends in an empty last line.
    text += hit.snippet.mid(from).toHtmlEscaped();
    // All five values go into one arg() call, which replaces the markers in a single pass, so a
    // title or snippet that holds "%3" keeps it as text. Everything taken from the article is
    // escaped first.
    return QStringLiteral("<b>%1</b><br><span style=\"color:%2\">%3 · %4</span><br>%5")
        .arg(hit.title.toHtmlEscaped(), theme.textFaint.name(QColor::HexRgb),
             hit.section.toHtmlEscaped(), QString::number(hit.matches), text);
}

namespace {

// The text's inset in its row.
constexpr int kRowMargin = 6;
// The item's rich text, kept for what reads the list (the rows paint their documents).
constexpr int kRowHtmlRole = Qt::UserRole + 1;

// Takes a row's text from the window by row number, not from the model, so the list's items and
// the window's documents have to stay in the same order.
class ResultRowDelegate : public QStyledItemDelegate {
  public:
    // The window is the parent and deletes the delegate; a view does not take ownership of the
    // delegate it is given.
    ResultRowDelegate(HelpWindow* window) : QStyledItemDelegate(window), window_(window) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        // With the text cleared, the style draws the row's background and its selected or hovered
        // state, and the document goes on top.
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        QTextDocument* row = window_->result_row(index.row());
        if (row == nullptr) return;
        const QRect text = item.rect.adjusted(kRowMargin, kRowMargin, -kRowMargin, -kRowMargin);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = item.palette;
        // The document layout draws text without a colour of its own in the Text role. Setting it
        // to WindowText keeps a selected row's text in the same colour as the others.
        context.palette.setColor(QPalette::Text, item.palette.color(QPalette::WindowText));
        // The clip is in the document's coordinates, which start at 0,0 once the painter is moved
        // to the row's inset corner. The list paints its rows with one painter, hence the save and
        // restore around it.
        context.clip = QRectF(0, 0, text.width(), text.height());
        painter->save();
        painter->translate(text.topLeft());
        painter->setClipRect(context.clip);
        row->documentLayout()->draw(painter, context);
        painter->restore();
    }

  private:
    HelpWindow* window_;
};

}  // namespace

QAbstractItemDelegate* make_result_row_delegate(HelpWindow* window) {
    return new ResultRowDelegate(window);
}

// Null for -1 and for a row equal to the number of documents; the delegate then leaves the row
// with its background only.
QTextDocument* HelpWindow::result_row(int row) const {
    return row >= 0 && row < result_rows_.size() ? result_rows_[row] : nullptr;
}

// Works by the trimmed query's length. Two characters or more search and show the results page,
// one shows the hint, and none also removes the tint from the article. In the last two cases an
// open results page gives way to the page it had covered.
void HelpWindow::run_search() {
    const QString q = search_edit_->text().trimmed();
    search_hint_->setVisible(q.size() == 1);
    if (q.size() >= 2) {
        const QList<SearchHit> hits = search(language_, q);
        // Rows and their documents are refilled in place; each document gets the row's width
        // before its text, so the text is laid out once.
        while (results_list_->count() > hits.size())
            delete results_list_->takeItem(results_list_->count() - 1);
        while (result_rows_.size() > hits.size()) delete result_rows_.takeLast();
        // The same width as in update_result_heights(), 588 for a viewport of 600. It is kept from
        // going below zero because a text width of -1 means no line wrapping.
        const qreal width = std::max(0, results_list_->viewport()->width() - 2 * kRowMargin);
        int matches = 0;
        for (int row = 0; row < hits.size(); ++row) {
            const SearchHit& hit = hits[row];
            QListWidgetItem* item = results_list_->item(row);
            if (item == nullptr) item = new QListWidgetItem(results_list_);
            // Rows are visited in order, so at most one document is lacking at this point, and
            // after the append the index `row` is valid.
            if (row == result_rows_.size()) {
                auto* document = new QTextDocument(this);
                document->setUndoRedoEnabled(false);
                document->setDocumentMargin(0);
                result_rows_.append(document);
            }
            QTextDocument* document = result_rows_[row];
            // The old text is cleared before the font or width changes, or it would be laid out
            // again just to be replaced.
            if (document->defaultFont() != results_list_->font() ||
                document->textWidth() != width) {
                document->clear();
                document->setDefaultFont(results_list_->font());
                document->setTextWidth(width);
            }
            const QString html = search_hit_html(hit, q);
            document->setHtml(html);
            // open_result() reads the slug back from this role.
            item->setData(Qt::UserRole, hit.slug);
            item->setData(kRowHtmlRole, html);
            item->setData(Qt::AccessibleTextRole, hit.title);
            matches += hit.matches;
        }
        // As a list filled anew: nothing current, at the top.
        results_list_->setCurrentItem(nullptr);
        results_list_->scrollToTop();
        search_status_->setText(
            hits.isEmpty() ? tr("Nothing found for “%1”").arg(q)
                           : tr("Articles: %1 · matches: %2").arg(hits.size()).arg(matches));
        // Only the first search records where the reader was. From an article, "ab" stores 0 and
        // moves to page 1; "abc" finds page 1 already and leaves the 0, so clearing the box
        // returns to the article.
        if (page_ != 1) page_before_search_ = page_;
        page_ = 1;
        pages_->setCurrentIndex(1);
        // Comes after the page switch, since showing the page can change the viewport's width;
        // documents of another width are then laid out again.
        update_result_heights();
        return;
    }
    // The term has to go along with the tint, or highlight_matches() would bring it back at the
    // next theme change.
    if (q.isEmpty() && !search_term_.isEmpty()) {
        search_term_.clear();
        article_view_->setExtraSelections({});
    }
    if (page_ == 1) {
        page_ = page_before_search_;
        pages_->setCurrentIndex(page_ == 2 ? 2 : 0);
    }
}

// Gives each row its document's height, rounded up so that the last line is not cut, plus the
// inset above and below: 53.2 becomes 54 + 12 = 66. It also runs whenever the list's viewport is
// resized, as wrapping depends on the width.
void HelpWindow::update_result_heights() {
    const qreal width = std::max(0, results_list_->viewport()->width() - 2 * kRowMargin);
    for (int row = 0; row < results_list_->count() && row < result_rows_.size(); ++row) {
        QTextDocument* document = result_rows_[row];
        if (document->textWidth() != width) document->setTextWidth(width);
        const int height = static_cast<int>(std::ceil(document->size().height()));
        results_list_->item(row)->setSizeHint(QSize(0, height + 2 * kRowMargin));
    }
}

void HelpWindow::open_result(QListWidgetItem* item) {
    if (item == nullptr) return;
    const QString q = search_edit_->text().trimmed();
    open_target({item->data(Qt::UserRole).toString(), QString()}, 0);
    // Set after the article is opened, because show_article() clears the term.
    search_term_ = q;
    highlight_matches(true);
}

// Tints the matches as extra selections, which lie over the text and leave the document unchanged.
// Plain text has one character for each document position, and normalizing keeps the length, so an
// index found here is a cursor position. Text before `text_start_` is not searched, and "aa" in
// "aaaa" gives matches at 0 and 2.
void HelpWindow::highlight_matches(bool scroll) {
    if (search_term_.isEmpty()) return;
    QTextDocument* document = article_view_->document();
    const QString text = normalize_for_search(document->toPlainText());
    const QString needle = normalize_for_search(search_term_);
    const QColor match = ThemeManager::instance().match;
    QList<QTextEdit::ExtraSelection> selections;
    for (qsizetype at = text.indexOf(needle, text_start_); at >= 0;
         at = text.indexOf(needle, at + needle.size())) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document);
        selection.cursor.setPosition(static_cast<int>(at));
        selection.cursor.setPosition(static_cast<int>(at + needle.size()), QTextCursor::KeepAnchor);
        selection.format.setBackground(match);
        selections.append(selection);
    }
    article_view_->setExtraSelections(selections);
    // A theme change passes false, so that the reader's place is kept. Otherwise the first match
    // becomes the view's selection and is scrolled into sight.
    if (scroll && !selections.isEmpty()) {
        article_view_->setTextCursor(selections.first().cursor);
        article_view_->ensureCursorVisible();
    }
}

}  // namespace qel_app::help
