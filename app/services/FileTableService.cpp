/*
 * Keeps a file table per registered root, shares it between owners and follows changes on disk. A
 * new root gets an open job and a reconcile job; one worker thread takes jobs from the queue, and
 * batches from the watchers become an overlay on top of the table. Roots, queue and watchers sit
 * under one mutex that is let go before slow work, and a generation number per root lets late
 * results be thrown away. The worker posts signals and timer calls to the service's own thread.
 * Shutdown stops watchers and worker first, then writes what is left.
 */
#include "app/services/FileTableService.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <future>
#include <new>
#include <system_error>
#include <utility>

#include "app/services/FileTableStorage.h"
#include "editor/platform/NoFollowRemoval.h"
#include "editor/platform/RemoteVolume.h"

namespace qel_app {

namespace {

// Opening the folder is the test, so a missing root and one without read permission both give
// false. An exception counts as readable: callers take false as a sign that the root is gone, and
// a failed allocation must not lead them there.
bool root_readable(const QString& root) {
    try {
        std::error_code ec;
        std::filesystem::directory_iterator it(to_wide_path(root), ec);
        return !ec;
    } catch (...) {
        return true;
    }
}

// Folds A to Z only and leaves other bytes as they are, so UTF-8 sequences are compared exactly
// and the locale has no influence.
bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// Form C makes two spellings of one name equal, such as "é" as one code point and as "e" plus a
// combining accent. Without it a path from the disk could miss the root it lies under.
QString normal_form(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path))
        .normalized(QString::NormalizationForm_C);
}

}  // namespace

FileTableService& FileTableService::instance() {
    // Lives until the program exits; shutdown runs from aboutToQuit.
    static FileTableService* service = new FileTableService;
    return *service;
}

FileTableService::FileTableService(Seams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)) {
    // The timer emits before it tests for work, so listeners get one last signal with busy already
    // false, and then it stops itself.
    progress_timer_.setInterval(100);
    connect(&progress_timer_, &QTimer::timeout, this, [this] {
        emit progressChanged();
        if (!progress().busy) {
            progress_timer_.stop();
        }
    });
    save_timer_.setSingleShot(true);
    connect(&save_timer_, &QTimer::timeout, this, [this] { queue_saves(); });
    // Without an application object nothing triggers shutdown by itself; the destructor then does
    // it.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { shutdown(); });
    }
}

FileTableService::~FileTableService() {
    shutdown();
    // Cleared after shutdown, because the delete jobs that shutdown still carries out go through
    // this callback.
    root_callback_ = {};
}

// Nanoseconds on a clock that does not jump when the system time is set. A replacement in the
// seams must use the same unit, since the delays and the shutdown budget are added to this value.
int64_t FileTableService::now() const {
    if (seams_.now) {
        return seams_.now();
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A spec without rules of its own falls back to the defaults, so callers can dereference the
// result without a check.
std::shared_ptr<const editor::RootRules> FileTableService::effective_rules(
    const RootSpec& spec) const {
    if (spec.rules) {
        return spec.rules;
    }
    // One non-owning pointer to the process-wide defaults.
    static const std::shared_ptr<const editor::RootRules> defaults(&editor::default_root_rules(),
                                                                   [](const editor::RootRules*) {});
    return defaults;
}

// Rules are compared by fingerprint, not by pointer: two separate rule objects with the same
// fingerprint count as unchanged and do not cause a rebuild.
uint64_t FileTableService::stamp_of(const RootSpec& spec) const {
    return effective_rules(spec)->fingerprint;
}

// The caller holds the mutex. Work is pending when the structure changed, when the table has
// learned more than the count last written, or when the overlay has learned anything. A root
// without a table has nothing to write.
bool FileTableService::needs_save(const RootState& state) {
    if (!state.table) {
        return false;
    }
    return state.unsaved || state.saved_learned < state.table->learned_count() ||
           (state.overlay && state.overlay->learned_count() != 0);
}

// The overlay may grow to one percent of the table, but at least to 10,000 entries. A table of
// 500,000 entries gives 5,000, so the floor of 10,000 applies; one of 3,000,000 allows 30,000, and
// entry 30,001 triggers the merge.
bool FileTableService::overlay_needs_merge(uint64_t overlay_entries, uint64_t table_entries) {
    return overlay_entries > std::max<uint64_t>(10000, table_entries / 100);
}

// Maps a changed path to the project file it belongs to, relative to the root.
// "sub/.qel/search.json" has the head "sub/" and gives "sub/.qel/.qelproject".
std::optional<QString> FileTableService::project_file_for_change(std::string_view path) {
    for (const std::string_view suffix : {".qel/.qelproject", ".qel/search.json"}) {
        if (!ends_with_ascii_ci(path, suffix)) {
            continue;
        }
        const size_t head = path.size() - suffix.size();
        // The suffix must start a path component, so "my.qel/search.json" is rejected although its
        // end matches.
        if (head == 0 || path[head - 1] == '/') {
            return QString::fromUtf8(path.data(), static_cast<qsizetype>(head)) +
                   ".qel/.qelproject";
        }
    }
    return std::nullopt;
}

// ---- queue ----

bool FileTableService::enqueue(JobKind kind, const QString& root) {
    // The caller holds the mutex. False means that nothing was queued, either because shutdown has
    // begun or because the root is no longer registered.
    if (stopping_) {
        return false;
    }
    const auto it = roots_.find(root);
    if (it == roots_.end()) {
        return false;
    }
    // The job carries the generation of this moment. If the root is released or its rules change
    // before the job runs, the numbers differ and the worker skips it.
    Job job{kind, root, it->second.generation, nullptr};
    // Set when the job is queued, not when it starts, so the root reports as being checked while
    // it waits and plan_due_work does not queue a second reconcile.
    if (kind == JobKind::Reconcile) {
        it->second.being_checked = true;
    }
    if (kind == JobKind::Open) {
        // A released table of the same root is written before it is read again.
        auto pos = queue_.begin();
        for (auto q = queue_.begin(); q != queue_.end(); ++q) {
            if (q->kind == JobKind::SaveReleased && q->released && q->released->spec.root == root) {
                pos = q + 1;
            }
        }
        // Opening goes ahead of other work, so that tables come into use before long scans begin.
        // With new roots A and B the queue becomes open B, open A, reconcile A, reconcile B.
        queue_.insert(pos, std::move(job));
    } else {
        queue_.push_back(std::move(job));
    }
    return true;
}

// Deletions and saves of released tables stay in the queue, because they do not depend on the root
// still being registered.
void FileTableService::purge_jobs(const QString& root) {
    std::erase_if(queue_, [&](const Job& job) {
        return job.root == root && job.kind != JobKind::DeleteFile &&
               job.kind != JobKind::SaveReleased;
    });
}

bool FileTableService::has_queued(JobKind kind, const QString& root) const {
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const Job& job) { return job.kind == kind && job.root == root; });
}

