#pragma once

// The projects open in one window: creating, opening, closing and renaming them, their folder
// edits, the stored list of open projects and its reopening at start, each project's own
// keep-unsaved and autosave settings, and the messages of these operations. It owns the list of
// open projects and the flag that refuses a second operation while one runs; the sessions the
// projects own are the SessionRestorer's.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include "app/workspace/ProjectEntry.h"
#include "app/workspace/ProjectFile.h"

namespace qel_app {

class DocumentTab;
class MainWindow;
class WindowNeighbours;
class WindowPrompts;

// The per-project settings of an open project's file.
struct ProjectOverrides {
    std::optional<bool> keep_unsaved;
    std::optional<bool> autosave;
};

class ProjectsController {
  public:
    ProjectsController(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours);

    // Listens to the project sections of the folders panel.
    void connect_project_panel();

    void on_action_open_folder();
    void on_action_open_project();
    void on_action_new_project();
    bool choose_project_folder(const QString& folder);
    bool open_project(const QString& project_file);
    bool create_project(const QString& project_file);
    bool close_project(const QString& project_file);
    void close_other_projects(const QString& keep);
    void rename_project(QString file);
    void on_add_folder_to_project(const QString& project_file, const QString& folder);
    void on_remove_folder_from_project(const QString& project_file, const QString& folder);
    void report_project_error(const QString& project_file, ProjectFile::Status status);
    // The projects stored open, and those named on the command line, at start.
    void restore_project(const QStringList& project_files);

    QString current_project() const;
    QStringList project_local_folders(const QString& project_file) const;
    QList<DocumentTab*> project_tabs(const QString& project_file) const;
    void refresh_project_sections(const QString& except = {});
    void sync_project_in_other_windows(const QString& project_file);
    void store_open_projects();
    void clear_status_if(const QString& text);

    QList<ProjectEntry>& open_projects() { return open_projects_; }
    const QHash<QString, ProjectOverrides>& overrides() const { return overrides_; }
    void set_overrides(const QString& project_file, const ProjectOverrides& overrides);
    bool busy() const { return busy_; }

  private:
    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    QList<ProjectEntry> open_projects_;
    QHash<QString, ProjectOverrides> overrides_;
    // An operation is running: a second one is refused rather than interleaved.
    bool busy_ = false;
};

}  // namespace qel_app
