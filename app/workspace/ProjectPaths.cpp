/*
 * Works out project file locations and compares paths by their text, and prepares the ".qel"
 * folder on disk. The layout is H/.qel/.qelproject, and the other functions derive H, the session
 * file and the display name from it. Only the ensure functions write to disk.
 */
#include "app/workspace/ProjectPaths.h"

#include <QFile>
#include <QFileInfo>

#include "app/workspace/SmallFileReader.h"

namespace qel_app {

namespace {

const QString kQelFolder = QStringLiteral(".qel");
const QString kProjectFile = QStringLiteral(".qelproject");

}  // namespace

bool is_project_file_path(const QString& path) {
    if (QFileInfo(path).fileName() != kProjectFile) return false;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QFileInfo folder(QFileInfo(absolute).absolutePath());
    if (folder.fileName() != kQelFolder) return false;
    // /w/app/.qel/.qelproject passes; /w/.qel/.qel/.qelproject does not, so a ".qel" folder cannot
    // itself be a project's home.
    return QFileInfo(folder.absolutePath()).fileName() != kQelFolder;
}

QString project_file_for_folder(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral(".qel/.qelproject"));
}

QString session_file_for_project(const QString& project_file) {
    // Built from path(), not absolutePath(), so a relative project file gives a relative session
    // file.
    return QDir(QFileInfo(project_file).path()).filePath(QStringLiteral(".qelsession"));
}

QString project_home_dir(const QString& project_file) {
    const QString qel = QFileInfo(project_file).absolutePath();
    return QFileInfo(qel).absolutePath();
}

QString project_display_name(const QString& path) {
    if (!is_project_file_path(path)) return QFileInfo(path).fileName();
    const QString home = project_home_dir(path);
    const QString name = QFileInfo(home).fileName();
    // The root folder has an empty file name, so its path is shown instead.
    return name.isEmpty() ? QDir::toNativeSeparators(home) : name;
}

bool ensure_project_dir(const QString& project_file) {
    const QString folder = QFileInfo(project_file).absolutePath();
    if (QFileInfo(folder).isDir()) return true;
    return QDir().mkpath(folder);
}

bool ensure_project_gitignore(const QString& qel_folder) {
    if (QFileInfo(QDir::cleanPath(qel_folder)).fileName() != kQelFolder) return false;
    const QString path = QDir(qel_folder).filePath(QStringLiteral(".gitignore"));
    const QFileInfo info(path);
    // Tested before exists(), which follows links: a dangling link would look like a missing file,
    // and the append would create its target.
    if (info.isSymLink()) return false;
    QByteArray content;
    if (info.exists()) {
        const SmallFile file = read_small_file(path);
        if (file.outcome != SmallFile::Outcome::Ok) return false;
        content = file.bytes;
        // Trimming lets "*" match with spaces or a carriage return around it. An existing "*" line
        // means there is nothing to write.
        for (const QByteArray& line : content.split('\n'))
            if (line.trimmed() == "*") return true;
    }
    QByteArray add;
    // Ends an unfinished last line first; "build" would otherwise become "build*".
    if (!content.isEmpty() && !content.endsWith('\n')) add += '\n';
    add += "*\n";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    return out.write(add) == add.size() && out.flush();
}

QString path_relative_to(const QDir& home, const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/'))) return QDir::cleanPath(folder);
    const QStringList to = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList from =
        QDir::cleanPath(home.absolutePath()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype common = 0;
    while (common < to.size() && common < from.size() && to.at(common) == from.at(common)) ++common;
    QStringList parts;
    // One ".." for each home component past the common part. From /w/app to /w/lib/x the common
    // part is "w", which gives "../lib/x". Comparing whole components keeps /w/app2 from counting
    // as below /w/app.
    for (qsizetype i = common; i < from.size(); ++i) parts.append(QStringLiteral(".."));
    parts += to.mid(common);
    return parts.isEmpty() ? QStringLiteral(".") : parts.join(QLatin1Char('/'));
}

bool same_path(const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool contains_path(const QStringList& paths, const QString& path) {
    const QString key = QDir::cleanPath(path);
    for (const QString& p : paths)
        if (QDir::cleanPath(p) == key) return true;
    return false;
}

bool is_absolute_folder_path(const QString& path) {
    return path.startsWith(QLatin1Char('/'));
}

bool is_rooted_without_drive(const QString&) {
    return false;
}

}  // namespace qel_app
