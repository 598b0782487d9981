/*
 * Declares a single widget that is configured through setters and then driven by run_search() and
 * stop_search(). Workspace, filters and per-root rules are stored as members, and
 * make_query_filter() is asked for a filter one root at a time. Results come back through three
 * private slots, for matched files, progress and the finish, and each takes the epoch of its run
 * as first argument. Rows are held in a model, from which the view, the fragment display and
 * openFileRequested are served.
 */
#pragma once

// The Search page of the side panel: the query field with its toggles, recent searches and stop
// control, the summary line and status chips, and the result list. It owns the worker thread that
// runs the searches and the loader thread that reads the lines shown.

#include <QHash>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/search/MatchedFile.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchHistory.h"
#include "app/search/SearchRules.h"
#include "editor/PluginManager.h"
#include "editor/QueryFilter.h"
#include "editor/RootRules.h"
#include "editor/cidx/SearchIndex.h"

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QThread;
class QTimer;
class QToolButton;
class QTreeView;

namespace qel_app {

class FileTableService;
class FlowLayout;
class FindInFilesWorker;
class SearchLineLoader;
class ResultListAids;
class SearchResultDelegate;
class SearchResultModel;
class SearchFragment;
class SearchStrip;
class SearchToken;
// Declared only, though make_fragment_request() returns it by value: that is legal in a
// declaration, but a file that defines or calls the method needs the full type.
struct FragmentRequest;

// Works from its arguments alone and needs no dock. Mind the order: project_roots comes before
// all_roots here, while set_workspace() takes all_roots first, and swapped lists would still
// compile.
QStringList roots_for_scope(int scope, const QString& active_root, const QStringList& project_roots,
                            const QStringList& all_roots);
// The scopes the switch offers for a panel's roots and the current project's folders.
QList<int> offered_scopes(const QStringList& project_roots, const QStringList& all_roots);

// As with any QWidget, its methods belong to the GUI thread; work done on the other threads has to
// come back through queued slot calls.
class FindInFilesDock : public QWidget {
    Q_OBJECT

  public:
    // Plain pointers to widgets, null until filled in. Copying the struct copies the pointers, not
    // the widgets.
    struct StatusChip {
        QFrame* chip = nullptr;
        QLabel* text = nullptr;
        QToolButton* action = nullptr;
    };

    // The background services the page reads; empty members take the process-wide ones.
    struct Services {
        // Not owned: a service passed here has to outlive the dock.
        FileTableService* tables = nullptr;
        // Returns shared ownership of a const index, so a reader can keep using it after the
        // provider has let go of it.
        std::function<std::shared_ptr<const editor::cidx::SearchIndex>(const QString& root)>
            search_index;
    };

    FindInFilesDock(editor::PluginManager& plugins, QWidget* parent);
    // A separate overload rather than a default argument: `Services services = {}` would need the
    // nested struct's member initializers before the enclosing class is complete, which common
    // compilers reject.
    FindInFilesDock(editor::PluginManager& plugins, QWidget* parent, Services services);
    // Both threads must have finished before their QThread objects are destroyed, since Qt aborts
    // the program when a running QThread is deleted.
    ~FindInFilesDock() override;

    void clear_results();
    void focus_query();
    void run_search();
    void stop_search();

    void set_workspace(const QString& active_root, const QStringList& all_roots,
                       const QStringList& project_roots, const QString& project_name,
                       const QString& project_file);
    void set_root_rules(QHash<QString, std::shared_ptr<const editor::RootRules>> rules);
    void set_rule_summaries(QHash<QString, QList<RootRuleSummary>> summaries);
    // Languages, purpose, yours, project (the window leaves the project group empty).
    void set_filter_groups(const QList<FilterSetEntry> groups[4]);
    // Per root, the named sets of the project the root belongs to.
    void set_project_file_sets(QHash<QString, QList<FilterSetEntry>> sets);
    void set_set_resolver(std::function<QStringList(const QString&, const QStringList&)> resolver);
    // set_filter_lists() takes the same four lists in this order. Its [4] is only a pointer to the
    // compiler, so a shorter array would be read past its end without a warning.
    void set_filters(const QStringList& included_sets, const QStringList& included_patterns,
                     const QStringList& excluded_sets, const QStringList& excluded_patterns);
    // Included sets, included patterns, excluded sets, excluded patterns.
    void set_filter_lists(const QStringList lists[4]);
    // Built per root because the rules and the project's named sets are both keyed by root.
    std::shared_ptr<const editor::QueryFilter> make_query_filter(const QString& root) const;
    void refresh_status_chips();
    void apply_history_entry(const search_history::Entry& entry);

    bool running() const { return running_; }
    quint64 epoch() const { return epoch_; }
    SearchResultModel* model() const { return model_; }
    FindInFilesWorker* worker() const { return worker_; }
    SearchFragment* fragment() const { return fragment_; }
    int scope() const { return scope_; }

  signals:
    // A match to open: 0-based line (-1: the file alone), column and length in UTF-8 bytes of
    // the searched text, the length whole however long or many lines it is.
    void openFileRequested(QString path, int line, qint64 column, qint64 length);
    void configureRulesRequested(QString project_file);
    void foldersRequested();

  protected:
    // Returning true swallows the event, so anything not handled here must be passed on for the
    // watched widget to work normally.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    // The element type is spelled with its namespace because Qt compares signatures and metatype
    // names as text; a shortened name can break string-based connections and queued delivery.
    void on_files_matched(qulonglong epoch, QList<qel_app::MatchedFile> files);
    void on_scan_progress(qulonglong epoch, qlonglong files_done, qlonglong files_total,
                          qlonglong matches);
    // The stopped flag tells a run that was cut short from one that covered everything, so partial
    // totals need not be taken as complete.
    void on_scan_finished(qulonglong epoch, qlonglong elapsed_ms, int files, qlonglong matches,
                          bool stopped, QString index_note);

