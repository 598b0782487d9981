#pragma once

// The built-in help's one window: the contents tree on the left and, under a toolbar with Back,
// Forward, Contents and a search box, one of three pages: the article view (an article or the
// contents page), the search results, or a notice that an article does not exist. Closing it only
// hides it; it lives until the application quits. GUI thread only.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QWidget>

#include "app/frame/HelpTarget.h"

class QAbstractItemDelegate;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QTextBrowser;
class QTextDocument;
class QTextTable;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qel_app {
struct UiTheme;
}

namespace qel_app::help {

struct FrontMatter;
struct SearchHit;

// Opens, shows and raises the process's help window and navigates to the target; an empty target
// shows the contents page the first time and later only brings the window up.
void show_help(const HelpTarget& target);

// The table's formats of the help's article view; row 0 is the header whatever Qt counted.
void style_table(QTextTable* table, const UiTheme& colors);
// One chip: the object character of the view's chip handler with its label and value.
QTextCharFormat make_chip_format(const QString& label, const QString& value);
// 0.8 times the document's default font.
QFont chip_font(const QTextDocument* document);
// A search hit as the rich text of its result row, the query's matches tinted in the snippet.
QString search_hit_html(const SearchHit& hit, const QString& query);
class HelpWindow;
// The results list's delegate: paints each row's document over the item's own background.
QAbstractItemDelegate* make_result_row_delegate(HelpWindow* window);

class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    struct HistoryEntry {
        QString slug;
        QString anchor;
        int scroll = 0;
    };

    HelpWindow(const QString& language, QWidget* parent);
    ~HelpWindow() override;

    // The process's window, null until the first show_help and after the application quit.
    static HelpWindow* instance();

    // Navigation with history; every user action that opens a page goes through it.
    void open_target(const HelpTarget& target, int scroll);
    // Shows a page without touching the history.
    void show_article(const HelpTarget& target, int scroll);
    void go_back();
    void go_forward();
    void apply_theme();

    void style_document(QTextDocument* document, const QStringList& families);
    void decorate_header(const FrontMatter& front_matter, const QString& section_label);
    void update_margins();
    void scroll_to_heading(int ordinal);

    void run_search();
    void open_result(QListWidgetItem* item);
    void highlight_matches(bool scroll);
    void update_result_heights();
    // The laid-out text of result row `row`, painted by the list's delegate; null past the rows.
    QTextDocument* result_row(int row) const;

    const QString& language() const { return language_; }
    const HelpTarget& current() const { return current_; }
    bool has_page() const { return has_page_; }
    int page() const { return page_; }
    int page_before_search() const { return page_before_search_; }
    const QList<HistoryEntry>& back_history() const { return back_history_; }
    const QList<HistoryEntry>& forward_history() const { return forward_history_; }
    const QString& search_term() const { return search_term_; }
    int text_start() const { return text_start_; }
    const QHash<QString, QString>& section_labels() const { return section_labels_; }

    QToolButton* back_button() const { return back_button_; }
    QToolButton* forward_button() const { return forward_button_; }
    QToolButton* contents_button() const { return contents_button_; }
    QLineEdit* search_edit() const { return search_edit_; }
    QLabel* search_hint() const { return search_hint_; }
    QTimer* search_timer() const { return search_timer_; }
    QTreeWidget* contents_tree() const { return contents_tree_; }
    QStackedWidget* pages() const { return pages_; }
    QTextBrowser* article_view() const { return article_view_; }
    QLabel* search_status() const { return search_status_; }
    QListWidget* results_list() const { return results_list_; }
    QLabel* missing_message() const { return missing_message_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build_ui();
    QWidget* build_toolbar();
    void build_pages();
    void build_contents();
    void connect_signals();
    void install_shortcuts();
    void install_chip_object(QTextDocument* document);
    void select_in_contents(const QString& slug);
    void on_link_activated(const QUrl& url);
    void open_contents_item(QTreeWidgetItem* item);
    HistoryEntry here() const;

    QString language_;
    QHash<QString, QString> section_labels_;
    HelpTarget current_;
    bool has_page_ = false;
    int page_ = 0;
    int page_before_search_ = 0;
    QList<HistoryEntry> back_history_;
    QList<HistoryEntry> forward_history_;
    QString search_term_;
    int text_start_ = 0;

    QToolButton* back_button_ = nullptr;
    QToolButton* forward_button_ = nullptr;
    QToolButton* contents_button_ = nullptr;
    QLineEdit* search_edit_ = nullptr;
    QLabel* search_hint_ = nullptr;
    QTimer* search_timer_ = nullptr;
    QTreeWidget* contents_tree_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QTextBrowser* article_view_ = nullptr;
    QLabel* search_status_ = nullptr;
    QListWidget* results_list_ = nullptr;
    // One document per result row, kept between searches: laying out rich text once per row is
    // the cost of a search, and a label per row laid each one out three times.
    QList<QTextDocument*> result_rows_;
    QLabel* missing_message_ = nullptr;
    QObject* chip_object_ = nullptr;
    // The page being built before the view gets it: formatting a document the view shows would
    // lay it out again on every change.
    QTextDocument* next_page_ = nullptr;
};

}  // namespace qel_app::help
