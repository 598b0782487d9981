/*
 * Builds an editor window and ties its parts together: the constructor makes the parts, then the
 * widgets, menus and connections, in an order that later steps rely on. Most methods hand their
 * call to the part that holds the state, so callers deal with the window alone. What stays here is
 * mainly the tab widget's wiring, drag and drop, the saved folders and the closing sequence.
 * closing_ marks a window on its way out, which the refresh loops of closing and of project
 * changes skip. close_window_now() may come before the destructor, which repeats part of its work.
 */
#include "app/window/MainWindow.h"
#include "app/window/MainWindowVcs.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLibraryInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <cstdio>

#include "app/editor/DocumentTab.h"
#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/WebPreviewHost.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FontManager.h"
#include "app/frame/Icons.h"
#include "app/frame/Packaging.h"
#include "app/frame/RecentFiles.h"
#include "app/frame/SelfTestSetup.h"
#include "app/frame/Restart.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FileSets.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/RichTextExtractor.h"
#include "app/search/SearchRuleFiles.h"
#include "app/services/FileTableService.h"
#include "app/services/ScanStatusSegment.h"
#include "app/settings/updates/UpdateService.h"
#include "app/viewers/LspManager.h"
#include "app/window/ActivityBar.h"
#include "app/window/CommandPalette.h"
#include "app/window/PdfExtraction.h"
#include "app/window/PluginLoading.h"
#include "app/window/RecentMenus.h"
#include "app/window/SaveCloseFlow.h"
#include "app/window/SessionRestorer.h"
#include "app/window/SidePanel.h"
#include "app/window/TabOpener.h"
#include "app/window/TabRouting.h"
#include "app/window/WindowMenus.h"
#include "app/window/WindowNeighbours.h"
#include "app/window/WindowDefender.h"
#include "app/window/WindowPrompts.h"
#include "app/window/WindowUpdates.h"
#include "app/window/WindowPlugins.h"
#include "app/window/WindowSearchRules.h"
#include "app/workspace/ProjectFile.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Encoding.h"

