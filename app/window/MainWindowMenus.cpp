// The menu tree of the window: every command as a QAction of the menu bar, the enabling rules of
// the Project menu, and the Appearance menu of themes and colour schemes.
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
#include "app/window/RecentMenus.h"
#include "app/window/WindowNeighbours.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app {

namespace {

// Builds the menu bar and keeps its state in step with the window. build_menus runs the builders,
// which create actions, connect them and queue their keys in pending_shortcuts_; settle_shortcuts
// then assigns the keys in one pass, once the competing claims are known. Actions whose state
// changes later are kept in members and set again by the update methods, for the Project menu just
// before it opens. The Appearance menu is emptied and rebuilt when the theme manager reports a
// change, since its entries come from the manager's theme list.
constexpr int kEncodings = 7;

const QString kLspEnabled = QStringLiteral("settings/lsp/enabled");
const QString kLigatures = QStringLiteral("settings/editor/ligatures");
const QString kWrapIndent = QStringLiteral("settings/editor/wrapIndent");

// A single '&' in a menu text marks the mnemonic and is not drawn, so a theme named "R&D" has to
// be passed as "R&&D".
QString doubled_ampersands(QString text) {
    return text.replace('&', QStringLiteral("&&"));
}

// The code handed to the theme manager when its themes are listed; a number other than 1 and 2
// falls back to "en".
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

// The menu owns the new action. No shortcut is set here: the builders queue keys for
// settle_shortcuts, which has to see them together.
QAction* add_command(QMenu* menu, const QString& text, const char* object_name = nullptr) {
    QAction* action = menu->addAction(text);
    if (object_name != nullptr) action->setObjectName(QLatin1String(object_name));
    return action;
}

}  // namespace

// settle_shortcuts must stay last: an entry queued after it would get no keys, and a standard
// binding could not give way to a key claimed in a later menu.
void MainWindow::build_menus() {
    build_file_menu();
    build_edit_menu();
    build_view_menu();
    build_help_menu();
    settle_shortcuts();
}

void MainWindow::build_file_menu() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("menuFile"));
    // Queues the keys instead of setting them. Standard bindings come from the platform and may be
    // several or none; explicit keys are named in this code and win a conflict.
    auto keys = [this](QAction* action, QList<QKeySequence> standard,
                       QList<QKeySequence> explicit_keys = {}) {
        pending_shortcuts_.append({action, std::move(standard), std::move(explicit_keys)});
    };

    QAction* new_file = add_command(file, tr("&New"));
    keys(new_file, QKeySequence::keyBindings(QKeySequence::New));
    connect(new_file, &QAction::triggered, this, &MainWindow::on_action_new);
    QAction* open_file = add_command(file, tr("&Open File..."));
    keys(open_file, QKeySequence::keyBindings(QKeySequence::Open));
    connect(open_file, &QAction::triggered, this, &MainWindow::on_action_open_file);
    QAction* open_folder = add_command(file, tr("Open &Folder..."));
    connect(open_folder, &QAction::triggered, this, &MainWindow::on_action_open_folder);
    recent_menus_->add_files_menu(file);
    build_project_menu(file);

    file->addSeparator();
    QAction* save = add_command(file, tr("&Save"));
    keys(save, QKeySequence::keyBindings(QKeySequence::Save));
    connect(save, &QAction::triggered, this, &MainWindow::on_action_save);
    QAction* save_as = add_command(file, tr("Save &As..."));
    keys(save_as, QKeySequence::keyBindings(QKeySequence::SaveAs));
    connect(save_as, &QAction::triggered, this, &MainWindow::on_action_save_as);

    file->addSeparator();
    export_pdf_action_ = add_command(file, tr("Export to PDF…"));
    export_pdf_action_->setEnabled(false);
    connect(export_pdf_action_, &QAction::triggered, this, &MainWindow::on_action_export_pdf);

    file->addSeparator();
    QAction* new_window = add_command(file, tr("&New Window"));
    keys(new_window, {}, {QKeySequence(QStringLiteral("Ctrl+Shift+N"))});
    connect(new_window, &QAction::triggered, this, &MainWindow::on_action_new_window);
    if (!packaged_app_) {
        file->addSeparator();
        QAction* associate = add_command(file, tr("Associate File Types…"));
        connect(associate, &QAction::triggered, this, &MainWindow::open_file_associations_dialog);
    }

    file->addSeparator();
    QAction* exit = add_command(file, tr("E&xit"));
    keys(exit, QKeySequence::keyBindings(QKeySequence::Quit));
    // The windows then close through their close events.
    connect(exit, &QAction::triggered, this, [] { QCoreApplication::quit(); });
}

