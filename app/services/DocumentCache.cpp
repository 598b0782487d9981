/*
 * Stores document records as files named by path hashes and finds them again by computing the same
 * names. doc_cache_paths chooses between a local project's own cache folder, with the app's cache
 * as fallback, and the app's cache alone. Loading checks a record against the caller's fingerprint
 * and the record key and deletes what does not pass. Storing settles paths and limits first, then
 * a pool thread writes the file whole and evicts the oldest records while their folder is over its
 * limit. File times serve as the record of last use, so loading renews them.
 */
#include "app/services/DocumentCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "app/frame/SettingsStore.h"
#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/workspace/ProjectFile.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/WorkspacePaths.h"
#include "editor/ByteFormat.h"
#include "editor/DocCache.h"
#include "editor/DocCacheFile.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/FolderLister.h"
#include "editor/platform/NoFollowRemoval.h"

namespace qel_app {

namespace {

// names_record and RecordWalk spell this extension out again; changed here alone, new records
// would go uncounted by the eviction.
const QString kExtension = QStringLiteral(".qeldoc");

// A negative number becomes 0 instead of a huge unsigned one, and a limit of 0 makes
// store_doc_record do nothing. 16 gives 16,777,216 bytes.
uint64_t megabytes(int64_t mb) {
    return mb < 0 ? 0 : static_cast<uint64_t>(mb) << 20;
}

uint64_t free_limit_bytes() {
    return megabytes(
        settings_limit_mb(QStringLiteral("settings/file/freeDocCacheLimitMb"), 16, 4096));
}

bool is_link(const QString& path) {
    return QFileInfo(path).isSymLink();
}

}  // namespace

QString doc_cache_dir() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // Without a data location there is no cache, rather than one at "/doc-cache".
    return data.isEmpty() ? QString() : data + QStringLiteral("/doc-cache");
}

QString project_doc_cache_dir(const QString& project_file) {
    return QFileInfo(project_file).absolutePath() + QStringLiteral("/cache");
}

QString doc_hash_hex(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const uint64_t hash = editor::fnv1a64(std::string_view(bytes.constData(), bytes.size()));
    // Padded so that names have one length: 0x1f becomes 000000000000001f.
    return QString::number(hash, 16).rightJustified(16, QLatin1Char('0'));
}

// The running Qt's version is part of the key, so a record stored under another version fails the
// check on reading and is removed.
const std::string& doc_record_key() {
    static const std::string key = std::string(qVersion()) + "/words-1";
    return key;
}

editor::DocFingerprint doc_fingerprint(const QString& path, const unsigned char* bytes,
                                       uint64_t size) {
    const auto info = editor::platform::file_info(to_wide_path(path));
    // A file without readable info, or with a time before 1970, counts as time 0, which keeps a
    // negative value out of the unsigned cast.
    const int64_t ms = info ? info->modified.unix_ms() : 0;
    return editor::doccache::fingerprint(bytes, size, ms < 0 ? 0 : static_cast<uint64_t>(ms));
}

// A value that is not a number gives way to the default, and the clamp comes before the narrowing
// to int. With 16 to 4096, 5 becomes 16 and 9000 becomes 4096. Line counts are read through this
// too.
int settings_limit_mb(const QString& key, int minimum, int maximum) {
    const QVariant value = SettingsStore::instance().value(key);
    bool ok = false;
    qlonglong number = value.toLongLong(&ok);
    if (!ok) number = SettingsStore::defaults().value(key).toLongLong();
    return static_cast<int>(std::clamp<qlonglong>(number, minimum, maximum));
}

