/*
 * Decides where recovery records are stored, finds them again and carries out one write job. A
 * record is named by its id and sits in the project's recovery folder or, when that cannot be
 * used, in the application's. Both folders can therefore hold a record of one id, so the lookup
 * has to choose between them and a successful write deletes those it replaces. The set of claimed
 * ids is shared by the whole process and has no lock, so its callers must stay on one thread.
 */
#include "app/workspace/RecoveryPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include "app/frame/FsPath.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/RecoveryFiles.h"
#include "app/workspace/RecoveryId.h"

namespace qel_app {

namespace {

const QString kRecordSuffix = QStringLiteral(".qelrec");

QSet<QString>& claimed_ids() {
    static QSet<QString> ids;
    return ids;
}

bool readable_record(const QString& path) {
    return editor::recovery::read_record(fs_path(path)).status ==
           editor::recovery::RecordStatus::ok;
}

// True when `a` was modified later than `b`, to the file system's own precision.
bool modified_later(const QString& a, const QString& b) {
    std::error_code ea;
    std::error_code eb;
    const auto ta = std::filesystem::last_write_time(fs_path(a), ea);
    const auto tb = std::filesystem::last_write_time(fs_path(b), eb);
    // A file whose time cannot be read counts as the older one: the result is true when only b
    // fails, and false when a fails or both do.
    if (ea || eb) return !ea && eb;
    return ta > tb;
}

}  // namespace

QString recovery_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/recovery");
}

// For "/p/.qel/a" this gives "/p/.qel/recovery", the shape is_recovery_record_path accepts.
QString project_recovery_dir(const QString& project_file) {
    return QFileInfo(project_file).absolutePath() + QStringLiteral("/recovery");
}

bool make_recovery_folder(const QString& folder) {
    if (folder.isEmpty()) return false;
    if (QFileInfo(folder).isDir()) return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent)) return false;
    // Records hold unsaved text: the folder is the owner's alone from the moment it exists.
    QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The result of mkdir is not used, because it also fails when another process has just made
    // the folder; what counts is that the folder is there.
    return QFileInfo(folder).isDir();
}

QString recovery_dir_for(const QString& project_file) {
    if (!project_file.isEmpty()) {
        const QString folder = project_recovery_dir(project_file);
        // The ignore file has to be in place as well before the project's folder is used; if one
        // step fails, the application's folder takes over.
        if (ensure_project_dir(project_file) && make_recovery_folder(folder) &&
            ensure_project_gitignore(QFileInfo(project_file).absolutePath()))
            return folder;
    }
    const QString app = recovery_dir();
    return make_recovery_folder(app) ? app : QString();
}

QString recovery_file_path(const QString& folder, const QString& id) {
    return folder + '/' + id + kRecordSuffix;
}

bool is_recovery_record_path(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return false;
    // Cleaning resolves ".." first, so a path such as "/p/.qel/recovery/../x/<id>.qelrec" is
    // judged by folder x and refused.
    const QString clean = QDir::cleanPath(path);
    const QFileInfo info(clean);
    const QString name = info.fileName();
    // The suffix test comes first because chopped cuts 7 characters whatever they are; a valid
    // name has 43, which leaves the 36 of the id.
    if (!name.endsWith(kRecordSuffix) || !is_recovery_id(name.chopped(kRecordSuffix.size())))
        return false;
    const QString folder = info.path();
    if (folder == QDir::cleanPath(recovery_dir())) return true;
    const QFileInfo folder_info(folder);
    return folder_info.fileName() == QLatin1String("recovery") &&
           QFileInfo(folder_info.path()).fileName() == QLatin1String(".qel");
}

QString find_recovery_file(const QString& project_file, const QString& id) {
    // The id becomes part of a path below, so it is checked before any path is built.
    if (!is_recovery_id(id)) return {};
    const QString app = recovery_file_path(recovery_dir(), id);
    const QString project = project_file.isEmpty()
                                ? QString()
                                : recovery_file_path(project_recovery_dir(project_file), id);
    const bool has_project = !project.isEmpty() && QFileInfo(project).isFile();
    const bool has_app = QFileInfo(app).isFile();
    if (!has_project) return has_app ? app : QString();
    if (!has_app) return project;
    // Both: text written to the application's folder after a failed project write is newer than
    // the project's copy and must not lose to it.
    const bool project_ok = readable_record(project);
    const bool app_ok = readable_record(app);
    // A readable record beats an unreadable one whatever their times; the times decide only when
    // both can be read or neither can.
    if (project_ok != app_ok) return project_ok ? project : app;
    return modified_later(app, project) ? app : project;
}

QStringList list_orphan_recovery_files(const QString& folder, const QSet<QString>& skip) {
    QStringList ids;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*") + kRecordSuffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString id = name.chopped(kRecordSuffix.size());
        // The pattern also matches names such as "notes.qelrec", which the id test drops.
        if (is_recovery_id(id) && !skip.contains(id) && !is_recovery_id_claimed(id)) ids.append(id);
    }
    return ids;
}

void claim_recovery_id(const QString& id) {
    claimed_ids().insert(id);
}

// Claims are not counted: an id claimed twice is free after one release.
void release_recovery_id(const QString& id) {
    claimed_ids().remove(id);
}

bool is_recovery_id_claimed(const QString& id) {
    return claimed_ids().contains(id);
}

bool write_recovery_file(const std::shared_ptr<RecoveryFiles>& files, const QString& chosen,
                         const QString& fallback, const editor::recovery::Record& record) {
    const auto write = [&](const QString& target) {
        return editor::recovery::write_record(fs_path(target), record);
    };
    QString done;
    if (!chosen.isEmpty() && write(chosen)) done = chosen;
    // The fallback's folder may not exist yet, so it is made here. When both paths are the same,
    // the write that just failed is not repeated.
    if (done.isEmpty() && fallback != chosen &&
        make_recovery_folder(QFileInfo(fallback).absolutePath()) && write(fallback))
        done = fallback;
    // On failure the shared fields are unchanged, so the earlier records stay listed for a later
    // write or removal.
    if (done.isEmpty()) return false;

    QStringList superseded;
    {
        std::lock_guard lock(files->mutex);
        superseded.swap(files->written);
        files->written = QStringList{done};
        files->path = done;
    }
    for (const QString& old : superseded) {
        // Writing to the same path again is the usual case, and the list then holds the file just
        // written, which must stay.
        if (old == done) continue;
        std::error_code ec;
        std::filesystem::remove(fs_path(old), ec);
        // Removing a file that is already gone sets no error, so it causes no warning.
        if (ec)
            qWarning("RecoveryKeeper: could not remove the superseded recovery file %s (%s)",
                     qUtf8Printable(old), ec.message().c_str());
    }
    return true;
}

}  // namespace qel_app