void FileTableService::wake_worker() {
    std::lock_guard lock(mutex_);
    // The thread starts with the first work. The stopping test under the mutex keeps a late call
    // from starting a thread after shutdown has looked for one to join.
    if (!worker_.joinable() && !stopping_) {
        worker_ = std::thread([this] { worker_loop(); });
    }
    wake_.notify_one();
}

void FileTableService::start_progress() {
    if (!progress_timer_.isActive()) {
        progress_timer_.start();
    }
    emit progressChanged();
}

// Moves the watcher out instead of destroying it here. The caller holds the mutex, and the
// watcher's callback takes that same mutex, so destruction has to wait until the lock is gone.
void FileTableService::stop_watch(uint64_t generation, Watchers& stopped) {
    const auto it = watchers_.find(generation);
    if (it != watchers_.end()) {
        stopped.push_back(std::move(it->second));
        watchers_.erase(it);
    }
}

// The caller holds the mutex and must empty stopped and dropped after releasing it. Returns true
// if a save was queued, in which case the worker needs waking.
bool FileTableService::release_root(const QString& root, Watchers& stopped, Dropped& dropped) {
    const auto it = roots_.find(root);
    if (it == roots_.end()) {
        return false;
    }
    RootState& state = it->second;
    stop_watch(state.generation, stopped);
    std::shared_ptr<const Released> record;
    // The record takes its own references to table and overlay, so it must be made before the
    // state is emptied below. It lets the save run after the root has left the map.
    if (!stopping_ && needs_save(state)) {
        record = std::make_shared<const Released>(
            Released{state.spec, {state.table, state.overlay}, stamp_of(state.spec), false});
    }
    // Stops the running job only if it works on this root; a job for another root goes on.
    if (current_root_ == root) {
        cancel_ = true;
    }
    dropped.push_back(std::move(state.table));
    dropped.push_back(std::move(state.overlay));
    dropped.push_back(std::move(state.previous_table));
    roots_.erase(it);
    order_.removeAll(root);
    purge_jobs(root);
    if (record) {
        // Queued after purge_jobs. A later open of the same root is placed behind this job, so it
        // reads the file this job writes.
        queue_.push_back(Job{JobKind::SaveReleased, root, 0, record});
        return true;
    }
    return false;
}

// Replaces the set of roots that this owner holds. Roots missing from specs lose the owner and go
// once nobody holds them; listed roots are added or updated. If several owners share a root, the
// latest spec applies to all of them.
void FileTableService::set_roots(const void* owner, const QList<RootSpec>& specs) {
    QSet<QString> wanted;
    for (const RootSpec& spec : specs) {
        wanted.insert(spec.root);
    }
    QStringList announce;
    QStringList reassigned;
    Watchers stopped;
    Dropped dropped;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        // The roots are collected first and released in a second loop, because release_root
        // removes them from order_, which the first loop is walking.
        QStringList released;
        for (const QString& root : std::as_const(order_)) {
            RootState& state = roots_.at(root);
            if (wanted.contains(root) || !state.owners.contains(owner)) {
                continue;
            }
            state.owners.remove(owner);
            if (state.owners.isEmpty()) {
                released.append(root);
            }
        }
        for (const QString& root : std::as_const(released)) {
            queued = release_root(root, stopped, dropped) || queued;
        }
        announce = released;
        QStringList changed;
        for (const RootSpec& spec : specs) {
            auto it = roots_.find(spec.root);
            // A root listed twice in one call is new the first time and already known the second,
            // so its jobs are queued once.
            const bool fresh = it == roots_.end();
            bool rules_changed = false;
            if (fresh) {
                it = roots_.emplace(spec.root, RootState{}).first;
                order_.append(spec.root);
            } else {
                RootState& old = it->second;
                rules_changed = stamp_of(old.spec) != stamp_of(spec);
                const bool project_changed = old.spec.project_file != spec.project_file;
                if (rules_changed || project_changed) {
                    changed.append(spec.root);
                }
                // A new project file with unchanged rules leaves the table valid, so the root is
                // also announced as reassigned. This needs a finished table: one that is absent or
                // being checked does not qualify.
                if (!rules_changed && project_changed && old.table && !old.being_checked) {
                    reassigned.append(spec.root);
                }
            }
            RootState& state = it->second;
            state.spec = spec;
            state.owners.insert(owner);
            if (fresh) {
                // Generations come from one counter for the whole service, so a root that is
                // removed and added again does not get back a number that old jobs or watchers
                // still carry.
                state.generation = next_generation_++;
                queued = enqueue(JobKind::Open, spec.root) || queued;
                queued = enqueue(JobKind::Reconcile, spec.root) || queued;
            } else if (rules_changed) {
                // New rules make the table unusable, but the root and its owners stay. The old
                // watcher, the queued jobs and a running job all belong to the former rules and
                // are ended before the new generation starts.
                stop_watch(state.generation, stopped);
                purge_jobs(spec.root);
                if (current_root_ == spec.root) {
                    cancel_ = true;
                }
                // The old table is kept as the starting point for the next scan. After two quick
                // rule changes there is no current table the second time, and the test keeps the
                // earlier previous_table from being overwritten with null.
                if (state.table) {
                    state.previous_table = state.table;
                }
                state.table.reset();
                dropped.push_back(std::move(state.overlay));
                state.changed.clear();
                state.added.clear();
                state.dirty = state.unsaved = state.watched = false;
                state.watch_restarted = state.watch_failed = false;
                state.root_missing = state.reconcile_failed = state.being_checked = false;
                state.saved_learned = 0;
                state.rebuilding = true;
                state.generation = next_generation_++;
                queued = enqueue(JobKind::Open, spec.root) || queued;
                queued = enqueue(JobKind::Reconcile, spec.root) || queued;
            }
        }
        announce += changed;
    }
    // Watchers and tables are destroyed here, outside the mutex: a watcher callback may be waiting
    // for it, and freeing a large table would hold up queries.
    stopped.clear();
    dropped.clear();
    // Signals go out after the mutex is released. A directly connected slot may query the service,
    // and the mutex cannot be locked twice by one thread.
    for (const QString& root : std::as_const(announce)) {
        emit rootReleased(root);
    }
    for (const QString& root : std::as_const(reassigned)) {
        emit rootReassigned(root);
    }
    if (queued) {
        wake_worker();
        start_progress();
    }
}

