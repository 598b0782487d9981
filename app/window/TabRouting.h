#pragma once

// Where each tab's reports and each command go in one window: every tab's signals wired to the
// window's title, tab label, status-bar segments, the actions that follow it, the session and the
// recovery keeper; the viewers' reports routed the same way; files dropped on a text tab queued
// to open once the drop is over; and each command sent to the current tab (or the area) that
// carries it out. It owns the queue of dropped paths; the tabs and the segments are the window's.

#include <QString>
#include <QStringList>

#include "app/window/TabActionRules.h"
#include "editor/Encoding.h"
#include "editor/LineEndings.h"

class QWidget;

namespace qel_app {

class DocumentTab;
class MainWindow;
class WindowNeighbours;

class TabRouting {
  public:
    TabRouting(MainWindow& window, WindowNeighbours& neighbours);

    void wire_tab(QWidget* widget);
    QString tab_title(DocumentTab* tab) const;
    void update_tab_label(DocumentTab* tab);
    void update_title();
    void update_status_bar();
    TabActionFacts tab_action_facts() const;

    // The commands, each sent to the current tab (or the area) that carries it out.
    void on_action_undo();
    void on_action_redo();
    void on_action_cut();
    void on_action_copy();
    void on_action_paste();
    void on_action_select_all();
    void on_action_find();
    void on_action_replace();
    void on_action_find_next();
    void on_action_find_prev();
    void on_action_next_occurrence();
    void on_action_prev_occurrence();
    void on_action_toggle_fold();
    void on_action_goto_matching_bracket();
    void on_action_expand_selection();
    void on_action_shrink_selection();
    void on_action_select_line();
    void on_action_goto_line();
    void on_action_set_eol(editor::EolKind kind);
    void on_action_convert_encoding(editor::encoding::TextEncoding encoding);
    void on_action_new_window();
    void on_action_find_in_files();
    void on_action_command_palette();
    void on_source_control_action();
    void open_file_associations_dialog();
    void on_action_next_change();
    void on_action_prev_change();
    void on_refresh_clangd();

  private:
    bool is_current(const QWidget* tab) const;
    void queue_dropped_path(const QString& path);

    MainWindow& window_;
    WindowNeighbours& neighbours_;
    QStringList dropped_paths_;
};

}  // namespace qel_app
