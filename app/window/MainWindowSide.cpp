// The left column of the window: the activity bar, the side panel with its pages, and the switch
// between the working area and the settings page.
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
#include "app/window/ActivityBar.h"
#include "app/window/MainWindow.h"
#include "app/window/SessionRestorer.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

// Builds the window's left column and switches its pages. build_side_panel must run before
// build_activity_bar, which places side_stack_ and the existing tabs_ in the splitter. Clicks on
// the activity bar reach on_activity, which opens or folds a side page or swaps the working area
// for the settings page. The shared state is side_page_, the id of the open page or empty while
// the panel is hidden, and side_width_, the width to restore.
constexpr int kSideMinimumWidth = 180;
constexpr int kEditorStartWidth = 800;
constexpr int kLongStatusMs = 8000;

// The side pages in stack order, by activity id.
int side_index(const QString& id) {
    // These numbers must match the order in which build_side_panel adds the pages to side_stack_.
    // Ids without a side page, such as "gear" or "book", give -1.
    if (id == QLatin1String("files")) return 0;
    if (id == QLatin1String("search")) return 1;
    if (id == QLatin1String("plugin")) return 2;
    if (id == QLatin1String("git")) return 3;
    return -1;
}

}  // namespace

void MainWindow::build_side_panel() {
    side_stack_ = new QStackedWidget(this);
    side_stack_->setObjectName(QStringLiteral("sideStack"));

    project_panel_ = new ProjectTreePanel(side_stack_);
    connect(project_panel_, &ProjectTreePanel::openFileRequested, this,
            [this](const QString& path) { open_file(path, false, std::nullopt); });
    connect(project_panel_, &ProjectTreePanel::freeRootsChanged, this,
            &MainWindow::save_workspace_folders);
    // Refreshes all main windows, not just this one: a root's rules are compiled from the projects
    // of every window, so a change here can alter the rules elsewhere.
    connect(project_panel_, &ProjectTreePanel::rootsChanged, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<MainWindow*>(w)) window->refresh_search_rules();
    });
    connect(project_panel_, &ProjectTreePanel::activeRootChanged, this, [this] {
        // While the session is switching projects the fallback root is left alone; at other times
        // a new active root clears it.
        if (!session_->switching_projects()) session_->set_fallback_root(QString());
        set_active_root();
        refresh_search_rules();
        update_title();
        pending("vcs_target");
        schedule_lsp_root_check();
    });
    connect(project_panel_, &ProjectTreePanel::openFolderRequested, this,
            &MainWindow::on_action_open_folder);
    connect(project_panel_, &ProjectTreePanel::openProjectRequested, this,
            &MainWindow::on_action_open_project);
    // Returning true accepts the folder for the project. Returning false refuses it, and the
    // status bar tells the user why.
    project_panel_->set_callback([this](const QString& project_file, const QString& folder) {
        if (network_path_kind(project_file, folder) == NetworkPathKind::Local) return true;
        show_status(tr("A network folder cannot be part of a project stored on another server or "
                       "on a local disk. It stays in Folders."),
                    kLongStatusMs);
        return false;
    });
    side_stack_->addWidget(project_panel_);

    // Find in files, plug-ins and source control come through the neighbours until they exist.
    find_dock_ = neighbours_->make_side_page(QStringLiteral("search"), side_stack_);
    side_stack_->addWidget(find_dock_);
    // The neighbours may supply some other widget as the search page; the hits are connected only
    // when it is the real dock.
    if (auto* search = qobject_cast<FindInFilesDock*>(find_dock_)) {
        connect(search, &FindInFilesDock::openFileRequested, this,
                [this](const QString& path, int line, int column) {
                    open_file(path, false, std::nullopt);
                    // A negative line means the file is opened without moving the cursor.
                    if (line < 0) return;
                    // After the open has settled, on the tab it made current.
                    auto* editor = qobject_cast<EditorWidget*>(tabs_->currentWidget());
                    if (editor == nullptr) return;
                    // With the editor as context, the delayed jump is dropped if that editor is
                    // destroyed first.
                    QTimer::singleShot(0, editor, [editor, line, column] {
                        editor->goto_line_column(line, column, 3);
                    });
                });
    }
    plugins_panel_ = neighbours_->make_side_page(QStringLiteral("plugin"), side_stack_);
    side_stack_->addWidget(plugins_panel_);
    source_control_panel_ = neighbours_->make_side_page(QStringLiteral("git"), side_stack_);
    side_stack_->addWidget(source_control_panel_);
    neighbours_->step("side pages");
}