// Takes the owner off the roots it holds and releases those left without one. A root that never
// had this owner is skipped even if its owner set is empty, because remove() returns false.
void FileTableService::release_owner(const void* owner) {
    QStringList released;
    Watchers stopped;
    Dropped dropped;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        for (const QString& root : std::as_const(order_)) {
            RootState& state = roots_.at(root);
            if (state.owners.remove(owner) && state.owners.isEmpty()) {
                released.append(root);
            }
        }
        for (const QString& root : std::as_const(released)) {
            queued = release_root(root, stopped, dropped) || queued;
        }
    }
    stopped.clear();
    dropped.clear();
    if (queued) {
        wake_worker();
    }
    for (const QString& root : std::as_const(released)) {
        emit rootReleased(root);
    }
}

// ---- queries ----

std::unique_lock<std::mutex> FileTableService::query_lock() const {
    // The other holders keep the mutex for bookkeeping only, so a short spin mostly gets it. A
    // query that sleeps instead waits until the scheduler runs it again, which on a busy machine
    // takes milliseconds.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock()) {
        return lock;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::microseconds(kQuerySpinUs);
    // Past the spin limit the thread falls back to a blocking lock, so a query waits as long as it
    // must and returns with the mutex held.
    while (!lock.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) {
            lock.lock();
            break;
        }
        // Yielding would hand the core to any other task for a whole time slice.
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    const int64_t waited = (std::chrono::steady_clock::now() - start).count();
    int64_t longest = longest_query_wait_ns_.load();
    // A failed exchange reloads longest with the stored value, so the loop ends once this wait is
    // recorded or another thread has recorded one at least as long.
    while (waited > longest && !longest_query_wait_ns_.compare_exchange_weak(longest, waited)) {
    }
    return lock;
}

// Table and overlay are copied under one lock because they belong together: an overlay read later
// could be based on a different table. The shared pointers keep both alive after the root is
// released.
FileTableService::Snapshot FileTableService::snapshot(const QString& root) const {
    const auto lock = query_lock();
    const auto it = roots_.find(root);
    return it == roots_.end() ? Snapshot{} : Snapshot{it->second.table, it->second.overlay};
}

FileTableService::SearchRoot FileTableService::search_root(const QString& root) const {
    const auto lock = query_lock();
    const auto it = roots_.find(root);
    if (it == roots_.end()) return {};
    const RootState& state = it->second;
    SearchRoot out;
    out.snapshot = Snapshot{state.table, state.overlay};
    out.rules = effective_rules(state.spec);
    out.being_checked = state.table && state.being_checked;
    // The root qualifies only if the pending changes are fully known: a watcher reports them, no
    // overflow has marked the root dirty, and no scan is running. Otherwise the list of changed
    // files would be incomplete, and it is left empty.
    out.index_eligible = state.table && state.watched && !state.dirty && !state.being_checked;
    if (out.index_eligible) {
        out.changed_files = state.changed;
        // Paths that a running job has taken are no longer in changed, yet the table does not show
        // their effect. They are added back so that they do not drop out of sight for the length
        // of the job.
        if (state.applying)
            out.changed_files.insert(out.changed_files.end(), state.applying->begin(),
                                     state.applying->end());
    }
    return out;
}

std::shared_ptr<const editor::RootRules> FileTableService::rules(const QString& root) const {
    const auto lock = query_lock();
    const auto it = roots_.find(root);
    return it == roots_.end() ? nullptr : effective_rules(it->second.spec);
}

RootSpec FileTableService::root_spec(const QString& root) const {
    const auto lock = query_lock();
    const auto it = roots_.find(root);
    return it == roots_.end() ? RootSpec{} : it->second.spec;
}

// Of nested roots the deepest one wins: with "/a" and "/a/b", the path "/a/b/c.txt" gives "/a/b".
// If no root contains the path, the result is an empty spec.
RootSpec FileTableService::root_spec_for_path(const QString& path) const {
    const QString target = normal_form(path);
    // Copied under the mutex, compared after it: normalising every root takes longer.
    std::vector<RootSpec> specs;
    {
        const auto lock = query_lock();
        specs.reserve(order_.size());
        for (const QString& root : order_) {
            specs.push_back(roots_.at(root).spec);
        }
    }
    RootSpec best;
    qsizetype best_length = -1;
    for (const RootSpec& spec : specs) {
        const QString form = normal_form(spec.root);
        // The closing slash keeps "/a/bc" from counting as inside "/a/b". The root "/" already
        // ends with one and must not get a second.
        const QString prefix = form.endsWith('/') ? form : form + '/';
        if ((target == form || target.startsWith(prefix)) && form.size() > best_length) {
            best = spec;
            best_length = form.size();
        }
    }
    return best;
}

std::vector<std::string> FileTableService::changed_files(const QString& root) const {
    const auto lock = query_lock();
    const auto it = roots_.find(root);
    if (it == roots_.end()) {
        return {};
    }
    std::vector<std::string> out = it->second.changed;
    if (it->second.applying) {
        out.insert(out.end(), it->second.applying->begin(), it->second.applying->end());
    }
    return out;
}

// Defines one locked getter per flag; an unknown root answers false.
#define QEL_ROOT_FLAG(name, field)                           \
    bool FileTableService::name(const QString& root) const { \
        const auto lock = query_lock();                      \
        const auto it = roots_.find(root);                   \
        return it != roots_.end() && it->second.field;       \
    }
