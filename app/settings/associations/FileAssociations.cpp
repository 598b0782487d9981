/*
 * Ties file extensions to this program on an XDG desktop through a desktop entry, a MIME package
 * for the project type and a default in mimeapps.list. The register and unregister calls do
 * nothing for a packaged app; otherwise they take the work lock, resolve the homes and run the
 * write or remove routine. Those routines edit files or run desktop tools, then read back what
 * landed on disk. The entry itself is the record of registered extensions, so later calls add to
 * it or take from it. A failure stops the run and keeps the stages already done.
 */
#include "app/settings/associations/FileAssociations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/frame/Packaging.h"
#include "app/settings/associations/XdgAssociationFiles.h"

namespace qel_app {

namespace {

// Guards the two overrides below and is held just long enough to copy or set one. work_mutex is
// held through whole tool runs, and association_homes() is called under it, so the order is
// work_mutex first, then this one.
QMutex seams_mutex;
// One registration or removal at a time: two windows' dialogs write the same files.
QMutex work_mutex;
// An empty optional means no override: the homes then come from QStandardPaths and the packaged
// state from is_packaged().
std::optional<AssociationHomes> homes_override;
std::optional<bool> packaged_override;

const QString kIconName = QStringLiteral("brenx-qel");

QString applications_dir(const AssociationHomes& homes) {
    return homes.data_home + QStringLiteral("/applications");
}
QString entry_path(const AssociationHomes& homes) {
    return applications_dir(homes) + u'/' + QLatin1String(kAssociationEntryName);
}
QString icon_path(const AssociationHomes& homes) {
    return homes.data_home + QStringLiteral("/icons/hicolor/scalable/apps/") + kIconName +
           QStringLiteral(".svg");
}
QString package_path(const AssociationHomes& homes) {
    return homes.data_home + QStringLiteral("/mime/packages/") +
           QLatin1String(kAssociationPackageName);
}
QString globs_path(const AssociationHomes& homes) {
    return homes.data_home + QStringLiteral("/mime/globs2");
}
QString mimeapps_path(const AssociationHomes& homes) {
    return homes.config_home + QStringLiteral("/mimeapps.list");
}

// The bytes of a regular file; nothing when it is missing, not a file or unreadable.
std::optional<QByteArray> read_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

// Replaces a file as a whole: QSaveFile writes a temporary file and renames it on commit, so a
// reader sees the old bytes or the new ones, not a part. It does not create directories, hence the
// mkpath. The result is read back, and true means that the path holds exactly these bytes.
bool write_atomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (f.write(bytes) != bytes.size()) {
        f.cancelWriting();
        return false;
    }
    return f.commit() && read_file(path) == bytes;
}

// Removes a file; true when nothing is left at the path.
bool remove_file(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link is tested separately;
    // otherwise it would be left behind and reported as gone.
    if (!info.exists() && !info.isSymLink()) return true;
    if (info.isDir()) return false;
    return QFile::remove(path);
}

// Runs one desktop tool with the homes in its environment. The tools' exit codes are not to be
// trusted, so callers check what the tool should have written; a non-zero one still fails.
class ToolRunner {
  public:
    explicit ToolRunner(const AssociationHomes& homes) : homes_(homes) {}

    // Blocks until the tool ends. False covers a tool that is not found, does not start within 10
    // seconds, runs past 60 seconds, crashes or exits with a non-zero code.
    bool run(const QString& tool, const QStringList& args) {
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty()) {
            // The first missing tool is kept, and failure() adds its name to the message.
            if (missing_.isEmpty()) missing_ = tool;
            return false;
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tools must work in the same directories as the path helpers above, also when the
        // homes are overridden; otherwise the checks after each run would read other files.
        env.insert(QStringLiteral("XDG_DATA_HOME"), homes_.data_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), homes_.config_home);
        process.setProcessEnvironment(env);
        // Merged so that the warning below, which reads standard output, also carries what the
        // tool wrote to standard error.
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A tool that tries to read an answer gets end of file at once instead of waiting for the
        // timeout.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, args);
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
            process.kill();
            // Gives the killed process a moment to be collected before the QProcess is destroyed.
            process.waitForFinished(1000);
            qWarning("FileAssociations: %s did not finish", qUtf8Printable(tool));
            return false;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("FileAssociations: %s failed (%d): %s", qUtf8Printable(tool),
                     process.exitCode(), process.readAll().trimmed().constData());
            return false;
        }
        return true;
    }

    // The user text of a failed stage, naming a tool that was not found.
    QString failure(const QString& stage_text) const {
        if (missing_.isEmpty()) return stage_text;
        return stage_text + u' ' +
               QCoreApplication::translate("FileAssociations", "The tool “%1” was not found.")
                   .arg(missing_);
    }

  private:
    AssociationHomes homes_;
    QString missing_;
};

