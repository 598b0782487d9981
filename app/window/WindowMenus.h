#pragma once

// The menu tree of one window: every command as an action of the menu bar with its keys, the
// actions that follow the current tab (line separators, encodings, preview, export, undo and
// redo), the enabling rules of the Project menu, and the Appearance menu of themes and colour
// schemes. It owns the actions and menus; the commands they trigger are the window's slots.

#include <QKeySequence>
#include <QList>
#include <QString>

#include <tuple>

#include "editor/LineEndings.h"

class QAction;
class QActionGroup;
class QMenu;

namespace qel_app {

class MainWindow;
class WindowNeighbours;

class WindowMenus {
  public:
    WindowMenus(MainWindow& window, WindowNeighbours& neighbours);

    void build_menus();
    void add_eol_action(const QString& text, editor::EolKind kind);
    void rebuild_appearance_menu();
    void check_appearance_actions();
    void update_project_menu();
    void update_undo_redo_enabled();
    void update_actions();
    void update_eol_actions();
    void update_preview_action();
    void update_export_action();

    QAction* preview_action() const { return preview_action_; }
    QAction* export_pdf_action() const { return export_pdf_action_; }
    QActionGroup* eol_group() const { return eol_group_; }
    const QList<QAction*>& encoding_actions() const { return encoding_actions_; }
    QMenu* encoding_menu() const { return encoding_menu_; }
    QMenu* reopen_encoding_menu() const { return reopen_encoding_menu_; }
    QMenu* project_menu() const { return project_menu_; }
    QMenu* projects_group_menu() const { return projects_group_menu_; }
    QMenu* appearance_menu() const { return appearance_menu_; }
    QAction* undo_action() const { return undo_action_; }
    QAction* source_control_action() const { return source_control_action_; }
    QAction* redo_action() const { return redo_action_; }

  private:
    void build_file_menu();
    void build_project_menu(QMenu* file);
    void build_edit_menu();
    void build_view_menu();
    void build_help_menu();
    void settle_shortcuts();
    void show_context_help();

    MainWindow& window_;
    WindowNeighbours& neighbours_;

    // The actions that follow the current tab.
    QAction* preview_action_ = nullptr;
    QAction* export_pdf_action_ = nullptr;
    QAction* toggle_side_bar_action_ = nullptr;
    QAction* settings_action_ = nullptr;
    QActionGroup* eol_group_ = nullptr;
    QAction* eol_lf_action_ = nullptr;
    QAction* eol_crlf_action_ = nullptr;
    QAction* eol_cr_action_ = nullptr;
    QMenu* encoding_menu_ = nullptr;
    QActionGroup* encoding_group_ = nullptr;
    QList<QAction*> encoding_actions_;
    QMenu* reopen_encoding_menu_ = nullptr;

    // The rest of the menu tree.
    QAction* source_control_action_ = nullptr;
    QAction* undo_action_ = nullptr;
    QAction* redo_action_ = nullptr;
    QMenu* project_menu_ = nullptr;
    QMenu* projects_group_menu_ = nullptr;
    QAction* close_project_action_ = nullptr;
    QAction* rebuild_index_action_ = nullptr;
    QAction* close_other_projects_action_ = nullptr;
    QAction* close_all_projects_action_ = nullptr;
    QAction* rename_project_action_ = nullptr;
    QAction* defender_action_ = nullptr;
    QMenu* appearance_menu_ = nullptr;
    QActionGroup* theme_group_ = nullptr;
    QActionGroup* scheme_group_ = nullptr;
    QActionGroup* wrap_indent_group_ = nullptr;
    QAction* wrap_none_action_ = nullptr;
    QAction* wrap_same_action_ = nullptr;
    QAction* wrap_deep_action_ = nullptr;
    QAction* lsp_diagnostics_action_ = nullptr;
    // Explicit keys and standard keys per action until the tree is complete.
    QList<std::tuple<QAction*, QList<QKeySequence>, QList<QKeySequence>>> pending_shortcuts_;
};

}  // namespace qel_app