void MainWindow::build_activity_bar() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralArea"));
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    activity_bar_ = new ActivityBar(central);

    // Source control is available once a version-control plug-in is loaded.
    activity_bar_->set_item_available(QStringLiteral("git"), false);
    activity_bar_->set_item_available(QStringLiteral("book"), false);
    connect(activity_bar_, &ActivityBar::activated, this, &MainWindow::on_activity);

    side_splitter_ = new QSplitter(Qt::Horizontal, central);
    side_splitter_->setObjectName(QStringLiteral("sideSplitter"));
    side_splitter_->addWidget(side_stack_);
    auto* column = new QWidget(side_splitter_);
    column->setObjectName(QStringLiteral("editorColumn"));
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(0);
    quarantine_banner_ = new QuarantineBanner(column);
    // Sits above the tabs and takes no room while hidden.
    quarantine_banner_->hide();
    connect(quarantine_banner_, &QuarantineBanner::restoreRequested, this,
            &MainWindow::on_quarantine_restore);
    column_layout->addWidget(quarantine_banner_);
    column_layout->addWidget(tabs_);
    side_splitter_->addWidget(column);
    // Stretch 0 against 1 gives extra width from a window resize to the editor column, while the
    // side panel keeps its own.
    side_splitter_->setStretchFactor(0, 0);
    side_splitter_->setStretchFactor(1, 1);
    // The user may drag the side panel shut despite its minimum width, which is why
    // hide_side_panel checks for a width of 0. The editor column cannot be collapsed.
    side_splitter_->setCollapsible(0, true);
    side_splitter_->setCollapsible(1, false);
    side_stack_->setMinimumWidth(kSideMinimumWidth);

    main_stack_ = new QStackedWidget(central);
    main_stack_->setObjectName(QStringLiteral("mainStack"));
    // Index 0 is the working area; the settings page follows at 1. Code that leaves the settings
    // relies on this order.
    main_stack_->addWidget(side_splitter_);
    settings_view_ = neighbours_->make_settings_page(main_stack_);
    main_stack_->addWidget(settings_view_);

    main_stack_->setCurrentIndex(0);
    row->addWidget(activity_bar_);
    row->addWidget(main_stack_, 1);
    setCentralWidget(central);

    // The first page is set directly, without the refresh work of show_side_page.
    side_page_ = QStringLiteral("files");
    side_stack_->setCurrentIndex(0);
    side_splitter_->setSizes({side_width_, kEditorStartWidth});

    // Runs after the side pages exist, so that they get the font too.
    apply_panel_font();
    connect(&FontManager::instance(), &FontManager::fontsChanged, this, [this] {
        apply_panel_font();
        apply_ui_font();
    });
}

void MainWindow::on_activity(QString id) {
    const bool settings_showing =
        main_stack_ != nullptr && settings_view_ != nullptr &&
        main_stack_->currentWidget() == settings_view_;
    if (id == QLatin1String("gear")) {
        if (!settings_showing) {
            show_settings_page();
        } else {
            // A second click on the gear goes back to the working area and marks the side page
            // that was open before, or none if the panel was hidden.
            main_stack_->setCurrentIndex(0);
            activity_bar_->set_active(side_page_);
        }
        return;
    }
    // Clicking the open page's own item folds the panel. With the settings in front the same click
    // brings that page back instead: if side_page_ is "search", it shows the search page.
    if (!settings_showing && id == side_page_) {
        hide_side_panel();
        return;
    }
    show_side_page(id);
}

void MainWindow::show_side_page(const QString& id) {
    main_stack_->setCurrentIndex(0);
    const int index = side_index(id);
    // An id without a side page leaves side_page_ and the panel as they were.
    if (index < 0) return;
    side_stack_->setCurrentIndex(index);
    if (index == 1) {
        // The rules are rebuilt on every showing, so the page starts from the current projects.
        refresh_search_rules();
        pending("focus_query");
    } else if (index == 3) {
        pending("vcs_target");
    }
    // Must be tested before side_page_ is set below, since the empty id is the sign of a hidden
    // panel. The lower bound of 1 keeps a share for the editor even if the tabs report a width of
    // 0.
    if (side_page_.isEmpty()) {
        side_stack_->show();
        side_splitter_->setSizes({side_width_, std::max(1, tabs_->width())});
    }
    side_page_ = id;
    activity_bar_->set_active(id);
}

void MainWindow::hide_side_panel() {
    // Read before hiding, because a splitter reports 0 for a hidden widget. Sizes of 240 and 900
    // store 240; a panel dragged shut gives 0 and the earlier width is kept.
    const QList<int> sizes = side_splitter_->sizes();
    if (!sizes.isEmpty() && sizes.first() > 0) side_width_ = sizes.first();
    side_stack_->hide();
    side_page_.clear();
    activity_bar_->set_active(QString());
}

void MainWindow::on_toggle_side_bar() {
    if (!side_page_.isEmpty())
        hide_side_panel();
    else
        show_side_page(QStringLiteral("files"));
}

void MainWindow::show_settings_page() {
    if (main_stack_ == nullptr || settings_view_ == nullptr) return;
    // side_page_ is left alone, so the gear can return to it.
    main_stack_->setCurrentWidget(settings_view_);
    activity_bar_->set_active(QStringLiteral("gear"));
}

void MainWindow::apply_panel_font() {
    const QFont font = FontManager::instance().panel_font();
    if (project_panel_ != nullptr) {
        project_panel_->setFont(font);
        project_panel_->set_tree_font(font);
    }
    // A page the neighbours did not supply is skipped.
    for (QWidget* page : {find_dock_, plugins_panel_, source_control_panel_})
        if (page != nullptr) page->setFont(font);
}

void MainWindow::apply_ui_font() {
    const QFont font = FontManager::instance().ui_font();
    menuBar()->setFont(font);
    tabs_->setFont(font);
    tabs_->tabBar()->setFont(font);
    if (status_bar_ != nullptr) status_bar_->setFont(font);
}

}  // namespace qel_app
