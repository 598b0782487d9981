#pragma once

// Where each tab's reports go in one window: every tab's signals wired to the window's title, tab
// label, status-bar segments, the actions that follow it, the session and the recovery keeper;
// the viewers' reports routed the same way; and files dropped on a text tab queued to open once
// the drop is over. It owns the queue of dropped paths; the tabs and the segments are the window's.

#include <QString>
#include <QStringList>

#include "app/window/TabActionRules.h"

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

  private:
    bool is_current(const QWidget* tab) const;
    void queue_dropped_path(const QString& path);

    MainWindow& window_;
    WindowNeighbours& neighbours_;
    QStringList dropped_paths_;
};

}  // namespace qel_app