// Returns false so that a caller can set the text and leave in one statement; a null error just
// drops the text.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// The normalised, non-empty extensions, each once, in the given order.
QStringList normalized_set(const QStringList& extensions) {
    // For example, ".TXT", "txt" and "md" become "txt" and "md".
    QStringList out;
    for (const QString& e : extensions) {
        const QString n = normalize_extension(e);
        if (!n.isEmpty() && !out.contains(n)) out.append(n);
    }
    return out;
}

// Builds the whole entry from the extension list, so whatever an existing entry held beyond its
// extensions is not carried over. The program path is that of the running executable, which means
// that each rewrite points the entry at the copy that did the writing. An extension without a
// known type stays in the extension list but adds no MIME type.
QByteArray entry_text_for(const QStringList& extensions) {
    DesktopEntryFields fields;
    fields.program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    fields.icon = kIconName;
    fields.comment =
        QCoreApplication::translate("FileAssociations", "Qel — text and document editor.");
    fields.extensions = extensions;
    for (const QString& e : extensions) {
        const QString type = association_mime_type(e);
        if (!type.isEmpty() && !fields.mime_types.contains(type)) fields.mime_types.append(type);
    }
    return desktop_entry_text(fields);
}

// Several extensions can share a type, so the result may be shorter than the input. Unknown
// extensions add nothing, and the database is then not checked for them.
QStringList mime_types_of(const QStringList& extensions) {
    QStringList types;
    for (const QString& e : extensions) {
        const QString type = association_mime_type(e);
        if (!type.isEmpty() && !types.contains(type)) types.append(type);
    }
    return types;
}

// The desktop database lists our entry for exactly the types it should.
bool database_agrees(const AssociationHomes& homes, const QStringList& listed,
                     const QStringList& not_listed) {
    // A missing cache reads as empty: it fails the check as soon as one type should be listed and
    // passes when none should.
    const QByteArray cache = read_file(applications_dir(homes) + QStringLiteral("/mimeinfo.cache"))
                                 .value_or(QByteArray());
    const QString ours = QLatin1String(kAssociationEntryName);
    for (const QString& type : listed)
        if (!mimeinfo_cache_entries(cache, type).contains(ours)) return false;
    for (const QString& type : not_listed)
        if (mimeinfo_cache_entries(cache, type).contains(ours)) return false;
    return true;
}

// The package handed to xdg-mime must carry its final name: the tool installs by base name.
struct PackageFile {
    // The directory and the package in it are deleted with this object, so the object has to stay
    // alive until the tool has finished.
    QTemporaryDir dir;
    QString path;
    bool ok = false;
    PackageFile() {
        if (!dir.isValid()) return;
        path = dir.filePath(QLatin1String(kAssociationPackageName));
        // The file closes at the end of the constructor, which flushes it before the tool opens
        // the path.
        QFile f(path);
        ok = f.open(QIODevice::WriteOnly) &&
             f.write(project_mime_package_text()) == project_mime_package_text().size();
    }
};

// Installs the project type for the user and proves it in two ways: the installed copy matches the
// package text byte for byte, and globs2 maps *.qelproject to the type, which shows that the MIME
// database was rebuilt as well.
bool install_package(const AssociationHomes& homes, ToolRunner& tools) {
    PackageFile package;
    if (!package.ok) return false;
    if (!tools.run(QStringLiteral("xdg-mime"), {QStringLiteral("install"), QStringLiteral("--mode"),
                                                QStringLiteral("user"), package.path}))
        return false;
    return read_file(package_path(homes)) == project_mime_package_text() &&
           mime_globs_list(read_file(globs_path(homes)).value_or(QByteArray()),
                           QLatin1String(kProjectMimeType), QStringLiteral("*.qelproject"));
}

// Returns true without running a tool when no package is installed, so removal can be repeated.
// Anything at the path that is not a regular file is refused.
bool uninstall_package(const AssociationHomes& homes, ToolRunner& tools) {
    const QFileInfo info(package_path(homes));
    if (!info.exists()) return true;
    if (!info.isFile()) return false;
    // The uninstall command also takes a file, so the package is written out again under the same
    // name.
    PackageFile package;
    if (!package.ok) return false;
    if (!tools.run(QStringLiteral("xdg-mime"),
                   {QStringLiteral("uninstall"), QStringLiteral("--mode"), QStringLiteral("user"),
                    package.path}))
        return false;
    // Both traces must be gone, the package and its pattern in the rebuilt globs2.
    return !QFileInfo::exists(package_path(homes)) &&
           !mime_globs_list(read_file(globs_path(homes)).value_or(QByteArray()),
                            QLatin1String(kProjectMimeType), QStringLiteral("*.qelproject"));
}

