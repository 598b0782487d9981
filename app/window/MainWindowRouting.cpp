// The command slots: each takes the current page and calls the operation of its kind. Commands
// every tab answers go through DocumentTab; the text-only ones do nothing on other tabs.
#include <QMenuBar>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/window/CommandPalette.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"

namespace qel_app {

namespace {

template <typename Tab>
Tab* current_as(EditorTabWidget* tabs) {
    return tabs == nullptr ? nullptr : qobject_cast<Tab*>(tabs->currentWidget());
}

}  // namespace

void MainWindow::on_action_undo() {
    if (DocumentTab* tab = current_tab()) tab->undo();
}
void MainWindow::on_action_redo() {
    if (DocumentTab* tab = current_tab()) tab->redo();
}
void MainWindow::on_action_cut() {
    if (DocumentTab* tab = current_tab()) tab->cut();
}
void MainWindow::on_action_copy() {
    if (DocumentTab* tab = current_tab()) tab->copy();
}
void MainWindow::on_action_paste() {
    if (DocumentTab* tab = current_tab()) tab->paste();
}
void MainWindow::on_action_select_all() {
    if (DocumentTab* tab = current_tab()) tab->select_all();
}
void MainWindow::on_action_find() {
    if (DocumentTab* tab = current_tab()) tab->start_find();
}
void MainWindow::on_action_replace() {
    if (DocumentTab* tab = current_tab()) tab->start_replace();
}

// A tab that refused with its own message (its recovery banner, the unencodable-text question)
// has told the user already; any other failure, an untitled tab among them, asks for a name.
void MainWindow::on_action_find_next() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->find_next();
}
void MainWindow::on_action_find_prev() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->find_prev();
}
void MainWindow::on_action_next_occurrence() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->next_occurrence();
}
void MainWindow::on_action_prev_occurrence() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->prev_occurrence();
}
void MainWindow::on_action_toggle_fold() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->toggle_fold();
}
void MainWindow::on_action_goto_matching_bracket() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->goto_matching_bracket();
}
void MainWindow::on_action_expand_selection() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->expand_selection();
}
void MainWindow::on_action_shrink_selection() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->shrink_selection();
}
void MainWindow::on_action_select_line() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->select_line();
}
void MainWindow::on_action_goto_line() {
    if (auto* text = current_as<EditorWidget>(tabs_)) text->goto_line();
}

void MainWindow::on_action_set_eol(editor::EolKind kind) {
    auto* text = current_as<EditorWidget>(tabs_);
    if (text == nullptr) return;
    text->set_eol(kind);
    update_title();
    update_eol_actions();
    update_actions();
    update_status_bar();
}

void MainWindow::on_action_convert_encoding(editor::encoding::TextEncoding encoding) {
    auto* text = current_as<EditorWidget>(tabs_);
    if (text == nullptr) return;
    text->convert_encoding(encoding);
    update_title();
    update_actions();
    update_status_bar();
}

void MainWindow::on_action_new_window() {
    auto* window = new MainWindow(nullptr, Folders::Empty);
    window->show();
}

void MainWindow::on_action_find_in_files() {
    if (find_dock() != nullptr) show_side_page(QStringLiteral("search"));
}

void MainWindow::on_action_command_palette() {
    if (command_palette_ != nullptr) command_palette_->open(menuBar());
}

void MainWindow::on_source_control_action() {
    if (side_page() == QLatin1String("git"))
        hide_side_panel();
    else
        show_side_page(QStringLiteral("git"));
}

// Commands whose work belongs to the projects, source control, language server, Defender,
// About and update code: they report their call until that code is here.
void MainWindow::open_file_associations_dialog() {
    pending("open_file_associations_dialog");
}
void MainWindow::on_action_next_change() {
    pending("on_action_next_change");
}
void MainWindow::on_action_prev_change() {
    pending("on_action_prev_change");
}
void MainWindow::on_action_about() {
    pending("on_action_about");
}
void MainWindow::on_action_check_updates() {
    pending("on_action_check_updates");
}
void MainWindow::on_refresh_clangd() {
    pending("refresh_project_clangd", {QStringLiteral("force")});
}
void MainWindow::ask_defender_exclusion(const QStringList& folders) {
    pending("ask_defender_exclusion", folders);
}

// No Defender on this system: nothing ever needs an exclusion.
bool MainWindow::defender_needs_exclusion(const QStringList&) const {
    return false;
}

}  // namespace qel_app
