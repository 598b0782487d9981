/*
 * Builds the search page and runs text searches over the chosen folders on a worker thread, while
 * a second thread loads the lines shown in the results. run_search checks the query, raises
 * epoch_, empties the model, gathers tables, rules and filter for each root and queues the worker;
 * the scan slots take the answers back and drop those of another epoch. Scope, filter lists and
 * rule summaries are shared state, and a change to them redraws the token row through
 * rebuild_rule_chips. A new scope or a flipped query toggle searches again at once if there is a
 * query, whereas a changed filter waits for the next run.
 */
#include "app/search/FindInFilesDock.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QAction>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QLocale>
#include <QPainter>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/frame/Icons.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FindInFilesWorker.h"
#include "app/search/FlowLayout.h"
#include "app/search/ResultListAids.h"
#include "app/search/SearchFilterMenu.h"
#include "app/search/SearchFragment.h"
#include "app/search/SearchLineLoader.h"
#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "app/search/SearchResultView.h"
#include "app/search/SearchStrip.h"
#include "app/search/SearchToken.h"
#include "app/services/ContentIndexService.h"
#include "app/services/FileTableService.h"
#include "editor/TextQuery.h"

namespace qel_app {

namespace {

// Plural forms in tr() take an int, but the worker counts in 64 bits. Counts are held to the int
// range, so 3000000000 matches are shown as 2147483647 and a negative count as 0.
constexpr qlonglong kMaxShownCount = 2147483647;

int clamp_count(qlonglong n) {
    return int(std::clamp<qlonglong>(n, 0, kMaxShownCount));
}

// Style sheet rules that test a dynamic property, such as [error="true"], are not matched again
// when the property changes. Taking the style off and putting it back forces that.
void repolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
}

}  // namespace

// Scope 0 is the active folder, 1 the project's folders, 2 all folders. A choice that can't be met
// falls through: 1 without project folders acts as 0, and 0 without an active folder acts as 2.
// The result is empty only when all_roots is empty.
QStringList roots_for_scope(int scope, const QString& active_root, const QStringList& project_roots,
                            const QStringList& all_roots) {
    if (scope == 2) return all_roots;
    if (scope == 1 && !project_roots.isEmpty()) return project_roots;
    if (!active_root.isEmpty()) return {active_root};
    return all_roots;
}

// With fewer than two folders there is nothing to choose. Three folders and a project of two offer
// 0, 1 and 2; a project covering all three offers 0 and 1, as "all" would repeat it; no project
// gives 0 and 2. Only the list sizes are compared.
QList<int> offered_scopes(const QStringList& project_roots, const QStringList& all_roots) {
    if (all_roots.size() < 2) return {};
    QList<int> scopes{0};
    if (!project_roots.isEmpty()) scopes << 1;
    if (project_roots.isEmpty() || project_roots.size() < all_roots.size()) scopes << 2;
    return scopes;
}

// The toggles share one object name so that a single style rule fits them, and the "role" property
// tells them apart. Without a focus policy a click leaves the keyboard in the query field.
QToolButton* FindInFilesDock::make_find_toggle(QWidget* parent, const QString& text,
                                               const QString& tooltip, const char* role) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("findToggle"));
    b->setCheckable(true);
    b->setFixedSize(26, 24);
    b->setFocusPolicy(Qt::NoFocus);
    b->setText(text);
    b->setToolTip(tooltip);
    b->setProperty("role", QString::fromLatin1(role));
    return b;
}

// The struct holds plain pointers to widgets owned by the parent. The chip starts hidden, and
// refresh_status_chips decides when it shows. "chipRole" selects the colours in apply_style, so
// its two values must match the selectors there.
FindInFilesDock::StatusChip FindInFilesDock::make_status_chip(QWidget* parent,
                                                              const QString& object_name,
                                                              const QString& action_text,
                                                              bool warn) {
    StatusChip c;
    c.chip = new QFrame(parent);
    c.chip->setObjectName(object_name);
    c.chip->setProperty("chipRole", warn ? QStringLiteral("warn") : QStringLiteral("info"));
    auto* layout = new QHBoxLayout(c.chip);
    layout->setContentsMargins(8, 3, 6, 3);
    layout->setSpacing(6);
    if (warn) {
        auto* mark = new QLabel(QStringLiteral("!"), c.chip);
        mark->setObjectName(QStringLiteral("chipMark"));
        mark->setAlignment(Qt::AlignCenter);
        mark->setFixedSize(12, 12);
        layout->addWidget(mark);
    }
    c.text = new QLabel(c.chip);
    c.text->setObjectName(QStringLiteral("chipText"));
    c.text->setWordWrap(true);
    layout->addWidget(c.text, 1);
    c.action = new QToolButton(c.chip);
    c.action->setObjectName(QStringLiteral("chipAction"));
    c.action->setText(action_text);
    c.action->setAutoRaise(true);
    c.action->setCursor(Qt::PointingHandCursor);
    c.action->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(c.action);
    c.chip->hide();
    return c;
}

FindInFilesDock::FindInFilesDock(editor::PluginManager& plugins, QWidget* parent)
    : FindInFilesDock(plugins, parent, Services{}) {}