QEL_ROOT_FLAG(is_dirty, dirty)
QEL_ROOT_FLAG(is_being_checked, being_checked)
QEL_ROOT_FLAG(is_watched, watched)
QEL_ROOT_FLAG(is_rebuilding, rebuilding)
QEL_ROOT_FLAG(is_root_missing, root_missing)
#undef QEL_ROOT_FLAG

FileTableService::Progress FileTableService::progress() const {
    const auto lock = query_lock();
    Progress out;
    for (const QString& root : order_) {
        if (roots_.at(root).being_checked) {
            out.checking.append(root);
        }
    }
    out.busy = !out.checking.isEmpty();
    // The counts belong to the job that is running now. Between jobs the root is empty and the
    // counts keep their defaults.
    if (!current_root_.isEmpty()) {
        out.current_root = current_root_;
        out.files_done = files_done_;
        out.estimated_total = estimated_total_;
    }
    return out;
}

std::vector<FileTableService::Job> FileTableService::queued_jobs() const {
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

// Holding keeps the worker from taking further jobs; a job already running is finished. The
// wake-up lets a waiting worker see the new value.
void FileTableService::set_held(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

// Rechecks roots on request, but only those whose changes may have been missed: unwatched, on a
// remote volume, or with a failed last scan. A root checked less than kOnDemandNs ago is passed
// over, so frequent requests do not cause back-to-back scans.
void FileTableService::request_reconcile(const QStringList& roots) {
    const int64_t t = now();
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        for (const QString& root : roots) {
            const auto it = roots_.find(root);
            if (it == roots_.end()) {
                continue;
            }
            const RootState& state = it->second;
            const bool unreliable = !state.watched || state.reconcile_failed || state.remote;
            const bool due = !state.last_reconcile || t - *state.last_reconcile >= kOnDemandNs;
            if (!state.being_checked && unreliable && due) {
                queued = enqueue(JobKind::Reconcile, root) || queued;
            }
        }
    }
    if (queued) {
        wake_worker();
        start_progress();
    }
}

void FileTableService::wake_if_pending() {
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [root, state] : roots_) {
            pending = pending || needs_save(state);
        }
    }
    if (pending) {
        schedule_save(false);
    }
}

void FileTableService::set_root_callback(std::function<void(const QString&)> callback) {
    // Declared before the lock, so it is destroyed after it. What the old callback captured is
    // then freed without the mutex held.
    std::function<void(const QString&)> old;
    std::lock_guard lock(mutex_);
    old = std::exchange(root_callback_, std::move(callback));
}

// Takes over what a build learned on a snapshot. If the root has since received another table or
// overlay, the verdicts are transferred to it; with the same objects they are already in place. If
// the root is gone, a job with merge set carries them into the stored file.
void FileTableService::adopt_build_verdicts(const RootSpec& spec, const Snapshot& snap) {
    if (!snap.table) {
        return;
    }
    Snapshot current;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(spec.root);
        if (it != roots_.end()) {
            current = {it->second.table, it->second.overlay};
        } else if (!stopping_) {
            queue_.push_back(
                Job{JobKind::SaveReleased, spec.root, 0,
                    std::make_shared<const Released>(Released{spec, snap, stamp_of(spec), true})});
            queued = true;
        }
    }
    if (current.table && (current.table != snap.table || current.overlay != snap.overlay)) {
        transfer_verdicts(snap, current);
    }
    // Posted to the service's thread and run from its event loop. The queue_saves call there finds
    // roots whose learned count has risen.
    QMetaObject::invokeMethod(
        this,
        [this, queued] {
            if (queued) {
                wake_worker();
            }
            queue_saves();
        },
        Qt::QueuedConnection);
}

// For delete jobs the root field holds the path of the file, and the generation is unused.
void FileTableService::delete_root_files(const QString& project_file, const QString& root) {
    const RootSpec spec{root, project_file, nullptr};
    const QString paths[] = {table_path(spec), content_index_path(spec)};
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            for (const QString& path : paths) {
                queue_.push_back(Job{JobKind::DeleteFile, path, 0, nullptr});
            }
        }
    }
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        stopping = stopping_;
    }
    // After shutdown has begun the queue is no longer served, so the files are deleted on the
    // calling thread.
    if (stopping) {
        for (const QString& path : paths) {
            delete_file(path);
        }
    } else {
        wake_worker();
    }
}

// ---- worker ----

std::optional<int64_t> FileTableService::plan_due_work(int64_t t, bool& queued_reconciles) {
    std::optional<int64_t> earliest;
    for (const QString& root : std::as_const(order_)) {
        RootState& state = roots_.at(root);
        // A dirty root needs a full scan, which also covers its single changes, so these are not
        // planned separately.
        if (state.dirty && !state.being_checked) {
            queued_reconciles = enqueue(JobKind::Reconcile, root) || queued_reconciles;
            continue;
        }
        if (state.dirty || state.changed.empty() || state.being_checked) {
            continue;
        }
        // Without a table there is nothing to apply changes to. The lists are dropped, and the
        // scan that builds the table reads the present state anyway.
        if (!state.table) {
            state.changed.clear();
            state.added.clear();
            continue;
        }
        if (has_queued(JobKind::ApplyChanges, root)) {
            continue;
        }
        // Changes wait for a quiet spell, but no longer than kMaxDelayNs after the first one.
        // Without that limit a folder that is written to constantly would never be updated.
        const int64_t due =
            std::min(state.first_change + kMaxDelayNs, state.last_change + kQuietNs);
        if (due <= t) {
            enqueue(JobKind::ApplyChanges, root);
        } else if (!earliest || due < *earliest) {
            earliest = due;
        }
    }
    return earliest;
}

