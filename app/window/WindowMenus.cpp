#include "app/window/WindowMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/HelpContext.h"
#include "app/frame/InterfaceLanguage.h"
#include "app/frame/Packaging.h"
#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/window/MainWindow.h"
#include "app/window/ProjectsController.h"
#include "app/window/RecentMenus.h"
#include "app/window/TabRouting.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "editor/Document.h"

namespace qel_app {

namespace {

constexpr int kEncodings = 7;

const QString kLspEnabled = QStringLiteral("settings/lsp/enabled");
const QString kLigatures = QStringLiteral("settings/editor/ligatures");
const QString kWrapIndent = QStringLiteral("settings/editor/wrapIndent");

QString doubled_ampersands(QString text) {
    return text.replace('&', QStringLiteral("&&"));
}

QString interface_language_code() {
    switch (current_ui_language()) {
        case 1:
            return QStringLiteral("ru");
        case 2:
            return QStringLiteral("es");
        default:
            return QStringLiteral("en");
    }
}

bool mode_allows_encoding(const EditorWidget* text) {
    return text != nullptr && text->document() != nullptr &&
           text->document()->features().encoding_conversion;
}

// A text that keeps its own breaks writes none converted: a line-ending choice would do nothing.
bool mode_allows_eol(const EditorWidget* text) {
    return text != nullptr && text->document() != nullptr &&
           text->document()->features().eol_conversion && !text->document()->raw_breaks();
}

void uncheck(QActionGroup* group) {
    if (QAction* checked = group->checkedAction()) {
        // An exclusive group keeps its checked entry; it lets go only while the choice is optional.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        checked->setChecked(false);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
}

QAction* add_command(QMenu* menu, const QString& text, const char* object_name = nullptr) {
    QAction* action = menu->addAction(text);
    if (object_name != nullptr) action->setObjectName(QLatin1String(object_name));
    return action;
}

}  // namespace

WindowMenus::WindowMenus(MainWindow& window, WindowNeighbours& neighbours)
    : window_(window), neighbours_(neighbours) {}

void WindowMenus::build_menus() {
    build_file_menu();
    build_edit_menu();
    build_view_menu();
    build_help_menu();
    settle_shortcuts();
}

void WindowMenus::build_file_menu() {
    QMenu* file = window_.menuBar()->addMenu(MainWindow::tr("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    auto keys = [this](QAction* action, QList<QKeySequence> standard,
                       QList<QKeySequence> explicit_keys = {}) {
        pending_shortcuts_.append({action, std::move(standard), std::move(explicit_keys)});
    };

    QAction* new_file = add_command(file, MainWindow::tr("&New"));
    keys(new_file, QKeySequence::keyBindings(QKeySequence::New));
    QObject::connect(new_file, &QAction::triggered, &window_, &MainWindow::on_action_new);
    QAction* open_file = add_command(file, MainWindow::tr("&Open File..."));
    keys(open_file, QKeySequence::keyBindings(QKeySequence::Open));
    QObject::connect(open_file, &QAction::triggered, &window_, &MainWindow::on_action_open_file);
    QAction* open_folder = add_command(file, MainWindow::tr("Open &Folder..."));
    QObject::connect(open_folder, &QAction::triggered, &window_,
                     &MainWindow::on_action_open_folder);
    window_.recent_menus().add_files_menu(file);
    build_project_menu(file);

    file->addSeparator();
    QAction* save = add_command(file, MainWindow::tr("&Save"));
    keys(save, QKeySequence::keyBindings(QKeySequence::Save));
    QObject::connect(save, &QAction::triggered, &window_, &MainWindow::on_action_save);
    QAction* save_as = add_command(file, MainWindow::tr("Save &As..."));
    // Qt's key themes bind Save As only under some desktops (GNOME, macOS); elsewhere the
    // command would have no key at all, so it takes the key those desktops use.
    QList<QKeySequence> save_as_keys = QKeySequence::keyBindings(QKeySequence::SaveAs);
    if (save_as_keys.isEmpty()) save_as_keys.append(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    keys(save_as, save_as_keys);
    QObject::connect(save_as, &QAction::triggered, &window_, &MainWindow::on_action_save_as);

    file->addSeparator();
    export_pdf_action_ = add_command(file, MainWindow::tr("Export to PDF…"));
    export_pdf_action_->setEnabled(false);
    QObject::connect(export_pdf_action_, &QAction::triggered, &window_,
                     &MainWindow::on_action_export_pdf);

    file->addSeparator();
    QAction* new_window = add_command(file, MainWindow::tr("&New Window"));
    keys(new_window, {}, {QKeySequence(QStringLiteral("Ctrl+Shift+N"))});
    QObject::connect(new_window, &QAction::triggered, &window_, &MainWindow::on_action_new_window);
    if (!window_.packaged_app()) {
        file->addSeparator();
        QAction* associate = add_command(file, MainWindow::tr("Associate File Types…"));
        QObject::connect(associate, &QAction::triggered, &window_,
                         &MainWindow::open_file_associations_dialog);
    }

    file->addSeparator();
    QAction* exit = add_command(file, MainWindow::tr("E&xit"));
    keys(exit, QKeySequence::keyBindings(QKeySequence::Quit));
    // The windows then close through their close events.
    QObject::connect(exit, &QAction::triggered, &window_, [] { QCoreApplication::quit(); });
}

void WindowMenus::build_project_menu(QMenu* file) {
    project_menu_ = file->addMenu(MainWindow::tr("&Project"));
    project_menu_->setObjectName(QStringLiteral("menuProject"));
    QAction* new_project = add_command(project_menu_, MainWindow::tr("&New Project…"));
    QObject::connect(new_project, &QAction::triggered, &window_,
                     &MainWindow::on_action_new_project);
    QAction* open_project = add_command(project_menu_, MainWindow::tr("&Open Project…"));
    QObject::connect(open_project, &QAction::triggered, &window_,
                     &MainWindow::on_action_open_project);
    QMenu* recent_projects = window_.recent_menus().add_projects_menu(project_menu_);
    project_menu_->addSeparator();

    close_project_action_ = add_command(project_menu_, MainWindow::tr("&Close Project"));
    QObject::connect(close_project_action_, &QAction::triggered, &window_,
                     [this] { window_.close_project(window_.current_project()); });
    close_other_projects_action_ =
        add_command(project_menu_, MainWindow::tr("Close O&ther Projects"));
    QObject::connect(close_other_projects_action_, &QAction::triggered, &window_, [this] {
        const QString keep = window_.current_project();
        if (!keep.isEmpty()) window_.close_other_projects(keep);
    });
    close_all_projects_action_ = add_command(project_menu_, MainWindow::tr("Close &All Projects"));
    QObject::connect(close_all_projects_action_, &QAction::triggered, &window_,
                     [this] { window_.close_other_projects(QString()); });
    rename_project_action_ = add_command(project_menu_, MainWindow::tr("Rena&me Project…"));
    QObject::connect(rename_project_action_, &QAction::triggered, &window_,
                     [this] { window_.rename_project(window_.current_project()); });
    defender_action_ =
        add_command(project_menu_, MainWindow::tr("Exclude from Microsoft Defender…"));
    QObject::connect(defender_action_, &QAction::triggered, &window_, [this] {
        window_.ask_defender_exclusion(window_.project_local_folders(window_.current_project()));
    });
    project_menu_->addSeparator();
    rebuild_index_action_ = add_command(project_menu_, MainWindow::tr("Re&build Content Index"));
    QObject::connect(rebuild_index_action_, &QAction::triggered, &window_,
                     [this] { neighbours_.pending("index_project", {window_.current_project()}); });
    QObject::connect(project_menu_, &QMenu::aboutToShow, &window_,
                     [this] { update_project_menu(); });

    // The folders panel's projects button: the same actions, never in the menu bar.
    projects_group_menu_ = new QMenu(&window_);
    projects_group_menu_->setObjectName(QStringLiteral("menuProjectsGroup"));
    projects_group_menu_->addAction(new_project);
    projects_group_menu_->addAction(open_project);
    projects_group_menu_->addMenu(recent_projects);
    QObject::connect(projects_group_menu_, &QMenu::aboutToShow, &window_, [recent_projects] {
        recent_projects->menuAction()->setEnabled(RecentFiles::projects().max() > 0);
    });
    if (window_.project_panel() != nullptr)
        window_.project_panel()->set_projects_menu(projects_group_menu_);
}

void WindowMenus::add_eol_action(const QString& text, editor::EolKind kind) {
    QMenu* menu = qobject_cast<QMenu*>(eol_group_->parent());
    QAction* action = menu != nullptr ? menu->addAction(text) : new QAction(text, &window_);
    action->setCheckable(true);
    eol_group_->addAction(action);
    QObject::connect(action, &QAction::triggered, &window_,
                     [this, kind] { window_.on_action_set_eol(kind); });
    if (kind == editor::EolKind::Crlf) eol_crlf_action_ = action;
    if (kind == editor::EolKind::Lf) eol_lf_action_ = action;
    if (kind == editor::EolKind::Cr) eol_cr_action_ = action;
}

void WindowMenus::build_edit_menu() {
    QMenu* edit = window_.menuBar()->addMenu(MainWindow::tr("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    auto command = [this, edit](const QString& text, const char* name, QList<QKeySequence> standard,
                                QList<QKeySequence> explicit_keys, void (MainWindow::*slot)()) {
        QAction* action = add_command(edit, text, name);
        pending_shortcuts_.append({action, std::move(standard), std::move(explicit_keys)});
        QObject::connect(action, &QAction::triggered, &window_, slot);
        return action;
    };
    auto standard = [](QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key); };
    auto key = [](const char* text) {
        return QList<QKeySequence>{QKeySequence(QLatin1String(text))};
    };

    undo_action_ = command(MainWindow::tr("&Undo"), nullptr, standard(QKeySequence::Undo), {},
                           &MainWindow::on_action_undo);
    redo_action_ = command(MainWindow::tr("&Redo"), nullptr, standard(QKeySequence::Redo), {},
                           &MainWindow::on_action_redo);
    edit->addSeparator();
    command(MainWindow::tr("Cu&t"), nullptr, standard(QKeySequence::Cut), {},
            &MainWindow::on_action_cut);
    command(MainWindow::tr("&Copy"), nullptr, standard(QKeySequence::Copy), {},
            &MainWindow::on_action_copy);
    command(MainWindow::tr("&Paste"), nullptr, standard(QKeySequence::Paste), {},
            &MainWindow::on_action_paste);
    edit->addSeparator();
    command(MainWindow::tr("Select &All"), nullptr, standard(QKeySequence::SelectAll), {},
            &MainWindow::on_action_select_all);
    edit->addSeparator();
    command(MainWindow::tr("&Find..."), "find", standard(QKeySequence::Find), {},
            &MainWindow::on_action_find);
    command(MainWindow::tr("Find &Next"), "findNext", standard(QKeySequence::FindNext), key("F3"),
            &MainWindow::on_action_find_next);
    command(MainWindow::tr("Find Pre&vious"), "findPrev", standard(QKeySequence::FindPrevious),
            key("Shift+F3"), &MainWindow::on_action_find_prev);
    command(MainWindow::tr("Next &Occurrence"), nullptr, {}, key("F8"),
            &MainWindow::on_action_next_occurrence);
    command(MainWindow::tr("Previous O&ccurrence"), nullptr, {}, key("Shift+F8"),
            &MainWindow::on_action_prev_occurrence);
    command(MainWindow::tr("Go to Next Change"), "nextChange", {}, key("F7"),
            &MainWindow::on_action_next_change);
    command(MainWindow::tr("Go to Previous Change"), "prevChange", {}, key("Shift+F7"),
            &MainWindow::on_action_prev_change);
    command(MainWindow::tr("Toggle &Fold"), nullptr, {}, key("Ctrl+Shift+["),
            &MainWindow::on_action_toggle_fold);
    command(MainWindow::tr("Go to &Matching Bracket"), "goToMatchingBracket", {}, key("Ctrl+M"),
            &MainWindow::on_action_goto_matching_bracket);
    command(MainWindow::tr("&Expand Selection"), "expandSelection", {}, key("Shift+Alt+Right"),
            &MainWindow::on_action_expand_selection);
    command(MainWindow::tr("Shrin&k Selection"), "shrinkSelection", {}, key("Shift+Alt+Left"),
            &MainWindow::on_action_shrink_selection);
    command(MainWindow::tr("Select &Line"), "selectLine", {}, key("Ctrl+L"),
            &MainWindow::on_action_select_line);
    command(MainWindow::tr("Find in &Files..."), "findInFiles", {}, key("Ctrl+Shift+F"),
            &MainWindow::on_action_find_in_files);
    command(MainWindow::tr("&Replace..."), "replace", standard(QKeySequence::Replace), {},
            &MainWindow::on_action_replace);
    command(MainWindow::tr("Go to &Line…"), "goToLine", {}, key("Ctrl+G"),
            &MainWindow::on_action_goto_line);

    QMenu* eol = edit->addMenu(MainWindow::tr("Line Separators"));
    eol_group_ = new QActionGroup(eol);
    eol_group_->setExclusive(true);
    add_eol_action(MainWindow::tr("Windows (CRLF)"), editor::EolKind::Crlf);
    add_eol_action(MainWindow::tr("Unix (LF)"), editor::EolKind::Lf);
    add_eol_action(MainWindow::tr("Mac (CR)"), editor::EolKind::Cr);

    encoding_menu_ = edit->addMenu(MainWindow::tr("Encod&ing"));
    encoding_menu_->setObjectName(QStringLiteral("encodingMenu"));
    encoding_group_ = new QActionGroup(&window_);
    encoding_group_->setExclusive(true);
    for (int id = 0; id < kEncodings; ++id) {
        QAction* action = encoding_menu_->addAction(EditorWidget::encoding_display_name(id));
        action->setCheckable(true);
        action->setData(id);
        encoding_group_->addAction(action);
        encoding_actions_.append(action);
        QObject::connect(action, &QAction::triggered, &window_, [this, id] {
            window_.on_action_convert_encoding(editor::encoding::TextEncoding(id));
        });
    }
    encoding_menu_->addSeparator();
    reopen_encoding_menu_ = encoding_menu_->addMenu(MainWindow::tr("&Reopen with Encoding"));
    for (int id = 0; id < kEncodings; ++id) {
        QAction* action = reopen_encoding_menu_->addAction(EditorWidget::encoding_display_name(id));
        QObject::connect(action, &QAction::triggered, &window_, [this, id] {
            window_.on_action_reopen_with_encoding(editor::encoding::TextEncoding(id));
        });
    }
    QObject::connect(encoding_menu_, &QMenu::aboutToShow, &window_, [this] { update_actions(); });
}

void WindowMenus::build_view_menu() {
    QMenu* view = window_.menuBar()->addMenu(MainWindow::tr("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    SettingsStore& store = SettingsStore::instance();
    auto explicit_key = [this](QAction* action, const QKeySequence& key) {
        pending_shortcuts_.append({action, {}, {key}});
    };

    toggle_side_bar_action_ = add_command(view, MainWindow::tr("Toggle &Side Bar"));
    explicit_key(toggle_side_bar_action_, QKeySequence(QStringLiteral("Ctrl+B")));
    QObject::connect(toggle_side_bar_action_, &QAction::triggered, &window_,
                     &MainWindow::on_toggle_side_bar);
    QAction* palette = add_command(view, MainWindow::tr("Command &Palette…"), "commandPalette");
    explicit_key(palette, QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    QObject::connect(palette, &QAction::triggered, &window_,
                     &MainWindow::on_action_command_palette);
    settings_action_ = add_command(view, MainWindow::tr("Settings"), "openSettings");
    explicit_key(settings_action_, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settings_action_, &QAction::triggered, &window_,
                     &MainWindow::show_settings_page);
    source_control_action_ = add_command(view, MainWindow::tr("&Source Control"));
    explicit_key(source_control_action_, QKeySequence(QStringLiteral("Ctrl+Shift+G")));
    source_control_action_->setEnabled(false);
    QObject::connect(source_control_action_, &QAction::triggered, &window_,
                     [this] { window_.routing().on_source_control_action(); });
    preview_action_ = add_command(view, MainWindow::tr("&Preview"));
    explicit_key(preview_action_, QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    preview_action_->setCheckable(true);
    preview_action_->setEnabled(false);
    QObject::connect(preview_action_, &QAction::triggered, &window_,
                     &MainWindow::on_action_toggle_preview);

    lsp_diagnostics_action_ = add_command(view, MainWindow::tr("Show LSP Diagnostics"));
    lsp_diagnostics_action_->setCheckable(true);
    lsp_diagnostics_action_->setChecked(store.value(kLspEnabled).toBool());
    QObject::connect(lsp_diagnostics_action_, &QAction::triggered, &window_, [this](bool checked) {
        SettingsStore::instance().set_value(kLspEnabled, checked);
        window_.configure_lsp();
    });
    QAction* ligatures = add_command(view, MainWindow::tr("Ligatures"));
    ligatures->setCheckable(true);
    ligatures->setChecked(store.value(kLigatures).toBool());
    QObject::connect(ligatures, &QAction::triggered, &window_, [](bool checked) {
        SettingsStore::instance().set_value(kLigatures, checked);
    });
    QAction* clangd = add_command(view, MainWindow::tr("Refresh UE clangd Config"));
    QObject::connect(clangd, &QAction::triggered, &window_,
                     [this] { window_.routing().on_refresh_clangd(); });

    QMenu* wrap = view->addMenu(MainWindow::tr("Wrap Indent"));
    wrap_indent_group_ = new QActionGroup(wrap);
    wrap_indent_group_->setExclusive(true);
    const QString wrap_value = store.value(kWrapIndent).toString();
    auto wrap_entry = [&](const QString& text, const QString& value) {
        QAction* action = wrap->addAction(text);
        action->setCheckable(true);
        action->setChecked(value == wrap_value);
        wrap_indent_group_->addAction(action);
        QObject::connect(action, &QAction::triggered, &window_,
                         [value] { SettingsStore::instance().set_value(kWrapIndent, value); });
        return action;
    };
    wrap_none_action_ = wrap_entry(MainWindow::tr("None"), QStringLiteral("none"));
    wrap_same_action_ = wrap_entry(MainWindow::tr("Same as Line"), QStringLiteral("same"));
    wrap_deep_action_ = wrap_entry(MainWindow::tr("Deep"), QStringLiteral("deep"));

    appearance_menu_ = view->addMenu(MainWindow::tr("&Appearance"));
    rebuild_appearance_menu();
    ThemeManager& theme = ThemeManager::instance();
    QObject::connect(&theme, &ThemeManager::themeChanged, &window_, [this] { window_.update(); });
    QObject::connect(
        &theme, &ThemeManager::themeChanged, &window_, [this] { rebuild_appearance_menu(); },
        Qt::QueuedConnection);
    QObject::connect(
        &theme, &ThemeManager::themesChanged, &window_, [this] { rebuild_appearance_menu(); },
        Qt::QueuedConnection);
}

void WindowMenus::build_help_menu() {
    QMenu* help = window_.menuBar()->addMenu(MainWindow::tr("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction* context = add_command(help, MainWindow::tr("Qel &Help"), "openHelp");
    pending_shortcuts_.append({context, {}, {QKeySequence(Qt::Key_F1)}});
    QObject::connect(context, &QAction::triggered, &window_, [this] { show_context_help(); });
    QAction* shortcuts = add_command(help, MainWindow::tr("&Keyboard Shortcuts"));
    QObject::connect(shortcuts, &QAction::triggered, &window_, [this] {
        neighbours_.show_help({QStringLiteral("99-reference/shortcuts"), QString()});
    });
    QAction* troubleshooting = add_command(help, MainWindow::tr("&Troubleshooting"));
    QObject::connect(troubleshooting, &QAction::triggered, &window_, [this] {
        neighbours_.show_help({QStringLiteral("99-reference/troubleshooting"), QString()});
    });
    help->addSeparator();
    QAction* about = add_command(help, MainWindow::tr("&About"));
    QObject::connect(about, &QAction::triggered, &window_, &MainWindow::on_action_about);
    if (!window_.packaged_app() && self_update_allowed()) {
        QAction* updates = add_command(help, MainWindow::tr("Check for &Updates…"));
        QObject::connect(updates, &QAction::triggered, &window_,
                         &MainWindow::on_action_check_updates);
    }
}

// A key listed twice on one action, or held by two actions, fires nothing: each list loses its
// repeats, and a standard binding gives way to a key that another entry names itself.
void WindowMenus::settle_shortcuts() {
    QHash<QKeySequence, QAction*> explicit_owner;
    for (const auto& [action, standard, explicit_keys] : pending_shortcuts_)
        for (const QKeySequence& key : explicit_keys) explicit_owner.insert(key, action);
    for (const auto& [action, standard, explicit_keys] : pending_shortcuts_) {
        QList<QKeySequence> keys;
        auto add = [&keys](const QKeySequence& key) {
            if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
        };
        for (const QKeySequence& key : standard) {
            QAction* owner = explicit_owner.value(key, nullptr);
            if (owner == nullptr || owner == action) add(key);
        }
        for (const QKeySequence& key : explicit_keys) add(key);
        action->setShortcuts(keys);
    }
    pending_shortcuts_.clear();
}

void WindowMenus::rebuild_appearance_menu() {
    if (appearance_menu_ == nullptr) return;
    appearance_menu_->clear();
    delete theme_group_;
    delete scheme_group_;
    theme_group_ = new QActionGroup(&window_);
    theme_group_->setExclusive(true);
    scheme_group_ = new QActionGroup(&window_);
    scheme_group_->setExclusive(true);

    ThemeManager& manager = ThemeManager::instance();
    const QList<ThemeInfo> themes = manager.themes(interface_language_code());
    for (const ThemeInfo& theme : themes) {
        QString label = doubled_ampersands(theme.name);
        if (theme.id == QLatin1String("slate")) label = MainWindow::tr("Slate");
        if (theme.id == QLatin1String("graphite")) label = MainWindow::tr("Graphite");
        QAction* action = appearance_menu_->addAction(label);
        action->setCheckable(true);
        action->setData(theme.id);
        theme_group_->addAction(action);
        QObject::connect(action, &QAction::triggered, &window_,
                         [id = theme.id] { ThemeManager::instance().set_theme(id); });
    }
    appearance_menu_->addSeparator();
    for (const ThemeInfo& theme : themes) {
        if (theme.id != manager.theme_id) continue;
        for (const SchemeInfo& scheme : theme.schemes) {
            QString label = doubled_ampersands(scheme.name);
            if (scheme.id == QLatin1String("light")) label = MainWindow::tr("Light");
            if (scheme.id == QLatin1String("dark")) label = MainWindow::tr("Dark");
            QAction* action = appearance_menu_->addAction(label);
            action->setCheckable(true);
            action->setData(scheme.id);
            scheme_group_->addAction(action);
            QObject::connect(action, &QAction::triggered, &window_,
                             [id = scheme.id] { ThemeManager::instance().set_scheme(id); });
        }
    }
    check_appearance_actions();
}

void WindowMenus::check_appearance_actions() {
    const ThemeManager& manager = ThemeManager::instance();
    for (QActionGroup* group : {theme_group_, scheme_group_}) {
        if (group == nullptr) continue;
        const QString current = group == theme_group_ ? manager.theme_id : manager.scheme_id;
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (QAction* action : group->actions())
            action->setChecked(action->data().toString() == current);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
}

void WindowMenus::update_project_menu() {
    const QString current = window_.current_project();
    const bool has_current = !current.isEmpty();
    close_project_action_->setEnabled(has_current);
    rebuild_index_action_->setEnabled(has_current);
    rename_project_action_->setEnabled(has_current);
    close_other_projects_action_->setEnabled(
        has_current && window_.projects_controller().open_projects().size() >= 2);
    close_all_projects_action_->setEnabled(
        !window_.projects_controller().open_projects().isEmpty());
    defender_action_->setVisible(
        window_.defender_needs_exclusion(window_.project_local_folders(current)));
    window_.recent_menus().projects_menu()->menuAction()->setEnabled(RecentFiles::projects().max() >
                                                                     0);
}

void WindowMenus::update_undo_redo_enabled() {
    const TabActionFacts facts = window_.tab_action_facts();
    const bool enabled = !(facts.text_tab && facts.preview_block_editing);
    if (undo_action_ != nullptr) undo_action_->setEnabled(enabled);
    if (redo_action_ != nullptr) redo_action_->setEnabled(enabled);
}

// From the focus up through its parents: the first help context names the article.
void WindowMenus::show_context_help() {
    help::HelpTarget target;
    if (const std::optional<help::HelpTarget> found = help_context_of(QApplication::focusWidget()))
        target = *found;
    neighbours_.show_help(target);
}

void WindowMenus::update_actions() {
    if (encoding_group_ == nullptr) return;
    auto* text = qobject_cast<EditorWidget*>(window_.tabs()->currentWidget());
    const bool has_doc = text != nullptr && text->document() != nullptr;
    const bool enabled = has_doc && text->can_convert_encoding();
    for (QAction* action : encoding_actions_) action->setEnabled(enabled);
    reopen_encoding_menu_->menuAction()->setEnabled(mode_allows_encoding(text) &&
                                                    !text->is_untitled());
    if (has_doc) {
        const int id = text->encoding();
        if (id >= 0 && id < encoding_actions_.size()) encoding_actions_[id]->setChecked(true);
    } else {
        uncheck(encoding_group_);
    }
}

void WindowMenus::update_eol_actions() {
    if (eol_group_ == nullptr) return;
    auto* text = qobject_cast<EditorWidget*>(window_.tabs()->currentWidget());
    const bool enabled = mode_allows_eol(text);
    for (QAction* action : {eol_lf_action_, eol_crlf_action_, eol_cr_action_})
        action->setEnabled(enabled);
    if (text != nullptr && text->document() != nullptr) {
        const int kind = text->eol_kind();
        (kind == 1   ? eol_crlf_action_
         : kind == 2 ? eol_cr_action_
                     : eol_lf_action_)
            ->setChecked(true);
    } else {
        uncheck(eol_group_);
    }
}

void WindowMenus::update_preview_action() {
    if (preview_action_ == nullptr) return;
    const TabActionFacts facts = window_.tab_action_facts();
    preview_action_->setEnabled(preview_action_enabled(facts));
    preview_action_->setChecked(preview_action_checked(facts));
}

void WindowMenus::update_export_action() {
    if (export_pdf_action_ == nullptr) return;
    export_pdf_action_->setEnabled(export_action_enabled(window_.tab_action_facts()));
}

}  // namespace qel_app
