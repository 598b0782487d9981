/*
 * Reads, checks and edits the JSON project file. Reads go through read_project_json, which yields
 * a status and the raw object, and parse_project_json turns that object into a ProjectFile with
 * defaults filled in. An edit loads the raw object afresh, changes one key in it and hands it to
 * write_edit, so keys that the parser does not know survive. Callers must look at the returned
 * status: an edit that changes nothing returns the record as read, and a failed write returns the
 * old content marked WriteFailed.
 */
#include "app/workspace/ProjectFile.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>

#include "app/workspace/ProjectPaths.h"
#include "app/workspace/SmallFileReader.h"

namespace qel_app {

namespace {

using Status = ProjectFile::Status;

const QString kVersion = QStringLiteral("version");
const QString kFolders = QStringLiteral("folders");
const QString kName = QStringLiteral("name");
const QString kPath = QStringLiteral("path");

ProjectFile empty_record(Status status) {
    ProjectFile record;
    record.status = status;
    return record;
}

// The absolute folder an element names, or empty for an element without a usable "path".
QString element_folder(const QJsonValue& element, const QDir& home) {
    // A non-object element converts to an empty object and a non-string path to an empty string,
    // so both end in the empty result. With home /w/app, "../lib" gives /w/lib, while an absolute
    // path ignores home.
    const QString path = element.toObject().value(kPath).toString();
    if (path.isEmpty()) return {};
    return QDir::cleanPath(home.absoluteFilePath(path));
}

QDir home_of(const QString& project_file) {
    return QDir(project_home_dir(project_file));
}

std::optional<bool> read_optional_bool(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    // Accepts a real JSON boolean only; 1 or "true" counts as not set, which callers can tell
    // apart from false.
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

// Read and parse for an edit; `json` keeps the file's own object to change.
ProjectFile read_for_edit(const QString& project_file, QJsonObject& json) {
    const ProjectJson read = read_project_json(project_file);
    if (read.status != Status::Ok) return empty_record(read.status);
    json = read.object;
    return parse_project_json(json, project_file);
}

ProjectFile write_edit(const QString& project_file, const QJsonObject& json,
                       const ProjectFile& before) {
    // On failure the record from before the edit goes back, so the caller sees what the file still
    // holds and not the change that was lost.
    if (!write_project_json(project_file, json)) return mark_write_failed(before);
    return parse_project_json(json, project_file);
}

}  // namespace

ProjectJson read_project_json(const QString& project_file) {
    ProjectJson out;
    // A path of the wrong shape is reported as Missing, the default status, and the disk is not
    // touched.
    if (!is_project_file_path(project_file)) return out;
    const SmallFile file = read_small_file(project_file);
    switch (file.outcome) {
        case SmallFile::Outcome::Missing:
            return out;
        case SmallFile::Outcome::Unreadable:
            out.status = Status::Unreadable;
            return out;
        case SmallFile::Outcome::TooLarge:
            out.status = Status::Invalid;
            return out;
        case SmallFile::Outcome::Ok:
            break;
    }
    QByteArray bytes = file.bytes;
    // The JSON parser rejects a UTF-8 byte order mark, so it is cut off first.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        out.status = Status::Invalid;
        return out;
    }
    const QJsonObject object = doc.object();
    // A file without a version is accepted and read like version 1.
    if (object.contains(kVersion)) {
        const QJsonValue version = object.value(kVersion);
        if (!version.isDouble()) {
            out.status = Status::Invalid;
            return out;
        }
        // The comparison is on the double, so 1 and 0 pass while 1.5 and 2 are TooNew. Edits stop
        // on that status too, which keeps a newer file from being rewritten.
        if (version.toDouble() > 1) {
            out.status = Status::TooNew;
            return out;
        }
    }
    // A missing list means no folders, but one of another type is Invalid; otherwise it would read
    // as empty and the next added folder would replace it.
    if (object.contains(kFolders) && !object.value(kFolders).isArray()) {
        out.status = Status::Invalid;
        return out;
    }
    out.status = Status::Ok;
    out.object = object;
    return out;
}

QStringList parse_project_folders(const QJsonObject& object, const QDir& home) {
    QStringList folders;
    for (const QJsonValue& element : object.value(kFolders).toArray()) {
        const QString folder = element_folder(element, home);
        // The folders are already cleaned, so a plain string comparison finds duplicates: "lib"
        // and "./lib" yield one entry, at the place of the first.
        if (!folder.isEmpty() && !folders.contains(folder)) folders.append(folder);
    }
    return folders;
}

std::optional<int32_t> read_optional_count(const QJsonObject& object, const QString& key) {
    const QJsonValue v = object.value(key);
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast, because converting a double that does not fit int32_t
    // is undefined. 12.9 becomes 12; -0.5 and 2147483648 become unset.
    if (!(d >= 0 && d <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(std::trunc(d));
}

ProjectFile parse_project_json(const QJsonObject& object, const QString& project_file) {
    ProjectFile record;
    record.folders = parse_project_folders(object, home_of(project_file));
    record.name = object.value(kName).toString().trimmed();
    if (record.name.isEmpty()) record.name = project_display_name(project_file);
    record.keep_unsaved = read_optional_bool(object, QStringLiteral("keepUnsaved"));
    record.autosave = read_optional_bool(object, QStringLiteral("autosave"));
    record.doc_cache_limit_mb = read_optional_count(object, QStringLiteral("docCacheLimitMb"));
    record.doc_cache_min_lines = read_optional_count(object, QStringLiteral("docCacheMinLines"));
    record.status = Status::Ok;
    return record;
}

ProjectFile load_project_file(const QString& project_file) {
    const ProjectJson read = read_project_json(project_file);
    if (read.status != Status::Ok) return empty_record(read.status);
    return parse_project_json(read.object, project_file);
}

bool write_project_json(const QString& project_file, const QJsonObject& object) {
    // The result is ignored on purpose of order: a .gitignore that cannot be written does not stop
    // the project file from being saved.
    ensure_project_gitignore(QFileInfo(project_file).absolutePath());
    // QSaveFile writes to a temporary file and renames it in commit, so a failure before that
    // leaves the old project file as it was.
    QSaveFile file(project_file);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

ProjectFile mark_write_failed(ProjectFile project) {
    project.status = Status::WriteFailed;
    return project;
}

QJsonObject project_folder_json(const QDir& home, const QString& folder) {
    return QJsonObject{{kPath, path_relative_to(home, folder)}};
}

ProjectFile create_project_file(const QString& project_file, const QString& first_folder) {
    if (!is_absolute_folder_path(first_folder)) return empty_record(Status::FolderNotAbsolute);
    // The directory must exist before the write, since QSaveFile does not create it.
    if (!is_project_file_path(project_file) || !ensure_project_dir(project_file))
        return empty_record(Status::WriteFailed);
    const QJsonObject object{
        {kVersion, 1},
        {kName, project_display_name(project_file)},
        {kFolders, QJsonArray{project_folder_json(home_of(project_file), first_folder)}},
    };
    if (!write_project_json(project_file, object)) return empty_record(Status::WriteFailed);
    return parse_project_json(object, project_file);
}

ProjectFile add_project_folder(const QString& project_file, const QString& folder) {
    QJsonObject json;
    const ProjectFile current = read_for_edit(project_file, json);
    if (current.status != Status::Ok) return current;
    // A relative or already listed folder returns the current record with status Ok and leaves the
    // file unwritten.
    if (!is_absolute_folder_path(folder) || contains_path(current.folders, folder)) return current;
    QJsonArray folders = json.value(kFolders).toArray();
    folders.append(project_folder_json(home_of(project_file), folder));
    // toArray returned a copy, so the longer array has to be put back into the object.
    json.insert(kFolders, folders);
    if (!json.contains(kVersion)) json.insert(kVersion, 1);
    return write_edit(project_file, json, current);
}

ProjectFile remove_project_folder(const QString& project_file, const QString& folder) {
    QJsonObject json;
    const ProjectFile current = read_for_edit(project_file, json);
    if (current.status != Status::Ok || !is_absolute_folder_path(folder)) return current;
    const QDir home = home_of(project_file);
    QJsonArray kept;
    bool dropped = false;
    for (const QJsonValue& element : json.value(kFolders).toArray()) {
        const QString named = element_folder(element, home);
        // Elements without a usable path are kept in place, and every element that names the
        // folder is dropped, for instance both "lib" and "./lib".
        if (!named.isEmpty() && same_path(named, folder)) {
            dropped = true;
            continue;
        }
        kept.append(element);
    }
    if (!dropped) return current;
    json.insert(kFolders, kept);
    return write_edit(project_file, json, current);
}

ProjectFile rename_project_file(const QString& project_file, const QString& new_name) {
    QJsonObject json;
    const ProjectFile current = read_for_edit(project_file, json);
    if (current.status != Status::Ok) return current;
    const QString name = new_name.trimmed();
    // current.name may be the default taken from the home folder, so renaming to that same text
    // writes no name key.
    if (name.isEmpty() || name == current.name) return current;
    json.insert(kName, name);
    return write_edit(project_file, json, current);
}

}  // namespace qel_app