void FileTableService::worker_loop() {
    for (;;) {
        std::unique_lock lock(mutex_);
        if (stopping_) {
            return;
        }
        bool queued_reconciles = false;
        const int64_t t = now();
        const std::optional<int64_t> deadline = plan_due_work(t, queued_reconciles);
        if (queued_reconciles) {
            QMetaObject::invokeMethod(
                this, [this] { start_progress(); }, Qt::QueuedConnection);
        }
        // After waking the loop starts over instead of going on, so a false wake-up does no harm:
        // stopping, due changes and the queue are all tested again under the mutex.
        if (queue_.empty() || held_) {
            if (deadline && !held_) {
                wake_.wait_for(lock, std::chrono::nanoseconds(*deadline - t));
            } else {
                wake_.wait(lock);
            }
            continue;
        }
        const Job job = std::move(queue_.front());
        queue_.pop_front();
        bool stale = false;
        // These two kinds outlive their root and carry generation 0, so they are not matched
        // against the map.
        if (job.kind != JobKind::DeleteFile && job.kind != JobKind::SaveReleased) {
            const auto it = roots_.find(job.root);
            stale = it == roots_.end() || it->second.generation != job.generation;
        }
        if (!stale) {
            // Root, generation and cancel flag change under one lock. A cancellation aimed at an
            // earlier job cannot stop this one, and a release from now on finds the right root to
            // cancel. Shutdown is not overwritten, because stopping_ was tested under the same
            // lock.
            current_root_ = job.root;
            current_generation_ = job.generation;
            cancel_ = false;
            files_done_ = 0;
            estimated_total_ = 0;
        }
        lock.unlock();
        if (stale) {
            continue;
        }
        run_job(job);
        // Sent after failed and cancelled scans too, so a listener waiting for the end of a check
        // is not left waiting.
        if (job.kind == JobKind::Reconcile) {
            const QString root = job.root;
            QMetaObject::invokeMethod(
                this,
                [this, root] {
                    emit reconcileFinished(root);
                    emit progressChanged();
                },
                Qt::QueuedConnection);
        }
        lock.lock();
        current_root_.clear();
        current_generation_ = 0;
        // The job (and a released table it may hold last) goes after the mutex.
        lock.unlock();
    }
}

// An exception must not leave the worker thread, since that would end the program. It is turned
// into state that leads to a new attempt.
void FileTableService::run_job(const Job& job) {
    try {
        if (seams_.before_job) {
            seams_.before_job(job);
        }
        switch (job.kind) {
            case JobKind::Open:
                open_table(job);
                break;
            case JobKind::Reconcile:
                reconcile(job);
                break;
            case JobKind::Save:
                save_root(job);
                break;
            case JobKind::DeleteFile:
                delete_file(job.root);
                break;
            case JobKind::ApplyChanges:
                apply_changes(job);
                break;
            case JobKind::SaveReleased:
                if (job.released) {
                    save_released(*job.released);
                }
                break;
        }
    } catch (const std::exception&) {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation) {
            return;
        }
        RootState& state = it->second;
        if (job.kind == JobKind::Reconcile) {
            // Clearing being_checked is essential here: while it is set, no further reconcile is
            // queued for the root.
            state.being_checked = false;
            state.reconcile_failed = true;
            state.rebuilding = false;
            state.last_reconcile = now();
        } else if (job.kind == JobKind::ApplyChanges) {
            // The paths taken by the failed job are lost, so a full scan has to replace them.
            state.dirty = true;
            state.changed.clear();
            state.added.clear();
            state.applying.reset();
        }
    }
}

// Starts the watcher without the mutex, because its callback locks it. The root may change in the
// meantime, so the generation is tested again before the watcher is stored.
void FileTableService::start_watch(const Job& job) {
    std::shared_ptr<const editor::RootRules> rules;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation) {
            return;
        }
        rules = effective_rules(it->second.spec);
    }
    const QString root = job.root;
    const uint64_t generation = job.generation;
    std::unique_ptr<editor::DirWatcher> watcher = editor::DirWatcher::start(
        to_wide_path(root), rules,
        [this, root, generation](editor::DirWatcher::Batch batch) {
            on_watch_batch(root, generation, std::move(batch));
        },
        nullptr, seams_.watch_limits);
    const bool remote = watcher && remote_volume(root);
    Watchers stopped;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(root);
        if (!stopping_ && it != roots_.end() && it->second.generation == generation) {
            stop_watch(generation, stopped);
            // The new watcher may already have reported a failure before this line, which
            // watch_failed shows. The root then must not count as watched.
            it->second.watched = watcher && !it->second.watch_failed;
            it->second.remote = remote;
            if (watcher) {
                watchers_[generation] = std::move(watcher);
            }
        }
    }
    // A replaced watcher, or a new one that found its root gone, is destroyed here after the
    // mutex.
    stopped.clear();
    watcher.reset();
}

// Runs as the watcher's callback and only records what changed; the worker applies it later. The
// disk test and the path matching come before the lock to keep it short.
void FileTableService::on_watch_batch(const QString& root, uint64_t generation,
                                      editor::DirWatcher::Batch batch) {
    const bool full = batch.overflow || batch.failed;
    const bool readable = full ? root_readable(root) : true;
    QStringList project_files;
    for (const std::string& path : batch.paths) {
        if (const auto project = project_file_for_change(path)) {
            const QString absolute = QDir::cleanPath(root + "/" + *project);
            if (!project_files.contains(absolute)) {
                project_files.append(absolute);
            }
        }
    }
    std::vector<std::string> dropped_changed;
    std::vector<std::string> dropped_added;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(root);
        if (stopping_ || it == roots_.end() || it->second.generation != generation) {
            return;
        }
        RootState& state = it->second;
        const int64_t t = now();
        if (batch.failed) {
            state.watch_failed = true;
            state.watched = false;
        }
        // After an overflow or failure the single paths are not enough, and a full scan is needed.
        // The exception is a root already known to be missing and still unreadable: marking it
        // again would start one scan after another without result.
        if (full && !(!readable && state.root_missing)) {
            state.dirty = true;
        }
        if (!state.dirty) {
            if (state.changed.empty()) {
                state.first_change = t;
            }
            try {
                state.changed.insert(state.changed.end(),
                                     std::make_move_iterator(batch.paths.begin()),
                                     std::make_move_iterator(batch.paths.end()));
                state.added.insert(state.added.end(), std::make_move_iterator(batch.added.begin()),
                                   std::make_move_iterator(batch.added.end()));
                // Past this number a full scan replaces the list, which also limits the memory
                // that a burst of changes can take.
                if (state.changed.size() > kMaxPendingPaths) {
                    state.dirty = true;
                }
            } catch (const std::bad_alloc&) {
                state.dirty = true;
            }
        }
        // The coming scan reads the whole root, so the paths are not needed. Swapping them out
        // lets up to kMaxPendingPaths strings and more be freed after the mutex.
        if (state.dirty) {
            dropped_changed.swap(state.changed);
            dropped_added.swap(state.added);
        }
        state.last_change = t;
    }
    dropped_changed = {};
    dropped_added = {};
    wake_.notify_one();
    if (!project_files.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, project_files] {
                for (const QString& file : project_files) {
                    emit projectFileChanged(file);
                }
            },
            Qt::QueuedConnection);
    }
}