// A null table service falls back to the process-wide one, which lets a caller supply its own. The
// index getter may stay empty, and search_index then picks the shared service when first asked.
FindInFilesDock::FindInFilesDock(editor::PluginManager& plugins, QWidget* parent,
                                 Services services)
    : QWidget(parent),
      tables_(services.tables != nullptr ? services.tables : &FileTableService::instance()),
      search_index_(std::move(services.search_index)) {
    setProperty("qelHelpContext",
                QStringList{QStringLiteral("20-search/find-in-files"), QString()});
    // Queued signals store their arguments through the meta-type system, so a type has to be
    // registered by name before it can cross threads that way.
    qRegisterMetaType<QVector<int>>("QVector<int>");

    auto* page_layout = new QVBoxLayout(this);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);

    strip_ = new SearchStrip(this);
    strip_->setObjectName(QStringLiteral("searchStrip"));
    QSizePolicy strip_policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The strip keeps its height while hidden. Otherwise the whole page would jump at the start
    // and end of every search.
    strip_policy.setRetainSizeWhenHidden(true);
    strip_->setSizePolicy(strip_policy);
    strip_->set_active(false);
    strip_->hide();
    page_layout->addWidget(strip_);

    auto* head_row = new QWidget(this);
    head_row->setObjectName(QStringLiteral("searchHeadRow"));
    auto* head_layout = new QHBoxLayout(head_row);
    head_layout->setContentsMargins(0, 0, 6, 0);
    head_layout->setSpacing(2);
    auto* head = new QLabel(tr("Search"), head_row);
    head->setObjectName(QStringLiteral("searchHead"));
    head_layout->addWidget(head, 1);
    fragment_mode_ = new QToolButton(head_row);
    fragment_mode_->setObjectName(QStringLiteral("fragmentMode"));
    fragment_mode_->setCheckable(true);
    fragment_mode_->setAutoRaise(true);
    fragment_mode_->setFocusPolicy(Qt::NoFocus);
    fragment_mode_->setFixedSize(24, 24);
    fragment_mode_->setToolTip(tr("Show the fragment on selection"));
    // Set before the toggled signal is connected below, so loading the stored value doesn't write
    // it back.
    fragment_mode_->setChecked(
        SettingsStore::instance().value(QStringLiteral("settings/search/showFragment")).toBool());
    head_layout->addWidget(fragment_mode_);
    collapse_all_ = new QToolButton(head_row);
    collapse_all_->setObjectName(QStringLiteral("collapseAll"));
    collapse_all_->setAutoRaise(true);
    collapse_all_->setFocusPolicy(Qt::NoFocus);
    collapse_all_->setFixedSize(24, 24);
    head_layout->addWidget(collapse_all_);
    page_layout->addWidget(head_row);
    connect(collapse_all_, &QToolButton::clicked, this, &FindInFilesDock::toggle_all_files);

    auto* body = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(10, 6, 10, 8);
    body_layout->setSpacing(6);

    field_ = new QFrame(body);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setProperty("error", false);
    auto* field_layout = new QVBoxLayout(field_);
    field_layout->setContentsMargins(0, 0, 0, 0);
    field_layout->setSpacing(0);
    body_layout->addWidget(field_);

    auto* query_row = new QWidget(field_);
    query_row->setFixedHeight(28);
    auto* query_layout = new QHBoxLayout(query_row);
    query_layout->setContentsMargins(8, 0, 4, 0);
    query_layout->setSpacing(2);
    field_layout->addWidget(query_row);

    history_button_ = new QToolButton(query_row);
    history_button_->setObjectName(QStringLiteral("historyButton"));
    history_button_->setToolTip(tr("Recent searches"));
    history_button_->setFocusPolicy(Qt::NoFocus);
    history_button_->setAutoRaise(true);
    history_button_->setFixedSize(34, 24);
    query_layout->addWidget(history_button_);
    history_menu_ = new SearchHistoryMenu(this);
    history_menu_->hide();

    edit_ = new QLineEdit(query_row);
    edit_->setObjectName(QStringLiteral("searchEdit"));
    edit_->setPlaceholderText(tr("Search"));
    edit_->installEventFilter(this);
    query_layout->addWidget(edit_, 1);

    stop_button_ = new QToolButton(query_row);
    stop_button_->setObjectName(QStringLiteral("stopButton"));
    stop_button_->setToolTip(tr("Stop search"));
    stop_button_->setFocusPolicy(Qt::NoFocus);
    stop_button_->setAutoRaise(true);
    stop_button_->setFixedSize(22, 22);
    stop_button_->hide();
    query_layout->addWidget(stop_button_);
    stop_separator_ = new QFrame(query_row);
    stop_separator_->setObjectName(QStringLiteral("stopSeparator"));
    stop_separator_->setFixedSize(1, 14);
    stop_separator_->hide();
    query_layout->addWidget(stop_separator_);

    case_toggle_ = make_find_toggle(query_row, QStringLiteral("Aa"), tr("Match case"), "matchCase");
    word_toggle_ =
        make_find_toggle(query_row, QStringLiteral("\u201C\u201D"), tr("Whole word"), "wholeWord");
    regex_toggle_ =
        make_find_toggle(query_row, QStringLiteral(".*"), tr("Regular expression (RE2)"), "regex");
    for (QToolButton* t : {case_toggle_, word_toggle_, regex_toggle_}) query_layout->addWidget(t);

    regex_error_ = new QLabel(field_);
    regex_error_->setObjectName(QStringLiteral("regexError"));
    regex_error_->setWordWrap(true);
    regex_error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    regex_error_->hide();
    field_layout->addWidget(regex_error_);

    token_row_ = new QFrame(field_);
    token_row_->setObjectName(QStringLiteral("tokenRow"));
    token_layout_ = new FlowLayout(token_row_, 0, 4, 4);
    field_layout->addWidget(token_row_);
    // The scope switch gives the token its text, menu and visibility.
    scope_token_ = new SearchToken(SearchToken::Scope, token_row_);
    scope_token_->setObjectName(QStringLiteral("scopeToken"));
    scope_token_->hide();
    token_layout_->addWidget(scope_token_);
    scope_menu_ = new QMenu(this);
    scope_menu_->setObjectName(QStringLiteral("scopeMenu"));
    add_token_ = new SearchToken(SearchToken::Add, token_row_);
    add_token_->setObjectName(QStringLiteral("addToken"));
    add_token_->setText(tr("Filter"));
    add_token_->setToolTip(tr("Include or exclude files"));
    token_layout_->addWidget(add_token_);
    // The field belongs to the token row but is not in its layout yet. rebuild_token_row puts in
    // either this field or the "Filter" token, whichever is in use.
    filter_edit_ = new QLineEdit(token_row_);
    filter_edit_->setObjectName(QStringLiteral("filterEdit"));
    filter_edit_->setPlaceholderText(tr("Pattern, e.g. src/** or !*.h"));
    filter_edit_->setFixedHeight(20);
    filter_edit_->setMinimumWidth(150);
    filter_edit_->installEventFilter(this);
    filter_edit_->hide();
    filter_menu_ = new SearchFilterMenu(this);
    filter_menu_->setObjectName(QStringLiteral("filterMenu"));
    filter_menu_->hide();
    filter_menu_->set_pattern_field(filter_edit_);
    connect(add_token_, &QToolButton::clicked, this, &FindInFilesDock::open_pattern_field);
    connect(filter_menu_, &SearchFilterMenu::closed, this, &FindInFilesDock::close_pattern_field);
    connect(filter_menu_, &SearchFilterMenu::patternClicked, this,
            &FindInFilesDock::add_pattern_from_field);
    connect(filter_menu_, &SearchFilterMenu::setClicked, this, &FindInFilesDock::cycle_set);
    connect(filter_edit_, &QLineEdit::returnPressed, this,
            &FindInFilesDock::add_pattern_from_field);
    connect(filter_edit_, &QLineEdit::textChanged, filter_menu_,
            &SearchFilterMenu::set_filter_text);

    meta_ = new QLabel(body);
    meta_->setObjectName(QStringLiteral("searchMeta"));
    meta_->setWordWrap(true);
    body_layout->addWidget(meta_);

    chip_check_ = make_status_chip(body, QStringLiteral("chipCheck"), tr("Folders"), true);
    chip_done_ = make_status_chip(body, QStringLiteral("chipDone"), tr("Repeat"), false);
    chip_done_.text->setText(tr("Check finished"));
    chip_rebuild_ = make_status_chip(body, QStringLiteral("chipRebuild"), QString(), true);
    chip_rebuild_.text->setText(tr("Rules changed — the file list is being rebuilt"));
    // This chip has nothing to click. A child hidden explicitly stays hidden when the chip itself
    // is shown later.
    chip_rebuild_.action->hide();
    for (const StatusChip* c : {&chip_check_, &chip_done_, &chip_rebuild_})
        body_layout->addWidget(c->chip);
    page_layout->addWidget(body);

    model_ = new SearchResultModel(this);
    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName(QStringLiteral("searchSplit"));
    split_->setChildrenCollapsible(false);
    view_ = new SearchResultView(split_);
    view_->setObjectName(QStringLiteral("searchResults"));
    delegate_ = new SearchResultDelegate(this);
    set_up_result_view(*view_, *model_, *delegate_);
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    split_->addWidget(view_);
    fragment_ = new SearchFragment(plugins, split_);
    fragment_->setMinimumHeight(80);
    fragment_->hide();
    split_->addWidget(fragment_);
    // Extra height goes to the result list, so resizing the window leaves the fragment pane at the
    // height the user gave it.
    split_->setStretchFactor(0, 1);
    preview_timer_ = new QTimer(this);
    // Each start() begins the 80 ms anew, so holding an arrow key loads only the fragment of the
    // row where the selection comes to rest.
    preview_timer_->setSingleShot(true);
    preview_timer_->setInterval(80);
    page_layout->addWidget(split_, 1);
    // The pinned file header and the scroll tip, with their own scroll and model hooks.
    aids_ = new ResultListAids(view_, model_, delegate_);
    update_collapse_button();
    connect(model_, &QAbstractItemModel::modelReset, this,
            &FindInFilesDock::update_collapse_button);
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &FindInFilesDock::update_center_row);

    worker_thread_ = new QThread(this);
    // Worker and loader have no parent, because a QObject with a parent can't be moved to another
    // thread. Their deletion hangs on the finished signal of their thread instead.
    worker_ = new FindInFilesWorker(plugins);
    worker_->moveToThread(worker_thread_);
    loader_thread_ = new QThread(this);
    loader_ = new SearchLineLoader;
    loader_->moveToThread(loader_thread_);
    connect(worker_thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(loader_thread_, &QThread::finished, loader_, &QObject::deleteLater);
    // These signals cross from the worker's thread and are queued, so the slots run on the GUI
    // thread. One sent before a new search began can still arrive after it, which is why each slot
    // compares the epoch first.
    connect(worker_, &FindInFilesWorker::filesMatched, this, &FindInFilesDock::on_files_matched);
    connect(worker_, &FindInFilesWorker::scanProgress, this, &FindInFilesDock::on_scan_progress);
    connect(worker_, &FindInFilesWorker::scanFinished, this, &FindInFilesDock::on_scan_finished);
    // The generation is set by a direct call from this thread, while load_window waits in the
    // loader's event queue. The loader thus learns of the newest generation while older requests
    // are still queued ahead of it.
    connect(model_, &SearchResultModel::windowRequested, this,
            [this](qulonglong epoch, qulonglong generation, QList<LineRequest> requests) {
                loader_->set_generation(generation);
                SearchLineLoader* loader = loader_;
                QMetaObject::invokeMethod(
                    loader_,
                    [loader, epoch, generation, requests] {
                        loader->load_window(epoch, generation, requests);
                    },
                    Qt::QueuedConnection);
            });
    connect(loader_, &SearchLineLoader::linesLoaded, model_, &SearchResultModel::on_lines_loaded);
    worker_thread_->start();
    loader_thread_->start();

    connect(history_button_, &QToolButton::clicked, this, &FindInFilesDock::open_history_menu);
    // Applying the entry flips the toggles with their signals blocked, so exactly one search
    // starts, after the text and all options are in place.
    connect(history_menu_, &SearchHistoryMenu::chosen, this,
            [this](const search_history::Entry& entry) {
                apply_history_entry(entry);
                run_search();
            });
    connect(history_menu_, &SearchHistoryMenu::closed, this,
            [this] { update_history_button(false); });
    connect(history_menu_, &SearchHistoryMenu::removeRequested, this,
            [this](const search_history::Entry& entry) {
                SearchHistoryStore::instance().remove(entry);
                refresh_history_menu();
            });
    connect(history_menu_, &SearchHistoryMenu::clearRequested, this, [this] {
        SearchHistoryStore::instance().clear();
        refresh_history_menu();
    });
    connect(stop_button_, &QToolButton::clicked, this, &FindInFilesDock::stop_search);
    connect(chip_check_.action, &QToolButton::clicked, this, &FindInFilesDock::foldersRequested);
    connect(chip_done_.action, &QToolButton::clicked, this, &FindInFilesDock::run_search);
    FileTableService& tables = *tables_;
    connect(&tables, &FileTableService::progressChanged, this,
            &FindInFilesDock::refresh_status_chips);
    connect(&tables, &FileTableService::reconcileFinished, this,
            &FindInFilesDock::refresh_status_chips);
    connect(edit_, &QLineEdit::returnPressed, this, &FindInFilesDock::run_search);
    // textEdited fires for typing only, not for setText. apply_history_entry sets the text from
    // code and therefore clears the error itself.
    connect(edit_, &QLineEdit::textEdited, this, &FindInFilesDock::clear_regex_error);
    connect(regex_toggle_, &QToolButton::toggled, this, [this](bool checked) {
        if (!checked) clear_regex_error();
    });
    connect(preview_timer_, &QTimer::timeout, this, &FindInFilesDock::show_fragment_for_selection);
    // The connection is tied to the selection model the view has now. Setting another model on the
    // view would create a new selection model and leave this connection behind, so the model must
    // be in place first and stay.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, preview_timer_,
            qOverload<>(&QTimer::start));
    // Rows that go away can take the selected one with them; the timer then lets the fragment pane
    // follow.
    connect(model_, &QAbstractItemModel::rowsRemoved, preview_timer_, qOverload<>(&QTimer::start));
    connect(fragment_mode_, &QToolButton::toggled, this, [this](bool checked) {
        SettingsStore::instance().set_value(QStringLiteral("settings/search/showFragment"),
                                            checked);
        update_fragment_button();
        preview_timer_->start();
    });
    // A write made by the toggle above may come back here as a change. setChecked with an equal
    // value emits nothing, so the round ends there. Changes made elsewhere, such as on a settings
    // page, reach the button by the same path.
    connect(&SettingsStore::instance(), &SettingsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String("settings/search/showFragment")) {
            fragment_mode_->setChecked(SettingsStore::instance().value(key).toBool());
        } else if (key == QLatin1String("settings/search/autoScope") &&
                   SettingsStore::instance().value(key).toBool()) {
            pick_auto_scope();
            rebuild_scope_menu();
        }
    });
    // Qt sends this signal when the handle is dragged, not for setSizes, so only a height the user
    // chose is stored. Index 1 is the fragment pane, the second widget of the splitter.
    connect(split_, &QSplitter::splitterMoved, this, [this] {
        if (fragment_->isVisible())
            QSettings().setValue(QStringLiteral("search/fragmentHeight"), split_->sizes().value(1));
    });
    connect(fragment_, &SearchFragment::openRequested, this, &FindInFilesDock::openFileRequested);
    connect(view_, &QTreeView::doubleClicked, this, &FindInFilesDock::activate_index);
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &FindInFilesDock::apply_style);
    // A flipped option makes the shown results stale, so the search is repeated. With an empty
    // field there is nothing to repeat.
    for (QToolButton* t : {case_toggle_, word_toggle_, regex_toggle_}) {
        connect(t, &QToolButton::toggled, this, [this] {
            if (!edit_->text().isEmpty()) run_search();
        });
    }
    // Has to follow the building of the widgets: it recolours the strip, the stop and history
    // buttons, the tokens and the result view through their pointers.
    apply_style();
    // The toggles start from the stored defaults and are not written back: those are
    // preferences of the settings screen.
    search_history::Entry start;
    const SettingsStore& stored = SettingsStore::instance();
    start.matchCase = stored.value(QStringLiteral("settings/search/caseSensitive")).toBool();
    start.wholeWord = stored.value(QStringLiteral("settings/search/wholeWord")).toBool();
    start.regex = stored.value(QStringLiteral("settings/search/regex")).toBool();
    // The toggles are already connected here, but apply_history_entry blocks their signals, so the
    // defaults start no search. The entry's query is empty and leaves the field empty.
    apply_history_entry(start);
    rebuild_scope_menu();
}

