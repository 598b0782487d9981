/*
 * Keeps a caller-owned list of project entries in step with their project files, and uses it to
 * tell which project folder a path belongs to and to translate paths between a folder's written
 * and resolved forms. The edit functions find the entry, have the file operation done first, and
 * copy its outcome into the list. The path functions all go through one longest-match search that
 * yields indexes, so const and mutable callers share it. Pointers and references handed out point
 * into the list and last only until it is next changed.
 */
#include "app/workspace/ProjectEntry.h"

#include <QDir>
#include <QFileInfo>

#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"

namespace qel_app {

namespace {

using Status = ProjectFile::Status;

// Length of the cleaned folder when it holds `key` (cleaned) at a '/' boundary, else 0.
qsizetype match_length(const QString& key, const QString& folder) {
    // Without the boundary test "/a/b" would claim "/a/bc/x": the character of the key after the
    // match must be '/', unless the key ends there. The root "/" already ends in its own slash, so
    // it holds any absolute key.
    const auto at_boundary = [&](const QString& f) {
        return key.size() == f.size() || f.endsWith(QLatin1Char('/')) ||
               key.at(f.size()) == QLatin1Char('/');
    };
    const qsizetype n = folder.size();
    if (n == 0) return 0;
    if (folder.startsWith(QLatin1Char('/'))) {
        // The folder agrees with the clean key up to `same`, so only its rest (and the few
        // characters a "/.." reaches back) can make it unclean: look there only.
        const qsizetype m = std::min(n, key.size());
        qsizetype same = 0;
        const QChar* k = key.constData();
        const QChar* f = folder.constData();
        while (same < m && k[same] == f[same]) ++same;
        // Settles an already clean folder without building a cleaned copy. For key "/a/b/x" and
        // folder "/a/b", `same` and `n` are both 4 and key[4] is '/', so the result is 4; had the
        // folder differed earlier, `same` would be below `n` and the result 0.
        if (is_clean_from(folder, same - 3)) return same == n && at_boundary(folder) ? n : 0;
    }
    // Relative or unclean folders land here. The length returned is that of the cleaned text, so
    // that lengths from both branches can be compared.
    const QString f = QDir::cleanPath(folder);
    if (f.isEmpty() || !key.startsWith(f)) return 0;
    return at_boundary(f) ? f.size() : 0;
}

// Entry and folder indexes of the owner, or -1.
std::pair<qsizetype, qsizetype> owner_of(const QList<ProjectEntry>& list, const QString& path) {
    const QString key = path_key(path);
    std::pair<qsizetype, qsizetype> best{-1, -1};
    qsizetype best_length = 0;
    for (qsizetype e = 0; e < list.size(); ++e) {
        const QList<ProjectFolder>& folders = list.at(e).folders;
        for (qsizetype f = 0; f < folders.size(); ++f) {
            const ProjectFolder& folder = folders.at(f);
            // Network folders and folders whose save failed never own a path, so a path below one
            // falls to another enclosing folder or to none.
            if (folder.network || folder.unsaved) continue;
            qsizetype length = match_length(key, folder.resolved_path);
            if (folder.written_path != folder.resolved_path)  // most folders have one form
                length = std::max(length, match_length(key, folder.written_path));
            // The longest match wins, so the innermost folder owns the path: with "/w" and
            // "/w/lib", the path "/w/lib/a.c" scores 2 and 6 and goes to the second. The strict
            // comparison leaves a tie with the earlier folder and keeps a length of 0 from
            // counting as a match.
            if (length > best_length) {
                best_length = length;
                best = {e, f};
            }
        }
    }
    return best;
}

qsizetype index_of_entry(const QList<ProjectEntry>& list, const QString& project_file) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (same_path(list.at(i).project_file, project_file)) return i;
    return -1;
}

// Below the written form only; the resolved form is the caller's to test.
QString resolved_form(const QList<ProjectEntry>& list, const QString& path) {
    const auto [e, f] = owner_of(list, path);
    if (e < 0) return path;
    const ProjectFolder& folder = list.at(e).folders.at(f);
    const QString rest = relative_path_under(folder.written_path, QDir::cleanPath(path));
    // The owner may have matched through its resolved form; such a path is returned as it came.
    if (rest.isNull()) return path;
    return join_path(folder.resolved_path, rest);
}

}  // namespace

// Gives one folder per input, in the same order; add_folder_to_project_entry relies on this when
// it marks the last one.
QList<ProjectFolder> make_project_folders(const QString& project_file, const QStringList& folders) {
    QList<ProjectFolder> out;
    out.reserve(folders.size());
    for (const QString& written : folders) {
        ProjectFolder folder;
        folder.written_path = written;
        folder.network = network_path_kind(project_file, written) != NetworkPathKind::Local;
        // A network folder keeps its written text as the resolved path and is not passed to
        // canonical_path.
        folder.resolved_path = folder.network ? written : canonical_path(written);
        out.append(folder);
    }
    return out;
}

ProjectEntry& put_project_entry(QList<ProjectEntry>& list, const QString& project_file,
                                const QStringList& folders, const QString& name) {
    const QString key = QFileInfo(project_file).absoluteFilePath();
    const qsizetype i = index_of_entry(list, key);
    if (i >= 0) {
        ProjectEntry& entry = list[i];
        // An entry already in the list keeps its own spelling of the project file, and its folders
        // are judged against that one, not against the argument.
        entry.folders = make_project_folders(entry.project_file, folders);
        entry.name = name;
        entry.unsaved = false;
        return entry;
    }
    ProjectEntry entry;
    entry.project_file = key;
    entry.name = name;
    entry.folders = make_project_folders(key, folders);
    list.append(entry);
    return list.last();
}

