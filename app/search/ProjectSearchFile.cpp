/*
 * Locates, creates and reads a project's search.json. ensure_file writes the template only where
 * nothing stands yet; load reads the JSON object and has parse turn it into rules, where a value
 * of the wrong type falls back to its default.
 */
#include "app/search/ProjectSearchFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

#include "app/workspace/ProjectPaths.h"

namespace qel_app::ProjectSearchFile {

namespace {

// Blankness is judged on the trimmed text, but the entry keeps its spaces, unlike in
// json_string_list, which trims.
QStringList nonblank_strings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString() && !item.toString().trimmed().isEmpty()) out.append(item.toString());
    }
    return out;
}

}  // namespace

QString path_for(const QString& project_file) {
    return QFileInfo(project_file).absoluteDir().absoluteFilePath(QStringLiteral("search.json"));
}

QString ensure_file(const QString& project_file, QString* error) {
    const QString path = path_for(project_file);
    // A dangling symbolic link fails exists() yet counts as present, so the template does not
    // replace it.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return path;
    const QString folder = QFileInfo(path).absolutePath();
    if (!ensure_project_dir(project_file)) {
        if (error) {
            *error = QCoreApplication::translate("qel_app::ProjectSearchFile",
                                                 "Could not create the folder %1")
                         .arg(QDir::toNativeSeparators(folder));
        }
        return {};
    }
    ensure_project_gitignore(folder);
    QSaveFile file(path);
    // sizeof counts the literal's closing null, which must not reach the file.
    const QByteArray bytes(kTemplate, sizeof(kTemplate) - 1);
    // QSaveFile puts the file in place only on commit, so a short write leaves no partial
    // search.json.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) *error = file.errorString();
        return {};
    }
    return path;
}

ProjectSearchRules parse(const JsonObjectFile& file) {
    ProjectSearchRules rules;
    // The template's null is no bool and leaves the optional unset, which differs from an explicit
    // false.
    const QJsonValue use_gitignore = file.object.value(QStringLiteral("useGitignore"));
    if (use_gitignore.isBool()) rules.use_gitignore = use_gitignore.toBool();
    rules.exclude = nonblank_strings(file.object.value(QStringLiteral("exclude")));
    const QJsonObject only = file.object.value(QStringLiteral("only")).toObject();
    rules.only_sets = nonblank_strings(only.value(QStringLiteral("sets")));
    rules.only_patterns = json_string_list(only.value(QStringLiteral("patterns")));
    rules.no_extension = only.value(QStringLiteral("noExtension")).toBool(false);
    rules.only_active =
        !rules.only_sets.isEmpty() || !rules.only_patterns.isEmpty() || rules.no_extension;
    // The raw bytes go along because QJsonObject does not keep the order in which the sets were
    // written.
    rules.file_sets =
        parse_file_sets(file.bytes, file.object.value(QStringLiteral("fileSets")).toObject(),
                        QStringLiteral("fileSets"));
    return rules;
}

ProjectSearchLoad load(const QString& project_file) {
    ProjectSearchLoad out;
    const JsonObjectFile read =
        read_json_object_file(path_for(project_file), QStringLiteral("search.json"));
    if (read.error) {
        out.error = read.error;
        out.exists = true;
        return out;
    }
    out.rules = parse(read);
    out.exists = read.exists;
    return out;
}

}  // namespace qel_app::ProjectSearchFile