// Stops both threads before the members go. quit() only ends an event loop once the running slot
// has returned, so the scan is told to stop first; otherwise wait() would last until it was
// through. Epoch epoch_ + 1 belongs to no search, which makes everything still queued outdated.
// Both threads are asked to quit before either is waited for, so they wind down side by side. The
// waits are required, since destroying a running QThread aborts the program.
FindInFilesDock::~FindInFilesDock() {
    // Takes the delegate off the view, so that nothing done during the teardown paints through it.
    view_->setItemDelegate(nullptr);
    worker_->set_wanted_epoch(epoch_ + 1);
    worker_->request_stop();
    loader_->set_query(epoch_ + 1, {});
    worker_thread_->quit();
    loader_thread_->quit();
    worker_thread_->wait();
    loader_thread_->wait();
}

// Runs at construction and at each theme change. The style sheet covers what selectors can reach;
// icons and tokens are drawn with fixed colours and must be made again below it.
void FindInFilesDock::apply_style() {
    const ThemeManager& t = ThemeManager::instance();
    const QString page =
        QStringLiteral(
            "QWidget#searchHeadRow { background:%2; }"
            "QToolButton#collapseAll, QToolButton#fragmentMode { border:none; border-radius:4px; }"
            "QToolButton#collapseAll:hover, QToolButton#fragmentMode:hover, "
            "QToolButton#fragmentMode:checked { background:%8; }"
            "QLabel#scrollTip { background:%12; color:%7; border:1px solid %13; border-radius:4px; "
            "padding:3px 7px; font-family:%4; font-size:11px; }"
            "QLabel#searchHead { color:%1; background:%2; padding:8px 10px; font-size:11px; "
            "font-weight:600; letter-spacing:0.6px; }"
            "QLabel#searchMeta { color:%3; font-family:%4; font-size:11px; }"
            "QFrame#searchField { background:%5; border:1px solid %6; border-radius:4px; }"
            "QFrame#searchField[error=\"true\"] { border-color:%11; }"
            "QLineEdit#searchEdit { border:none; background:transparent; color:%7; "
            "font-family:%4; font-size:12px; }"
            "QToolButton#findToggle { border:none; border-radius:4px; background:transparent; "
            "color:%3; font-family:%4; font-weight:600; font-size:11px; }"
            "QToolButton#findToggle:checked { background:%8; color:%9; }"
            "QToolButton#findToggle:hover { background:%8; }"
            "QToolButton#stopButton { border:none; border-radius:4px; }"
            "QToolButton#stopButton:hover { background:%8; }"
            "QFrame#stopSeparator { background:%10; border:none; }"
            "QTreeView#searchResults { background:%2; border:none; border-top:1px solid %10; }")
            .arg(t.textDim.name(), t.panel.name(), t.textFaint.name(), t.mono, t.bg.name(),
                 css_rgba(t.borderStrong), t.text.name(), css_rgba(t.accentDim), t.accent.name())
            .arg(css_rgba(t.border), t.warn.name(), t.overlay.name(), css_rgba(t.borderStrong));
    // Alpha 31 of 255 is about 12 percent, a faint tint behind the pattern error and the warning
    // chips. QColor::name() leaves alpha out, so translucent colours have to go through css_rgba.
    QColor warn31 = t.warn;
    warn31.setAlpha(31);
    const QString rows =
        QStringLiteral(
            "QLabel#regexError { color:%1; background:%2; font-family:%3; font-size:11px; "
            "padding:4px 8px; border:none; border-top:1px solid %1; }"
            "QFrame#tokenRow { border:none; border-top:1px solid %4; padding:5px 6px 6px 6px; "
            "background:transparent; }"
            "QFrame#lockPopup { background:%5; border:1px solid %6; border-radius:6px; }"
            "QLabel#lockHeader { color:%7; font-size:10.5px; font-weight:600; "
            "letter-spacing:0.6px; }"
            "QMenu#scopeMenu { background:%5; border:1px solid %6; border-radius:6px; "
            "padding:4px; }"
            "QMenu#scopeMenu::item { padding:5px 14px; color:%8; border-radius:4px; }"
            "QMenu#scopeMenu::item:selected { background:%9; }"
            "QMenu#scopeMenu::item:disabled { color:%7; font-size:10.5px; font-weight:600; }")
            .arg(t.warn.name(), css_rgba(warn31), t.mono, css_rgba(t.border), t.overlay.name(),
                 css_rgba(t.borderStrong), t.textFaint.name(), t.text.name(),
                 css_rgba(t.accentDim));
    // Alpha 90 of 255, about 35 percent, gives the warning chip a border stronger than its 12
    // percent fill.
    QColor warn90 = t.warn;
    warn90.setAlpha(90);
    const QString chips =
        QStringLiteral(
            "QFrame[chipRole=\"warn\"] { background:%1; border:1px solid %2; border-radius:9px; }"
            "QFrame[chipRole=\"info\"] { background:%3; border:1px solid %4; border-radius:9px; }"
            "QLabel#chipText { background:transparent; border:none; color:%5; font-size:11px; }"
            "QLabel#chipMark { background:%6; color:%7; border:none; border-radius:6px; "
            "font-size:9px; font-weight:700; }"
            "QToolButton#chipAction { border:none; background:transparent; color:%8; "
            "font-size:11px; font-weight:600; padding:0 2px; }"
            "QToolButton#chipAction:hover { text-decoration:underline; }")
            .arg(css_rgba(warn31), css_rgba(warn90), css_rgba(t.accentDim), css_rgba(t.border),
                 t.text.name(), t.warn.name(), t.bg.name(), t.accent.name());
    // The sheet reaches child widgets, including the scope menu and the rule popup, which are
    // separate windows but have the dock as parent. That is why their rules stand here.
    setStyleSheet(page + rows + chips + search_token_style_sheet(t));

    const qreal ratio = devicePixelRatioF();
    // The pixmap has device pixels, 44 by 44 at a ratio of 2, while the painter works in logical
    // units once the ratio is set. The square from 6 to 15 thus keeps its size on any screen.
    QPixmap stop(QSize(22, 22) * ratio);
    stop.setDevicePixelRatio(ratio);
    stop.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is turned into an icon; a pixmap
        // should not be copied while it is being painted on.
        QPainter p(&stop);
        p.fillRect(QRect(6, 6, 9, 9), t.textDim);
    }
    stop_button_->setIcon(QIcon(stop));
    stop_button_->setIconSize(QSize(22, 22));
    strip_->set_color(t.accent);
    rebuild_rule_chips();
    update_collapse_button();
    update_fragment_button();
    update_history_button(history_menu_->isVisible());
    view_->viewport()->update();
}