// Returns an empty path when there is no cache location. A file outside every root goes to "files"
// under a hash of its full path; one inside a root is named by the hash of its relative path, in a
// folder named by a hash for the root.
DocCachePaths doc_cache_paths(const QString& path) {
    const FileTableService& tables = FileTableService::instance();
    QString absolute = QFileInfo(path).absoluteFilePath();
    RootSpec spec = tables.root_spec_for_path(absolute);
    // A path that reaches a root through a link is found on the second try with the link resolved.
    // The resolved form replaces the given one only if it has a root, so that the relative path
    // below fits.
    if (spec.root.isEmpty()) {
        const QString canonical = canonical_path(absolute);
        spec = tables.root_spec_for_path(canonical);
        if (!spec.root.isEmpty()) absolute = canonical;
    }
    DocCachePaths out;
    const QString cache = doc_cache_dir();
    if (cache.isEmpty()) return out;
    if (spec.root.isEmpty()) {
        out.path = cache + QStringLiteral("/files/") + doc_hash_hex(absolute) + kExtension;
        out.limit_bytes = free_limit_bytes();
        return out;
    }
    const QString relative = QDir::cleanPath(QDir(spec.root).relativeFilePath(absolute));
    const QString app_form = cache + QLatin1Char('/') + doc_hash_hex(QDir::cleanPath(spec.root)) +
                             QLatin1Char('/') + doc_hash_hex(relative) + kExtension;
    // Only a project on a local path gets records in its own folder; otherwise the app's cache is
    // the sole place and its limit applies.
    if (spec.project_file.isEmpty() ||
        network_path_kind(spec.root, spec.project_file) != NetworkPathKind::Local) {
        out.path = app_form;
        out.limit_bytes = free_limit_bytes();
        return out;
    }
    const ProjectFile project = load_project_file(spec.project_file);
    out.path = project_doc_cache_dir(spec.project_file) + QLatin1Char('/') +
               doc_hash_hex(root_key(spec)) + QLatin1Char('/') + doc_hash_hex(relative) +
               kExtension;
    // Read when the project's folder has no valid record, and written when that folder cannot take
    // one.
    out.fallback = app_form;
    out.project_file = spec.project_file;
    // The project's own limit is used without the clamp that the setting goes through.
    out.limit_bytes = project.doc_cache_limit_mb
                          ? megabytes(*project.doc_cache_limit_mb)
                          : megabytes(settings_limit_mb(
                                QStringLiteral("settings/file/docCacheLimitMb"), 16, 4096));
    out.min_lines = project.doc_cache_min_lines;
    return out;
}

// Returns a number of lines, not a yes or no. A project's own value wins over the setting, and a
// negative one becomes 0.
int doc_cache_wanted(const QString& path) {
    int lines =
        settings_limit_mb(QStringLiteral("settings/file/docCacheMinLines"), 1000, 10'000'000);
    const DocCachePaths paths = doc_cache_paths(path);
    if (paths.min_lines) lines = *paths.min_lines;
    return std::max(lines, 0);
}