void FileTableService::open_table(const Job& job) {
    RootSpec spec;
    uint64_t stamp = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation || it->second.table) {
            return;
        }
        spec = it->second.spec;
        stamp = stamp_of(spec);
    }
    // Watch first, so that nothing changed while the table loads is missed. Adding a watch to
    // every folder walks the whole tree, so it runs beside the read: the table is in use as soon
    // as it is read, and the job still ends with the watcher in place.
    std::future<void> watching;
    try {
        watching = std::async(std::launch::async, [this, &job] { start_watch(job); });
    } catch (const std::system_error&) {
        start_watch(job);
    }
    // The read runs without the mutex, so spec and stamp were copied above and the generation is
    // tested again before the table is stored.
    const QString path = table_path(spec);
    std::optional<editor::FileTable> loaded = editor::read_file_table(
        to_wide_path(path), root_key(spec).toStdString(), stamp, to_wide_path(spec.root));
    if (loaded) {
        auto table = std::make_shared<const editor::FileTable>(std::move(*loaded));
        {
            std::lock_guard lock(mutex_);
            const auto it = roots_.find(job.root);
            if (it != roots_.end() && it->second.generation == job.generation &&
                !it->second.table) {
                it->second.table = std::move(table);
                it->second.rebuilding = false;
            }
        }
        QFile file(path);
        // ReadWrite would create a missing file, hence the exists test; it does not truncate an
        // existing one. The file must be open for its time to be set. The new time marks the last
        // use, not just the last write.
        if (file.exists() && file.open(QIODevice::ReadWrite)) {
            file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        }
    }
    // Waits for the watcher, so the next job does not start before it is in place. The thread uses
    // job by reference, which must outlive it. An exception from start_watch comes out here and is
    // handled in run_job.
    if (watching.valid()) {
        watching.get();
    }
}

// Scans the whole root and replaces table and overlay with the result. The earlier table is handed
// to the scan as a start, even one made under former rules if there is no current table.
void FileTableService::reconcile(const Job& job) {
    RootSpec spec;
    std::shared_ptr<const editor::RootRules> rules;
    std::shared_ptr<const editor::FileTable> start;
    bool from_previous = false;
    bool restart = false;
    Watchers stopped;
    std::vector<std::string> pending_changed;
    std::vector<std::string> pending_added;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation) {
            return;
        }
        RootState& state = it->second;
        spec = state.spec;
        rules = effective_rules(spec);
        start = state.table;
        if (!start && state.previous_table) {
            start = state.previous_table;
            from_previous = true;
        }
        // Cleared before the scan, not after it. A change that arrives during the scan sets the
        // flag or the lists again and so leads to another pass; clearing afterwards would lose it.
        state.dirty = false;
        // The lists may hold 50,000 paths: they are freed after the mutex.
        pending_changed.swap(state.changed);
        pending_added.swap(state.added);
        // A failed watcher is restarted once per generation. After a second failure the root stays
        // unwatched, and request_reconcile treats it as unreliable.
        if (state.watch_failed) {
            stop_watch(state.generation, stopped);
            if (!state.watch_restarted) {
                state.watch_restarted = true;
                state.watch_failed = false;
                restart = true;
            }
        }
    }
    stopped.clear();
    pending_changed = {};
    pending_added = {};
    if (restart) {
        start_watch(job);
    }
    // An estimate from the previous contents: 200 folders and 3,000 files give 3,200. Without a
    // start table it is 0.
    estimated_total_ = start ? start->folder_count() + start->file_count() : 0;
    const std::filesystem::path root_path = to_wide_path(job.root);
    editor::ScanResult result =
        seams_.scan ? seams_.scan(root_path, *rules, start.get(), &files_done_, &cancel_)
                    : editor::scan_root(root_path, *rules, start.get(), 0, &files_done_, &cancel_);
    std::shared_ptr<const editor::FileTable> table;
    if (result.status == editor::ScanStatus::kDone && result.table) {
        table = std::make_shared<const editor::FileTable>(std::move(*result.table));
    }
    const bool missing = result.status == editor::ScanStatus::kFailed && !root_readable(job.root);
    bool needs_write = false;
    Dropped dropped;
    dropped.reserve(3);
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation) {
            return;
        }
        RootState& state = it->second;
        if (table) {
            // Worked out before the fields below are reset, since it depends on their old values.
            // Verdicts learned but not yet written are reason enough to write, even if the scan
            // found no difference.
            needs_write = result.changed || !start || from_previous || state.unsaved ||
                          (state.table && state.saved_learned < state.table->learned_count());
            dropped.push_back(std::exchange(state.table, table));
            dropped.push_back(std::move(state.overlay));
            state.unsaved = false;
            // Counts from zero for the new table, because nothing of it has been written yet.
            state.saved_learned = 0;
            dropped.push_back(std::move(state.previous_table));
        }
        // A cancelled scan says nothing about the root, so the earlier findings stay as they were.
        if (result.status != editor::ScanStatus::kStopped) {
            state.root_missing = missing;
            state.reconcile_failed = !table;
            state.rebuilding = false;
        }
        state.being_checked = false;
        state.last_reconcile = now();
    }
    dropped.clear();
    // The file is also written when nothing changed but it no longer exists, so a deleted cache
    // comes back with the next scan.
    if (table && !cancel_ && (needs_write || !QFileInfo::exists(table_path(spec)))) {
        save_root(job);
    }
}