bool update_database(const AssociationHomes& homes, ToolRunner& tools) {
    return tools.run(QStringLiteral("update-desktop-database"), {applications_dir(homes)});
}

}  // namespace

// The lock covers the override alone and is released before the standard paths are asked.
AssociationHomes association_homes() {
    {
        QMutexLocker lock(&seams_mutex);
        if (homes_override) return *homes_override;
    }
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
}

void set_association_homes(std::optional<AssociationHomes> homes) {
    QMutexLocker lock(&seams_mutex);
    homes_override = std::move(homes);
}

void set_packaged_app_for_associations(std::optional<bool> packaged) {
    QMutexLocker lock(&seams_mutex);
    packaged_override = packaged;
}

// Extensions are compared in this form throughout: " ..TXT " becomes "txt". Dots inside stay, so
// "tar.gz" is unchanged, and a text of dots alone becomes empty, which callers treat as no
// extension.
QString normalize_extension(const QString& extension) {
    QString e = extension.trimmed().toLower();
    qsizetype dots = 0;
    while (dots < e.size() && e[dots] == u'.') ++dots;
    return e.mid(dots);
}

QList<QPair<QString, QString>> supported_file_types() {
    return {
        {QStringLiteral("txt"), QCoreApplication::translate("SupportedFileTypes", "Text file")},
        {QStringLiteral("md"), QStringLiteral("Markdown")},
        {QStringLiteral("markdown"), QStringLiteral("Markdown")},
        {QStringLiteral("csv"), QCoreApplication::translate("SupportedFileTypes", "CSV — table")},
        {QStringLiteral("tsv"), QCoreApplication::translate("SupportedFileTypes", "TSV — table")},
        {QStringLiteral("log"), QCoreApplication::translate("SupportedFileTypes", "Log file")},
        {QStringLiteral("rtf"), QStringLiteral("Rich Text (RTF)")},
        {QStringLiteral("qelproject"),
         QCoreApplication::translate("SupportedFileTypes", "Project")},
    };
}