namespace qel_app {

namespace {

// One set of seams for the whole process, empty until somebody sets it. A function-local static is
// built at its first use, so it does not depend on the order in which source files are
// initialised.
WindowSeams& seams_for_new_windows() {
    static WindowSeams seams;
    return seams;
}

constexpr int kLongStatusMs = 8000;

// Keys in QSettings. The folders are written by save_workspace_folders and read back by
// read_saved_folders; the active root is read there too.
const QString kWorkspaceFolders = QStringLiteral("workspace/folders");
const QString kWorkspaceActiveRoot = QStringLiteral("workspace/activeRoot");

}  // namespace

// The manager shared by the windows that got none through the seams. It is made at the first call
// and lives until the process ends, so windows keep a plain pointer to it.
editor::PluginManager& plugin_manager() {
    static editor::PluginManager manager;
    return manager;
}

// Windows read the seams while they are being constructed, so this has no effect on windows that
// already exist.
void MainWindow::set_seams_for_new_windows(WindowSeams seams) {
    seams_for_new_windows() = std::move(seams);
}

MainWindow::MainWindow(QWidget* parent) : MainWindow(parent, Folders::Saved) {}

// Order matters throughout: parts first, then tabs, side panel and menus, then the folders, and
// last the steps that read what is now in place. A new step belongs behind the widgets it touches.
MainWindow::MainWindow(QWidget* parent, Folders folders) : QMainWindow(parent) {
    // A seam that is set replaces the default for this window. For packaged_app a seam holding
    // false counts as set, so it wins over is_packaged().
    const WindowSeams& seams = seams_for_new_windows();
    neighbours_ = seams.neighbours ? seams.neighbours : std::make_shared<WindowNeighbours>();
    prompts_ = seams.prompts ? seams.prompts : std::make_shared<WindowPrompts>();
    plugins_ = seams.plugins ? seams.plugins : &plugin_manager();
    packaged_app_ = seams.packaged_app.value_or(is_packaged());
    // The parts, each the owner of its concern's state; the window keeps the tabs, the status bar,
    // the recovery keeper and the seams. Each part's header says what it holds. They only keep
    // references here: widgets are made later, by the build steps below.
    search_rules_ = std::make_unique<WindowSearchRules>(*this, *neighbours_);
    recent_menus_ = std::make_unique<RecentMenus>(*this, *prompts_);
    save_close_ = std::make_unique<SaveCloseFlow>(*this, *prompts_, *neighbours_, *plugins_);
    session_ = std::make_unique<SessionRestorer>(*this, *neighbours_, *plugins_);
    projects_ = std::make_unique<ProjectsController>(*this, *prompts_, *neighbours_);
    side_ = std::make_unique<SidePanel>(*this, *neighbours_);
    plugins_part_ = std::make_unique<WindowPlugins>(*this, *neighbours_, *plugins_);
    opener_ = std::make_unique<TabOpener>(*this, *prompts_, *neighbours_, *plugins_);
    menus_ = std::make_unique<WindowMenus>(*this, *neighbours_);
    routing_ = std::make_unique<TabRouting>(*this, *neighbours_);
    vcs_ = std::make_unique<WindowVcs>(*this, *prompts_, *plugins_);
    extraction_ = std::make_unique<PdfExtraction>(*this, *prompts_, *neighbours_, *plugins_);
    defender_ = std::make_unique<WindowDefender>(*this, *prompts_, *neighbours_);
    updates_ = std::make_unique<WindowUpdates>(*this, *prompts_, *neighbours_);
    // The stages of the build report their label to neighbours_ as they finish, so it learns the
    // order of construction. Moving a stage moves its label.
    neighbours_->step("members");

    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Qel"));
    resize(1280, 800);
    setAcceptDrops(true);
    neighbours_->step("title size drops");

    neighbours_->step("web preview host");
    // Owned by the window as a QObject child, yet the destructor deletes it by hand, because its
    // place in the order of destruction matters.
    lsp_manager_ = new LspManager(this);
    neighbours_->step("language server manager");

    tabs_ = new EditorTabWidget(this);
    tabs_->setObjectName(QStringLiteral("documentTabs"));
    neighbours_->step("tabs");

    // The keeper gets functions instead of values, so it asks for the project of a tab and for the
    // unsaved-text rule when it needs them. Both read projects_, which exists by now.
    recovery_keeper_ = new RecoveryKeeper([this](DocumentTab* tab) { return project_of_tab(tab); },
                                          [this](const QString& project_file) {
                                              return keeps_unsaved_for(project_file);
                                          },
                                          this);
    neighbours_->step("recovery keeper");

    // From here on a change of tab calls into side panel and menus, so no tab may be added before
    // those are built.
    connect_tabs();
    neighbours_->step("tab connections");

    // The project panel, the activity bar and the other side widgets belong to side_. They are
    // built before the menus and before the first step that goes through project_panel() or
    // find_dock().
    side_->build_side_panel();
    projects_->connect_project_panel();
    side_->build_activity_bar();
    menus_->build_menus();
    // A window opened after the plug-ins were loaded offers source control at once.
    vcs_->update_vcs_activity();
    neighbours_->step("side panel, activity bar, menus");

    neighbours_->install_rich_text_extractor();
    neighbours_->step("rich text extractor");
    neighbours_->install_document_cache();

    SettingsStore& store = SettingsStore::instance();
    // Applied once directly, since the store's signal reports later changes and not the value
    // already in force.
    recent_menus_->apply_limit();
    // The store announces changes with their key, so each of these handlers picks out its own.
    // Passing this as the context ends the connection together with the window.
    connect(&store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String("settings/file/recentFilesMax")) recent_menus_->apply_limit();
    });
    neighbours_->step("recent lists");

    save_close_->start_autosave();
    connect(&store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String("settings/session/restoreTabs"))
            session_->on_restore_tabs_changed();
    });
    // Both keys lead to the same reconfiguration: switching the language server on or off and
    // naming another clangd.
    connect(&store, &SettingsStore::changed, this, [this](const QString& key) {
        if (key == QLatin1String("settings/lsp/enabled") ||
            key == QLatin1String("settings/lsp/clangdPath"))
            configure_lsp();
    });
    neighbours_->step("autosave timer and hooks");

    connect(lsp_manager_, &LspManager::diagnosticsReady, this, &MainWindow::deliver_diagnostics);
    neighbours_->step("diagnostics");

    // The folders come before the first refresh of the search rules below, so that refresh already
    // runs with the saved roots in the panel.
    if (folders == Folders::Saved) read_saved_folders();
    neighbours_->step("folders");

    refresh_search_rules();
    neighbours_->step("search rules");

    // A child of the central widget, and it takes that widget's rectangle when it opens, so menu
    // bar and status bar stay uncovered.
    command_palette_ = new CommandPalette(centralWidget());
    command_palette_->hide();
    // The palette hides before it triggers the chosen command, so the editor has the focus again
    // by the time the command runs. A page that is not an EditorWidget is left as it is.
    connect(command_palette_, &CommandPalette::closed, this, [this] {
        if (auto* text = qobject_cast<EditorWidget*>(tabs_->currentWidget()))
            text->setFocus(Qt::OtherFocusReason);
    });
    neighbours_->step("command palette");

    scan_segment_ = new ScanStatusSegment(this);
    statusBar()->addPermanentWidget(scan_segment_);
    // The Search page's folder chip lists the folders: above the segment, or above the status
    // bar while the segment is hidden.
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock()))
        connect(search, &FindInFilesDock::foldersRequested, scan_segment_,
                [this] { scan_segment_->show_popup(statusBar()); });
    neighbours_->step("scan segment");

    FileTableService& tables = FileTableService::instance();
    // The service is shared by the windows, so the handlers get signals about other windows'
    // folders and projects as well and sort them out themselves.
    connect(&tables, &FileTableService::saveFailed, this, &MainWindow::on_save_failed);
    connect(&tables, &FileTableService::projectFileChanged, this,
            &MainWindow::on_project_file_changed);
    neighbours_->step("file table signals");

    search_rules_->connect_hooks();
    neighbours_->step("search rule hooks");

    search_rules_->report_file_errors();
    neighbours_->step("rule file errors");

    status_bar_ = new EditorStatusBar(this);
    statusBar()->addPermanentWidget(status_bar_);
    // The menu opens for a text editor page; on another kind of page a click does nothing.
    connect(status_bar_, &EditorStatusBar::encodingClicked, this, [this](QPoint global) {
        if (qobject_cast<EditorWidget*>(tabs_->currentWidget()) != nullptr)
            menus_->encoding_menu()->popup(global);
    });
    neighbours_->step("status bar");

    build_update_pill();

    statusBar()->showMessage(tr("Ready"));
    neighbours_->step("ready");

    // A widget without a cursor of its own shows the one of its parent. Setting the arrow
    // explicitly keeps these bars free of a cursor set on the window.
    for (QWidget* w : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(statusBar()),
                       static_cast<QWidget*>(activity_bar()), static_cast<QWidget*>(status_bar_),
                       static_cast<QWidget*>(tabs_->tabBar())})
        w->setCursor(Qt::ArrowCursor);
    neighbours_->step("arrow cursors");

    // Done by hand once here: the tab signals that normally bring these up to date have had no tab
    // to report.
    update_title();
    update_status_bar();
    neighbours_->step("title and status");

    // Comes after the widgets above have been made, the update pill and the status bar included.
    apply_ui_font();
    neighbours_->step("interface font");

    // A self-test run keeps off the update server.
    if (self_update_allowed() && !self_test::is_isolated()) {
        // Shows the state the service may already have reached, for instance through an earlier
        // window; the connection below reports just what follows.
        update_update_pill();
        connect(&neighbours_->update_service(), &updates::UpdateService::stateChanged, this,
                [this](updates::UpdateService::State state) {
                    // The pill is brought up to date first, then the update part handles the new
                    // state.
                    update_update_pill();
                    updates_->on_update_state_changed(state);
                });
        updates::register_restart();
        updates::UpdateService::instance().schedule_checks();
        neighbours_->step("updates");
    }
}