// Fills the Project submenu and, from some of the same actions, the menu of the folders panel. The
// handlers ask for the current project when triggered, so a switch made after the menu was built
// is respected.
void MainWindow::build_project_menu(QMenu* file) {
    project_menu_ = file->addMenu(tr("&Project"));
    project_menu_->setObjectName(QStringLiteral("menuProject"));
    QAction* new_project = add_command(project_menu_, tr("&New Project…"));
    connect(new_project, &QAction::triggered, this, &MainWindow::on_action_new_project);
    QAction* open_project = add_command(project_menu_, tr("&Open Project…"));
    connect(open_project, &QAction::triggered, this, &MainWindow::on_action_open_project);
    QMenu* recent_projects = recent_menus_->add_projects_menu(project_menu_);
    project_menu_->addSeparator();

    close_project_action_ = add_command(project_menu_, tr("&Close Project"));
    connect(close_project_action_, &QAction::triggered, this,
            [this] { close_project(current_project()); });
    close_other_projects_action_ = add_command(project_menu_, tr("Close O&ther Projects"));
    connect(close_other_projects_action_, &QAction::triggered, this, [this] {
        const QString keep = current_project();
        // An empty argument closes all projects, as the next entry does on purpose, so without a
        // current project this call has to be skipped.
        if (!keep.isEmpty()) close_other_projects(keep);
    });
    close_all_projects_action_ = add_command(project_menu_, tr("Close &All Projects"));
    connect(close_all_projects_action_, &QAction::triggered, this,
            [this] { close_other_projects(QString()); });
    rename_project_action_ = add_command(project_menu_, tr("Rena&me Project…"));
    connect(rename_project_action_, &QAction::triggered, this,
            [this] { rename_project(current_project()); });
    defender_action_ = add_command(project_menu_, tr("Exclude from Microsoft Defender…"));
    connect(defender_action_, &QAction::triggered, this,
            [this] { ask_defender_exclusion(project_local_folders(current_project())); });
    project_menu_->addSeparator();
    rebuild_index_action_ = add_command(project_menu_, tr("Re&build Content Index"));
    connect(rebuild_index_action_, &QAction::triggered, this,
            [this] { pending("index_project", {current_project()}); });
    // The states are worked out afresh whenever the menu opens, so a project opened or closed in
    // between needs no update of its own.
    connect(project_menu_, &QMenu::aboutToShow, this, &MainWindow::update_project_menu);

    // The folders panel's projects button: the same actions, never in the menu bar.
    projects_group_menu_ = new QMenu(this);
    projects_group_menu_->setObjectName(QStringLiteral("menuProjectsGroup"));
    // An action can sit in several menus at once. Both menus show the same object, so text, state
    // and handler stay common to them.
    projects_group_menu_->addAction(new_project);
    projects_group_menu_->addAction(open_project);
    projects_group_menu_->addMenu(recent_projects);
    // Opening this menu does not raise aboutToShow of the Project menu, so the shared entry for
    // recent projects needs its own refresh here.
    connect(projects_group_menu_, &QMenu::aboutToShow, this, [recent_projects] {
        recent_projects->menuAction()->setEnabled(RecentFiles::projects().max() > 0);
    });
    if (project_panel() != nullptr) project_panel()->set_projects_menu(projects_group_menu_);
}