ProjectFile::Status add_folder_to_project_entry(QList<ProjectEntry>& list,
                                                const QString& project_file,
                                                const QString& folder) {
    ProjectEntry* entry = find_project_entry(list, project_file);
    if (entry == nullptr) return Status::Missing;
    const ProjectFile r = add_project_folder(entry->project_file, folder);
    // Any other status leaves the entry as it was. A failed write still goes on, so the list shows
    // the change the user asked for.
    if (r.status != Status::Ok && r.status != Status::WriteFailed) return r.status;
    const bool failed = r.status == Status::WriteFailed;
    QStringList folders = r.folders;
    // After a failed write the folder is appended by hand, which makes it the last one and the one
    // flagged unsaved below.
    if (failed) folders.append(folder);
    entry->folders = make_project_folders(entry->project_file, folders);
    if (failed) entry->folders.last().unsaved = true;
    entry->name = r.name;
    entry->unsaved = failed;
    return r.status;
}

ProjectFile::Status remove_folder_from_project_entry(QList<ProjectEntry>& list,
                                                     const QString& project_file,
                                                     const QString& folder) {
    ProjectEntry* entry = find_project_entry(list, project_file);
    if (entry == nullptr) return Status::Missing;
    const ProjectFile r = remove_project_folder(entry->project_file, folder);
    if (r.status != Status::Ok && r.status != Status::WriteFailed) return r.status;
    const bool failed = r.status == Status::WriteFailed;
    QStringList folders = r.folders;
    // Takes out every spelling that same_path holds equal to the folder, duplicates included.
    if (failed) folders.removeIf([&](const QString& f) { return same_path(f, folder); });
    entry->folders = make_project_folders(entry->project_file, folders);
    entry->name = r.name;
    entry->unsaved = failed;
    return r.status;
}

ProjectFile::Status rename_project_entry(QList<ProjectEntry>& list, const QString& project_file,
                                         const QString& new_name) {
    ProjectEntry* entry = find_project_entry(list, project_file);
    if (entry == nullptr) return Status::Missing;
    const ProjectFile r = rename_project_file(entry->project_file, new_name);
    // Unlike adding and removing, a failed write changes nothing here: the entry keeps its old
    // name.
    if (r.status == Status::Ok) entry->name = r.name;
    return r.status;
}

// Returns how many entries went, 0 when the project was not in the list. Only the list changes,
// not the project file.
int remove_project_entry(QList<ProjectEntry>& list, const QString& project_file) {
    return static_cast<int>(list.removeIf(
        [&](const ProjectEntry& e) { return same_path(e.project_file, project_file); }));
}

ProjectEntry* find_project_entry(QList<ProjectEntry>& list, const QString& project_file) {
    const qsizetype i = index_of_entry(list, project_file);
    return i < 0 ? nullptr : &list[i];
}

ProjectFolder* find_project_folder(QList<ProjectEntry>& list, const QString& project_file,
                                   const QString& folder) {
    ProjectEntry* entry = find_project_entry(list, project_file);
    if (entry == nullptr) return nullptr;
    // Either form may name the folder, and network and unsaved folders are found too, unlike in
    // the search by path.
    for (ProjectFolder& f : entry->folders)
        if (same_path(f.written_path, folder) || same_path(f.resolved_path, folder)) return &f;
    return nullptr;
}

FolderMatch find_folder_for_path(QList<ProjectEntry>& list, const QString& path) {
    const auto [e, f] = owner_of(list, path);
    if (e < 0) return {};
    // Indexing the mutable list detaches it from shared copies first, so the pointers refer to the
    // caller's own data.
    return {&list[e], &list[e].folders[f]};
}

QString project_for_path(const QList<ProjectEntry>& list, const QString& path) {
    const auto [e, f] = owner_of(list, path);
    Q_UNUSED(f);
    return e < 0 ? QString() : list.at(e).project_file;
}

QString to_resolved_path(const QList<ProjectEntry>& list, const QString& path) {
    return resolved_form(list, path);
}

QString to_written_path(const QList<ProjectEntry>& list, const QString& path) {
    const auto [e, f] = owner_of(list, path);
    if (e < 0) return path;
    const ProjectEntry& entry = list.at(e);
    const ProjectFolder& folder = entry.folders.at(f);
    // A path already below the written form needs no translation.
    if (!relative_path_under_exact(path, folder.written_path).isNull()) return path;
    const QString rest = relative_path_under_exact(path, folder.resolved_path);
    if (rest.isNull()) return path;
    const QString written = join_path(folder.written_path, rest);
    // Hand out the written form only when it reads back, through the project's relative form, to
    // the very path it came from.
    const QDir home(project_home_dir(entry.project_file));
    const QString stored = path_relative_to(home, written);
    const QString read_back = QDir::cleanPath(home.absoluteFilePath(stored));
    // With "/link" written for "/data/p", the path "/data/p/a.c" becomes "/link/a.c", which is
    // returned only if it resolves to "/data/p/a.c" again. cleanPath folds ".." as text without
    // following links, and a nested folder may own the path read back, so the trip can end
    // elsewhere; then the path is kept unchanged.
    return resolved_form(list, read_back) == path ? written : path;
}

}  // namespace qel_app
