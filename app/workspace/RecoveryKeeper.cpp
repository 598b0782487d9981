/*
 * Turns the change signals of tabs into write and delete jobs for their recovery records. A change
 * starts the tab's single-shot timer, whose expiry takes a snapshot and queues a job on the pool.
 * Each job holds the tab's RecoveryFiles through a shared pointer, so it can still run after the
 * tab's entry is gone. flush and track_restored work on the records directly and first wait for
 * the pool, so that no older job undoes what they do.
 */
#include "app/workspace/RecoveryKeeper.h"

#include <QFileInfo>
#include <QTimer>

#include "app/editor/DocumentTab.h"
#include "app/workspace/RecoveryFiles.h"
#include "app/workspace/RecoveryPaths.h"

namespace qel_app {

namespace {

// Moves the strings and the payload out, so the snapshot must not be used after the call.
editor::recovery::Record to_record(RecoverySnapshot&& snapshot) {
    editor::recovery::Record record;
    record.kind = std::move(snapshot.kind);
    record.base = snapshot.fingerprint;
    record.path = std::move(snapshot.path);
    record.title = std::move(snapshot.title);
    record.encoding = std::move(snapshot.encoding_name);
    record.eol = snapshot.eol;
    record.payload = std::move(snapshot.patch);
    return record;
}

// Being in written is what gets a file deleted by the next successful write or removal; path
// changes only for the record the tab now stands on.
void adopt(RecoveryFiles& files, const QString& record_file, bool as_path) {
    std::lock_guard lock(files.mutex);
    if (!files.written.contains(record_file)) files.written.append(record_file);
    if (as_path) files.path = record_file;
}

}  // namespace

RecoveryKeeper::RecoveryKeeper(ProjectOf project_of, KeepsUnsaved keeps_unsaved, QObject* parent)
    : QObject(parent),
      project_of_(std::move(project_of)),
      keeps_unsaved_(std::move(keeps_unsaved)) {
    // With one thread the jobs run in the order they were queued. With more, a delete could finish
    // before an earlier write and leave the record behind.
    pool_.setMaxThreadCount(1);
}

RecoveryKeeper::~RecoveryKeeper() {
    pool_.waitForDone(-1);
    // The set of claimed ids belongs to the process and outlives the keeper, so ids not released
    // here would stay claimed.
    for (const TrackedDocument& entry : std::as_const(entries_)) release_recovery_id(entry.id);
}

void RecoveryKeeper::set_debounce_ms(int ms) {
    debounce_ms_ = ms;
    for (const TrackedDocument& entry : std::as_const(entries_)) entry.timer->setInterval(ms);
}

void RecoveryKeeper::track(DocumentTab* tab) {
    if (tab == nullptr || entries_.contains(tab)) return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(debounce_ms_);
    TrackedDocument entry;
    entry.id = tab->tab_id();
    entry.timer = timer;
    entry.files = std::make_shared<RecoveryFiles>();
    // A claimed id is left out of the orphan listing, so the record of an open tab is not listed
    // as one left behind.
    claim_recovery_id(entry.id);
    entries_.insert(tab, entry);

    connect(timer, &QTimer::timeout, this, [this, tab] { on_timer(tab); });
    // Each change restarts the wait: with the default 1500 ms, edits at 0, 1000 and 2000 ms give
    // one expiry at 3500 ms.
    connect(tab, &DocumentTab::contentChanged, timer, [timer] { timer->start(); });
    connect(tab, &DocumentTab::dirtyChanged, timer, [this, tab, timer](bool dirty) {
        if (dirty) {
            timer->start();
            return;
        }
        // A tab that became clean skips the wait, so its record is queued for deletion at once.
        timer->stop();
        on_timer(tab);
    });
    // When destroyed is emitted the DocumentTab part no longer exists, so the pointer serves only
    // as a key here. The record file is left on disk.
    connect(tab, &QObject::destroyed, this, [this, tab] {
        const auto it = entries_.find(tab);
        if (it == entries_.end()) return;
        delete it->timer;
        release_recovery_id(it->id);
        entries_.erase(it);
    });
}

void RecoveryKeeper::on_timer(DocumentTab* tab) {
    const auto it = entries_.find(tab);
    if (it == entries_.end()) return;
    RecoverySnapshot snapshot = tab->recovery_snapshot();
    if (snapshot.state == kSnapshotClean) {
        queue_remove(it->files);
        return;
    }
    // A pending snapshot queues nothing here; flush is the method that waits for it.
    if (snapshot.state != kSnapshotDirty) return;
    const QString project = project_of_(tab);
    if (!keeps_unsaved_(project)) return;
    assign_file_path(*it, project);
    auto record = std::make_shared<const editor::recovery::Record>(to_record(std::move(snapshot)));
    // The job works on copies of the paths and shares the record, so it touches neither the entry
    // nor the tab, which may be gone by then.
    pool_.start([files = it->files, chosen = it->file_path,
                 fallback = recovery_file_path(recovery_dir(), it->id), record] {
        if (!write_recovery_file(files, chosen, fallback, *record))
            qWarning("RecoveryKeeper: could not write a recovery file");
    });
}

void RecoveryKeeper::assign_file_path(TrackedDocument& entry, const QString& project) {
    // Choosing a folder can create directories, so the choice is kept until the project changes.
    // An empty path, left when no folder could be made, is tried again.
    if (!entry.file_path.isEmpty() && entry.project == project) return;
    const QString folder = recovery_dir_for(project);
    entry.file_path = folder.isEmpty() ? QString() : recovery_file_path(folder, entry.id);
    entry.project = project;
}

// Runs behind the writes already queued, so none of them can bring the record back after the
// delete.
void RecoveryKeeper::queue_remove(const std::shared_ptr<RecoveryFiles>& files) {
    pool_.start([files] { files->remove_files(); });
}

void RecoveryKeeper::track_restored(DocumentTab* tab, const QString& record_file) {
    if (tab == nullptr) return;
    track(tab);
    TrackedDocument& entry = entries_[tab];
    // track leaves the entry of an already tracked tab as it was, so its id may differ from the
    // tab's present one; the claim moves along with it.
    if (entry.id != tab->tab_id()) {
        release_recovery_id(entry.id);
        entry.id = tab->tab_id();
        claim_recovery_id(entry.id);
    }
    // A job still queued could otherwise replace path and written after the adoption below.
    pool_.waitForDone(-1);
    const QString project = project_of_(tab);
    // Only a record of this very id in a recovery folder is ever replaced or deleted later.
    const bool own = is_recovery_record_path(record_file) &&
                     QFileInfo(record_file).fileName() == entry.id + QStringLiteral(".qelrec");
    if (!own) {
        qWarning("RecoveryKeeper: %s is not a recovery record of the tab; not adopting it",
                 qUtf8Printable(record_file));
        return;
    }
    adopt(*entry.files, record_file, true);
    // The same id's record in the other folder is older text; the next write removes it.
    QStringList others{recovery_file_path(recovery_dir(), entry.id)};
    if (!project.isEmpty())
        others.append(recovery_file_path(project_recovery_dir(project), entry.id));
    for (const QString& other : others)
        if (other != record_file && QFileInfo(other).isFile()) adopt(*entry.files, other, false);
    // With both fields set, assign_file_path keeps this file as the target for as long as the
    // project stays the same.
    entry.file_path = record_file;
    entry.project = project;
}

bool RecoveryKeeper::flush(DocumentTab* tab) {
    const auto it = entries_.find(tab);
    if (it == entries_.end()) return false;
    RecoverySnapshot snapshot = tab->recovery_snapshot();
    // The base fingerprint gets up to 5000 ms; if the snapshot is still pending then,
    // recovery_snapshot_now supplies it.
    if (snapshot.state == kSnapshotPending) {
        tab->wait_for_base_fingerprint(kFingerprintWaitMs);
        snapshot = tab->recovery_snapshot();
        if (snapshot.state == kSnapshotPending) snapshot = tab->recovery_snapshot_now();
    }
    it->timer->stop();
    pool_.waitForDone(-1);
    if (snapshot.state == kSnapshotClean) {
        it->files->remove_files();
        return true;
    }
    if (snapshot.state != kSnapshotDirty) return false;
    const QString project = project_of_(tab);
    if (!keeps_unsaved_(project)) return false;
    assign_file_path(*it, project);
    return write_recovery_file(it->files, it->file_path, recovery_file_path(recovery_dir(), it->id),
                               to_record(std::move(snapshot)));
}

void RecoveryKeeper::untrack(DocumentTab* tab, bool remove_files) {
    const auto it = entries_.find(tab);
    if (it == entries_.end()) return;
    // This also ends the contentChanged and dirtyChanged connections, which have the timer as
    // context; the disconnect below drops the destroyed handler.
    delete it->timer;
    disconnect(tab, nullptr, this, nullptr);
    if (remove_files) queue_remove(it->files);
    release_recovery_id(it->id);
    entries_.erase(it);
}

void RecoveryKeeper::discard(DocumentTab* tab) {
    const auto it = entries_.find(tab);
    if (it == entries_.end()) return;
    it->timer->stop();
    queue_remove(it->files);
}

void RecoveryKeeper::wait_for_writes() {
    pool_.waitForDone(-1);
}

QString RecoveryKeeper::recovery_path(DocumentTab* tab) const {
    const auto it = entries_.find(tab);
    if (it == entries_.end()) return {};
    // A job may be changing path on the pool's thread, so even a read needs the lock.
    std::lock_guard lock(it->files->mutex);
    return it->files->path;
}

}  // namespace qel_app