MainWindow::~MainWindow() {
    // Set before anything else, so signals that arrive during the teardown and loops run by other
    // windows already treat this one as gone.
    closing_ = true;
    // Needs the tabs, so it runs before they are deleted. After close_window_now() this and the
    // release below happen a second time, so both have to bear repetition.
    store_doc_caches();
    neighbours_->release_owner(this);
    // The other windows no longer share this window's roots.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        // The closing_ test leaves out windows that are themselves going away. This window is
        // compared explicitly as well, although its flag is set.
        if (window != nullptr && window != this && !window->closing_) window->refresh_search_rules();
    }
    // No provider call is under way once the tabs go.
    vcs_->stop_thread();
    // Tabs go first, while every member they may reach still exists; the window no longer
    // listens to a tab widget that is going away.
    tabs_->tabBar()->disconnect(this);
    // Deleting the pages makes the tab widget emit currentChanged; cut off here, those signals no
    // longer reach handlers that would update menus or save a session of vanishing tabs.
    tabs_->disconnect(this);
    delete tabs_;
    // current_tab() and keep_current_page_updating() test for null, so a late call finds no tab
    // instead of a deleted widget.
    tabs_ = nullptr;
    // The client stops here, after the tabs' last events and before any other part goes.
    delete lsp_manager_;
    lsp_manager_ = nullptr;
    neighbours_->step("destroyed");
}

// Passes name and arguments to neighbours_, which decides what becomes of them.
void MainWindow::pending(const char* name, const QStringList& args) const {
    neighbours_->pending(name, args);
}

// "[DEBUG][app] MainWindow::<name>" and each argument quoted; lists lead with their length.
void MainWindow::entry(const char* name, const QStringList& args, bool counted) const {
    // For a name x with the arguments a and b and counted set, the line reads [DEBUG][app]
    // MainWindow::x 2 "a" "b". Arguments are appended one by one and not filled into the growing
    // line, so a %1 inside one of them is kept as text.
    QString line = QStringLiteral("[DEBUG][app] MainWindow::%1").arg(QLatin1String(name));
    if (counted) line += QStringLiteral(" %1").arg(args.size());
    for (const QString& arg : args) line += QStringLiteral(" \"%1\"").arg(arg);
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    pending(name, args);
}

// Null without a tab widget, without a page, and when the current page is not a DocumentTab, so
// callers have to test the result.
DocumentTab* MainWindow::current_tab() const {
    return tabs_ == nullptr ? nullptr : qobject_cast<DocumentTab*>(tabs_->currentWidget());
}

QString MainWindow::project_of_path(const QString& path) const {
    // A path starting with recovery: stands for a record and not for a file in a folder, so it
    // belongs to no project, just like an empty one.
    if (path.isEmpty() || path.startsWith(QLatin1String("recovery:"))) return {};
    return project_for_path(projects_->open_projects(), path);
}

QString MainWindow::project_of_tab(DocumentTab* tab) const {
    // An untitled tab has no path on disk to look up, and the empty result means no project.
    if (tab == nullptr || tab->is_untitled()) return {};
    return project_of_path(QString::fromStdWString(tab->path()));
}

bool MainWindow::keeps_unsaved_for(const QString& project_file) const {
    const auto it = projects_->overrides().constFind(project_file);
    // Two levels: a project that sets the value decides, even when it says false; a project
    // without overrides, or with this one left unset, falls back to the global setting.
    if (it != projects_->overrides().constEnd() && it->keep_unsaved) return *it->keep_unsaved;
    return SettingsStore::instance().value(QStringLiteral("settings/session/keepUnsaved")).toBool();
}

// A page change makes Qt disable and re-enable updates on the whole page stack, which walks every
// widget of every tab unless the pages out of sight already have their updates off. Only the
// current page keeps them on, so a switch costs one page, not all of them.
void MainWindow::keep_current_page_updating() {
    if (tabs_ == nullptr) return;
    QWidget* current = tabs_->currentWidget();
    // Pages already in the right state are skipped, because switching updates on a page walks its
    // child widgets. The visible page is turned on after the others are off, and nothing is turned
    // on when there is no page.
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* page = tabs_->widget(i);
        if (page != current && page->updatesEnabled()) page->setUpdatesEnabled(false);
    }
    if (current != nullptr && !current->updatesEnabled()) current->setUpdatesEnabled(true);
}

void MainWindow::connect_tabs() {
    // Slots run in the order they were connected. This one comes first, so the new page accepts
    // updates before the handlers below change the title, the menus or the focus.
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::keep_current_page_updating);
    connect(tabs_, &EditorTabWidget::tabsChanged, this, &MainWindow::keep_current_page_updating);
    connect(tabs_, &QTabWidget::tabCloseRequested, this, &MainWindow::on_tab_close);
    if (auto* bar = qobject_cast<EditorTabBar*>(tabs_->tabBar()))
        connect(bar, &EditorTabBar::newTabRequested, this, &MainWindow::on_action_new);
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::update_title);
    // These depend on the kind and state of the current page. The index is not used: the called
    // methods ask for the current tab themselves.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        update_preview_action();
        update_export_action();
        menus_->update_undo_redo_enabled();
        update_eol_actions();
        update_actions();
        update_status_bar();
    });
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // After the last tab closes the index is -1 and widget() returns null, so there is nothing
        // to focus.
        if (QWidget* page = tabs_->widget(index)) page->setFocus(Qt::OtherFocusReason);
    });
    // Opening or closing a tab, switching and dragging all alter what a session holds: the set of
    // tabs, the current one and their order. So each of the three signals saves.
    connect(tabs_, &EditorTabWidget::tabsChanged, this, &MainWindow::save_session);
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::save_session);
    connect(tabs_->tabBar(), &QTabBar::tabMoved, this, &MainWindow::save_session);
    connect(tabs_, &EditorTabWidget::tabsChanged, this, &MainWindow::on_tabs_changed);
}

void MainWindow::on_tabs_changed() {
    // Nothing to do without a banner on show. isHidden() is true just for a widget hidden
    // explicitly, so a banner inside a parent that is out of sight still counts as showing.
    if (quarantine_banner() == nullptr || quarantine_banner()->isHidden()) return;
    for (int i = 0; i < tabs_->count(); ++i) {
        auto* tab = qobject_cast<DocumentTab*>(tabs_->widget(i));
        if (tab == nullptr || tab->is_untitled()) continue;
        // The file the banner speaks of has been opened in a tab, so the offer is settled and the
        // banner goes. Untitled tabs were passed over because they have no path to compare.
        if (same_path(QString::fromStdWString(tab->path()), session_->quarantine_banner_path())) {
            quarantine_banner()->hide();
            return;
        }
    }
}

