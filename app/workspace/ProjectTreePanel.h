/*
 * Declares a widget that joins a multi-root file model to a tree view. Project sections, loose
 * folder paths and the active root come in through the setters, and the list getters hand back
 * copies. User choices leave as request signals that carry path strings, so the widget needs no
 * link to the code that carries them out. Three std::function hooks let the owner judge folders,
 * run menus and answer the Defender question.
 */
#pragma once

// The folders and projects page of the side panel: the tree of open projects and folders with
// its head bar, section headers, folder menus, drop target and a watcher on expanded folders.
// It owns no workspace data: the window hands in projects and folders and acts on the signals.

#include <QFont>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/workspace/MultiRootFileModel.h"

class QAction;
class QFileSystemWatcher;
class QFrame;
class QLabel;
class QMenu;
class QToolButton;
class QTreeView;

namespace qel_app {

class FoldersView;

class ProjectTreePanel : public QWidget {
    Q_OBJECT

  public:
    using FolderFilter = std::function<bool(const QString& project_file, const QString& folder)>;
    // Runs a built menu at a global point and answers the chosen action (null: none).
    using MenuRunner = std::function<QAction*(QMenu* menu, const QPoint& global)>;
    // Whether folders still want a Microsoft Defender exclusion.
    using DefenderCheck = std::function<bool(const QStringList& folders)>;

    explicit ProjectTreePanel(QWidget* parent = nullptr);
    ~ProjectTreePanel() override;

    void set_projects(const QList<ProjectSection>& sections);
    void set_project_unsaved(const QString& project_file, bool unsaved);
    void add_free_root(const QString& path);
    void remove_free_root(const QString& path);
    void set_active_root(const QString& path);
    QString active_root() const;
    QString active_project_file() const;
    QList<QString> roots() const;
    QList<QString> free_roots() const;
    QList<QString> project_roots() const;
    QList<QString> project_folders(const QString& project_file) const;
    void reveal_path(const QString& path);
    void set_tree_font(const QFont& font);
    void set_projects_menu(QMenu* menu);
    // Both arguments of the filter are strings, project file first and folder second, so a
    // callback that swaps them still compiles.
    void set_callback(FolderFilter filter);

    void set_menu_runner(MenuRunner runner);
    void set_defender_check(DefenderCheck check);
    MultiRootFileModel* model() const { return model_; }
    // Defined out of line because FoldersView is only forward declared here, and turning its
    // pointer into a QTreeView pointer needs the full class.
    QTreeView* view() const;
    QFileSystemWatcher* watcher() const { return watcher_; }

  signals:
    // Strings travel by value in these signals, so a slot that changes the roots while it runs
    // cannot alter the path it was given.
    void openFileRequested(QString path);
    void rootsChanged();
    void activeRootChanged(QString path);
    void freeRootsChanged();
    void openFolderRequested();
    void openProjectRequested();
    void addFolderToProjectRequested(QString project, QString folder);
    void removeFolderFromProjectRequested(QString project, QString folder);
    void excludeFromDefenderRequested(QString folder);
    void excludeProjectFromDefenderRequested(QString project);
    void closeProjectRequested(QString project);
    void renameProjectRequested(QString project);
    void searchSettingsRequested(QString project);

  protected:
    // Qt sends move and drop events only after the enter event was accepted, and a drag then ends
    // in either a leave or a drop, so state set up on entering has to be cleared on both ways out.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct Target {
        QString project_file;
        QRect rect;
    };

    void roots_edit(const std::function<void()>& edit);
    void announce(const QList<QString>& roots, const QList<QString>& free_roots,
                  const QString& active);
    void update_headers();
    void update_empty_page();
    void update_separator_widget();
    void update_section_widgets();
    void move_current_to_active_root();
    // A QModelIndex holds only until the model changes, so use it at once and do not store it.
    void follow_row(const QModelIndex& index);
    void show_folder_menu(const QPoint& pos);
    void clear_drop_state();
    bool evaluate_point(const QPoint& pos);
    Target target_at(int y) const;
    int row_top(int row) const;
    void restyle();
    QAction* run_menu(QMenu* menu, const QPoint& global);

    MultiRootFileModel* model_ = nullptr;
    FoldersView* view_ = nullptr;
    QWidget* empty_page_ = nullptr;
    QWidget* head_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* open_folder_button_ = nullptr;
    QToolButton* projects_button_ = nullptr;
    QLabel* hint_ = nullptr;
    // Turns null by itself when the menu is destroyed elsewhere, so test it before each use.
    QPointer<QMenu> projects_menu_;
    QFrame* drop_zone_ = nullptr;
    FolderFilter folder_filter_;
    QString dragged_folder_;
    // Shared ownership means that a holder of a copy keeps this table alive even after the panel
    // swaps or drops its own pointer. It is null until assigned.
    std::shared_ptr<QHash<QString, bool>> drop_answers_;
    QList<QString> unsaved_projects_;
    bool updating_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
    // Empty until set, and calling an empty std::function throws, so test it first.
    MenuRunner menu_runner_;
    DefenderCheck defender_check_;
};

}  // namespace qel_app
