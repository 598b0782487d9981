#pragma once

// A project's own search rules, ".qel/search.json": written once from a template on request, the
// user's to edit afterwards, read anew on every load.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/search/RuleFileIo.h"

namespace qel_app {

struct ProjectSearchRules {
    std::optional<bool> use_gitignore;
    QStringList exclude;
    bool only_active = false;
    QStringList only_sets;
    QStringList only_patterns;
    bool no_extension = false;
    QList<FileSetEntry> file_sets;
};

struct ProjectSearchLoad {
    ProjectSearchRules rules;
    std::optional<RuleFileError> error;
    bool exists = false;
};

namespace ProjectSearchFile {

inline constexpr char kTemplate[] =
    "{\n  \"useGitignore\": null,\n  \"exclude\": [],\n"
    "  \"only\": { \"sets\": [], \"patterns\": [], \"noExtension\": false },\n"
    "  \"fileSets\": {}\n}\n";

QString path_for(const QString& project_file);
QString ensure_file(const QString& project_file, QString* error = nullptr);
ProjectSearchLoad load(const QString& project_file);
ProjectSearchRules parse(const JsonObjectFile& file);

}  // namespace ProjectSearchFile

}  // namespace qel_app
