#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

#include "editor/recovery/RecoveryRecord.h"

namespace qel_app {

struct RecoveryFiles;

// The application's folder of records (not created).
QString recovery_dir();
// The "recovery" folder beside a project file (not created).
QString project_recovery_dir(const QString& project_file);
// The project's folder when it can be made (with its ".qel" and ".gitignore"), else the
// application's; created owner-only when missing. Empty when neither can be made.
QString recovery_dir_for(const QString& project_file);
QString recovery_file_path(const QString& folder, const QString& id);
// True for "<id>.qelrec" with a recovery id, directly inside the application's or a project's
// recovery folder: the only files the keeper ever replaces or deletes.
bool is_recovery_record_path(const QString& path);

// An existing record of the id: when both the project's and the application's exist, the newer
// readable one (the project's on equal times). Empty when there is none or the id is not one.
QString find_recovery_file(const QString& project_file, const QString& id);
// Ids of the records in the folder that neither the skip set names nor an open tab claims.
QStringList list_orphan_recovery_files(const QString& folder, const QSet<QString>& skip);

// Recovery ids of the tabs tracked in this process.
void claim_recovery_id(const QString& id);
void release_recovery_id(const QString& id);
bool is_recovery_id_claimed(const QString& id);

// Creates the folder owner-only when missing (its parents as QDir::mkpath would).
bool make_recovery_folder(const QString& folder);

// One write job: the chosen file, else the fallback; on success the new file becomes the only one
// in `files` and the ones it supersedes are deleted.
bool write_recovery_file(const std::shared_ptr<RecoveryFiles>& files, const QString& chosen,
                         const QString& fallback, const editor::recovery::Record& record);

}  // namespace qel_app