// A link, an oversized file or a record that fails the check is deleted, so it is not tried again.
// A file that merely cannot be opened or read just now stays where it is.
std::optional<editor::DocRecord> read_doc_file(const QString& file,
                                               const editor::DocFingerprint& expected,
                                               uint64_t limit) {
    const QFileInfo info(file);
    if (info.isSymLink()) {
        QFile::remove(file);
        return std::nullopt;
    }
    if (!info.isFile()) return std::nullopt;
    // With a limit of 0 any file that is not empty goes.
    if (static_cast<uint64_t>(info.size()) > std::min(limit, kDocReadCap)) {
        QFile::remove(file);
        return std::nullopt;
    }
    std::optional<editor::DocRecord> record;
    {
        // Mapped and kept: the line index goes on using the record's offsets where they lie.
        // We replace records only by rename; the guard covers another program cutting one short.
        auto mapped = editor::doccache::map_record_file(to_wide_path(file));
        if (mapped) {
            // Replaced meanwhile by a larger one.
            if (mapped->size() > std::min(limit, kDocReadCap)) return std::nullopt;
            record = editor::doccache::read_mapped_record(mapped, expected, doc_record_key());
        } else {
            // Without a mapping the file is read into memory whole.
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
            QByteArray bytes;
            try {
                bytes = in.readAll();
            } catch (const std::bad_alloc&) {
                return std::nullopt;
            }
            // A broken read must end here: the partial bytes would fail the check below and cost a
            // good record its file.
            if (in.error() != QFileDevice::NoError) return std::nullopt;
            record = editor::doccache::read_record(
                std::span(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          static_cast<size_t>(bytes.size())),
                expected, doc_record_key());
        }
    }
    if (!record) {
        QFile::remove(file);
        return std::nullopt;
    }
    // The eviction removes the oldest times first, so a record just used moves to the back of the
    // line. ExistingOnly keeps this from creating an empty file if the record was removed
    // meanwhile.
    QFile touch(file);
    if (touch.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        touch.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return record;
}

std::optional<editor::DocRecord> load_doc_record(const QString& path,
                                                 const editor::DocFingerprint& expected) {
    const DocCachePaths paths = doc_cache_paths(path);
    if (paths.path.isEmpty()) return std::nullopt;
    if (auto record = read_doc_file(paths.path, expected, paths.limit_bytes)) return record;
    if (paths.fallback.isEmpty()) return std::nullopt;
    // The fallback lies in the app's cache, so that cache's limit decides here and not the
    // project's.
    return read_doc_file(paths.fallback, expected, free_limit_bytes());
}

void store_doc_record(const QString& path, const editor::DocFingerprint& fingerprint,
                      editor::DocRecord record) {
    const DocCachePaths paths = doc_cache_paths(path);
    if (paths.limit_bytes == 0 || paths.path.isEmpty()) return;
    // Everything is looked up before the hand-over, so the pool thread asks neither the settings
    // nor the file tables. Copies of the job share one record.
    DocWriteJob job{paths.path,
                    paths.fallback,
                    paths.project_file,
                    paths.limit_bytes,
                    std::make_shared<const editor::DocRecord>(std::move(record)),
                    fingerprint,
                    doc_cache_dir(),
                    free_limit_bytes()};
    QThreadPool::globalInstance()->start([job = std::move(job)] { write_doc_record(job); }, 0);
}

void write_doc_record(const DocWriteJob& job) {
    // One record may take half the limit at most, 32 MB of 64, so it cannot fill the cache alone.
    // An empty result means there is nothing to write.
    const std::string bytes = editor::doccache::write_record(*job.record, job.fingerprint,
                                                             doc_record_key(), job.limit_bytes / 2);
    if (bytes.empty()) return;
    if (job.project_file.isEmpty()) {
        if (write_doc_file(job.path, bytes))
            evict_doc_cache(job.cache_dir, job.limit_bytes, job.path);
        return;
    }
    const QString project_cache = project_doc_cache_dir(job.project_file);
    // The order counts: the write comes last, after both folders were found not to be links that
    // would lead it out of the project. If one step fails, the fallback below is used.
    if (ensure_project_gitignore(QFileInfo(job.project_file).absolutePath()) &&
        !is_link(project_cache) && !is_link(QFileInfo(job.path).absolutePath()) &&
        write_doc_file(job.path, bytes)) {
        // The project's copy is in place now, so an older one in the app's cache would only take
        // up room.
        if (!job.fallback.isEmpty()) QFile::remove(job.fallback);
        evict_doc_cache(project_cache, job.limit_bytes, job.path);
        return;
    }
    if (job.fallback.isEmpty()) return;
    // The bytes were made for the project's limit. With 512 MB there and 256 MB for the app's
    // cache they could reach 256 MB where 128 MB is allowed, so the record is written out again;
    // the other way round they fit.
    const std::string fallback_bytes =
        job.free_limit_bytes >= job.limit_bytes
            ? bytes
            : editor::doccache::write_record(*job.record, job.fingerprint, doc_record_key(),
                                             job.free_limit_bytes / 2);
    if (!fallback_bytes.empty() && write_doc_file(job.fallback, fallback_bytes))
        evict_doc_cache(job.cache_dir, job.free_limit_bytes, job.fallback);
}

bool write_doc_file(const QString& file, const std::string& bytes) {
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return false;
    // QSaveFile would write through a link into its target.
    if (is_link(file) && !QFile::remove(file)) return false;
    // QSaveFile fills a temporary and renames it on commit, so a reader sees the old record or the
    // new one, never half of one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A short write, as on a full disk, drops the temporary and leaves an existing record as it
    // was.
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

namespace {

// Whether a file name holds ".qeldoc", letters in either case (a record or its temporary).
bool names_record(std::string_view name) {
    static constexpr std::string_view mark = ".qeldoc";
    // Folds only A to Z, so the result does not depend on the locale.
    const auto same = [](char c, char lower) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c) == lower;
    };
    return std::search(name.begin(), name.end(), mark.begin(), mark.end(), same) != name.end();
}

// The records under a folder with their sizes and times, through the system's folder lister: one
// lookup per record, no file objects per entry (the walk runs after every store).
struct RecordWalk final : editor::platform::FolderEntrySink {
    struct Found {
        std::string path;
        int64_t modified_ms;
        uint64_t size;
        bool finished;  // a record, not a temporary being written
    };
    std::string folder;
    std::vector<std::string> folders;
    std::vector<Found> found;

    bool entry(const editor::platform::FolderEntry& e) override {
        if (e.kind == editor::platform::EntryKind::folder) {
            folders.push_back(folder + '/' + std::string(e.name));
        } else if (names_record(e.name)) {
            // "a.qeldoc" is finished, while "a.qeldoc.Xy12ab" is a temporary. Case counts here,
            // unlike in names_record.
            const bool finished = e.name.ends_with(".qeldoc");
            found.push_back({folder + '/' + std::string(e.name), e.modified.unix_ms(), e.size,
                             finished});
        }
        return true;
    }
};

}  // namespace