// Returns an empty string when no specific type is known. The project type is answered before the
// lookup, because the system's database does not know it until the package is installed.
QString association_mime_type(const QString& extension) {
    const QString e = normalize_extension(extension);
    if (e.isEmpty()) return {};
    if (e == QLatin1String("qelproject")) return QLatin1String(kProjectMimeType);
    // MatchExtension goes by the name alone, so the made-up file "x.md" need not exist.
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("x.") + e, QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, application/octet-stream. It is turned into an
    // empty string, as listing it would offer the program for arbitrary binary files.
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

// Asks the entry on disk rather than any remembered state, so a missing or unreadable entry counts
// as not registered.
bool association_registered(const AssociationHomes& homes, const QString& extension) {
    const QString e = normalize_extension(extension);
    if (e.isEmpty()) return false;
    const auto text = read_file(entry_path(homes));
    return text && desktop_entry_extensions(*text).contains(e);
}

bool association_registered(const QString& extension) {
    return association_registered(association_homes(), extension);
}

namespace {
bool packaged_now() {
    {
        QMutexLocker lock(&seams_mutex);
        if (packaged_override) return *packaged_override;
    }
    return is_packaged();
}
}  // namespace

bool register_file_associations(const QStringList& extensions, QString* error) {
    // A packaged app reports success with nothing written and the error text untouched.
    if (packaged_now()) return true;
    QMutexLocker lock(&work_mutex);
    return write_file_associations(association_homes(), extensions, error);
}

bool unregister_file_associations(const QStringList& extensions, QString* error) {
    if (packaged_now()) return true;
    QMutexLocker lock(&work_mutex);
    return remove_file_associations(association_homes(), extensions, error);
}

// Adds the extensions to those already registered and can be repeated. The caller holds work_mutex
// when it comes through register_file_associations; this function takes no lock itself.
bool write_file_associations(const AssociationHomes& homes, const QStringList& extensions,
                             QString* error) {
    const QStringList given = normalized_set(extensions);
    if (given.isEmpty()) return true;
    ToolRunner tools(homes);
    const bool project = given.contains(QStringLiteral("qelproject"));

    // 1. The desktop entry, its icon and the project type's package, then the desktop database.
    const QString entry_text = QCoreApplication::translate(
        "FileAssociations", "Could not write associations (desktop entry).");
    const QString entry = entry_path(homes);
    // Something other than a regular file, such as a directory, is at the path; it is left alone.
    if (QFileInfo::exists(entry) && !QFileInfo(entry).isFile())
        return fail(error, tools.failure(entry_text));
    // The new entry is the union: with "txt" registered and "md" given, "txt" and "md" are
    // written. Starting from the given list alone would drop the earlier ones.
    QStringList all = desktop_entry_extensions(read_file(entry).value_or(QByteArray()));
    for (const QString& e : given)
        if (!all.contains(e)) all.append(e);
    // Opened before the first write, so that a missing resource fails with the disk unchanged.
    QFile icon(QStringLiteral(":/associations/brenx-qel.svg"));
    if (!icon.open(QIODevice::ReadOnly)) return fail(error, tools.failure(entry_text));
    if (!write_atomically(entry, entry_text_for(all)) ||
        !write_atomically(icon_path(homes), icon.readAll()))
        return fail(error, tools.failure(entry_text));
    if (project && !install_package(homes, tools)) return fail(error, tools.failure(entry_text));
    // Every registered extension is checked, not just the given ones, because the entry was
    // rewritten as a whole. Nothing is dropped here, so the second list is empty.
    if (!update_database(homes, tools) || !database_agrees(homes, mime_types_of(all), {}))
        return fail(error, tools.failure(entry_text));

    // 2. The project files' default, taken only while mimeapps.list names none.
    if (project) {
        const QString default_text = QCoreApplication::translate(
            "FileAssociations", "Could not set the default for project files (mimeapps.list).");
        const QString list = mimeapps_path(homes);
        const QFileInfo info(list);
        // Stays empty when there is no mimeapps.list. A file or link that is there but cannot be
        // read is a failure instead, since it may already name a default.
        std::optional<QByteArray> text;
        if (info.exists() || info.isSymLink()) {
            text = read_file(list);
            if (!text) return fail(error, tools.failure(default_text));
        }
        const QString type = QLatin1String(kProjectMimeType);
        if (!text || !mimeapps_default(*text, type)) {
            if (!tools.run(QStringLiteral("xdg-mime"),
                           {QStringLiteral("default"), QLatin1String(kAssociationEntryName), type}))
                return fail(error, tools.failure(default_text));
            const auto after = read_file(list);
            const auto named = after ? mimeapps_default(*after, type) : std::nullopt;
            // The value can be a list parted by semicolons, where the first name wins:
            // "a.desktop;b.desktop;" gives "a.desktop".
            if (!named || named->section(u';', 0, 0) != QLatin1String(kAssociationEntryName))
                return fail(error, tools.failure(default_text));
        }
    }
    return true;
}

// Takes the extensions out of the entry, then, for the project type, removes the default and the
// package. Without an entry the first part is skipped, but the project part still runs, so remains
// of an earlier run are removed.
bool remove_file_associations(const AssociationHomes& homes, const QStringList& extensions,
                              QString* error) {
    const QStringList given = normalized_set(extensions);
    if (given.isEmpty()) return true;
    ToolRunner tools(homes);
    const QString text =
        QCoreApplication::translate("FileAssociations", "Could not remove associations.");

    const QString entry = entry_path(homes);
    const QFileInfo entry_info(entry);
    if (entry_info.exists() && !entry_info.isFile()) return fail(error, tools.failure(text));
    if (entry_info.isFile()) {
        const auto current = read_file(entry);
        if (!current) return fail(error, tools.failure(text));
        const QStringList before = desktop_entry_extensions(*current);
        QStringList left = before;
        for (const QString& e : given) left.removeAll(e);
        // The icon is shared by all extensions, so it goes only with the last of them.
        if (left.isEmpty()) {
            if (!remove_file(entry) || !remove_file(icon_path(homes)))
                return fail(error, tools.failure(text));
        } else if (left != before && !write_atomically(entry, entry_text_for(left))) {
            return fail(error, tools.failure(text));
        }
        // Types are compared rather than extensions: if "md" and "markdown" share one and only
        // "md" is removed, the type stays in kept and must still be listed.
        const QStringList kept = mime_types_of(left);
        QStringList dropped;
        for (const QString& type : mime_types_of(before))
            if (!kept.contains(type)) dropped.append(type);
        // Runs even when the entry did not change, so a repeated call can bring the database into
        // line with an entry already rewritten.
        if (!update_database(homes, tools) || !database_agrees(homes, kept, dropped))
            return fail(error, tools.failure(text));
    }

    if (given.contains(QStringLiteral("qelproject"))) {
        // Our default goes with every other line kept as it was: xdg-mime cannot unset one.
        const QString list = mimeapps_path(homes);
        const QFileInfo info(list);
        if (info.exists() || info.isSymLink()) {
            const auto before = read_file(list);
            if (!before) return fail(error, tools.failure(text));
            const QByteArray after = mimeapps_without_default(
                *before, QLatin1String(kProjectMimeType), QLatin1String(kAssociationEntryName));
            // Without a default of ours the bytes come back equal, and the user's file is not
            // rewritten.
            if (after != *before && !write_atomically(list, after))
                return fail(error, tools.failure(text));
        }
        // The package goes last, once mimeapps.list no longer names our entry for the type it
        // defines.
        if (!uninstall_package(homes, tools)) return fail(error, tools.failure(text));
    }
    return true;
}

}  // namespace qel_app
