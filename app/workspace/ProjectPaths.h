#pragma once

// Where a project's files lie and when two paths name the same thing. Paths are POSIX: '/' is the
// only separator ('\' is a name character) and names compare exactly, as the file system does.

#include <QDir>
#include <QString>
#include <QStringList>

namespace qel_app {

// ".qelproject" in a folder ".qel" whose own folder is not ".qel"; relative paths are taken
// against the current directory.
bool is_project_file_path(const QString& path);
QString project_file_for_folder(const QString& folder);
QString session_file_for_project(const QString& project_file);
// The absolute home folder H: the folder that holds ".qel".
QString project_home_dir(const QString& project_file);
// For a project file the name of H ("/" for the root); for any other path its file name.
QString project_display_name(const QString& path);

// The ".qel" folder exists afterwards (a leading dot already hides it).
bool ensure_project_dir(const QString& project_file);
// The ".gitignore" of a ".qel" folder holds a line "*"; a symbolic link there is never written.
bool ensure_project_gitignore(const QString& qel_folder);

// A folder as the project file stores it: relative to H ("." for H, "../x" beside it), lexically.
QString path_relative_to(const QDir& home, const QString& folder);

// The one identity rule: equal after QDir::cleanPath, without consulting the disk.
bool same_path(const QString& a, const QString& b);
bool contains_path(const QStringList& paths, const QString& path);

bool is_absolute_folder_path(const QString& path);
// There is no drive-relative form here: always false.
bool is_rooted_without_drive(const QString& path);

}  // namespace qel_app