// Needs eol_group_ to exist already. The menu is read back from the group's parent, which
// build_edit_menu sets to the Line Separators menu; with another parent the action would belong to
// the window and appear in no menu.
void MainWindow::add_eol_action(const QString& text, editor::EolKind kind) {
    QMenu* menu = qobject_cast<QMenu*>(eol_group_->parent());
    QAction* action = menu != nullptr ? menu->addAction(text) : new QAction(text, this);
    action->setCheckable(true);
    eol_group_->addAction(action);
    // triggered is raised by activating the entry and not by setChecked, so code that merely moves
    // the tick does not run on_action_set_eol.
    connect(action, &QAction::triggered, this, [this, kind] { on_action_set_eol(kind); });
    if (kind == editor::EolKind::Crlf) eol_crlf_action_ = action;
    if (kind == editor::EolKind::Lf) eol_lf_action_ = action;
    if (kind == editor::EolKind::Cr) eol_cr_action_ = action;
}

void MainWindow::build_edit_menu() {
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    edit->setObjectName(QStringLiteral("menuEdit"));
    // One row of the menu per call: it creates the action, queues its keys and connects it to a
    // window method. The action is returned so that undo and redo can be kept in members.
    auto command = [this, edit](const QString& text, const char* name, QList<QKeySequence> standard,
                                QList<QKeySequence> explicit_keys, void (MainWindow::*slot)()) {
        QAction* action = add_command(edit, text, name);
        pending_shortcuts_.append({action, std::move(standard), std::move(explicit_keys)});
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    auto standard = [](QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key); };
    auto key = [](const char* text) {
        return QList<QKeySequence>{QKeySequence(QLatin1String(text))};
    };

    undo_action_ = command(tr("&Undo"), nullptr, standard(QKeySequence::Undo), {},
                           &MainWindow::on_action_undo);
    redo_action_ = command(tr("&Redo"), nullptr, standard(QKeySequence::Redo), {},
                           &MainWindow::on_action_redo);
    edit->addSeparator();
    command(tr("Cu&t"), nullptr, standard(QKeySequence::Cut), {}, &MainWindow::on_action_cut);
    command(tr("&Copy"), nullptr, standard(QKeySequence::Copy), {}, &MainWindow::on_action_copy);
    command(tr("&Paste"), nullptr, standard(QKeySequence::Paste), {}, &MainWindow::on_action_paste);
    edit->addSeparator();
    command(tr("Select &All"), nullptr, standard(QKeySequence::SelectAll), {},
            &MainWindow::on_action_select_all);
    edit->addSeparator();
    command(tr("&Find..."), "find", standard(QKeySequence::Find), {}, &MainWindow::on_action_find);
    // F3 may already be among the platform's bindings for this command. settle_shortcuts then
    // drops the repeat, and where the binding is missing the explicit key supplies it.
    command(tr("Find &Next"), "findNext", standard(QKeySequence::FindNext), key("F3"),
            &MainWindow::on_action_find_next);
    command(tr("Find Pre&vious"), "findPrev", standard(QKeySequence::FindPrevious), key("Shift+F3"),
            &MainWindow::on_action_find_prev);
    // An empty standard list leaves the explicit key as the sole shortcut.
    command(tr("Next &Occurrence"), nullptr, {}, key("F8"), &MainWindow::on_action_next_occurrence);
    command(tr("Previous O&ccurrence"), nullptr, {}, key("Shift+F8"),
            &MainWindow::on_action_prev_occurrence);
    command(tr("Go to Next Change"), "nextChange", {}, key("F7"),
            &MainWindow::on_action_next_change);
    command(tr("Go to Previous Change"), "prevChange", {}, key("Shift+F7"),
            &MainWindow::on_action_prev_change);
    command(tr("Toggle &Fold"), nullptr, {}, key("Ctrl+Shift+["),
            &MainWindow::on_action_toggle_fold);
    command(tr("Go to &Matching Bracket"), "goToMatchingBracket", {}, key("Ctrl+M"),
            &MainWindow::on_action_goto_matching_bracket);
    command(tr("&Expand Selection"), "expandSelection", {}, key("Shift+Alt+Right"),
            &MainWindow::on_action_expand_selection);
    command(tr("Shrin&k Selection"), "shrinkSelection", {}, key("Shift+Alt+Left"),
            &MainWindow::on_action_shrink_selection);
    command(tr("Select &Line"), "selectLine", {}, key("Ctrl+L"),
            &MainWindow::on_action_select_line);
    command(tr("Find in &Files..."), "findInFiles", {}, key("Ctrl+Shift+F"),
            &MainWindow::on_action_find_in_files);
    command(tr("&Replace..."), "replace", standard(QKeySequence::Replace), {},
            &MainWindow::on_action_replace);
    command(tr("Go to &Line…"), "goToLine", {}, key("Ctrl+G"), &MainWindow::on_action_goto_line);

    QMenu* eol = edit->addMenu(tr("Line Separators"));
    // The parent matters: add_eol_action finds the menu through it.
    eol_group_ = new QActionGroup(eol);
    eol_group_->setExclusive(true);
    add_eol_action(tr("Windows (CRLF)"), editor::EolKind::Crlf);
    add_eol_action(tr("Unix (LF)"), editor::EolKind::Lf);
    add_eol_action(tr("Mac (CR)"), editor::EolKind::Cr);

    encoding_menu_ = edit->addMenu(tr("Encod&ing"));
    encoding_menu_->setObjectName(QStringLiteral("encodingMenu"));
    encoding_group_ = new QActionGroup(this);
    encoding_group_->setExclusive(true);
    // The loop index is the encoding's number. Ids 0 to 6 are cast to TextEncoding and also fetch
    // the display name, so kEncodings has to agree with both.
    for (int id = 0; id < kEncodings; ++id) {
        QAction* action = encoding_menu_->addAction(EditorWidget::encoding_display_name(id));
        action->setCheckable(true);
        action->setData(id);
        encoding_group_->addAction(action);
        // Appended in the order of the ids, so on a list that starts empty the action for id 3
        // sits at index 3.
        encoding_actions_.append(action);
        connect(action, &QAction::triggered, this,
                [this, id] { on_action_convert_encoding(editor::encoding::TextEncoding(id)); });
    }
    encoding_menu_->addSeparator();
    reopen_encoding_menu_ = encoding_menu_->addMenu(tr("&Reopen with Encoding"));
    // These entries are commands and show no state, so they are neither checkable nor part of the
    // group; the tick belongs to the list above.
    for (int id = 0; id < kEncodings; ++id) {
        QAction* action = reopen_encoding_menu_->addAction(EditorWidget::encoding_display_name(id));
        connect(action, &QAction::triggered, this,
                [this, id] { on_action_reopen_with_encoding(editor::encoding::TextEncoding(id)); });
    }
    connect(encoding_menu_, &QMenu::aboutToShow, this, &MainWindow::update_actions);
}