void MainWindow::on_action_toggle_preview() {
    if (auto* editor = qobject_cast<EditorWidget*>(tabs_->currentWidget())) editor->toggle_preview();
    // Refreshed whatever the tab: a tab without a preview unchecks the action again.
    update_preview_action();
    update_export_action();
}

void MainWindow::read_saved_folders() {
    QSettings settings;
    // What counts is that the key exists, not that it holds anything: an empty saved list means no
    // folders and must not bring the current directory back. That directory is the default for a
    // first start alone.
    if (settings.contains(kWorkspaceFolders)) {
        for (const QString& folder : settings.value(kWorkspaceFolders).toStringList())
            project_panel()->add_free_root(folder);
    } else if (QDir::currentPath() != QDir::rootPath()) {
        // The root of the file system is never added by itself: the file list would cover the
        // whole system.
        project_panel()->add_free_root(QDir::currentPath());
    }
    // Comes after the roots have been added, so the root to activate is already in the panel.
    const QString active = settings.value(kWorkspaceActiveRoot).toString();
    if (!active.isEmpty()) project_panel()->set_active_root(active);
}

void MainWindow::on_save_failed(const QString& root) {
    // The signal reaches each window; a window without this root in its panel stays silent.
    if (project_panel() == nullptr || !project_panel()->roots().contains(root)) return;
    show_status(tr("The file list of %1 could not be saved; it will be rebuilt next time.")
                    .arg(QDir::toNativeSeparators(root)),
                kLongStatusMs);
}

void MainWindow::on_project_file_changed(const QString& project_file) {
    // A window that has been closed may live on hidden, and must not react to project files any
    // more.
    if (closing_) return;
    // A project that is not open in this window needs nothing from it.
    if (find_project_entry(projects_->open_projects(), project_file) == nullptr) return;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<MainWindow*>(w);
        if (window != nullptr && !window->closing_) window->refresh_search_rules();
    }
    const ProjectFile loaded = load_project_file(project_file);
    // A file that cannot be read or parsed leaves the earlier overrides in force; the search rules
    // have been refreshed by then all the same.
    if (loaded.status != ProjectFile::Status::Ok) return;
    // The overrides are replaced first and the timer restarted after, since the autosave setting
    // among them may have changed.
    projects_->set_overrides(project_file, {loaded.keep_unsaved, loaded.autosave});
    restart_autosave_timer();
}

// The pill of the status bar that offers an update; hidden until a check finds one.
void MainWindow::build_update_pill() {
    update_pill_ = new QToolButton(this);
    update_pill_->setObjectName(QStringLiteral("updatePill"));
    update_pill_->setAutoRaise(true);
    update_pill_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    update_pill_->setCursor(Qt::PointingHandCursor);
    update_pill_->hide();
    statusBar()->addPermanentWidget(update_pill_);
    connect(update_pill_, &QToolButton::clicked, this,
            &MainWindow::on_action_check_updates);
    neighbours_->step("update pill");

    // Called once by hand, as themeChanged does not fire for the theme already in use. It needs
    // update_pill_, so it cannot come earlier.
    restyle_update_pill();
    connect(&ThemeManager::instance(), &ThemeManager::themeChanged, this,
            &MainWindow::restyle_update_pill);
    neighbours_->step("update pill style");
}

void MainWindow::restyle_update_pill() {
    const ThemeManager& theme = ThemeManager::instance();
    const QString accent = theme.accent.name();
    // The circle is drawn with the accent colour written into the SVG, so a theme change needs a
    // new icon and not just a new style sheet.
    update_pill_->setIcon(
        make_svg_icon(QStringLiteral("<circle cx='12' cy='12' r='7' fill='%1'/>").arg(accent),
                      theme.accent, 8));
    update_pill_->setIconSize(QSize(8, 8));
    // Each single arg() fills the lowest marker still open: %1 is the border colour, %2 the
    // radius. The last call has two values and fills %3 and %4 together.
    update_pill_->setStyleSheet(
        QStringLiteral("QToolButton#updatePill { border:1px solid %1; border-radius:%2px; "
                       "background:%3; color:%4; padding:2px 8px; }")
            .arg(accent)
            .arg(theme.radius)
            .arg(css_rgba(theme.accentDim), accent));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With an update being installed or a restart requested there is no question:
    // ask_before_close() is not even called. In the restart case restart_when_allowed() has
    // already asked.
    const bool forced = neighbours_->update_installing() || restart_requested();
    if (!forced && !ask_before_close()) {
        // An ignored close event keeps the window open and unchanged.
        event->ignore();
        return;
    }
    close_window_now(event);
}

void MainWindow::close_window_now(QCloseEvent* event) {
    // The event may be null, so the window can also be closed by a caller that has no close event
    // at hand.
    if (event != nullptr) event->accept();
    // exchange() sets the flag and returns the old one in one step. A second call still accepts
    // its event but does none of the teardown again.
    if (std::exchange(closing_, true)) return;
    // Hidden, not destroyed: nothing of this window may be written after the user let it go.
    save_close_->stop_autosave();
    // Its extraction has nowhere to go: the job is deleted, which waits for its thread.
    extraction_->stop();
    // The recovery keeper lets go of the tabs while they still exist. Pages that are not
    // DocumentTabs are passed over.
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* tab = qobject_cast<DocumentTab*>(tabs_->widget(i)))
            recovery_keeper_->untrack(tab, false);
    store_doc_caches();
    neighbours_->release_owner(this);
    // A running PDF extraction is stopped here once extraction exists.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The flag is set already, so this loop leaves out the closing window itself and refreshes
        // the ones that remain.
        auto* window = qobject_cast<MainWindow*>(w);
        if (window != nullptr && !window->closing_) window->refresh_search_rules();
    }
    // The window is merely hidden and its search page lives on, so the results are dropped by
    // hand.
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock())) search->clear_results();
}

