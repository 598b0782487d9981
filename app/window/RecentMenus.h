#pragma once

// The recent-files and recent-projects menus of one window: their rows rebuilt from the shared
// lists at every showing, the digit keys that open a row, the question about a file that moved,
// the noting of opened files and the shared length limit. The lists themselves are process-wide
// (RecentFiles), and so are the project names shown; this class owns only the two menus and how
// they behave.

#include <QString>

class QEvent;
class QMenu;
class QObject;

namespace qel_app {

class MainWindow;
class RecentFiles;
class WindowPrompts;

class RecentMenus {
  public:
    RecentMenus(MainWindow& window, WindowPrompts& prompts);

    // The submenus, made once by the menu tree.
    QMenu* add_files_menu(QMenu* file);
    QMenu* add_projects_menu(QMenu* project);
    QMenu* files_menu() const { return files_menu_; }
    QMenu* projects_menu() const { return projects_menu_; }

    void rebuild(QMenu* menu, RecentFiles& list, bool projects);
    void rebuild_files_menu();
    void rebuild_projects_menu();
    void open_row(const QString& path, bool projects);
    void open_entry(const QString& path);
    void note_file(const QString& path);
    void apply_limit();
    // The name a project had when this program last opened or renamed it, kept beside the
    // recent-projects list so that its menu shows a renamed project by its new name without
    // reading project files as it opens.
    static void note_project_name(const QString& project_file, const QString& name);
    QString project_name(const QString& path) const;
    // '1' to '9' open that entry of the focused recent menu, as a click on its row would; the
    // window's event filter asks here first.
    bool menu_key(QObject* watched, QEvent* event);

  private:
    MainWindow& window_;
    WindowPrompts& prompts_;
    QMenu* files_menu_ = nullptr;
    QMenu* projects_menu_ = nullptr;
};

}  // namespace qel_app
