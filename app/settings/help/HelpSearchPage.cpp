// The help window's search page: the hits of the search box after a pause, one rich-text row per
// article, and the query's matches tinted in an opened article.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include "app/frame/ThemeManager.h"
#include "app/settings/help/HelpSearch.h"
#include "app/settings/help/HelpWindow.h"

namespace qel_app::help {

QString search_hit_html(const SearchHit& hit, const QString& query) {
    const ThemeManager& theme = ThemeManager::instance();
    const QString nq = normalize_for_search(query);
    const QString ns = normalize_for_search(hit.snippet);
    const QString tint = QStringLiteral("<span style=\"background:%1\">%2</span>");
    const QString match = theme.match.name(QColor::HexArgb);
    QString text;
    qsizetype from = 0;
    if (!nq.isEmpty()) {
        for (qsizetype at = ns.indexOf(nq); at >= 0; at = ns.indexOf(nq, from)) {
            text += hit.snippet.mid(from, at - from).toHtmlEscaped();
            text += tint.arg(match, hit.snippet.mid(at, nq.size()).toHtmlEscaped());
            from = at + nq.size();
        }
    }
    text += hit.snippet.mid(from).toHtmlEscaped();
    return QStringLiteral("<b>%1</b><br><span style=\"color:%2\">%3 · %4</span><br>%5")
        .arg(hit.title.toHtmlEscaped(), theme.textFaint.name(QColor::HexRgb),
             hit.section.toHtmlEscaped(), QString::number(hit.matches), text);
}

void HelpWindow::run_search() {
    const QString q = search_edit_->text().trimmed();
    search_hint_->setVisible(q.size() == 1);
    if (q.size() >= 2) {
        const QList<SearchHit> hits = search(language_, q);
        // The rows are refilled in place: a new label per row and keystroke costs more than the
        // search.
        while (results_list_->count() > hits.size())
            delete results_list_->takeItem(results_list_->count() - 1);
        int matches = 0;
        for (int row = 0; row < hits.size(); ++row) {
            const SearchHit& hit = hits[row];
            QListWidgetItem* item = results_list_->item(row);
            QLabel* label = nullptr;
            if (item == nullptr) {
                item = new QListWidgetItem(results_list_);
                label = new QLabel;
                label->setTextFormat(Qt::RichText);
                label->setWordWrap(true);
                label->setContentsMargins(6, 6, 6, 6);
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                results_list_->setItemWidget(item, label);
            } else {
                label = qobject_cast<QLabel*>(results_list_->itemWidget(item));
            }
            item->setData(Qt::UserRole, hit.slug);
            label->setText(search_hit_html(hit, q));
            matches += hit.matches;
        }
        // As a list filled anew: nothing current, at the top.
        results_list_->setCurrentItem(nullptr);
        results_list_->scrollToTop();
        search_status_->setText(
            hits.isEmpty() ? tr("Nothing found for “%1”").arg(q)
                           : tr("Articles: %1 · matches: %2").arg(hits.size()).arg(matches));
        if (page_ != 1) page_before_search_ = page_;
        page_ = 1;
        pages_->setCurrentIndex(1);
        update_result_heights();
        return;
    }
    if (q.isEmpty() && !search_term_.isEmpty()) {
        search_term_.clear();
        article_view_->setExtraSelections({});
    }
    if (page_ == 1) {
        page_ = page_before_search_;
        pages_->setCurrentIndex(page_ == 2 ? 2 : 0);
    }
}

void HelpWindow::update_result_heights() {
    const int width = results_list_->viewport()->width();
    for (int row = 0; row < results_list_->count(); ++row) {
        QListWidgetItem* item = results_list_->item(row);
        if (QWidget* widget = results_list_->itemWidget(item))
            item->setSizeHint(QSize(0, widget->heightForWidth(width)));
    }
}

void HelpWindow::open_result(QListWidgetItem* item) {
    if (item == nullptr) return;
    const QString q = search_edit_->text().trimmed();
    open_target({item->data(Qt::UserRole).toString(), QString()}, 0);
    search_term_ = q;
    highlight_matches(true);
}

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
    if (scroll && !selections.isEmpty()) {
        article_view_->setTextCursor(selections.first().cursor);
        article_view_->ensureCursorVisible();
    }
}

}  // namespace qel_app::help
