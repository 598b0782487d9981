#pragma once

// The project file ".qel/.qelproject": a JSON object naming the project's folders. Every call
// reads the file again and every edit is a whole read-modify-write that keeps what it does not
// know (other keys, unusable "folders" elements).

#include <QDir>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace qel_app {

struct ProjectFile {
    enum class Status : int32_t {
        Ok = 0,
        Missing = 1,
        Unreadable = 2,
        Invalid = 3,
        TooNew = 4,
        WriteFailed = 5,
        FolderNotAbsolute = 6,
    };

    Status status = Status::Missing;
    QStringList folders;  // absolute and cleaned, in file order, no two the same path
    QString name;
    std::optional<bool> keep_unsaved;
    std::optional<bool> autosave;
    std::optional<int32_t> doc_cache_limit_mb;
    std::optional<int32_t> doc_cache_min_lines;
};

struct ProjectJson {
    ProjectFile::Status status = ProjectFile::Status::Missing;
    QJsonObject object;  // empty unless Ok
};

ProjectJson read_project_json(const QString& project_file);
ProjectFile parse_project_json(const QJsonObject& object, const QString& project_file);
QStringList parse_project_folders(const QJsonObject& object, const QDir& home);
// A JSON number in 0 .. 2147483647, truncated toward zero.
std::optional<int32_t> read_optional_count(const QJsonObject& object, const QString& key);

ProjectFile load_project_file(const QString& project_file);
// Replaces whatever the file held; the first folder must be absolute.
ProjectFile create_project_file(const QString& project_file, const QString& first_folder);
ProjectFile add_project_folder(const QString& project_file, const QString& folder);
ProjectFile remove_project_folder(const QString& project_file, const QString& folder);
ProjectFile rename_project_file(const QString& project_file, const QString& new_name);
// Indented JSON, replaced atomically; true when committed.
bool write_project_json(const QString& project_file, const QJsonObject& object);
ProjectFile mark_write_failed(ProjectFile project);

QJsonObject project_folder_json(const QDir& home, const QString& folder);

}  // namespace qel_app
