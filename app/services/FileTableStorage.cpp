/*
 * Maps a root to the places on disk where its file table and content index are kept, looks after
 * the stored tables, and carries verdicts between snapshots in memory. A RootSpec becomes a key,
 * the key is hashed into a file name, and the spec's project file decides the folder: beside the
 * project, or the shared cache folder for a free root. Writing a table does not prune the cache;
 * that is a separate call with its own limit and set of paths in use. The cache functions share no
 * state and list the folder afresh on each call. The verdict transfer at the end touches no files.
 */
#include "app/services/FileTableStorage.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariant>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/frame/SettingsStore.h"
#include "app/workspace/ProjectPaths.h"
#include "editor/platform/RemoteVolume.h"

namespace qel_app {

namespace {

constexpr qint64 kMaxAgeDays = 30;

QStringList cache_files() {
    QDir dir(table_cache_dir());
    if (!dir.exists()) {
        return {};
    }
    QStringList out;
    // The trailing star also takes names with more text after the suffix, so such files are aged,
    // counted and cleared along with the tables.
    const auto entries =
        dir.entryInfoList({"*.qelftab*"}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& info : entries) {
        if (!info.isSymLink()) {
            out.append(info.absoluteFilePath());
        }
    }
    return out;
}

}  // namespace

QString table_cache_dir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/file-tables";
}

QString fnv1a_hex(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // The cast keeps bytes above 127 from being sign-extended, which would flip the upper hash
        // bits and give other file names where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return QString::number(hash, 16).rightJustified(16, '0');
}

// A project root is keyed relative to the project's home, so moving both together keeps the key
// and the file name. With home /a/p, the root /a/src gives "../src". A free root has only its
// cleaned path.
QString root_key(const RootSpec& spec) {
    if (spec.project_file.isEmpty()) {
        return QDir::cleanPath(spec.root);
    }
    const QDir home(project_home_dir(spec.project_file));
    return QDir::cleanPath(home.relativeFilePath(spec.root));
}

QString table_path(const RootSpec& spec) {
    const QString name = fnv1a_hex(root_key(spec)) + ".qelftab";
    if (spec.project_file.isEmpty()) {
        return table_cache_dir() + "/" + name;
    }
    return QFileInfo(spec.project_file).absolutePath() + "/" + name;
}

// Shares the table's hash and differs only in suffix. A free root gets an empty path, which
// callers must take as having no index file.
QString content_index_path(const RootSpec& spec) {
    if (spec.project_file.isEmpty()) {
        return {};
    }
    return QFileInfo(spec.project_file).absolutePath() + "/" + fnv1a_hex(root_key(spec)) +
           ".qelcidx";
}

std::filesystem::path to_wide_path(const QString& path) {
    return std::filesystem::path(path.toStdString());
}

int64_t table_cache_limit_bytes() {
    const QVariant value = SettingsStore::instance().value("settings/file/freeTableCacheLimitMb");
    bool ok = false;
    qlonglong mb = value.toLongLong(&ok);
    // A missing or non-numeric setting falls back to 64 MB. Numbers are clamped instead: 5 becomes
    // 16, which returns 16777216 bytes.
    if (!ok) {
        mb = 64;
    }
    return static_cast<int64_t>(std::clamp<qlonglong>(mb, 16, 4096)) * 1048576;
}

bool write_table_file(const RootSpec& spec, const editor::FileTable& table, uint64_t stamp) {
    const QString path = table_path(spec);
    const QString folder = QFileInfo(path).absolutePath();
    const bool free_root = spec.project_file.isEmpty();
    if (free_root) {
        if (!QDir().mkpath(folder)) {
            return false;
        }
    } else {
        // A vanished project is not brought back by writing its table.
        if (!QFileInfo(folder).isDir() || !ensure_project_gitignore(folder)) {
            return false;
        }
    }
    return table.save(root_key(spec).toStdString(), stamp, to_wide_path(path));
}

// The limit covers only files not in use, since those in use never enter the sum. Paths in in_use
// must be spelled as the absolute paths from the folder listing, because they are compared as
// strings.
void prune_table_cache(const QDateTime& now, int64_t limit, const QSet<QString>& in_use) {
    const QDateTime cut_off = now.addDays(-kMaxAgeDays);
    struct Candidate {
        QString path;
        QDateTime mtime;
        int64_t size;
    };
    std::vector<Candidate> candidates;
    int64_t sum = 0;
    for (const QString& path : cache_files()) {
        const QFileInfo info(path);
        if (info.lastModified() < cut_off) {
            QFile::remove(path);
            continue;
        }
        if (in_use.contains(path)) {
            continue;
        }
        candidates.push_back({path, info.lastModified(), info.size()});
        sum += info.size();
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.mtime < b.mtime; });
    // Oldest go first, until the rest fits. With a limit of 100 and sizes 60, 50 and 40, the sum
    // of 150 drops to 90 after the first removal and the loop stops. A file that can't be removed
    // stays in the sum, so the next oldest is tried.
    for (const Candidate& c : candidates) {
        if (sum <= limit) {
            break;
        }
        if (QFile::remove(c.path)) {
            sum -= c.size;
        }
    }
}

void clear_table_cache() {
    for (const QString& path : cache_files()) {
        QFile::remove(path);
    }
}

// Counts files in use as well, so the result can exceed the limit even right after pruning.
int64_t table_cache_size() {
    int64_t sum = 0;
    for (const QString& path : cache_files()) {
        sum += QFileInfo(path).size();
    }
    return sum;
}