// Brings the collected single changes into a new overlay without reading the whole root. It works
// on a snapshot outside the mutex and stores the result only if the root still has the same table
// and overlay.
void FileTableService::apply_changes(const Job& job) {
    Snapshot snap;
    std::shared_ptr<const std::vector<std::string>> applying;
    std::vector<std::string> added;
    std::shared_ptr<const editor::RootRules> rules;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation) {
            return;
        }
        RootState& state = it->second;
        // A scan that is pending or queued covers these changes as well, so there is nothing to
        // do.
        if (!state.table || state.dirty || state.being_checked) {
            return;
        }
        snap = {state.table, state.overlay};
        added = std::exchange(state.added, {});
        try {
            applying =
                std::make_shared<const std::vector<std::string>>(std::exchange(state.changed, {}));
        } catch (const std::bad_alloc&) {
            state.dirty = true;
            return;
        }
        // Published while the job runs, so that search_root and changed_files still list these
        // paths.
        state.applying = applying;
        rules = effective_rules(state.spec);
    }
    const std::vector<std::string>& changed = *applying;
    if (changed.empty()) {
        return;
    }
    const editor::ReconcileResult result =
        seams_.reconcile ? seams_.reconcile(snap, *rules, changed, added, &cancel_)
                         : editor::reconcile_root(snap, *rules, changed, added, &cancel_);
    if (result.status == editor::ReconcileStatus::kStopped) {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it != roots_.end()) {
            it->second.applying.reset();
        }
        return;
    }
    const bool readable =
        result.status == editor::ReconcileStatus::kRelist ? root_readable(job.root) : true;
    bool merge = false;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end()) {
            return;
        }
        RootState& state = it->second;
        // Cleared before the generation test, because the list belongs to this job and would
        // otherwise stay behind when the rules have changed.
        state.applying.reset();
        if (state.generation != job.generation) {
            return;
        }
        // The single paths were not enough, so a full scan follows. A root already known to be
        // missing is not marked again while it stays unreadable.
        if (result.status == editor::ReconcileStatus::kRelist) {
            if (readable || !state.root_missing) {
                state.dirty = true;
            }
            state.changed.clear();
            state.added.clear();
            return;
        }
        // The result is based on the snapshot. If table or overlay has been replaced since,
        // storing it would undo the newer state, so a scan sorts it out.
        if (state.table != snap.table || state.overlay != snap.overlay) {
            state.dirty = true;
            return;
        }
        if (!result.changed) {
            return;
        }
        state.overlay = result.overlay;
        state.unsaved = true;
        const uint64_t overlay_entries =
            result.overlay ? result.overlay->row_count() + result.overlay->folders.size() : 0;
        merge = overlay_needs_merge(overlay_entries,
                                    state.table->folder_count() + state.table->file_count());
    }
    if (merge && !cancel_) {
        flatten_into_table(job.root, job.generation);
    }
    QMetaObject::invokeMethod(
        this, [this] { schedule_save(true); }, Qt::QueuedConnection);
}

// Merges the overlay into a new table. The merge itself runs without the mutex, so table and
// overlay are compared by pointer before the result is stored; the snapshot keeps both alive, so
// an equal pointer means the same object. Returns false if there is nothing to merge or the result
// cannot be used.
bool FileTableService::flatten_into_table(const QString& root, uint64_t generation) {
    Snapshot snap;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(root);
        if (it == roots_.end() || it->second.generation != generation || !it->second.table ||
            !it->second.overlay) {
            return false;
        }
        snap = {it->second.table, it->second.overlay};
    }
    std::optional<editor::FileTable> merged = editor::flatten_overlay(snap);
    std::lock_guard lock(mutex_);
    const auto it = roots_.find(root);
    if (it == roots_.end() || it->second.generation != generation ||
        it->second.table != snap.table || it->second.overlay != snap.overlay) {
        return false;
    }
    if (!merged) {
        it->second.dirty = true;
        return false;
    }
    it->second.table = std::make_shared<const editor::FileTable>(std::move(*merged));
    it->second.overlay.reset();
    it->second.saved_learned = 0;
    return true;
}

// ---- storage ----

bool FileTableService::write_and_prune(const RootSpec& spec, const editor::FileTable& table,
                                       uint64_t stamp) {
    if (!write_table_file(spec, table, stamp)) {
        return false;
    }
    // Roots without a project file share one cache, which is trimmed after a successful write. The
    // files of the registered roots are passed along as in use. Their paths are worked out after
    // the mutex is released.
    if (spec.project_file.isEmpty()) {
        std::vector<RootSpec> free_roots;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [root, state] : roots_) {
                if (state.spec.project_file.isEmpty()) {
                    free_roots.push_back(state.spec);
                }
            }
        }
        QSet<QString> in_use;
        for (const RootSpec& free_root : free_roots) {
            in_use.insert(QFileInfo(table_path(free_root)).absoluteFilePath());
        }
        prune_table_cache(QDateTime::currentDateTime(), table_cache_limit_bytes(), in_use);
    }
    return true;
}

void FileTableService::save_root(const Job& job) {
    if (cancel_) {
        return;
    }
    // The file holds a single table, so a pending overlay is merged in first.
    flatten_into_table(job.root, job.generation);
    RootSpec spec;
    std::shared_ptr<const editor::FileTable> table;
    uint64_t stamp = 0;
    uint64_t learned = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(job.root);
        if (it == roots_.end() || it->second.generation != job.generation || !it->second.table) {
            return;
        }
        const RootState& state = it->second;
        spec = state.spec;
        table = state.table;
        stamp = stamp_of(spec);
        // Read before the write. Verdicts learned while the file is being written may be missing
        // from it; they then exceed this number and cause another save.
        learned = table->learned_count();
        // Only a plain save job may be skipped as needless. When reconcile calls this method, the
        // file has to be written even if the counts agree, for instance because it is missing.
        if (job.kind == JobKind::Save && learned == state.saved_learned && !state.unsaved) {
            return;
        }
    }
    if (!write_and_prune(spec, *table, stamp)) {
        report_save_failure(job.root);
        return;
    }
    std::lock_guard lock(mutex_);
    const auto it = roots_.find(job.root);
    // If another table has taken its place during the write, the numbers do not apply to it, and
    // its own save is still due.
    if (it != roots_.end() && it->second.table == table) {
        it->second.saved_learned = learned;
        // An overlay that arrived during the write is not in the file, so the root stays marked as
        // unsaved.
        if (!it->second.overlay) {
            it->second.unsaved = false;
        }
    }
}

