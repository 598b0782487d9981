#pragma once

// A window's open projects: one entry per project file with each folder's written and resolved
// forms, kept in step with the project files, and the rule of which project owns a path.

#include <QList>
#include <QString>
#include <QStringList>

#include "app/workspace/ProjectFile.h"

namespace qel_app {

struct ProjectFolder {
    QString written_path;   // as the project file gives it
    QString resolved_path;  // canonical_path of written_path; written_path when network
    bool network = false;   // stays written and owns no paths
    bool unsaved = false;   // added although writing the project file failed
};

struct ProjectEntry {
    QString project_file;  // absolute; the identity, compared with same_path
    QString name;
    QList<ProjectFolder> folders;
    bool unsaved = false;  // the folders shown differ from the file
};

// Pointers into the list; valid until it changes. Both null when nothing matches.
struct FolderMatch {
    ProjectEntry* entry = nullptr;
    ProjectFolder* folder = nullptr;
};

ProjectEntry& put_project_entry(QList<ProjectEntry>& list, const QString& project_file,
                                const QStringList& folders, const QString& name);
ProjectFile::Status add_folder_to_project_entry(QList<ProjectEntry>& list,
                                                const QString& project_file, const QString& folder);
ProjectFile::Status remove_folder_from_project_entry(QList<ProjectEntry>& list,
                                                     const QString& project_file,
                                                     const QString& folder);
ProjectFile::Status rename_project_entry(QList<ProjectEntry>& list, const QString& project_file,
                                         const QString& new_name);
int remove_project_entry(QList<ProjectEntry>& list, const QString& project_file);
ProjectEntry* find_project_entry(QList<ProjectEntry>& list, const QString& project_file);
ProjectFolder* find_project_folder(QList<ProjectEntry>& list, const QString& project_file,
                                   const QString& folder);
QList<ProjectFolder> make_project_folders(const QString& project_file, const QStringList& folders);

// The longest folder (either form) that holds the path at a '/' boundary wins; the first met on
// a tie. Network and unsaved folders own nothing.
FolderMatch find_folder_for_path(QList<ProjectEntry>& list, const QString& path);
QString project_for_path(const QList<ProjectEntry>& list, const QString& path);

// A path below a folder's written form moved below its resolved form, and back; unchanged when
// no folder holds it (or, going back, when the written form would not read back to the path).
QString to_resolved_path(const QList<ProjectEntry>& list, const QString& path);
QString to_written_path(const QList<ProjectEntry>& list, const QString& path);

}  // namespace qel_app
