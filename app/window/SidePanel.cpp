/*
 * Builds the widgets around one window's tabs and switches between them. build_side_panel must run
 * before build_activity_bar, because the second puts the page stack of the first into its splitter
 * and sets the start page. Signals from the pages are mostly forwarded to the window, which is
 * also the context object of the connections. Switching rests on two pieces of state: whether the
 * settings view is current in the main stack, and side_page_, which is empty while the panel is
 * hidden. Hiding keeps the panel's width in side_width_, and showing sets it again.
 */
#include "app/window/SidePanel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FontManager.h"
#include "app/search/FindInFilesDock.h"
#include "app/services/DocumentCache.h"
#include "app/settings/PluginsPanel.h"
#include "app/settings/SettingsView.h"
#include "app/viewers/SourceControlPanel.h"
#include "app/window/ActivityBar.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowVcs.h"
#include "app/window/SessionRestorer.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

constexpr int kSideMinimumWidth = 180;
// Only a starting figure: the splitter fits both sizes to the window's real width.
constexpr int kEditorStartWidth = 800;
constexpr int kLongStatusMs = 8000;

// The side pages in stack order, by activity id.
int side_index(const QString& id) {
    // The numbers must match the order of the addWidget calls in build_side_panel. An id without a
    // page, such as "gear" or "book", gives -1.
    if (id == QLatin1String("files")) return 0;
    if (id == QLatin1String("search")) return 1;
    if (id == QLatin1String("plugin")) return 2;
    if (id == QLatin1String("git")) return 3;
    return -1;
}

}  // namespace

// Makes no widget: the pointers stay null until the build methods run. Both references are kept,
// so the window and the neighbours must outlive this object.
SidePanel::SidePanel(MainWindow& window, WindowNeighbours& neighbours)
    : window_(window), neighbours_(neighbours) {}

// Adds the four pages in the order side_index expects. The window's version-control part must
// already exist, since the last page is attached to it here.
void SidePanel::build_side_panel() {
    side_stack_ = new QStackedWidget(&window_);
    side_stack_->setObjectName(QStringLiteral("sideStack"));

    project_panel_ = new ProjectTreePanel(side_stack_);
    // The window as context object ends these connections when it is destroyed. The lambdas also
    // use this object, which has to be there as long as the panel can send signals.
    QObject::connect(project_panel_, &ProjectTreePanel::openFileRequested, &window_,
                     [this](const QString& path) { window_.open_file(path, false, std::nullopt); });
    QObject::connect(project_panel_, &ProjectTreePanel::freeRootsChanged, &window_,
                     [this] { window_.save_workspace_folders(); });
    // Roots changed in one window affect the search rules of the others, so each open main window
    // is refreshed; the cast passes over dialogs and other top-level widgets.
    QObject::connect(project_panel_, &ProjectTreePanel::rootsChanged, &window_, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<MainWindow*>(w)) window->refresh_search_rules();
    });
    QObject::connect(project_panel_, &ProjectTreePanel::activeRootChanged, &window_, [this] {
        // A new active root drops the fallback root, except while tabs are being closed or a
        // project is being made, when the change is only a side effect. The refreshes below run in
        // both cases.
        if (!window_.session().switching_projects()) window_.session().set_fallback_root(QString());
        window_.set_active_root();
        window_.refresh_search_rules();
        window_.update_title();
        window_.vcs().vcs_target();
        window_.schedule_lsp_root_check();
    });
    QObject::connect(project_panel_, &ProjectTreePanel::openFolderRequested, &window_,
                     [this] { window_.on_action_open_folder(); });
    QObject::connect(project_panel_, &ProjectTreePanel::openProjectRequested, &window_,
                     [this] { window_.on_action_open_project(); });
    QObject::connect(project_panel_, &ProjectTreePanel::excludeFromDefenderRequested, &window_,
                     [this](const QString& folder) { window_.ask_defender_exclusion({folder}); });
    QObject::connect(project_panel_, &ProjectTreePanel::excludeProjectFromDefenderRequested,
                     &window_, [this](const QString& project_file) {
                         window_.ask_defender_exclusion(window_.project_local_folders(project_file));
                     });
    project_panel_->set_defender_check(
        [this](const QStringList& folders) { return window_.defender_needs_exclusion(folders); });
    // Answers whether a folder may join a project. Only the Local kind gives true; the others
    // leave a message in the status bar for 8000 ms and give false.
    project_panel_->set_callback([this](const QString& project_file, const QString& folder) {
        if (network_path_kind(project_file, folder) == NetworkPathKind::Local) return true;
        window_.show_status(
            MainWindow::tr(
                "A network folder cannot be part of a project stored on another server or "
                "on a local disk. It stays in Folders."),
            kLongStatusMs);
        return false;
    });
    side_stack_->addWidget(project_panel_);

    // Find in files, plug-ins and source control come through the neighbours until they exist.
    find_dock_ = neighbours_.make_side_page(QStringLiteral("search"), side_stack_);
    side_stack_->addWidget(find_dock_);
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock_)) {
        QObject::connect(search, &FindInFilesDock::openFileRequested, &window_,
                         [this](const QString& path, int line, qint64 column, qint64 length) {
                             window_.open_file(path, false, std::nullopt);
                             // A negative line means that the file is opened without selecting a
                             // match.
                             if (line < 0) return;
                             // After the open has settled, on the tab it made current.
                             auto* editor =
                                 qobject_cast<EditorWidget*>(window_.tabs()->currentWidget());
                             // The file may have opened in another kind of tab, such as a table or
                             // an image, which has no text to select.
                             if (editor == nullptr) return;
                             // With the editor as context object the call is dropped if the tab is
                             // destroyed before the timer fires.
                             QTimer::singleShot(0, editor, [editor, line, column, length] {
                                 editor->select_found_match(line, column, length, 3);
                             });
                         });
        // The rule popup's Configure opens the same file as the folders panel's command.
        QObject::connect(search, &FindInFilesDock::configureRulesRequested, &window_,
                         [this](const QString& file) { window_.open_search_settings(file); });
    }
    plugins_panel_ = neighbours_.make_side_page(QStringLiteral("plugin"), side_stack_);
    side_stack_->addWidget(plugins_panel_);
    if (auto* panel = qobject_cast<PluginsPanel*>(plugins_panel_))
        QObject::connect(
            panel, &PluginsPanel::pluginToggled, &window_,
            [this](const QString& id, bool enabled) { window_.on_plugin_toggled(id, enabled); });
    source_control_panel_ = neighbours_.make_side_page(QStringLiteral("git"), side_stack_);
    side_stack_->addWidget(source_control_panel_);
    // The cast gives null when the neighbours made some other widget for this page, and that null
    // is passed on.
    window_.vcs().attach_panel(qobject_cast<SourceControlPanel*>(source_control_panel_));
    neighbours_.step("side pages");
}