void MainWindow::show_status(const QString& text, int ms) { statusBar()->showMessage(text, ms); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // True stops the event here: the recent menus have used the key, and the menu must not see it
    // as well.
    if (recent_menus_->menu_key(watched, event)) return true;
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts a drag with URLs of whatever kind; whether one of them is a local file is looked at
    // in dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web addresses and other remote URLs are passed over. A mixed drop opens its local files,
        // and a drop without one is refused below.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.append(path);
    }
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    open_paths(paths);
    event->acceptProposedAction();
}

// Entry points of the program entry. Those of later stages log their call and do nothing more.

void MainWindow::load_plugins(const std::filesystem::path& dir) {
    // QLibraryInfo::version() is the version of the Qt library in use at run time. The other
    // overload takes it as an argument, so a caller can put in a different one.
    load_plugins(dir, QLibraryInfo::version());
}

// Finds the windows through the application's top-level widgets, so a caller needs neither a
// window nor a list of them. Top-level widgets of other types fail the cast and are skipped.
void refresh_search_rules_in_all_windows() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(w)) window->refresh_search_rules();
}

void MainWindow::begin_state_saving() {
    // Shared by the windows of the process: the first call turns saving on for the window it is
    // made on, and later calls return at once, whichever window they come from.
    static bool done = false;
    if (std::exchange(done, true)) return;
    workspace_store_enabled_ = true;
    entry("begin_state_saving");
    // Writes the folders as they stand now; changes made before this point were held back by the
    // flag.
    save_workspace_folders();
}

void MainWindow::save_workspace_folders() {
    // The early return keeps folders from being written before begin_state_saving() has run, so
    // the steps of the start cannot overwrite the saved list.
    if (!workspace_store_enabled_ || project_panel() == nullptr) return;
    QSettings().setValue(kWorkspaceFolders, QStringList(project_panel()->free_roots()));
}

void MainWindow::on_action_new() {
    // Created with the window as parent; addTab() then hands the page to the tab widget, which
    // deletes it with the other tabs.
    auto* tab = new EditorWidget(*plugins_, web_preview_host(), this);
    // The text state is set up before the tab is added, because addTab() and setCurrentWidget()
    // fire currentChanged, and its handlers look at the current tab.
    tab->start_untitled(EditorSettings::instance().file_encoding());
    tabs_->addTab(tab, tr("Untitled"));
    tabs_->setCurrentWidget(tab);
    wire_tab(tab);
    // The handlers of currentChanged have run before wire_tab(), so these two are run again on the
    // finished tab.
    update_eol_actions();
    update_actions();
}

void MainWindow::load_plugins(const std::filesystem::path& dir, const QVersionNumber& running) {
    plugins_part_->load_plugins(dir, running);
}
void MainWindow::load_web_plugins(const std::filesystem::path& dir) {
    plugins_part_->load_web_plugins(dir);
}
void MainWindow::on_plugin_toggled(const QString& id, bool enabled) {
    plugins_part_->on_plugin_toggled(id, enabled);
}
void MainWindow::refresh_plugins_panel() { plugins_part_->refresh_plugins_panel(); }
void MainWindow::update_vcs_activity() { plugins_part_->update_vcs_activity(); }
// Forwards to a static function of WindowPlugins: the answer depends on the plug-in and the
// extension, not on this window.
PluginRichCodec* MainWindow::rich_codec_for(const editor::PluginManager::LoadedPlugin& plugin,
                                            const QString& extension) {
    return WindowPlugins::rich_codec_for(plugin, extension);
}
PluginRichCodec* MainWindow::rich_codec_for_suffix(const QString& suffix) const {
    return plugins_part_->rich_codec_for_suffix(suffix);
}
WebPreviewHost* MainWindow::web_preview_host() const { return plugins_part_->web_preview_host(); }

// Forwards to the parts that own the work, kept for the program entry, other windows and tests.

void MainWindow::refresh_search_rules() {
    search_rules_->refresh();
}
void MainWindow::push_filter_sets(const QHash<QString, QStringList>& projects_of_root) {
    search_rules_->push_filter_sets(projects_of_root);
}
void MainWindow::open_search_settings(const QString& project_file) {
    search_rules_->open_search_settings(project_file);
}
void MainWindow::report_rule_read_error(const RuleFileError& error) {
    search_rules_->report_read_error(error);
}

// One method serves both lists; projects tells the file list from the project list, here as in
// open_recent_row().
void MainWindow::rebuild_recent_menus(QMenu* menu, RecentFiles& list, bool projects) {
    recent_menus_->rebuild(menu, list, projects);
}
void MainWindow::rebuild_recent_files_menu() {
    recent_menus_->rebuild_files_menu();
}
void MainWindow::rebuild_recent_projects_menu() {
    recent_menus_->rebuild_projects_menu();
}
void MainWindow::open_recent_row(const QString& path, bool projects) {
    recent_menus_->open_row(path, projects);
}
void MainWindow::open_recent_entry(const QString& path) {
    recent_menus_->open_entry(path);
}
QMenu* MainWindow::recent_files_menu() const {
    return recent_menus_->files_menu();
}
QMenu* MainWindow::recent_projects_menu() const {
    return recent_menus_->projects_menu();
}