// Deletes the oldest records until the folder fits the limit, sparing the one just stored. With a
// limit of 100 and sizes 50, 40 and 30 from oldest to newest, the total of 120 drops to 70 after
// the first and the rest stays.
void evict_doc_cache(const QString& folder, uint64_t limit, const QString& keep) {
    const std::string kept = QFile::encodeName(QFileInfo(keep).absoluteFilePath()).toStdString();
    const int64_t now_ms = QDateTime::currentMSecsSinceEpoch();
    RecordWalk walk;
    walk.folders.push_back(QFile::encodeName(QFileInfo(folder).absoluteFilePath()).toStdString());
    const editor::platform::FolderLister& lister = editor::platform::system_folder_lister();
    while (!walk.folders.empty()) {
        // Moved out before listing, because the sink adds subfolders to the same vector during the
        // call.
        walk.folder = std::move(walk.folders.back());
        walk.folders.pop_back();
        lister.list(walk.folder, walk);
    }
    uint64_t total = 0;
    std::vector<RecordWalk::Found> candidates;
    for (RecordWalk::Found& f : walk.found) {
        // The kept record and young temporaries count here though they are no candidates, so the
        // total can stay above the limit at the end.
        total += f.size;
        if (f.path == kept) continue;
        // Young temporaries may still be written by a store running now.
        if (f.finished || (now_ms - f.modified_ms) / 1000 > kYoungTemporarySeconds)
            candidates.push_back(std::move(f));
    }
    if (total <= limit) return;
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.modified_ms < b.modified_ms; });
    for (const RecordWalk::Found& c : candidates) {
        if (total <= limit) break;
        // A file that cannot be removed still counts, and the next oldest is tried in its place.
        if (QFile::remove(QFile::decodeName(QByteArray::fromStdString(c.path))))
            total -= std::min(total, c.size);
    }
}

void clear_project_doc_cache(const QString& project_file) {
    // Keeps a path that names no project file from costing some other "cache" folder its contents.
    if (!is_project_file_path(project_file)) return;
    const QString folder = project_doc_cache_dir(project_file);
    if (is_link(folder)) return;
    editor::platform::remove_no_follow(to_wide_path(folder));
}

void clear_doc_cache() {
    const QString folder = doc_cache_dir();
    if (!folder.isEmpty()) editor::platform::remove_no_follow(to_wide_path(folder));
}

}  // namespace qel_app