// Icon and tooltip tell what the next click does, not the present state: with all files collapsed
// they offer to expand.
void FindInFilesDock::update_collapse_button() {
    const bool collapsed = model_->all_collapsed();
    collapse_all_->setIcon(bar_icon(collapsed ? 12 : 11, ThemeManager::instance().textFaint, 14));
    collapse_all_->setToolTip(collapsed ? tr("Expand all") : tr("Collapse all"));
}

// Row numbers change when files open or close, so the file at the top of the view is remembered by
// its file index and its header row looked up again afterwards. An empty list gives -1 and skips
// the scrolling.
void FindInFilesDock::toggle_all_files() {
    const QModelIndex top = view_->indexAt(QPoint(0, 0));
    const int file = top.isValid() ? model_->file_of_row(top.row()) : -1;
    model_->set_all_expanded(model_->all_collapsed());
    // QTreeView puts off its layout until needed. Doing it now makes scrollTo work with the new
    // rows.
    view_->doItemsLayout();
    if (file >= 0) {
        const int header = model_->header_row(file);
        if (header >= 0)
            view_->scrollTo(model_->index(header, 0), QAbstractItemView::PositionAtTop);
    }
    update_collapse_button();
    aids_->update_sticky_header();
    update_center_row();
}

// Tells the model which row is in the middle of the visible area. Where no row lies there, as with
// a short list, the model keeps the last one it was given.
void FindInFilesDock::update_center_row() {
    const QRect area = view_->viewport()->rect();
    const QModelIndex center = view_->indexAt(QPoint(area.width() / 2, area.height() / 2));
    if (center.isValid()) model_->set_center_row(center.row());
}

// Picks the project when that scope is offered and the active folder otherwise, never "all
// folders". A single open folder offers no scopes at all and so ends at 0.
void FindInFilesDock::pick_auto_scope() {
    scope_ = !project_roots_.isEmpty() && offered_scopes(project_roots_, all_roots_).contains(1)
                 ? 1
                 : 0;
}

// The scope stays only while it is offered; the switch's menu and token follow it.
void FindInFilesDock::rebuild_scope_menu() {
    const QList<int> offered = offered_scopes(project_roots_, all_roots_);
    // Scope 0 needs no check, as roots_for_scope can always resolve it. If the project closes
    // while scope 1 is chosen and three folders stay open, {0, 2} is on offer and the scope drops
    // to 0 rather than widening to 2.
    if (scope_ != 0 && !offered.contains(scope_)) scope_ = 0;
    scope_menu_->clear();
    if (!offered.isEmpty()) {
        QAction* title = scope_menu_->addAction(tr("Where to search").toUpper());
        title->setEnabled(false);
        for (const int s : offered) {
            QString text;
            if (s == 0) {
                // Without an active folder, scope 0 means the same as all folders, so it gets no
                // entry.
                if (active_root_.isEmpty()) continue;
                text = tr("Folder \"%1\"").arg(QFileInfo(active_root_).fileName());
            } else if (s == 1) {
                text = tr("Project \"%1\"").arg(project_name_);
            } else {
                text = tr("All folders");
            }
            QAction* action = scope_menu_->addAction(text);
            action->setCheckable(true);
            action->setData(s);
            connect(action, &QAction::triggered, this, [this, s] { choose_scope(s); });
        }
    }
    // With nothing to choose, the token loses its menu and is a plain label.
    scope_token_->setMenu(offered.isEmpty() ? nullptr : scope_menu_);
    scope_token_->set_has_menu(!offered.isEmpty());
    update_scope_button();
    rebuild_rule_chips();
    refresh_status_chips();
}

void FindInFilesDock::choose_scope(int scope) {
    if (scope == scope_) return;
    scope_ = scope;
    update_scope_button();
    rebuild_rule_chips();
    refresh_status_chips();
    if (!edit_->text().isEmpty()) run_search();
}

// The text mirrors what roots_for_scope will return: scope 0 without an active folder searches
// everything and is labelled so. The token is hidden while no folder is open.
void FindInFilesDock::update_scope_button() {
    QString text;
    if (scope_ == 1)
        text = tr("%1 · %n folder(s)", nullptr, int(project_roots_.size())).arg(project_name_);
    else if (scope_ == 2 || active_root_.isEmpty())
        text = tr("All folders");
    else
        text = tr("Folder %1").arg(QFileInfo(active_root_).fileName());
    scope_token_->setText(text);
    scope_token_->setToolTip(tr("Where to search"));
    scope_token_->setVisible(!all_roots_.isEmpty());
    for (QAction* action : scope_menu_->actions()) {
        // The heading of the menu carries no data and is passed over. Without this test its
        // missing value would read as 0 and match scope 0.
        if (action->data().isValid()) action->setChecked(action->data().toInt() == scope_);
    }
}

// A root's search is limited only when every project listing it restricts it; otherwise only
// projects whose rules could not be read are named. Each project is shown once.
QList<RootRuleSummary> FindInFilesDock::summaries_for_roots(const QStringList& roots) const {
    QStringList taken;
    QList<RootRuleSummary> shown;
    for (const QString& root : roots) {
        const QList<RootRuleSummary> list = rule_summaries_.value(root);
        // all_of is true for an empty list, but then the loop below has nothing to show. Example:
        // a root listed by A, restricted, and B, unrestricted, shows neither, since B already lets
        // every file in; if B's rules failed to load, B alone is shown.
        const bool all_restricted = std::all_of(
            list.cbegin(), list.cend(), [](const RootRuleSummary& s) { return s.restricted; });
        for (const RootRuleSummary& s : list) {
            const bool show = all_restricted || (!s.restricted && !s.error.isEmpty());
            // The project file is the key, so a project spanning several roots appears once, at
            // its first root.
            if (!show || taken.contains(s.project_file)) continue;
            taken.append(s.project_file);
            shown.append(s);
        }
    }
    return shown;
}