bool is_slow_volume(const QString& path) {
    namespace fs = std::filesystem;
    fs::path probe = to_wide_path(QFileInfo(path).absoluteFilePath());
    std::error_code ec;
    // The path may not exist yet or may name a file, so this climbs to the nearest existing
    // directory. The top of the tree is its own parent, which ends the climb.
    while (!probe.empty() && !fs::is_directory(probe, ec)) {
        const fs::path parent = probe.parent_path();
        if (parent == probe) {
            break;
        }
        probe = parent;
    }
    return editor::platform::is_remote_volume(probe) != editor::platform::VolumeKind::Local;
}

namespace {

// Where one folder's entries lie in a snapshot.
struct FolderSpan {
    bool in_overlay = false;
    uint64_t index = 0;  // table or overlay folder
};

// Needs a non-null table. Overlay folders come after the table's, so a caller that stores spans by
// path ends up with the overlay's span where both have one.
template <typename Fn>
void for_each_folder(const editor::TableSnapshot& snap, Fn&& fn) {
    const editor::FileTable& table = *snap.table;
    for (uint64_t f = 0; f < table.folder_count(); ++f) {
        if (snap.overlay && snap.overlay->is_removed(static_cast<uint32_t>(f))) {
            continue;
        }
        fn(std::string_view(table.folder_paths[f]), FolderSpan{false, f});
    }
    if (snap.overlay) {
        for (uint64_t f = 0; f < snap.overlay->folders.size(); ++f) {
            fn(std::string_view(snap.overlay->folders[f].path), FolderSpan{true, f});
        }
    }
}

struct Entry {
    std::string_view name;
    uint64_t size;
    uint64_t mtime;
};

// Presents a folder's entries by position from 0, whether they lie in the table or the overlay. It
// keeps a reference to the snapshot, which must outlive it.
class EntryView {
  public:
    EntryView(const editor::TableSnapshot& snap, FolderSpan span) : snap_(snap), span_(span) {
        if (span.in_overlay) {
            first_ = snap.overlay->folder_first_row[span.index];
            count_ = snap.overlay->folders[span.index].rows.size();
        } else {
            first_ = snap.table->folder_first_file[span.index];
            // The next folder's first row marks the end of this one, so the array needs one more
            // element than there are folders.
            count_ = snap.table->folder_first_file[span.index + 1] - first_;
        }
    }
    uint64_t count() const { return count_; }
    Entry entry(uint64_t i) const {
        if (span_.in_overlay) {
            const editor::ListingRow& row = snap_.overlay->folders[span_.index].rows[i];
            return {row.name, row.size, row.mtime};
        }
        const uint64_t row = first_ + i;
        return {snap_.table->name(row), snap_.table->columns.file_size[row],
                snap_.table->columns.file_mtime[row]};
    }
    editor::FileVerdict verdict(uint64_t i) const {
        // Overlay rows are indexed within their folder, but overlay verdicts are numbered across
        // all folders, hence the added first_.
        return span_.in_overlay ? snap_.overlay->verdict(first_ + i)
                                : snap_.table->verdict(first_ + i);
    }
    void set_verdict(uint64_t i, editor::FileVerdict v) const {
        if (span_.in_overlay) {
            snap_.overlay->set_verdict(first_ + i, v);
        } else {
            snap_.table->set_verdict(first_ + i, v);
        }
    }

  private:
    const editor::TableSnapshot& snap_;
    FolderSpan span_;
    uint64_t first_ = 0;
    uint64_t count_ = 0;
};

}  // namespace

// Copies known verdicts to files with the same folder path, name, size and mtime, and returns how
// many. Verdicts already known in the destination are kept. Both sides are walked once in step,
// which relies on each folder's entries being sorted by name in byte order.
uint64_t transfer_verdicts(const editor::TableSnapshot& source,
                           const editor::TableSnapshot& destination) {
    if (!source.table || !destination.table) {
        return 0;
    }
    // The keys are views into the destination's own path strings, so that snapshot must stay alive
    // and unchanged during the transfer.
    std::unordered_map<std::string_view, FolderSpan> index;
    for_each_folder(destination,
                    [&](std::string_view path, FolderSpan span) { index[path] = span; });
    uint64_t copied = 0;
    for_each_folder(source, [&](std::string_view path, FolderSpan span) {
        const auto found = index.find(path);
        if (found == index.end()) {
            return;
        }
        const EntryView from(source, span);
        const EntryView to(destination, found->second);
        uint64_t d = 0;
        for (uint64_t s = 0; s < from.count() && d < to.count(); ++s) {
            const editor::FileVerdict verdict = from.verdict(s);
            if (verdict == editor::FileVerdict::kVerdictUnknown) {
                continue;
            }
            const Entry src = from.entry(s);
            // With source names a, c and destination names b, c, a known verdict for a stops at b
            // and copies nothing; c then moves past b and matches. d never goes back, as later
            // source names sort higher.
            while (d < to.count() && to.entry(d).name < src.name) {
                ++d;
            }
            if (d == to.count()) {
                break;
            }
            const Entry dst = to.entry(d);
            if (dst.name == src.name && dst.size == src.size && dst.mtime == src.mtime &&
                to.verdict(d) == editor::FileVerdict::kVerdictUnknown) {
                to.set_verdict(d, verdict);
                ++copied;
            }
        }
    });
    return copied;
}

}  // namespace qel_app