  private:
    void apply_style();
    void show_fragment_for_selection();
    FragmentRequest make_fragment_request(int row) const;
    void update_fragment_button();
    void update_collapse_button();
    void toggle_all_files();
    void update_center_row();
    void pick_auto_scope();
    void open_pattern_field();
    void close_pattern_field();
    void add_pattern_from_field();
    void cycle_set(const QString& name);
    void rebuild_token_row();
    void rebuild_scope_menu();
    void choose_scope(int scope);
    void update_scope_button();
    void rebuild_rule_chips();
    QList<RootRuleSummary> summaries_for_roots(const QStringList& roots) const;
    void show_rule_popup(const RootRuleSummary& summary, QWidget* anchor);
    void refresh_filter_menu();
    void clear_regex_error();
    void activate_index(const QModelIndex& index);
    void open_history_menu();
    void refresh_history_menu();
    void update_history_button(bool open);
    void set_running(bool running);
    StatusChip make_status_chip(QWidget* parent, const QString& object_name,
                                const QString& action_text, bool warn);
    QToolButton* make_find_toggle(QWidget* parent, const QString& text, const QString& tooltip,
                                  const char* role);

    std::shared_ptr<const editor::cidx::SearchIndex> search_index(const QString& root) const;

    FileTableService* tables_ = nullptr;
    std::function<std::shared_ptr<const editor::cidx::SearchIndex>(const QString&)>
        search_index_;
    // A QObject with a parent cannot be moved to another thread, so objects living on these
    // threads are not deleted by the dock's parent tree and need their own cleanup.
    QThread* worker_thread_ = nullptr;
    FindInFilesWorker* worker_ = nullptr;
    QThread* loader_thread_ = nullptr;
    SearchLineLoader* loader_ = nullptr;

    SearchStrip* strip_ = nullptr;
    QFrame* field_ = nullptr;
    QToolButton* history_button_ = nullptr;
    SearchHistoryMenu* history_menu_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QToolButton* stop_button_ = nullptr;
    QFrame* stop_separator_ = nullptr;
    QToolButton* case_toggle_ = nullptr;
    QToolButton* word_toggle_ = nullptr;
    QToolButton* regex_toggle_ = nullptr;
    QLabel* regex_error_ = nullptr;
    QFrame* token_row_ = nullptr;
    FlowLayout* token_layout_ = nullptr;
    SearchToken* scope_token_ = nullptr;
    QMenu* scope_menu_ = nullptr;
    SearchToken* add_token_ = nullptr;
    QLineEdit* filter_edit_ = nullptr;
    SearchFilterMenu* filter_menu_ = nullptr;
    // Clearing these lists drops only the pointers; the widgets stay on screen until they are
    // deleted or hidden themselves.
    QList<QWidget*> rule_chips_;
    QList<QWidget*> token_widgets_;
    QLabel* meta_ = nullptr;
    StatusChip chip_check_;
    StatusChip chip_done_;
    StatusChip chip_rebuild_;
    SearchResultModel* model_ = nullptr;
    QTreeView* view_ = nullptr;
    SearchResultDelegate* delegate_ = nullptr;
    QSplitter* split_ = nullptr;
    QToolButton* fragment_mode_ = nullptr;
    QToolButton* collapse_all_ = nullptr;
    ResultListAids* aids_ = nullptr;
    SearchFragment* fragment_ = nullptr;
    QTimer* preview_timer_ = nullptr;

    // Queued reports can arrive after a newer search has begun. With epoch_ at 5, a batch carrying
    // 4 belongs to the earlier run and must not be mixed into the current rows.
    quint64 epoch_ = 0;
    bool running_ = false;
    bool stop_pending_ = false;
    bool checking_seen_ = false;

    QString active_root_;
    QStringList all_roots_;
    QStringList project_roots_;
    QString project_name_;
    QString last_active_root_;
    QString last_project_file_;
    // Tells a workspace never set from one set with an empty root, which the empty strings above
    // cannot do.
    bool workspace_seen_ = false;
    int scope_ = 0;
    // Keys match by exact text, so "/src/app" and "/src/app/" are different roots. A lookup with
    // value() for a root without an entry yields a null pointer.
    QHash<QString, std::shared_ptr<const editor::RootRules>> root_rules_;
    QHash<QString, QList<RootRuleSummary>> rule_summaries_;
    // Indexed 0 languages, 1 purpose, 2 yours, 3 project; the last arrives empty, and the
    // project's sets are kept per root in project_file_sets_.
    QList<FilterSetEntry> filter_groups_[4];
    QHash<QString, QList<FilterSetEntry>> project_file_sets_;
    QList<FilterSetEntry> menu_groups_[4];
    // Empty until set_set_resolver() supplies one; calling an empty std::function throws.
    std::function<QStringList(const QString&, const QStringList&)> set_resolver_;
    QStringList included_sets_, included_patterns_, excluded_sets_, excluded_patterns_;
    // Kept apart from the live controls: the query field and toggles can change after a search, so
    // they need not describe the results on show.
    QStringList last_search_roots_;
    QString last_query_;
    bool last_case_sensitive_ = false;
    bool last_whole_word_ = false;
    bool last_regex_ = false;
};

}  // namespace qel_app