// Redraws the lock chips for the roots now in scope. It ends in rebuild_token_row, which also
// refreshes the filter menu, so callers that change scope, rules, groups or filters need just this
// one call.
void FindInFilesDock::rebuild_rule_chips() {
    if (!scope_token_) return;
    const ThemeManager& t = ThemeManager::instance();
    scope_token_->setIcon(bar_icon(7, t.textDim, 11));
    scope_token_->set_menu_icon_color(t.textDim);
    const QList<RootRuleSummary> shown =
        summaries_for_roots(roots_for_scope(scope_, active_root_, project_roots_, all_roots_));
    // Chips are deleted at once. Their click only opens a popup and doesn't lead back here, unlike
    // the click on a filter token, which causes a rebuild from inside its own signal.
    qDeleteAll(rule_chips_);
    rule_chips_.clear();
    for (const RootRuleSummary& summary : shown) {
        auto* chip = new SearchToken(SearchToken::Lock, token_row_);
        QString text;
        if (!summary.restricted) {
            text = tr("%1: rules not read").arg(summary.name);
        } else {
            // Counts each source of files as one: two sets, one pattern and the no-extension
            // option give 4.
            const int count =
                int(summary.sets.size() + summary.patterns.size()) + (summary.no_extension ? 1 : 0);
            text = shown.size() < 2 ? tr("Project: %n set(s)", nullptr, count)
                                    : tr("%1: %n set(s)", nullptr, count).arg(summary.name);
        }
        chip->setText(text);
        chip->setProperty("warn", !summary.restricted);
        chip->setIcon(bar_icon(8, summary.restricted ? t.textDim : t.warn, 11));
        // The summary is captured by value, because the list it comes from is gone when this
        // method returns.
        connect(chip, &QToolButton::clicked, this,
                [this, summary, chip] { show_rule_popup(summary, chip); });
        token_layout_->addWidget(chip);
        rule_chips_.append(chip);
        chip->show();
    }
    // The new chips now stand behind the old filter tokens. Rebuilding those moves them to the
    // end, which restores the order scope, rules, filters.
    rebuild_token_row();
}