// Announces a failure once per root, since saves repeat and would report the same trouble again.
// The set is touched only on the service's thread and needs no lock.
void FileTableService::report_save_failure(const QString& root) {
    QMetaObject::invokeMethod(
        this,
        [this, root] {
            if (!reported_failures_.contains(root)) {
                reported_failures_.insert(root);
                emit saveFailed(root);
            }
        },
        Qt::QueuedConnection);
}

bool FileTableService::save_released(const Released& record) {
    const QString path = table_path(record.spec);
    // If the folder for a project's table is gone, nothing is written there.
    if (!record.spec.project_file.isEmpty() && !QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        return false;
    }
    if (!record.snapshot.table) {
        return false;
    }
    if (!record.merge) {
        return write_and_prune(record.spec, *record.snapshot.table, record.stamp);
    }
    // With merge set, the snapshot's table is not written itself. Its verdicts are carried into
    // the table now on disk, which may be newer; if none is transferred, the file stays untouched
    // and this counts as success.
    std::optional<editor::FileTable> stored =
        editor::read_file_table(to_wide_path(path), root_key(record.spec).toStdString(),
                                record.stamp, to_wide_path(record.spec.root));
    if (!stored) {
        return false;
    }
    auto table = std::make_shared<const editor::FileTable>(std::move(*stored));
    if (transfer_verdicts(record.snapshot, {table, nullptr}) == 0) {
        return true;
    }
    return write_and_prune(record.spec, *table, record.stamp);
}

void FileTableService::delete_file(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    // Content index files go to the callback if one is set, so its owner handles the deletion. It
    // is copied and called without the mutex, because it may call back into the service.
    if (path.endsWith(".qelcidx")) {
        std::function<void(const QString&)> callback;
        {
            std::lock_guard lock(mutex_);
            callback = root_callback_;
        }
        if (callback) {
            callback(path);
            return;
        }
        editor::platform::remove_no_follow(to_wide_path(path));
        return;
    }
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link counts as a link even if it points to a
    // folder. Folders and missing files are left alone.
    if (::lstat(path.toLocal8Bit().constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        editor::platform::remove_no_follow(to_wide_path(path));
    }
}

// Belongs on the service's thread because of the timer. A restart delays the save by 30 seconds
// again, but not beyond 300 seconds after the first request: 280 seconds into the window the delay
// is 20 seconds. Without restart a running timer is left as it is.
void FileTableService::schedule_save(bool restart) {
    const int64_t t = now();
    if (!save_timer_.isActive()) {
        save_window_start_ = t;
    } else if (!restart) {
        return;
    }
    const int64_t left_ms = (save_window_start_ + 300'000'000'000LL - t) / 1'000'000;
    save_timer_.start(static_cast<int>(std::clamp<int64_t>(left_ms, 0, 30000)));
}

void FileTableService::queue_saves() {
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        for (const QString& root : std::as_const(order_)) {
            if (needs_save(roots_.at(root))) {
                queued = enqueue(JobKind::Save, root) || queued;
            }
        }
    }
    if (queued) {
        wake_worker();
    }
}

bool FileTableService::slow_volume(const QString& path) const {
    return seams_.slow_volume ? seams_.slow_volume(path) : is_slow_volume(path);
}

bool FileTableService::remote_volume(const QString& root) const {
    if (seams_.remote_volume) {
        return seams_.remote_volume(root);
    }
    return editor::platform::is_remote_volume(to_wide_path(root)) !=
           editor::platform::VolumeKind::Local;
}

// Can run more than once, from aboutToQuit and from the destructor. The order matters: first no
// new jobs, then no watchers, then no worker, and only then the remaining saves, which no other
// job can disturb any more.
void FileTableService::shutdown() {
    std::vector<Job> taken;
    Watchers stopped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        cancel_ = true;
        // Deletions and saves of released tables would be lost with the queue, so they are taken
        // out and carried out below. The other jobs are dropped; unsaved tables are found again
        // through needs_save.
        for (Job& job : queue_) {
            if (job.kind == JobKind::DeleteFile || job.kind == JobKind::SaveReleased) {
                taken.push_back(std::move(job));
            }
        }
        queue_.clear();
        for (auto& [root, state] : roots_) {
            state.being_checked = false;
            state.watched = false;
        }
        for (auto& [generation, watcher] : watchers_) {
            stopped.push_back(std::move(watcher));
        }
        watchers_.clear();
    }
    // Destroyed without the mutex, as a callback may be waiting for it. Such a callback then sees
    // stopping_ and returns.
    stopped.clear();
    wake_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
    const int64_t deadline = now() + kShutdownBudgetMs * 1'000'000;
    const auto guarded_save = [&](const Released& record) {
        // The deadline is tested before a save starts, so a write in progress is finished even if
        // it runs over. Tables on slow volumes are skipped, since one of them could use up the
        // whole budget.
        if (!QCoreApplication::instance() || now() >= deadline ||
            slow_volume(table_path(record.spec))) {
            return false;
        }
        try {
            return save_released(record);
        } catch (const std::exception&) {
            return false;
        }
    };
    for (const Job& job : taken) {
        // Deletions are not subject to the budget.
        if (job.kind == JobKind::DeleteFile) {
            delete_file(job.root);
        } else if (job.released) {
            guarded_save(*job.released);
        }
    }
    struct Pending {
        Released record;
        uint64_t learned;
    };
    // Collected after the worker has been joined, so that the results of its last job are
    // included.
    std::vector<Pending> pending;
    {
        std::lock_guard lock(mutex_);
        for (const QString& root : std::as_const(order_)) {
            const RootState& state = roots_.at(root);
            if (needs_save(state)) {
                pending.push_back(
                    {Released{
                         state.spec, {state.table, state.overlay}, stamp_of(state.spec), false},
                     state.table->learned_count()});
            }
        }
    }
    for (const Pending& p : pending) {
        if (!guarded_save(p.record)) {
            continue;
        }
        std::lock_guard lock(mutex_);
        const auto it = roots_.find(p.record.spec.root);
        // Recorded only if the root still has the table that was written, with the count taken
        // before the write.
        if (it != roots_.end() && it->second.table == p.record.snapshot.table) {
            it->second.saved_learned = p.learned;
        }
    }
    progress_timer_.stop();
    save_timer_.stop();
}

}  // namespace qel_app
