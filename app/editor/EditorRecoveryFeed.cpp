/*
 * Builds recovery snapshots of the text tab and tracks the hash of the file under it. A capture
 * starts the hash on the global thread pool, and its result reaches finish_fingerprint() either
 * through a future watcher or through a caller that blocks for it. The snapshot code then decides
 * between clean, pending and dirty, and diffs the text against the last clean revision or against
 * nothing. The computing_ flag and the generation_ counter keep a late or already taken result
 * from being used.
 */
#include "app/editor/EditorRecoveryFeed.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QThreadPool>

#include <filesystem>
#include <memory>

#include "app/editor/EditorWidget.h"
#include "editor/recovery/ChangedRange.h"
#include "editor/recovery/Patch.h"

namespace qel_app {

namespace fs = std::filesystem;

namespace {

editor::PieceTable::Snapshot snapshot_of(const editor::Document::Revision& revision) {
    return {revision.root, revision.bytes, revision.newlines};
}

}  // namespace

EditorRecoveryFeed::EditorRecoveryFeed(EditorWidget& tab, const EditorDiskWatch& disk)
    : tab_(tab), disk_(disk) {}

EditorRecoveryFeed::~EditorRecoveryFeed() {
    if (future_.isRunning()) future_.waitForFinished();
}

void EditorRecoveryFeed::attach() {
    subscription_ = tab_.document()->add_listener([this](const editor::Document::Change& change) {
        if (change.kind != editor::Document::Change::Reindexed) emit tab_.contentChanged();
    });
}

void EditorRecoveryFeed::detach() {
    subscription_.reset();
}

RecoverySnapshot EditorRecoveryFeed::make_recovery_snapshot(bool wait) {
    editor::Document& document = *tab_.document();
    RecoverySnapshot snapshot;
    if (document.mode() == editor::DocumentMode::HugeSlice) return snapshot;
    if (tab_.recovery_pending()) {
        snapshot.state = kSnapshotPending;
        return snapshot;
    }
    const editor::PieceTable& table = document.table();
    const editor::PieceTable::Snapshot current = table.snapshot();
    const std::optional<editor::Document::Revision>& clean = document.clean();
    // An untitled document with no text in it counts as clean even when it is marked modified.
    if (!document.is_modified() || (document.path().empty() && table.size() == 0)) {
        snapshot.state = kSnapshotClean;
        return snapshot;
    }
    // Edits that cancel out leave nothing to recover. The line ending and encoding are compared
    // separately, because a difference in them alone does not show in the text patch.
    if (clean && clean->eol == document.eol() && clean->encoding == document.encoding() &&
        editor::patch::change_size(table, snapshot_of(*clean), current, kPatchContext) == 0) {
        snapshot.state = kSnapshotClean;
        return snapshot;
    }
    if (wait && computing_) {
        snapshot.state = kSnapshotPending;
        return snapshot;
    }
    // Left empty, the base makes the patch carry the full text as new. A one-letter edit in a
    // 70,000,000-byte text then exceeds the limit of 67,108,864 bytes, while against the clean
    // revision it stays tiny.
    editor::PieceTable::Snapshot base;
    // The file of a text saved as a rich document holds the book, not the text: no patch base.
    if (wait && base_fingerprint_ && clean && !tab_.writes_rich()) {
        base = snapshot_of(*clean);
        snapshot.fingerprint = base_fingerprint_;
    }
    if (editor::patch::change_size(table, base, current, kPatchContext) > kMaxRecoveryPatchBytes) {
        // An older record would bring back stale text after a crash: let the keeper drop it.
        snapshot = RecoverySnapshot();
        snapshot.state = kSnapshotClean;
        // The message appears once per pause; a later patch that fits, or a save, arms it again.
        if (!paused_told_) {
            paused_told_ = true;
            emit tab_.statusMessage(
                tr("Recovery is paused: the unsaved changes are too large to keep a copy of"));
        }
        return snapshot;
    }
    paused_told_ = false;
    snapshot.state = kSnapshotDirty;
    snapshot.kind = tab_.writes_rich() ? kTextIntoRichKind : "text";
    snapshot.path = document.path().string();
    if (document.path().empty()) snapshot.title = tab_.title().toStdString();
    snapshot.encoding_name = std::string(editor::encoding::encoding_name(document.encoding()));
    snapshot.eol = uint8_t(document.eol());
    snapshot.patch =
        editor::patch::encode(editor::patch::hunks_between(table, base, current, kPatchContext));
    return snapshot;
}

void EditorRecoveryFeed::capture_base_fingerprint() {
    editor::Document& document = *tab_.document();
    base_fingerprint_.reset();
    computing_ = false;
    // Raised before the early returns, so that a hash still running for the previous path is
    // dropped even when no new one starts.
    const uint64_t generation = ++generation_;
    if (document.path().empty() || document.mode() == editor::DocumentMode::HugeSlice) return;
    const std::optional<DiskStat> stat = disk_.read_disk_stat();
    if (!stat) return;
    // Taken before the hash starts, so that finish_fingerprint() can tell whether the file changed
    // in between.
    stat_ = *stat;
    computing_ = true;
    auto promise = std::make_shared<QPromise<std::optional<editor::recovery::Fingerprint>>>();
    future_ = promise->future();
    const fs::path path = document.path();
    // The task owns its copies of the promise and path and does not touch the feed's members from
    // the pool thread.
    QThreadPool::globalInstance()->start([promise, path] {
        promise->start();
        promise->addResult(editor::recovery::fingerprint(path));
        promise->finish();
    });
    auto* watcher = new QFutureWatcher<std::optional<editor::recovery::Fingerprint>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // The generation differs when a newer capture took over; computing_ is already false when
        // wait_for_base_fingerprint() used this result first.
        if (generation != generation_ || !computing_) return;
        finish_fingerprint(watcher->future().result());
    });
    watcher->setFuture(future_);
}

void EditorRecoveryFeed::finish_fingerprint(std::optional<editor::recovery::Fingerprint> result) {
    editor::Document& document = *tab_.document();
    computing_ = false;
    // A file that changed while it was hashed proves nothing.
    if (result && result->size == stat_.size && result->mtime_ms == stat_.mtime_ms) {
        base_fingerprint_ = result;
    }
    // Snapshots asked for during the hash were pending or had no base, so a modified text is
    // announced again.
    if (document.is_modified()) emit tab_.contentChanged();
}

// Polls because the watcher's signal needs the event loop, which this call blocks. After a timeout
// computing_ stays true and the watcher delivers the result later.
void EditorRecoveryFeed::wait_for_base_fingerprint(int ms) {
    if (!computing_) return;
    QDeadlineTimer deadline(ms, Qt::CoarseTimer);
    while (!future_.isFinished() && !deadline.hasExpired()) QThread::msleep(2);
    if (future_.isFinished()) finish_fingerprint(future_.result());
}

}  // namespace qel_app