// The popup frees itself: Qt::Popup closes it at a click outside, and WA_DeleteOnClose then
// deletes it. No member keeps a pointer to it.
void FindInFilesDock::show_rule_popup(const RootRuleSummary& summary, QWidget* anchor) {
    const ThemeManager& t = ThemeManager::instance();
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("lockPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setMinimumWidth(240);
    popup->setMaximumWidth(380);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(6);
    auto* header = new QLabel(tr("Project rule \"%1\"").arg(summary.name), popup);
    header->setObjectName(QStringLiteral("lockHeader"));
    QFont header_font = header->font();
    header_font.setCapitalization(QFont::AllUppercase);
    header->setFont(header_font);
    layout->addWidget(header);
    const QString body = QStringLiteral("color:%1; font-size:12px;").arg(t.text.name());
    const QString code =
        QStringLiteral("color:%1; font-family:%2; font-size:11px;").arg(t.textDim.name(), t.mono);
    const QString warning = QStringLiteral("color:%1; font-size:11px;").arg(t.warn.name());
    // Set names, patterns and messages are shown exactly as written. Left to itself QLabel would
    // guess, and could draw a text that looks like markup as rich text.
    const auto add_line = [&](const QString& text, const QString& style) {
        auto* label = new QLabel(text, popup);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setStyleSheet(style);
        layout->addWidget(label);
    };
    if (summary.restricted) {
        if (!summary.sets.isEmpty())
            add_line(tr("Searches only in: %1").arg(summary.sets.join(QStringLiteral(", "))), body);
        if (!summary.patterns.isEmpty())
            add_line(tr("patterns: %1").arg(summary.patterns.join(QStringLiteral(", "))), code);
        if (summary.no_extension) add_line(tr("and in files without an extension"), body);
        // A rule that restricts the search but lists nothing lets no file through. The popup says
        // so instead of staying blank.
        if (summary.sets.isEmpty() && summary.patterns.isEmpty() && !summary.no_extension)
            add_line(tr("No file matches"), body);
    }
    for (const QString& name : summary.unknown_sets)
        add_line(tr("Set \"%1\" is unknown to this version").arg(name), warning);
    if (!summary.error.isEmpty()) add_line(summary.error, warning);
    auto* footer = new QHBoxLayout;
    auto* file = new QLabel(QStringLiteral(".qel/search.json"), popup);
    file->setStyleSheet(QStringLiteral("color:%1; font-family:%2; font-size:11px;")
                            .arg(t.textFaint.name(), t.mono));
    footer->addWidget(file, 1);
    auto* configure = new QToolButton(popup);
    configure->setObjectName(QStringLiteral("lockConfigure"));
    configure->setText(tr("Configure"));
    configure->setAutoRaise(true);
    footer->addWidget(configure);
    layout->addLayout(footer);
    // Copied because the summary is only a reference to what the chip's click handler holds, and
    // that chip may be replaced while the popup is open. Closing merely schedules the deletion, so
    // the handler can still use its captures for the signal.
    const QString project_file = summary.project_file;
    connect(configure, &QToolButton::clicked, this, [this, popup, project_file] {
        popup->close();
        emit configureRulesRequested(project_file);
    });
    // A popup is a window of its own and is placed in screen coordinates, here 4 pixels below the
    // chip.
    popup->move(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    popup->show();
}

void FindInFilesDock::update_fragment_button() {
    const ThemeManager& t = ThemeManager::instance();
    fragment_mode_->setIcon(bar_icon(13, fragment_mode_->isChecked() ? t.accent : t.textFaint, 14));
}

// Describes the file and line of a result row for the fragment pane; the row must exist in the
// model. A file header (kind 0) gives line -1 and no ranges. The query and its options are those
// of the last run, not what stands in the field now, since the user may have typed on after these
// matches were found.
FragmentRequest FindInFilesDock::make_fragment_request(int row) const {
    const SearchResultStore& store = model_->store();
    const SearchResultStore::RowLocation at = store.locate_row(row);
    const SearchResultStore::FileEntry file = store.file(at.file);
    FragmentRequest r;
    r.path = file.path;
    r.folder = file.folder;
    r.size = qint64(file.size);
    r.modified_ms = qint64(file.modified_ms);
    r.extracted = file.extracted;
    r.line = -1;
    if (at.kind != 0 && at.line >= 0) {
        r.line = store.line_number(at.file, at.line);
        for (const auto& m : store.line_matches(at.file, at.line)) r.ranges.append(m.range());
    }
    r.query = last_query_;
    r.case_sensitive = last_case_sensitive_;
    r.whole_word = last_whole_word_;
    r.regex = last_regex_;
    return r;
}

// Shows the fragment for the first selected row, or hides the pane if the mode is off or nothing
// is selected. The row is checked against the model because this runs from a timer, and rows may
// have gone since it was started.
void FindInFilesDock::show_fragment_for_selection() {
    const QModelIndexList selected = view_->selectionModel()->selectedIndexes();
    if (!fragment_mode_->isChecked() || selected.isEmpty() ||
        selected.first().row() >= model_->rowCount()) {
        fragment_->hide();
        return;
    }
    // isHidden tells whether the pane itself was hidden, whereas isVisible would also be false
    // when the whole dock is out of sight. The height is set only when the pane reappears, so
    // moving through results doesn't undo a drag of the splitter.
    const bool was_hidden = fragment_->isHidden();
    fragment_->show_match(make_fragment_request(selected.first().row()));
    if (was_hidden) {
        fragment_->show();
        const int wanted = QSettings().value(QStringLiteral("search/fragmentHeight"), 250).toInt();
        const int total = split_->height();
        // Leaves 120 pixels to the result list but never gives the fragment fewer than 80. With a
        // stored height of 250, a total of 600 gives 250, 300 gives 180, and 150 gives 80, where
        // the minimum wins.
        const int h = std::max(80, std::min(total - 120, wanted));
        split_->setSizes({total - split_->handleWidth() - h, h});
    }
}

// Draws two glyphs into one icon, as a tool button has room for a single one: 14 pixels, a gap of
// 1 and a small arrow slot of 9 fill the width of 24.
void FindInFilesDock::update_history_button(bool open) {
    const ThemeManager& t = ThemeManager::instance();
    const QColor color = open ? t.accent : t.textFaint;
    const qreal ratio = devicePixelRatioF();
    QPixmap pix(QSize(24, 14) * ratio);
    pix.setDevicePixelRatio(ratio);
    pix.fill(Qt::transparent);
    {
        QPainter p(&pix);
        p.drawPixmap(0, 0, bar_icon(10, color, 14).pixmap(14, 14));
        p.drawPixmap(15, 2, bar_icon(3, color, 9).pixmap(9, 9));
    }
    history_button_->setIcon(QIcon(pix));
    history_button_->setIconSize(QSize(24, 14));
}

void FindInFilesDock::refresh_history_menu() {
    history_menu_->set_entries(SearchHistoryStore::instance().entries());
}

void FindInFilesDock::open_history_menu() {
    // Filled on each opening, because every search run since the last one has added to the stored
    // history.
    refresh_history_menu();
    update_history_button(true);
    history_menu_->popup_below(field_);
}

// The process-wide service is reached on first use, not when the page is built.
std::shared_ptr<const editor::cidx::SearchIndex> FindInFilesDock::search_index(
    const QString& root) const {
    return search_index_ ? search_index_(root) : ContentIndexService::instance().search_index(root);
}

// Drops the results and abandons any running search. Raising the epoch makes late signals of that
// search void, its on_scan_finished among them, so the running state has to be ended here by hand.
void FindInFilesDock::clear_results() {
    preview_timer_->stop();
    fragment_->clear();
    fragment_->hide();
    worker_->request_stop();
    ++epoch_;
    worker_->set_wanted_epoch(epoch_);
    loader_->set_query(epoch_, {});
    model_->reset(epoch_);
    set_running(false);
    meta_->clear();
}

void FindInFilesDock::focus_query() {
    edit_->setFocus(Qt::OtherFocusReason);
    edit_->selectAll();
}

// Loads a query and its options without searching; the caller decides about that. With signals on,
// each changed toggle would start a search with the options half set.
void FindInFilesDock::apply_history_entry(const search_history::Entry& entry) {
    edit_->setText(entry.query);
    const std::pair<QToolButton*, bool> toggles[] = {{case_toggle_, entry.matchCase},
                                                     {word_toggle_, entry.wholeWord},
                                                     {regex_toggle_, entry.regex}};
    for (const auto& [toggle, on] : toggles) {
        const QSignalBlocker block(toggle);
        toggle->setChecked(on);
    }
    // The blocked signal of the regex toggle would have cleared an old error, so it is done
    // directly.
    clear_regex_error();
}

void FindInFilesDock::clear_regex_error() {
    // This is called at every keystroke; leaving early spares the costly repolish when no error is
    // shown.
    if (!regex_error_->isVisible()) return;
    regex_error_->hide();
    field_->setProperty("error", false);
    repolish(field_);
}

// Kind 0 is a file header, which opens or closes its rows. Any other row asks for its file to be
// opened at the line, with the match's column and length.
void FindInFilesDock::activate_index(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (index.data(SearchResultModel::RowKindRole).toInt() != 0) {
        emit openFileRequested(index.data(SearchResultModel::PathRole).toString(),
                               index.data(SearchResultModel::LineRole).toInt(),
                               index.data(SearchResultModel::MatchColumnRole).toLongLong(),
                               index.data(SearchResultModel::MatchLengthRole).toLongLong());
    } else {
        model_->toggle_file(index.row());
    }
}

// The new roots are stored first, because the scope choice below reads them. The scope is picked
// automatically only when the active folder or the project file differs from last time, so a
// repeated call keeps the scope the user chose. workspace_seen_ makes the very first call count as
// a change even if both values are empty.
void FindInFilesDock::set_workspace(const QString& active_root, const QStringList& all_roots,
                                    const QStringList& project_roots, const QString& project_name,
                                    const QString& project_file) {
    active_root_ = active_root;
    all_roots_ = all_roots;
    project_roots_ = project_roots;
    project_name_ = project_name;
    const bool changed = !workspace_seen_ || active_root != last_active_root_ ||
                         project_file != last_project_file_;
    workspace_seen_ = true;
    last_active_root_ = active_root;
    last_project_file_ = project_file;
    if (changed &&
        SettingsStore::instance().value(QStringLiteral("settings/search/autoScope")).toBool())
        pick_auto_scope();
    rebuild_scope_menu();
}

// Only a fallback: run_search uses these rules for a root when the table service has none for it.
// Results already shown are not touched.
void FindInFilesDock::set_root_rules(
    QHash<QString, std::shared_ptr<const editor::RootRules>> rules) {
    root_rules_ = std::move(rules);
}

void FindInFilesDock::set_rule_summaries(QHash<QString, QList<RootRuleSummary>> summaries) {
    rule_summaries_ = std::move(summaries);
    rebuild_rule_chips();
}

// The four groups feed both the filter menu and the titles on the filter tokens, so the whole row
// is redrawn. The last group, index 3, is the one refresh_filter_menu extends with project sets.
void FindInFilesDock::set_filter_groups(const QList<FilterSetEntry> groups[4]) {
    for (int i = 0; i < 4; ++i) filter_groups_[i] = groups[i];
    rebuild_rule_chips();
}

void FindInFilesDock::set_project_file_sets(QHash<QString, QList<FilterSetEntry>> sets) {
    if (sets == project_file_sets_) return;
    project_file_sets_ = std::move(sets);
    refresh_filter_menu();
}

// The current project's own sets join the window's groups once each (by id, ignoring case); the
// popup is refilled only when what it would show changed.
void FindInFilesDock::refresh_filter_menu() {
    if (!filter_menu_) return;
    // Works on a copy. Were project sets appended to filter_groups_ itself, those of a scope left
    // earlier would stay in the menu.
    QList<FilterSetEntry> groups[4];
    for (int i = 0; i < 4; ++i) groups[i] = filter_groups_[i];
    QStringList ids;
    for (const FilterSetEntry& entry : std::as_const(groups[3])) ids.append(entry.id.toLower());
    // With "Web" already in the window's own group, a project's "web" is left out; of several
    // project entries the first root's wins.
    for (const QString& root : roots_for_scope(scope_, active_root_, project_roots_, all_roots_)) {
        for (const FilterSetEntry& entry : project_file_sets_.value(root)) {
            const QString id = entry.id.toLower();
            if (ids.contains(id)) continue;
            ids.append(id);
            groups[3].append(entry);
        }
    }
    bool differs = false;
    for (int i = 0; i < 4; ++i) differs = differs || groups[i] != menu_groups_[i];
    if (!differs) return;
    for (int i = 0; i < 4; ++i) menu_groups_[i] = groups[i];
    // The groups are new, so the typed text and the selection are handed over again to match them.
    filter_menu_->set_groups(groups);
    filter_menu_->set_filter_text(filter_edit_->text());
    const QStringList lists[4] = {included_sets_, included_patterns_, excluded_sets_,
                                  excluded_patterns_};
    filter_menu_->set_selection(lists);
}

// Called with a root and set names, the resolver returns their patterns. Without one every set
// counts as empty, and run_search leaves out roots whose only includes are sets.
void FindInFilesDock::set_set_resolver(
    std::function<QStringList(const QString&, const QStringList&)> resolver) {
    set_resolver_ = std::move(resolver);
}

void FindInFilesDock::set_filters(const QStringList& included_sets,
                                  const QStringList& included_patterns,
                                  const QStringList& excluded_sets,
                                  const QStringList& excluded_patterns) {
    const QStringList lists[4] = {included_sets, included_patterns, excluded_sets,
                                  excluded_patterns};
    set_filter_lists(lists);
}

// Every filter change passes through here. The order of the lists is fixed across the dock: 0
// included sets, 1 included patterns, 2 excluded sets, 3 excluded patterns. Equal lists return
// early, which spares the row and menu a rebuild.
void FindInFilesDock::set_filter_lists(const QStringList lists[4]) {
    if (lists[0] == included_sets_ && lists[1] == included_patterns_ &&
        lists[2] == excluded_sets_ && lists[3] == excluded_patterns_)
        return;
    included_sets_ = lists[0];
    included_patterns_ = lists[1];
    excluded_sets_ = lists[2];
    excluded_patterns_ = lists[3];
    filter_menu_->set_selection(lists);
    rebuild_rule_chips();
}

// The field is shown before rebuild_token_row, which looks at its visibility to choose between it
// and the "Filter" token. Focus and popup come last, once the field has its place in the row.
void FindInFilesDock::open_pattern_field() {
    filter_edit_->clear();
    add_token_->hide();
    filter_edit_->show();
    rebuild_token_row();
    filter_edit_->setFocus(Qt::OtherFocusReason);
    const QStringList lists[4] = {included_sets_, included_patterns_, excluded_sets_,
                                  excluded_patterns_};
    filter_menu_->set_filter_text(QString());
    filter_menu_->set_selection(lists);
    filter_menu_->popup_under(filter_edit_);
}

void FindInFilesDock::close_pattern_field() {
    // Hiding the field takes its focus away, and hiding the menu may report it closed; both lead
    // back to this method. As the field is hidden first, these nested calls end here.
    if (filter_edit_->isHidden()) return;
    filter_edit_->hide();
    filter_menu_->hide();
    filter_edit_->clear();
    add_token_->show();
    rebuild_token_row();
}

// A leading "!" makes it an exclusion: " ! *.h " ends up as "*.h" among the excluded patterns, and
// a lone "!" adds nothing. A pattern already in the list leaves the text standing. After a new one
// the field is emptied but stays open for the next.
void FindInFilesDock::add_pattern_from_field() {
    QString text = filter_edit_->text().trimmed();
    const bool exclude = text.startsWith(QLatin1Char('!'));
    if (exclude) text = text.mid(1).trimmed();
    if (text.isEmpty()) return;
    QStringList lists[4] = {included_sets_, included_patterns_, excluded_sets_,
                            excluded_patterns_};
    QStringList& target = lists[exclude ? 3 : 1];
    if (target.contains(text)) return;
    target.append(text);
    filter_edit_->clear();
    set_filter_lists(lists);
}

// Each click moves the set one step: unused, included, excluded, unused again. A set is therefore
// never in both lists by way of this method.
void FindInFilesDock::cycle_set(const QString& name) {
    QStringList lists[4] = {included_sets_, included_patterns_, excluded_sets_,
                            excluded_patterns_};
    if (lists[0].contains(name)) {
        lists[0].removeAll(name);
        lists[2].append(name);
    } else if (lists[2].contains(name)) {
        lists[2].removeAll(name);
    } else {
        lists[0].append(name);
    }
    set_filter_lists(lists);
}

// One token per filter entry, then the "Filter" token or the open pattern field last. A set no
// group knows shows its id.
void FindInFilesDock::rebuild_token_row() {
    // Comes first so that the menu follows the present scope and groups whenever the row is
    // redrawn.
    refresh_filter_menu();
    // A token's own click handler may be what brought us here, through set_filter_lists. It is
    // hidden and detached now so that it leaves the row, but deleted only after control is back in
    // the event loop.
    for (QWidget* w : std::as_const(token_widgets_)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    token_widgets_.clear();
    // Both are taken out so that one of them can be added again behind the new tokens. The scope
    // token and the rule chips keep their places at the front.
    token_layout_->removeWidget(add_token_);
    token_layout_->removeWidget(filter_edit_);
    const ThemeManager& t = ThemeManager::instance();
    const auto title_of = [this](const QString& id) {
        for (const QList<FilterSetEntry>& group : filter_groups_) {
            for (const FilterSetEntry& entry : group) {
                if (entry.id == id) return entry.title;
            }
        }
        return id;
    };
    const auto add = [&](SearchToken::Kind kind, const QString& text, const QColor& glyph, int list,
                         const QString& entry) {
        auto* token = new SearchToken(kind, token_row_);
        token->setObjectName(kind == SearchToken::Set ? QStringLiteral("setToken")
                                                      : QStringLiteral("patternToken"));
        token->setText(text);
        token->set_remove_icon_color(glyph);
        // The lists are read at the time of the click, not when the token was made. The entry
        // captured is the id or pattern, since the text shown may be a title or carry a "!".
        connect(token, &QToolButton::clicked, this, [this, list, entry] {
            QStringList lists[4] = {included_sets_, included_patterns_, excluded_sets_,
                                    excluded_patterns_};
            lists[list].removeAll(entry);
            set_filter_lists(lists);
        });
        token_layout_->addWidget(token);
        token_widgets_.append(token);
        token->show();
    };
    for (const QString& name : std::as_const(included_sets_))
        add(SearchToken::Set, title_of(name), t.accent, 0, name);
    for (const QString& pattern : std::as_const(included_patterns_))
        add(SearchToken::Pattern, pattern, t.textDim, 1, pattern);
    // An excluded set is drawn in the pattern style with a "!", yet a click removes it from list 2
    // by its id.
    for (const QString& name : std::as_const(excluded_sets_))
        add(SearchToken::Pattern, QStringLiteral("!") + title_of(name), t.textDim, 2, name);
    for (const QString& pattern : std::as_const(excluded_patterns_))
        add(SearchToken::Pattern, QStringLiteral("!") + pattern, t.textDim, 3, pattern);
    add_token_->setIcon(bar_icon(9, t.textFaint, 11));
    token_layout_->addWidget(filter_edit_->isVisible() ? static_cast<QWidget*>(filter_edit_)
                                                        : static_cast<QWidget*>(add_token_));
    // The tokens may now wrap onto more or fewer lines, so the surrounding layout has to ask for
    // the height again.
    token_row_->updateGeometry();
}

// Builds the filter for one root; null means that the user's filter sets no limit. Sets are
// resolved per root, since the same name can stand for other patterns in another project.
std::shared_ptr<const editor::QueryFilter> FindInFilesDock::make_query_filter(
    const QString& root) const {
    if (included_sets_.isEmpty() && included_patterns_.isEmpty() && excluded_sets_.isEmpty() &&
        excluded_patterns_.isEmpty())
        return nullptr;
    auto texts = [&](const QStringList& sets, const QStringList& patterns) {
        QStringList all;
        if (set_resolver_ && !sets.isEmpty()) all = set_resolver_(root, sets);
        all += patterns;
        std::vector<std::string> out;
        for (const QString& s : all) out.push_back(s.toStdString());
        return out;
    };
    const auto include = texts(included_sets_, included_patterns_);
    const auto exclude = texts(excluded_sets_, excluded_patterns_);
    // Reached for example when the only entry is an excluded set that resolves to nothing. An
    // included set with no patterns would end here too and lift the limit, which is why run_search
    // skips such roots beforehand.
    if (include.empty() && exclude.empty()) return nullptr;
    return std::make_shared<const editor::QueryFilter>(include, exclude, true);
}

// Called at the start and at the end of a run. Clearing stop_pending_ keeps a stop meant for the
// last search from reaching the next, and -1 puts the strip back to "share unknown".
void FindInFilesDock::set_running(bool running) {
    running_ = running;
    aids_->set_running(running);
    stop_pending_ = false;
    stop_button_->setVisible(running);
    stop_separator_->setVisible(running);
    strip_->set_active(running);
    strip_->setVisible(running);
    strip_->set_strip_fraction(-1.0);
}

// Starts a new search, replacing one that is still running. Without text or folders it does
// nothing, and the old results remain.
void FindInFilesDock::run_search() {
    const QString text = edit_->text();
    const QStringList roots = roots_for_scope(scope_, active_root_, project_roots_, all_roots_);
    if (text.isEmpty() || roots.isEmpty()) return;
    const bool match_case = case_toggle_->isChecked();
    const bool whole_word = word_toggle_->isChecked();
    const bool regex = regex_toggle_->isChecked();
    const editor::SearchQuery query = make_search_query(text, match_case, whole_word, regex);
    // The pattern is tested before anything is reset, so a faulty expression leaves the earlier
    // results, and even a running search, untouched. It doesn't enter the history either.
    if (const auto error = editor::check_pattern(query.pattern, query.flags)) {
        regex_error_->setText(QString::fromStdString(*error));
        regex_error_->show();
        field_->setProperty("error", true);
        repolish(field_);
        return;
    }
    clear_regex_error();
    SearchHistoryStore::instance().add({text, match_case, whole_word, regex});
    preview_timer_->stop();
    fragment_->clear();
    fragment_->hide();
    // Kept for the fragment pane, which must mark matches with the query that found them even
    // after the field has been edited.
    last_query_ = text;
    last_case_sensitive_ = match_case;
    last_whole_word_ = whole_word;
    last_regex_ = regex;
    // The order counts: stop the old scan, raise the epoch, pass the new number to worker, loader
    // and model, and only then queue the start. Whatever the old scan still delivers carries the
    // old number and is dropped.
    worker_->request_stop();
    ++epoch_;
    worker_->set_wanted_epoch(epoch_);
    loader_->set_query(epoch_, query);
    model_->reset(epoch_);
    set_running(true);
    meta_->setText(tr("Searching…"));

    FileTableService& tables = *tables_;
    // Asks for a fresh check of the folders before their state is read, so being_checked below is
    // looked up after the request.
    tables.request_reconcile(roots);
    QList<FindInFilesWorker::Root> entries;
    entries.reserve(roots.size());
    checking_seen_ = false;
    for (const QString& root : roots) {
        // A root where the chosen sets hold no patterns is left out. Say "web" is defined only in
        // project A: for a root of B the include list would be empty, meaning no limit, and every
        // file there would be searched. Typed include patterns keep the root in.
        if (included_patterns_.isEmpty() && !included_sets_.isEmpty() &&
            (!set_resolver_ || set_resolver_(root, included_sets_).isEmpty()))
            continue;
        FindInFilesWorker::Root entry(root);
        FileTableService::SearchRoot state = tables.search_root(root);
        // The list of changed files goes along only with an index. Without one it is not needed,
        // as the entry then has just the table and overlay.
        if (state.index_eligible) {
            entry.index = search_index(root);
            if (entry.index) entry.changed_files = std::move(state.changed_files);
        }
        entry.table = state.snapshot.table;
        entry.overlay = state.snapshot.overlay;
        if (state.being_checked) checking_seen_ = true;
        // The table service's own rules come first; those from set_root_rules fill the gap, and
        // the pointer stays null if neither has one.
        entry.rules = std::move(state.rules);
        if (!entry.rules) entry.rules = root_rules_.value(root);
        entry.filter = make_query_filter(root);
        entries.append(std::move(entry));
    }
    // Holds all roots asked for, including those skipped above, so the status chips and the
    // closing message cover them as well.
    last_search_roots_ = roots;
    refresh_status_chips();
    // The lambda runs on the worker's thread, where members of the dock must not be read, so it
    // gets its own copies. epoch_ may have moved on by then, while the copy still names this
    // search. It is sent even if no root is left, because the running state ends only in
    // on_scan_finished.
    FindInFilesWorker* worker = worker_;
    const quint64 epoch = epoch_;
    QMetaObject::invokeMethod(
        worker_,
        [worker, entries = std::move(entries), query, epoch] {
            worker->start(entries, query, epoch);
        },
        Qt::QueuedConnection);
}

// Asks the scan to stop but keeps the epoch, unlike clear_results, so matches already found stay
// and on_scan_finished still reports the count. Until then running_ remains true, and the hidden
// button and the flag keep a second request out.
void FindInFilesDock::stop_search() {
    if (!running_ || stop_pending_) return;
    stop_pending_ = true;
    worker_->request_stop();
    stop_button_->hide();
    stop_separator_->hide();
}

void FindInFilesDock::on_files_matched(qulonglong epoch, QList<MatchedFile> files) {
    // Files of a replaced search are dropped. Those of a stopped one still count, since its epoch
    // is the current one.
    if (epoch != epoch_) return;
    for (const MatchedFile& f : files) model_->add_file(epoch, f);
}

void FindInFilesDock::on_scan_progress(qulonglong epoch, qlonglong files_done,
                                       qlonglong files_total, qlonglong matches) {
    if (epoch != epoch_ || !running_) return;
    // Progress after a stop request means the scan is still going. The request is repeated, and
    // the text is left as it is.
    if (stop_pending_) {
        worker_->request_stop();
        return;
    }
    // A negative total means the number of files isn't known yet and is passed on as -1. A total
    // of 0 counts as complete, which also avoids dividing by zero; 50 of 200 gives 0.25.
    const double fraction = files_total < 0    ? -1.0
                            : files_total == 0 ? 1.0
                                               : double(files_done) / double(files_total);
    strip_->set_strip_fraction(fraction);
    // With a known total the plural form follows the total, and the number done is inserted
    // afterwards as plain text.
    const QString files = files_total < 0
                              ? tr("%Ln file(s)", nullptr, clamp_count(files_done))
                              : tr("%1 of %Ln file(s)", nullptr, clamp_count(files_total))
                                    .arg(QLocale().toString(files_done));
    meta_->setText(tr("Searching… %Ln match(es) · %1", nullptr, clamp_count(matches)).arg(files));
}

// Ends the run whose epoch is current; a replaced search returns at the test and can't switch off
// the display of its successor. Matches the model still holds back are flushed before the summary
// is written.
void FindInFilesDock::on_scan_finished(qulonglong epoch, qlonglong elapsed_ms, int files,
                                       qlonglong matches, bool stopped, QString index_note) {
    if (epoch != epoch_) return;
    set_running(false);
    model_->flush_pending();
    const QString in_files = tr("in %Ln file(s)", nullptr, files);
    const int m = clamp_count(matches);
    QString text;
    if (stopped) {
        text = tr("Stopped · %Ln match(es) %1", nullptr, m).arg(in_files);
    } else if (matches > 0) {
        // Milliseconds become seconds with one decimal in the user's number format: 2340 is shown
        // as 2.3, or 2,3 where a comma is usual.
        text = tr("%Ln match(es) %1 · %2 s", nullptr, m)
                   .arg(in_files, QLocale().toString(double(elapsed_ms) / 1000.0, 'f', 1));
    } else {
        text = tr("Nothing found");
    }
    if (!stopped && !index_note.isEmpty()) text += QStringLiteral(" · ") + index_note;
    if (!stopped) {
        // Rules that could not be read may have hidden results: say so, not a bare count.
        QStringList errors;
        // Roots of the same project share its error, so each text is added once.
        for (const QString& root : last_search_roots_)
            for (const RootRuleSummary& summary : rule_summaries_.value(root))
                if (!summary.error.isEmpty() && !errors.contains(summary.error))
                    errors << summary.error;
        for (const QString& e : errors) text += QStringLiteral(" · ") + e;
    }
    meta_->setText(text);
    refresh_status_chips();
    tables_->wake_if_pending();
}

// The first two chips concern the last search, the third the scope chosen now. The null test lets
// the method be called before the chips are built.
void FindInFilesDock::refresh_status_chips() {
    if (!chip_check_.chip) return;
    FileTableService& tables = *tables_;
    QStringList checking;
    // Only a search that began during a check raises these chips. While one of its roots is still
    // being checked the warning shows; after that "Check finished" offers to repeat, until the
    // next run clears the flag.
    if (checking_seen_) {
        for (const QString& root : last_search_roots_)
            if (tables.is_being_checked(root)) checking << root;
    }
    auto short_name = [](const QString& root) {
        // The root of a drive, such as "/", has no file name, so the path itself is shown.
        const QString name = QFileInfo(root).fileName();
        return name.isEmpty() ? root : name;
    };
    if (checking.size() == 1) {
        chip_check_.text->setText(
            tr("%1 is being checked — results may be incomplete").arg(short_name(checking[0])));
    } else if (checking.size() > 1) {
        // Names the first folder and counts the others: with three being checked it reads as the
        // first "and 2 more".
        chip_check_.text->setText(tr("%1 and %n more are being checked — results may be incomplete",
                                     nullptr, int(checking.size()) - 1)
                                      .arg(short_name(checking[0])));
    }
    chip_check_.chip->setVisible(!checking.isEmpty());
    chip_done_.chip->setVisible(checking_seen_ && checking.isEmpty());
    bool rebuilding = false;
    for (const QString& root : roots_for_scope(scope_, active_root_, project_roots_, all_roots_))
        rebuilding = rebuilding || tables.is_rebuilding(root);
    chip_rebuild_.chip->setVisible(rebuilding);
}

// Serves the pattern field, the query field, the result list and its viewport. Returning true
// swallows the event; anything else goes on to the base class and then to the widget.
bool FindInFilesDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == filter_edit_) {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close_pattern_field();
            return true;
        }
        // Opening the menu under the field can take the focus with the popup reason, which must
        // not close the field it belongs to. Any other loss of focus does.
        if (event->type() == QEvent::FocusOut &&
            static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            close_pattern_field();
        return QWidget::eventFilter(watched, event);
    }
    // Mouse events reach the viewport rather than the view, and indexAt and visualRect use the
    // same viewport coordinates. Double clicks are caught too: two quick clicks on the chevron
    // toggle twice, instead of the second going to doubleClicked and activate_index.
    if (watched == view_->viewport() && (event->type() == QEvent::MouseButtonPress ||
                                         event->type() == QEvent::MouseButtonDblClick)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const QModelIndex index = view_->indexAt(at);
        if (mouse->button() == Qt::LeftButton && index.isValid() &&
            index.data(SearchResultModel::RowKindRole).toInt() == 0 &&
            SearchResultDelegate::on_chevron(view_->visualRect(index), at)) {
            view_->setCurrentIndex(index);
            model_->toggle_file(index.row());
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Escape is taken only while a search runs. Otherwise it passes on to whoever else handles
        // it.
        if (watched == edit_ && key->key() == Qt::Key_Escape && running_) {
            stop_search();
            return true;
        }
        if (watched == view_) {
            // Clearing the selection starts the preview timer, which then hides the fragment pane.
            // With nothing selected, Escape passes on.
            if (key->key() == Qt::Key_Escape && view_->selectionModel()->hasSelection()) {
                view_->selectionModel()->clear();
                return true;
            }
            // Both Enter keys act like a double click. With no current row the index is invalid
            // and activate_index does nothing.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                activate_index(view_->currentIndex());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qel_app
