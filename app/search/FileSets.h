#pragma once

// Named lists of file-name patterns from three origins: built-in, the user's "file-sets.json" and a
// project's own sets. Names compare ignoring case everywhere; nothing is cached.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/search/RuleFileIo.h"

namespace qel_app {

enum class FileSetGroup : int { Languages = 0, Purpose = 1 };

struct BuiltinFileSet {
    QString id;
    const char* title = "";  // untranslated, context "qel_app::FileSets"
    FileSetGroup group = FileSetGroup::Languages;
    QStringList patterns;
};

namespace FileSets {

QList<BuiltinFileSet> factory_sets();
QList<BuiltinFileSet> all_sets();
QString title_of(const BuiltinFileSet& set);
bool is_builtin(const QString& name);
QList<FileSetEntry> user_sets();
QList<FileSetEntry> user_overrides();
QList<FileSetEntry> own_sets();
std::optional<QStringList> find_set(const QString& name, const QList<FileSetEntry>& project_sets);
QStringList resolve_sets(const QStringList& names, const QStringList& extra_patterns,
                         const QList<FileSetEntry>& project_sets);
QStringList unknown_set_names(const QStringList& names, const QList<FileSetEntry>& project_sets);
void set_document_patterns(const QStringList& patterns);
QStringList document_patterns();

}  // namespace FileSets

}  // namespace qel_app