// Nests the central area: the activity bar beside the main stack, whose first page is the splitter
// with the side stack and the editor column, and whose second is the settings page. The window's
// tabs must exist by now, because they are moved into the column.
void SidePanel::build_activity_bar() {
    auto* central = new QWidget(&window_);
    central->setObjectName(QStringLiteral("centralArea"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    activity_bar_ = new ActivityBar(central);

    // Source control is available once a version-control plug-in is loaded.
    activity_bar_->set_item_available(QStringLiteral("git"), false);
    // This id has no page in side_index.
    activity_bar_->set_item_available(QStringLiteral("book"), false);
    QObject::connect(activity_bar_, &ActivityBar::activated, &window_,
                     [this](const QString& id) { window_.on_activity(id); });

    side_splitter_ = new QSplitter(Qt::Horizontal, central);
    side_splitter_->setObjectName(QStringLiteral("sideSplitter"));
    // The splitter becomes the parent of the side stack, which was made as a child of the window.
    side_splitter_->addWidget(side_stack_);
    auto* column = new QWidget(side_splitter_);
    column->setObjectName(QStringLiteral("editorColumn"));
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    quarantine_banner_ = new QuarantineBanner(column);
    // A hidden widget takes no room in the layout, so the tabs reach the top of the column until
    // the banner is shown.
    quarantine_banner_->hide();
    QObject::connect(quarantine_banner_, &QuarantineBanner::restoreRequested, &window_,
                     [this] { window_.on_quarantine_restore(); });
    column_layout->addWidget(quarantine_banner_);
    column_layout->addWidget(window_.tabs());
    side_splitter_->addWidget(column);
    // Width gained by resizing the window goes to the editor column, while the side panel keeps
    // its own.
    side_splitter_->setStretchFactor(0, 0);
    side_splitter_->setStretchFactor(1, 1);
    // The user can drag the side panel down to nothing, a case hide_side_panel allows for; the
    // editor column cannot be closed that way.
    side_splitter_->setCollapsible(0, true);
    side_splitter_->setCollapsible(1, false);
    side_stack_->setMinimumWidth(kSideMinimumWidth);

    main_stack_ = new QStackedWidget(central);
    main_stack_->setObjectName(QStringLiteral("mainStack"));
    main_stack_->addWidget(side_splitter_);
    settings_view_ = neighbours_.make_settings_page(main_stack_);
    main_stack_->addWidget(settings_view_);
    connect_settings_view();

    main_stack_->setCurrentIndex(0);
    row->addWidget(activity_bar_);
    row->addWidget(main_stack_, 1);
    window_.setCentralWidget(central);

    // The id must agree with the stack's index 0, because on_activity compares against it to tell
    // whether a click should hide the panel.
    side_page_ = QStringLiteral("files");
    side_stack_->setCurrentIndex(0);
    side_splitter_->setSizes({side_width_, kEditorStartWidth});

    apply_panel_font();
    // The font manager is shared beyond this window, so the window as context object is what ends
    // the connection when it closes.
    QObject::connect(&FontManager::instance(), &FontManager::fontsChanged, &window_, [this] {
        apply_panel_font();
        apply_ui_font();
    });
}

// Does nothing when the settings page is not a SettingsView. Closing the view marks side_page_ in
// the activity bar again; with the panel hidden that id is empty, just as in hide_side_panel.
void SidePanel::connect_settings_view() {
    auto* view = qobject_cast<SettingsView*>(settings_view_);
    if (view == nullptr) return;
    QObject::connect(view, &SettingsView::closeRequested, &window_, [this] {
        main_stack_->setCurrentIndex(0);
        activity_bar_->set_active(side_page_);
    });
    QObject::connect(view, &SettingsView::clearProjectCachesRequested, &window_, [this] {
        for (const ProjectEntry& entry : window_.open_projects())
            clear_project_doc_cache(entry.project_file);
    });
    QObject::connect(view, &SettingsView::openFileRequested, &window_,
                     [this](const QString& path) { window_.open_paths({path}); });
    QObject::connect(view, &SettingsView::updateRequested, &window_,
                     [this] { window_.on_settings_update_requested(); });
    QObject::connect(view, &SettingsView::restartRequested, &window_,
                     [this] { window_.restart_when_allowed(); });
}

// The gear toggles the settings. The id of the page already shown hides the panel, and another id
// shows its page. With the settings open over "files", a click on "files" only goes back to the
// working area, since the hide branch requires the settings to be closed.
void SidePanel::on_activity(const QString& id) {
    const bool settings_showing = main_stack_ != nullptr && settings_view_ != nullptr &&
                                  main_stack_->currentWidget() == settings_view_;
    if (id == QLatin1String("gear")) {
        if (!settings_showing) {
            show_settings_page();
        } else {
            main_stack_->setCurrentIndex(0);
            activity_bar_->set_active(side_page_);
        }
        return;
    }
    if (!settings_showing && id == side_page_) {
        hide_side_panel();
        return;
    }
    show_side_page(id);
}

// Leaves the settings first, even for an unknown id; such an id then stops here with the page and
// side_page_ unchanged.
void SidePanel::show_side_page(const QString& id) {
    main_stack_->setCurrentIndex(0);
    const int index = side_index(id);
    if (index < 0) return;
    side_stack_->setCurrentIndex(index);
    if (index == 1) {
        window_.refresh_search_rules();
        neighbours_.pending("focus_query", {});
    } else if (index == 3) {
        window_.vcs().vcs_target();
    }
    // Empty means the panel was hidden, so it is shown and given its kept width back. This has to
    // be tested before side_page_ takes the new id. The lower bound of 1 keeps the editor's size
    // above zero.
    if (side_page_.isEmpty()) {
        side_stack_->show();
        side_splitter_->setSizes({side_width_, std::max(1, window_.tabs()->width())});
    }
    side_page_ = id;
    activity_bar_->set_active(id);
}

// The width is read before hide(), because a splitter reports 0 for a hidden widget. A panel
// dragged shut also reports 0, which is not kept, so the last real width comes back later.
void SidePanel::hide_side_panel() {
    const QList<int> sizes = side_splitter_->sizes();
    if (!sizes.isEmpty() && sizes.first() > 0) side_width_ = sizes.first();
    side_stack_->hide();
    side_page_.clear();
    activity_bar_->set_active(QString());
}

// Comes back at the folders page whichever page was hidden, because hiding clears side_page_.
void SidePanel::on_toggle_side_bar() {
    if (!side_page_.isEmpty())
        hide_side_panel();
    else
        show_side_page(QStringLiteral("files"));
}

// Leaves side_page_ alone, so that closing the settings can mark the same page again. Does nothing
// before build_activity_bar has made the stack.
void SidePanel::show_settings_page() {
    if (main_stack_ == nullptr || settings_view_ == nullptr) return;
    main_stack_->setCurrentWidget(settings_view_);
    // Escape closes the screen only while it has the keyboard.
    settings_view_->setFocus();
    activity_bar_->set_active(QStringLiteral("gear"));
}

// The folder tree and the source control list get the font through calls of their own besides
// setFont. Pages not made yet are passed over.
void SidePanel::apply_panel_font() {
    const QFont font = FontManager::instance().panel_font();
    if (project_panel_ != nullptr) {
        project_panel_->setFont(font);
        project_panel_->set_tree_font(font);
    }
    for (QWidget* page : {find_dock_, plugins_panel_, source_control_panel_})
        if (page != nullptr) page->setFont(font);
    // The cast gives null both for a page not made yet and for a widget of another class.
    if (auto* panel = qobject_cast<SourceControlPanel*>(source_control_panel_)) panel->set_list_font(font);
}

// The tab bar is given the font itself as well as the tab widget around it, and the editor's
// status bar may not exist yet.
void SidePanel::apply_ui_font() {
    const QFont font = FontManager::instance().ui_font();
    window_.menuBar()->setFont(font);
    window_.tabs()->setFont(font);
    window_.tabs()->tabBar()->setFont(font);
    if (window_.editor_status_bar() != nullptr) window_.editor_status_bar()->setFont(font);
}

}  // namespace qel_app