void MainWindow::on_action_save() {
    save_close_->on_action_save();
}
void MainWindow::on_action_save_as() {
    save_close_->on_action_save_as();
}
// The return value comes straight from the save part and tells whether the tab was saved.
bool MainWindow::save_tab_as(const QString& path) {
    return save_close_->save_tab_as(path);
}
bool MainWindow::check_name_clash(DocumentTab* tab, const QString& path) {
    return save_close_->check_name_clash(tab, path);
}
bool MainWindow::loses_formatting(DocumentTab* tab, const QString& path) {
    return save_close_->loses_formatting(tab, path);
}
void MainWindow::show_dropped_formatting(const QString& path) {
    save_close_->show_dropped_formatting(path);
}
DocumentTab* MainWindow::reopen_in_rich_tab(int index, const std::filesystem::path& path,
                                            int position) {
    return save_close_->reopen_in_rich_tab(index, path, position);
}
void MainWindow::drop_recovery_base_if_codec_changed(DocumentTab* tab, const QString& path) {
    save_close_->drop_recovery_base_if_codec_changed(tab, path);
}
// Runs when the tab widget requests a close; the tab is still there at that moment, and its
// removal is left to save_close_.
void MainWindow::on_tab_close(int index) {
    save_close_->on_tab_close(index);
}
QList<DocumentTab*> MainWindow::dirty_tabs() const {
    return save_close_->dirty_tabs();
}
QList<DocumentTab*> MainWindow::tabs_needing_answer(const QList<DocumentTab*>& tabs) {
    return save_close_->tabs_needing_answer(tabs);
}
bool MainWindow::confirm_close(const QList<DocumentTab*>& tabs) {
    return save_close_->confirm_close(tabs);
}
// False means the window must stay open: closeEvent() then ignores its event.
bool MainWindow::ask_before_close() {
    return save_close_->ask_before_close();
}
// The question for the whole program, where ask_before_close() deals with this window. False stops
// the restart before it is requested.
bool MainWindow::ask_before_quit() {
    return save_close_->ask_before_quit();
}
void MainWindow::restart_when_allowed() {
    if (!ask_before_quit()) return;
    // Requested before quitting, so that closeEvent() finds restart_requested() set and does not
    // ask a second time.
    request_restart();
    // Queued and not called directly, so the handler that led here returns first. The application
    // object is the context, so the quit still happens if this window is gone by then.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}
void MainWindow::set_records_restored_at_start(bool on) {
    save_close_->set_records_restored_at_start(on);
}
UnsavedPolicy MainWindow::unsaved_policy(const QString& owner) const {
    return save_close_->unsaved_policy(owner);
}
// Needed whenever the overrides of a project have been replaced, as on_project_file_changed()
// does, for the timer to follow them.
void MainWindow::restart_autosave_timer() {
    save_close_->restart_autosave_timer();
}
void MainWindow::autosave_tick() {
    save_close_->autosave_tick();
}
// Called from close_window_now() and from the destructor, both times with the tabs still in place.
void MainWindow::store_doc_caches() {
    save_close_->store_doc_caches();
}
QTimer* MainWindow::autosave_timer() const {
    return save_close_->autosave_timer();
}

// Marks a stretch of work: a call with true has to be followed by one with false, or later
// openings would still count as coming from the session.
void MainWindow::set_opening_from_session(bool on, const QString& owner) {
    session_->set_opening_from_session(on, owner);
}
const QHash<QString, QStringList>& MainWindow::skipped_quarantined() const {
    return session_->skipped_quarantined();
}
void MainWindow::set_restore_in_progress(bool on, const QString& activate_key) {
    session_->set_restore_in_progress(on, activate_key);
}
DocumentTab* MainWindow::keep_tab() const {
    return session_->keep_tab();
}
bool MainWindow::keep_current() const {
    return session_->keep_current();
}
const QString& MainWindow::activate_key() const {
    return session_->activate_key();
}
bool MainWindow::restore_in_progress() const {
    return session_->restore_in_progress();
}
const QString& MainWindow::startup_owner() const {
    return session_->startup_owner();
}
void MainWindow::set_active_root() {
    session_->set_active_root();
}
QString MainWindow::activate_project_root(const QString& project_file, const QString& preferred) {
    return session_->activate_project_root(project_file, preferred);
}
void MainWindow::switch_session_owner(const QString& project_file, bool was_restoring) {
    session_->switch_session_owner(project_file, was_restoring);
}
QStringList MainWindow::open_project_files() const {
    return session_->open_project_files();
}
QStringList MainWindow::session_owners() const {
    return session_->session_owners();
}
void MainWindow::schedule_lsp_root_check() {
    session_->schedule_lsp_root_check();
}
void MainWindow::check_lsp_root() {
    session_->check_lsp_root();
}
// Connected to three tab signals in connect_tabs(), so it runs often, also while tabs are being
// opened one after another.
void MainWindow::save_session() {
    session_->save_session();
}
void MainWindow::restore_session() {
    session_->restore_session();
}
void MainWindow::restore_session_entries() {
    session_->restore_session_entries();
}
void MainWindow::merge_tabs_into_sessions(const QStringList& owners, bool with_active) {
    session_->merge_tabs_into_sessions(owners, with_active);
}
// Takes a session and returns one: the stored session passed in is const and stays as it is.
StoredSession MainWindow::session_path_allowed(const QString& owner,
                                               const StoredSession& session) const {
    return session_->session_path_allowed(owner, session);
}
void MainWindow::forget_project_restore(const QString& project_file) {
    session_->forget_project_restore(project_file);
}
std::pair<QList<OwnerTab>, QString> MainWindow::collect_tab_entries(bool recovery_only) {
    return session_->collect_tab_entries(recovery_only);
}
DocumentTab* MainWindow::restore_recovery_record(const OwnerTab& entry, const QString& file) {
    return session_->restore_recovery_record(entry, file);
}
void MainWindow::adopt_recovery_orphans() {
    session_->adopt_recovery_orphans();
}
void MainWindow::show_quarantined(const QString& path) {
    session_->show_quarantined(path);
}
void MainWindow::forget_in_sessions(const QString& path) {
    session_->forget_in_sessions(path);
}
void MainWindow::on_quarantine_restore() {
    session_->on_quarantine_restore();
}

// Gives out the list itself and not a copy: a change made through the reference changes the
// window's open projects, and the reference must not outlive projects_.
QList<ProjectEntry>& MainWindow::open_projects() {
    return projects_->open_projects();
}
const QHash<QString, ProjectOverrides>& MainWindow::project_overrides() const {
    return projects_->overrides();
}
bool MainWindow::project_busy() const {
    return projects_->busy();
}
void MainWindow::on_action_open_folder() {
    projects_->on_action_open_folder();
}
void MainWindow::on_action_open_project() {
    projects_->on_action_open_project();
}
void MainWindow::on_action_new_project() {
    projects_->on_action_new_project();
}
bool MainWindow::choose_project_folder(const QString& folder) {
    return projects_->choose_project_folder(folder);
}
bool MainWindow::open_project(const QString& project_file) {
    return projects_->open_project(project_file);
}
bool MainWindow::create_project(const QString& project_file) {
    return projects_->create_project(project_file);
}
bool MainWindow::close_project(const QString& project_file) {
    return projects_->close_project(project_file);
}
void MainWindow::close_other_projects(const QString& keep) {
    projects_->close_other_projects(keep);
}
// Taken by value and moved on, so the path stays valid during the rename even if the string it was
// copied from changes.
void MainWindow::rename_project(QString file) {
    projects_->rename_project(std::move(file));
}
void MainWindow::on_add_folder_to_project(const QString& project_file, const QString& folder) {
    projects_->on_add_folder_to_project(project_file, folder);
}
void MainWindow::on_remove_folder_from_project(const QString& project_file, const QString& folder) {
    projects_->on_remove_folder_from_project(project_file, folder);
}
void MainWindow::report_project_error(const QString& project_file, ProjectFile::Status status) {
    projects_->report_project_error(project_file, status);
}
void MainWindow::restore_project(const QStringList& project_files) {
    projects_->restore_project(project_files);
}
QString MainWindow::current_project() const {
    return projects_->current_project();
}
QStringList MainWindow::project_local_folders(const QString& project_file) const {
    return projects_->project_local_folders(project_file);
}
QList<DocumentTab*> MainWindow::project_tabs(const QString& project_file) const {
    return projects_->project_tabs(project_file);
}
void MainWindow::refresh_project_sections(const QString& except) {
    projects_->refresh_project_sections(except);
}
// Like the other calls about projects this goes to projects_, which is made before the side panel
// and remains there while the destructor deletes the tabs.
void MainWindow::sync_project_in_other_windows(const QString& project_file) {
    projects_->sync_project_in_other_windows(project_file);
}
void MainWindow::store_open_projects() {
    projects_->store_open_projects();
}
void MainWindow::clear_status_if(const QString& text) {
    projects_->clear_status_if(text);
}

ActivityBar* MainWindow::activity_bar() const {
    return side_->activity_bar();
}
QSplitter* MainWindow::side_splitter() const {
    return side_->side_splitter();
}
QStackedWidget* MainWindow::side_stack() const {
    return side_->side_stack();
}
QStackedWidget* MainWindow::main_stack() const {
    return side_->main_stack();
}
QWidget* MainWindow::settings_view() const {
    return side_->settings_view();
}
ProjectTreePanel* MainWindow::project_panel() const {
    return side_->project_panel();
}
// Returned as a plain QWidget; callers cast it to FindInFilesDock and do without it if the cast
// fails.
QWidget* MainWindow::find_dock() const {
    return side_->find_dock();
}

QWidget* MainWindow::plugins_panel() const {
    return side_->plugins_panel();
}

QuarantineBanner* MainWindow::quarantine_banner() const {
    return side_->quarantine_banner();
}
const QString& MainWindow::side_page() const {
    return side_->side_page();
}
int MainWindow::side_width() const {
    return side_->side_width();
}
// The id has the form that ActivityBar::activated carries. The gear arrives here too, although the
// rail does not mark it as active.
void MainWindow::on_activity(QString id) {
    side_->on_activity(id);
}
void MainWindow::show_side_page(const QString& id) {
    side_->show_side_page(id);
}
void MainWindow::hide_side_panel() {
    side_->hide_side_panel();
}
void MainWindow::on_toggle_side_bar() {
    side_->on_toggle_side_bar();
}
void MainWindow::show_settings_page() {
    side_->show_settings_page();
}
void MainWindow::apply_panel_font() {
    side_->apply_panel_font();
}
// Called near the end of construction, when the widgets it is meant for exist.
void MainWindow::apply_ui_font() {
    side_->apply_ui_font();
}

bool MainWindow::open_path(const QString& path) {
    return opener_->open_path(path);
}
// Also the target of files dropped on the window, which are filtered down to local paths before
// the call.
void MainWindow::open_paths(const QStringList& paths) {
    opener_->open_paths(paths);
}
// An encoding without a value is passed on as such, so the choice is then left to opener_.
bool MainWindow::open_file(const QString& path, bool as_text,
                           std::optional<editor::encoding::TextEncoding> encoding) {
    return opener_->open_file(path, as_text, encoding);
}
void MainWindow::activate_and_open(const QStringList& paths) {
    opener_->activate_and_open(paths);
}
void MainWindow::on_action_open_file() {
    opener_->on_action_open_file();
}
void MainWindow::on_action_reopen_with_encoding(editor::encoding::TextEncoding encoding) {
    opener_->on_action_reopen_with_encoding(encoding);
}
void MainWindow::open_beside(EditorWidget* source, const QString& text, const QString& title) {
    opener_->open_beside(source, text, title);
}
void MainWindow::on_pdf_extract(const QString& source_path, bool with_images) {
    extraction_->on_pdf_extract(source_path, with_images);
}
// Result and images are moved on to extraction_, so the caller's pointers must not be used after
// this call.
void MainWindow::on_pdf_extract_finished(const QString& source_path, int rc,
                                         OwnedRichResultPtr result, bool preempted,
                                         DecodedImagesPtr images) {
    extraction_->on_pdf_extract_finished(source_path, rc, std::move(result), preempted,
                                         std::move(images));
}
PdfExtractJob* MainWindow::pdf_extract_job() const {
    return extraction_->job();
}
void MainWindow::maybe_exclude_from_defender(const QStringList& folders) {
    defender_->maybe_exclude_from_defender(folders);
}
bool MainWindow::confirm_quarantined(const QString& path) {
    return opener_->confirm_quarantined(path);
}
bool MainWindow::confirm_binary(const QString& path, const QString& extension, bool as_text) {
    return opener_->confirm_binary(path, extension, as_text);
}
// The index is one of this window's tab widget and holds until tabs are opened, closed or moved.
int MainWindow::index_of_open_file(const QString& path) const {
    return opener_->index_of_open_file(path);
}
void MainWindow::log_open_error(const QString& title, const QString& text) {
    opener_->log_open_error(title, text);
}

QAction* MainWindow::preview_action() const {
    return menus_->preview_action();
}
QAction* MainWindow::export_pdf_action() const {
    return menus_->export_pdf_action();
}
QActionGroup* MainWindow::eol_group() const {
    return menus_->eol_group();
}
const QList<QAction*>& MainWindow::encoding_actions() const {
    return menus_->encoding_actions();
}
QMenu* MainWindow::reopen_encoding_menu() const {
    return menus_->reopen_encoding_menu();
}
QMenu* MainWindow::project_menu() const {
    return menus_->project_menu();
}
QMenu* MainWindow::projects_group_menu() const {
    return menus_->projects_group_menu();
}
QMenu* MainWindow::appearance_menu() const {
    return menus_->appearance_menu();
}
QAction* MainWindow::undo_action() const {
    return menus_->undo_action();
}
QAction* MainWindow::redo_action() const {
    return menus_->redo_action();
}
void MainWindow::add_eol_action(const QString& text, editor::EolKind kind) {
    menus_->add_eol_action(text, kind);
}
void MainWindow::rebuild_appearance_menu() {
    menus_->rebuild_appearance_menu();
}
void MainWindow::check_appearance_actions() {
    menus_->check_appearance_actions();
}
void MainWindow::update_project_menu() {
    menus_->update_project_menu();
}
void MainWindow::update_actions() {
    menus_->update_actions();
}
void MainWindow::update_eol_actions() {
    menus_->update_eol_actions();
}
// Runs at a change of the current tab and after a preview is toggled, so the action follows the
// page and not the click.
void MainWindow::update_preview_action() {
    menus_->update_preview_action();
}
void MainWindow::update_export_action() {
    menus_->update_export_action();
}

// Called once the tab has been added, as on_action_new() does. Updates that depend on the wiring
// have to follow it.
void MainWindow::wire_tab(QWidget* tab) {
    routing_->wire_tab(tab);
}
QString MainWindow::tab_title(DocumentTab* tab) const {
    return routing_->tab_title(tab);
}
void MainWindow::update_tab_label(DocumentTab* tab) {
    routing_->update_tab_label(tab);
}
// Connected to currentChanged and called once by the constructor, so the title is right before the
// first tab exists.
void MainWindow::update_title() {
    routing_->update_title();
}
// The constructor calls this after status_bar_ is made; an earlier tab change would find no bar to
// fill.
void MainWindow::update_status_bar() {
    routing_->update_status_bar();
}
TabActionFacts MainWindow::tab_action_facts() const {
    return routing_->tab_action_facts();
}

// The edit and navigation actions from here on go to routing_ and not to an editor directly, as
// the current page may be of several kinds.
void MainWindow::on_action_undo() {
    routing_->on_action_undo();
}
void MainWindow::on_action_redo() {
    routing_->on_action_redo();
}
void MainWindow::on_action_cut() {
    routing_->on_action_cut();
}
void MainWindow::on_action_copy() {
    routing_->on_action_copy();
}
void MainWindow::on_action_paste() {
    routing_->on_action_paste();
}
void MainWindow::on_action_select_all() {
    routing_->on_action_select_all();
}
void MainWindow::on_action_find() {
    routing_->on_action_find();
}
void MainWindow::on_action_replace() {
    routing_->on_action_replace();
}
void MainWindow::on_action_find_next() {
    routing_->on_action_find_next();
}
void MainWindow::on_action_find_prev() {
    routing_->on_action_find_prev();
}
void MainWindow::on_action_next_occurrence() {
    routing_->on_action_next_occurrence();
}
void MainWindow::on_action_prev_occurrence() {
    routing_->on_action_prev_occurrence();
}
void MainWindow::on_action_toggle_fold() {
    routing_->on_action_toggle_fold();
}
void MainWindow::on_action_goto_matching_bracket() {
    routing_->on_action_goto_matching_bracket();
}
void MainWindow::on_action_expand_selection() {
    routing_->on_action_expand_selection();
}
void MainWindow::on_action_shrink_selection() {
    routing_->on_action_shrink_selection();
}
void MainWindow::on_action_select_line() {
    routing_->on_action_select_line();
}
void MainWindow::on_action_goto_line() {
    routing_->on_action_goto_line();
}
void MainWindow::on_action_set_eol(editor::EolKind kind) {
    routing_->on_action_set_eol(kind);
}
void MainWindow::on_action_convert_encoding(editor::encoding::TextEncoding encoding) {
    routing_->on_action_convert_encoding(encoding);
}
void MainWindow::on_action_new_window() {
    routing_->on_action_new_window();
}
void MainWindow::on_action_find_in_files() {
    routing_->on_action_find_in_files();
}
void MainWindow::on_action_command_palette() {
    routing_->on_action_command_palette();
}
void MainWindow::open_file_associations_dialog() {
    routing_->open_file_associations_dialog();
}
void MainWindow::on_action_next_change() {
    routing_->on_action_next_change();
}
void MainWindow::on_action_prev_change() {
    routing_->on_action_prev_change();
}
void MainWindow::on_action_about() {
    updates_->on_action_about();
}
// Serves the click on the update pill as well as the menu.
void MainWindow::on_action_check_updates() {
    updates_->on_action_check_updates();
}
void MainWindow::open_installed_document(const QString& name) {
    updates_->open_installed_document(name);
}
// Called at construction for the state already reached and again at each change the service
// reports. It needs update_pill_, so build_update_pill() comes first.
void MainWindow::update_update_pill() {
    updates_->update_update_pill();
}
bool MainWindow::install_update_now() {
    return updates_->install_update_now();
}
// The settings page's request takes its own path in updates_, apart from
// on_action_check_updates().
void MainWindow::on_settings_update_requested() {
    updates_->on_update_requested();
}
void MainWindow::ask_defender_exclusion(const QStringList& folders) {
    defender_->ask_defender_exclusion(folders);
}
void MainWindow::request_defender_exclusion(const QStringList& folders) {
    defender_->request_defender_exclusion(folders);
}
// The id ties the answer to its request. The folders come back in two lists, so a request can
// succeed for some of them and fail for others.
void MainWindow::report_defender_result(int id, const QStringList& added,
                                        const QStringList& failed) {
    defender_->report_defender_result(id, added, failed);
}
bool MainWindow::defender_needs_exclusion(const QStringList& folders) const {
    return defender_->needs_exclusion(folders);
}

void MainWindow::on_action_export_pdf() { save_close_->on_action_export_pdf(); }
// Static like the function it calls, so a name can be worked out from a path without a window.
std::string MainWindow::default_pdf_name(const std::wstring& path) {
    return SaveCloseFlow::default_pdf_name(path);
}

}  // namespace qel_app