// The entries for diagnostics, ligatures and wrap indent take their first tick from the settings
// store and write back to it when clicked.
void MainWindow::build_view_menu() {
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName(QStringLiteral("menuView"));
    SettingsStore& store = SettingsStore::instance();
    auto explicit_key = [this](QAction* action, const QKeySequence& key) {
        pending_shortcuts_.append({action, {}, {key}});
    };

    toggle_side_bar_action_ = add_command(view, tr("Toggle &Side Bar"));
    explicit_key(toggle_side_bar_action_, QKeySequence(QStringLiteral("Ctrl+B")));
    connect(toggle_side_bar_action_, &QAction::triggered, this, &MainWindow::on_toggle_side_bar);
    QAction* palette = add_command(view, tr("Command &Palette…"), "commandPalette");
    explicit_key(palette, QKeySequence(QStringLiteral("Ctrl+Shift+P")));
    connect(palette, &QAction::triggered, this, &MainWindow::on_action_command_palette);
    settings_action_ = add_command(view, tr("Settings"), "openSettings");
    // In key text a comma also separates the chords of a sequence; key codes leave no doubt.
    explicit_key(settings_action_, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    connect(settings_action_, &QAction::triggered, this, &MainWindow::show_settings_page);
    source_control_action_ = add_command(view, tr("&Source Control"));
    explicit_key(source_control_action_, QKeySequence(QStringLiteral("Ctrl+Shift+G")));
    source_control_action_->setEnabled(false);
    connect(source_control_action_, &QAction::triggered, this,
            &MainWindow::on_source_control_action);
    preview_action_ = add_command(view, tr("&Preview"));
    explicit_key(preview_action_, QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    preview_action_->setCheckable(true);
    preview_action_->setEnabled(false);
    connect(preview_action_, &QAction::triggered, this, &MainWindow::on_action_toggle_preview);

    lsp_diagnostics_action_ = add_command(view, tr("Show LSP Diagnostics"));
    lsp_diagnostics_action_->setCheckable(true);
    // setChecked raises toggled and not triggered, so restoring the saved state does not reach
    // configure_lsp.
    lsp_diagnostics_action_->setChecked(store.value(kLspEnabled).toBool());
    connect(lsp_diagnostics_action_, &QAction::triggered, this, [this](bool checked) {
        // The setting must be stored first: configure_lsp takes no argument and reads the store to
        // decide whether to start or stop.
        SettingsStore::instance().set_value(kLspEnabled, checked);
        configure_lsp();
    });
    QAction* ligatures = add_command(view, tr("Ligatures"));
    ligatures->setCheckable(true);
    ligatures->setChecked(store.value(kLigatures).toBool());
    connect(ligatures, &QAction::triggered, this,
            [](bool checked) { SettingsStore::instance().set_value(kLigatures, checked); });
    QAction* clangd = add_command(view, tr("Refresh UE clangd Config"));
    connect(clangd, &QAction::triggered, this, &MainWindow::on_refresh_clangd);

    QMenu* wrap = view->addMenu(tr("Wrap Indent"));
    wrap_indent_group_ = new QActionGroup(wrap);
    wrap_indent_group_->setExclusive(true);
    // Read once for the three entries below. A stored value other than "none", "same" and "deep"
    // leaves them unticked.
    const QString wrap_value = store.value(kWrapIndent).toString();
    // This helper captures by reference because it is used up within the builder. The handler
    // inside it lives on with the action and therefore copies the value.
    auto wrap_entry = [&](const QString& text, const QString& value) {
        QAction* action = wrap->addAction(text);
        action->setCheckable(true);
        action->setChecked(value == wrap_value);
        wrap_indent_group_->addAction(action);
        connect(action, &QAction::triggered, this,
                [value] { SettingsStore::instance().set_value(kWrapIndent, value); });
        return action;
    };
    wrap_none_action_ = wrap_entry(tr("None"), QStringLiteral("none"));
    wrap_same_action_ = wrap_entry(tr("Same as Line"), QStringLiteral("same"));
    wrap_deep_action_ = wrap_entry(tr("Deep"), QStringLiteral("deep"));

    appearance_menu_ = view->addMenu(tr("&Appearance"));
    rebuild_appearance_menu();
    ThemeManager& theme = ThemeManager::instance();
    connect(&theme, &ThemeManager::themeChanged, this, [this] { update(); });
    // Queued, because the change can come from a click on an entry of this very menu: an immediate
    // rebuild would delete the action while its triggered signal is still being handled.
    connect(&theme, &ThemeManager::themeChanged, this, &MainWindow::rebuild_appearance_menu,
            Qt::QueuedConnection);
    connect(&theme, &ThemeManager::themesChanged, this, &MainWindow::rebuild_appearance_menu,
            Qt::QueuedConnection);
}

void MainWindow::build_help_menu() {
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("menuHelp"));
    QAction* context = add_command(help, tr("Qel &Help"), "openHelp");
    pending_shortcuts_.append({context, {}, {QKeySequence(Qt::Key_F1)}});
    connect(context, &QAction::triggered, this, &MainWindow::show_context_help);
    QAction* shortcuts = add_command(help, tr("&Keyboard Shortcuts"));
    connect(shortcuts, &QAction::triggered, this, [this] {
        // The two arguments are the article and the anchor, in the same order as in
        // show_context_help; the anchor is left empty here.
        pending("show_help", {QStringLiteral("99-reference/shortcuts"), QString()});
    });
    QAction* troubleshooting = add_command(help, tr("&Troubleshooting"));
    connect(troubleshooting, &QAction::triggered, this, [this] {
        pending("show_help", {QStringLiteral("99-reference/troubleshooting"), QString()});
    });
    help->addSeparator();
    QAction* about = add_command(help, tr("&About"));
    connect(about, &QAction::triggered, this, &MainWindow::on_action_about);
    // A packaged app gets no update entry, even where self_update_allowed agrees.
    if (!packaged_app_ && self_update_allowed()) {
        QAction* updates = add_command(help, tr("Check for &Updates…"));
        connect(updates, &QAction::triggered, this, &MainWindow::on_action_check_updates);
    }
}

// A key listed twice on one action, or held by two actions, fires nothing: each list loses its
// repeats, and a standard binding gives way to a key that another entry names itself.
void MainWindow::settle_shortcuts() {
    // Filled from the whole queue before the first key is assigned, so a claim counts wherever its
    // action stands in the menus.
    QHash<QKeySequence, QAction*> explicit_owner;
    for (const auto& [action, standard, explicit_keys] : pending_shortcuts_)
        for (const QKeySequence& key : explicit_keys) explicit_owner.insert(key, action);
    for (const auto& [action, standard, explicit_keys] : pending_shortcuts_) {
        QList<QKeySequence> keys;
        auto add = [&keys](const QKeySequence& key) {
            // The order of arrival is kept, and it matters: Qt treats the first shortcut as the
            // primary one and shows it beside the menu entry.
            if (!key.isEmpty() && !keys.contains(key)) keys.append(key);
        };
        for (const QKeySequence& key : standard) {
            // Go to Line, for example, names Ctrl+G itself. On a platform that also binds Ctrl+G
            // to Find Next, the owner found here is Go to Line, so Find Next loses that key and
            // keeps F3. A key the action claims for itself passes this test and is added once.
            QAction* owner = explicit_owner.value(key, nullptr);
            if (owner == nullptr || owner == action) add(key);
        }
        for (const QKeySequence& key : explicit_keys) add(key);
        // Replaces the whole list, so an action left without keys ends up with no shortcut.
        action->setShortcuts(keys);
    }
    // The entries hold bare action pointers and have served their purpose once the keys are set.
    pending_shortcuts_.clear();
}

// Lists the themes first and then the schemes of the current theme, so a theme change alters the
// entries themselves and not just the ticks. Does nothing while the menu does not exist.
void MainWindow::rebuild_appearance_menu() {
    if (appearance_menu_ == nullptr) return;
    // Deletes the actions this menu owns, and their connections go with them, so handlers of old
    // entries cannot run.
    appearance_menu_->clear();
    // Deleting a null group does nothing, which suits a first run with null members. Both pointers
    // are assigned again before they are read.
    delete theme_group_;
    delete scheme_group_;
    theme_group_ = new QActionGroup(this);
    theme_group_->setExclusive(true);
    scheme_group_ = new QActionGroup(this);
    scheme_group_->setExclusive(true);

    ThemeManager& manager = ThemeManager::instance();
    const QList<ThemeInfo> themes = manager.themes(interface_language_code());
    for (const ThemeInfo& theme : themes) {
        QString label = doubled_ampersands(theme.name);
        // The id decides the label: "slate" and "graphite" get a translated text, while another
        // theme keeps the escaped name it brought along.
        if (theme.id == QLatin1String("slate")) label = tr("Slate");
        if (theme.id == QLatin1String("graphite")) label = tr("Graphite");
        QAction* action = appearance_menu_->addAction(label);
        action->setCheckable(true);
        // check_appearance_actions compares this id and not the label, which may be translated.
        action->setData(theme.id);
        theme_group_->addAction(action);
        // The id is copied into the handler because the theme list is a local that ends with this
        // method.
        connect(action, &QAction::triggered, this,
                [id = theme.id] { ThemeManager::instance().set_theme(id); });
    }
    appearance_menu_->addSeparator();
    for (const ThemeInfo& theme : themes) {
        // When the current id is not in the list, no scheme entries follow the separator.
        if (theme.id != manager.theme_id) continue;
        for (const SchemeInfo& scheme : theme.schemes) {
            QString label = doubled_ampersands(scheme.name);
            if (scheme.id == QLatin1String("light")) label = tr("Light");
            if (scheme.id == QLatin1String("dark")) label = tr("Dark");
            QAction* action = appearance_menu_->addAction(label);
            action->setCheckable(true);
            action->setData(scheme.id);
            scheme_group_->addAction(action);
            connect(action, &QAction::triggered, this,
                    [id = scheme.id] { ThemeManager::instance().set_scheme(id); });
        }
    }
    // The ticks come last, once both groups hold their actions.
    check_appearance_actions();
}

// Ticks the entries whose ids match the theme manager. setChecked does not raise triggered, so
// this does not call set_theme or set_scheme in turn.
void MainWindow::check_appearance_actions() {
    const ThemeManager& manager = ThemeManager::instance();
    for (QActionGroup* group : {theme_group_, scheme_group_}) {
        if (group == nullptr) continue;
        const QString current = group == theme_group_ ? manager.theme_id : manager.scheme_id;
        // An exclusive group refuses to untick its checked action. Relaxing it during the loop
        // lets an old tick go even when no entry matches the current id; the strict policy put
        // back afterwards stops a click from leaving the group without a tick.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (QAction* action : group->actions())
            action->setChecked(action->data().toString() == current);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    }
}

void MainWindow::update_project_menu() {
    const QString current = current_project();
    const bool has_current = !current.isEmpty();
    close_project_action_->setEnabled(has_current);
    rebuild_index_action_->setEnabled(has_current);
    rename_project_action_->setEnabled(has_current);
    // Takes a project to keep and another one to close: with a single open project the entry stays
    // grey, with two it is enabled.
    close_other_projects_action_->setEnabled(has_current && projects_->open_projects().size() >= 2);
    close_all_projects_action_->setEnabled(!projects_->open_projects().isEmpty());
    // Hidden rather than greyed when the check finds no need for an exclusion.
    defender_action_->setVisible(defender_needs_exclusion(project_local_folders(current)));
    // The panel's menu applies the same rule when it opens, because the entry is shared and either
    // menu may be opened first.
    recent_menus_->projects_menu()->menuAction()->setEnabled(RecentFiles::projects().max() > 0);
}

void MainWindow::update_undo_redo_enabled() {
    const TabActionFacts facts = tab_action_facts();
    // Both facts must hold to disable the pair: a text tab, and its preview in block editing. A
    // tab that is not a text tab keeps undo and redo enabled whatever the second fact says.
    const bool enabled = !(facts.text_tab && facts.preview_block_editing);
    // The null tests let this run while the Edit menu has not been built, provided the members
    // start as null.
    if (undo_action_ != nullptr) undo_action_->setEnabled(enabled);
    if (redo_action_ != nullptr) redo_action_->setEnabled(enabled);
}

// From the focus up through its parents: the first help context names the article.
void MainWindow::show_context_help() {
    // The default target stays in place when no context is found, so the help request is sent in
    // either case.
    help::HelpTarget target;
    if (const std::optional<help::HelpTarget> found = help_context_of(QApplication::focusWidget()))
        target = *found;
    pending("show_help", {target.slug, target.anchor});
}

}  // namespace qel_app
