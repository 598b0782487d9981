/*
 * Turns file-table snapshots into index folders on disk and lends the loaded indexes to searches.
 * Signals from the tables and project requests become queued jobs, at most one per root, and a
 * single worker passes them to build, which keeps, refreshes or rebuilds the folder. jobs_mutex_
 * guards the queue, the running job and the progress; indexes_mutex_ guards the cached and lent
 * indexes and is taken first where both are held. Before a folder is removed, wait_for_readers
 * closes it to new searches, and reopen_index has to follow.
 */
#include "app/services/ContentIndexService.h"

#include <sys/stat.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/workspace/ProjectFile.h"
#include "app/workspace/ProjectPaths.h"
#include "editor/cidx/BuildStats.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/platform/BackgroundMode.h"
#include "editor/platform/NoFollowRemoval.h"

namespace qel_app {

namespace {

// An index whose stats name a lower builder is not kept as it is: with 3 it goes through a build
// even if it loads cleanly.
constexpr uint64_t kCurrentBuilder = 4;

// The lent lists hold weak pointers, so they never keep an index alive; once the expired ones are
// gone, an empty list means that no reader is left. Call with indexes_mutex_ held.
void drop_expired(std::vector<std::weak_ptr<const editor::cidx::SearchIndex>>& lent) {
    lent.erase(std::remove_if(lent.begin(), lent.end(), [](const auto& w) { return w.expired(); }),
               lent.end());
}

// The index is written only into a real folder, or where nothing is yet: a link or a file in its
// place would have the builder reset and purge someone else's files.
bool index_place_usable(const QString& folder) {
    struct stat info {};
    // lstat looks at a link itself, not at its target. Only ENOENT counts as a free place; after
    // another error nothing is known about what lies there.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return errno == ENOENT;
    return S_ISDIR(info.st_mode);
}

// Unlike index_place_usable, this is false for a missing folder: there is nothing to remove then.
bool is_plain_folder(const QString& folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

ContentIndexService& ContentIndexService::instance() {
    // Lives until the program exits; stop runs from aboutToQuit.
    static ContentIndexService* service = new ContentIndexService(nullptr);
    return *service;
}

ContentIndexService::ContentIndexService(FileTableService* tables, Seams seams, QObject* parent)
    : QObject(parent), seams_(std::move(seams)) {
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ContentIndexService::stop);
    }
    tables_ = tables != nullptr ? tables : &FileTableService::instance();
    connect(tables_, &FileTableService::reconcileFinished, this,
            &ContentIndexService::on_reconcile_finished);
    connect(tables_, &FileTableService::rootReleased, this, &ContentIndexService::on_root_released);
    connect(tables_, &FileTableService::rootReassigned, this,
            &ContentIndexService::on_reconcile_finished);
    // The path is taken as an index folder, not as a root, and delete_index blocks its caller
    // until the folder is free or the service stops.
    tables_->set_root_callback([this](const QString& path) { delete_index(path); });
}

ContentIndexService::~ContentIndexService() {
    stop();
    // The callback captures this object, so it must not stay behind; the tables have to outlive
    // the service.
    tables_->set_root_callback({});
}

// Rules, salt and text limit all go into the identity, so a change to one of them keeps
// search_index from lending a cached index made under the old values.
editor::cidx::IndexIdentity ContentIndexService::identity_for(const RootSpec& spec,
                                                              const editor::RootRules& rules) {
    return {root_key(spec).toStdString(), rules.fingerprint ^ kStampSalt, kTextLimit};
}

// Needs just the job, so a queued job can be matched against a folder under deletion before it
// runs.
QString ContentIndexService::index_folder(const Job& job) {
    return content_index_path(RootSpec{job.root, job.project_file, nullptr});
}

// The worker calls this, but the queued call emits the signal on this object's own thread. The
// signal carries no data; receivers read the newest state through progress().
void ContentIndexService::post_progress() {
    QMetaObject::invokeMethod(
        this, [this] { emit progressChanged(); }, Qt::QueuedConnection);
}

// Queues the first job of a root. Later signals for it are turned away by known_ until the root is
// released. A rebuild that index_project could only note down is taken up here as a forced job.
void ContentIndexService::on_reconcile_finished(const QString& root) {
    const RootSpec spec = tables_->root_spec(root);
    if (spec.project_file.isEmpty()) return;
    if (!tables_->snapshot(root).table) return;
    bool force = false;
    {
        std::lock_guard lock(jobs_mutex_);
        if (known_.contains(root)) return;
        force = pending_rebuild_.remove(root);
    }
    enqueue({root, spec.project_file, force});
}

// Asks for a full rebuild of the project's folders, leaving out those the tables assign to another
// project. Folders seen before are queued at once; the others wait in pending_rebuild_ for their
// first reconcile.
void ContentIndexService::index_project(const QString& project_file) {
    if (project_file.isEmpty()) return;
    const ProjectFile project = load_project_file(project_file);
    if (project.status != ProjectFile::Status::Ok) return;
    QStringList collected;
    {
        std::lock_guard lock(jobs_mutex_);
        for (const QString& folder : project.folders) {
            if (tables_->root_spec(folder).project_file != project_file) continue;
            if (known_.contains(folder))
                collected.append(folder);
            else
                pending_rebuild_.insert(folder);
        }
    }
    // Queued after the lock is released, because enqueue takes jobs_mutex_ itself and the mutex is
    // not recursive.
    for (const QString& folder : collected) enqueue({folder, project_file, true});
}

void ContentIndexService::enqueue(Job job) {
    {
        std::lock_guard lock(jobs_mutex_);
        if (stopping_) return;
        known_.insert(job.root);
        std::erase_if(queue_, [&](const Job& queued) { return queued.root == job.root; });
        // A forced job makes a running build of the same root pointless, so that build is told to
        // end; an unforced one lets it finish.
        if (job.force && current_ && current_->root == job.root) cancel_.exchange(true);
        queue_.push_back(std::move(job));
        // Started on first use and under the lock, so two callers cannot both start it. After stop
        // has set stopping_ no thread is started any more, which lets stop join without the lock.
        if (!worker_.joinable()) worker_ = std::thread([this] { run_worker(); });
    }
    work_.notify_one();
}

void ContentIndexService::run_worker() {
    const editor::platform::BackgroundMode background;
    for (;;) {
        Job job;
        QString folder;
        {
            std::unique_lock lock(jobs_mutex_);
            auto next = queue_.end();
            // Picks the oldest job whose folder is not being deleted: if A's folder is and B
            // stands behind it, B runs first. delete_index wakes the worker again when A is free.
            work_.wait(lock, [&] {
                if (stopping_) return true;
                next = std::find_if(queue_.begin(), queue_.end(), [&](const Job& queued) {
                    return !deleting_.contains(index_folder(queued));
                });
                return next != queue_.end();
            });
            if (stopping_) return;
            job = std::move(*next);
            queue_.erase(next);
            folder = index_folder(job);
            // Published in the same locked step that takes the job off the queue, so delete_index
            // finds it in one place or the other.
            current_ = job;
            current_folder_ = folder;
            // Clears a request meant for the previous job. A stop cannot be lost here, since
            // stopping_ was checked under the same lock.
            cancel_.exchange(false);
        }
        {
            std::lock_guard lock(indexes_mutex_);
            const auto entry = indexes_.find(folder);
            // The cache would otherwise keep the old index alive during the build. Searches that
            // come meanwhile load the folder themselves.
            if (entry != indexes_.end()) entry->second.cached.reset();
        }
        try {
            build(job);
        } catch (const std::exception&) {
            // A failed job leaves the last good index; the next job of the root tries again.
        }
        {
            std::lock_guard lock(jobs_mutex_);
            // Reached after a failed build too, so a delete_index waiting for current_folder_ to
            // change is not left hanging.
            current_.reset();
            current_folder_.clear();
            progress_ = {};
        }
        build_ended_.notify_all();
        post_progress();
    }
}

// Does the least work that fits the job: a complete, current index is left alone, one with a
// differing segment count gets new stats, and the rest goes to the builder. A forced job removes
// the folder first.
void ContentIndexService::build(const Job& job) {
    const RootSpec spec = tables_->root_spec(job.root);
    // The root may have been released or given to another project since the job was queued.
    if (spec.root.isEmpty() || spec.project_file != job.project_file) return;
    const FileTableService::Snapshot snapshot = tables_->snapshot(job.root);
    const std::shared_ptr<const editor::RootRules> rules = tables_->rules(job.root);
    if (!snapshot.table || !rules) return;
    if (!ensure_project_gitignore(QFileInfo(job.project_file).absolutePath())) return;

    const QString folder = content_index_path(spec);
    const std::filesystem::path wide = to_wide_path(folder);
    const editor::cidx::IndexIdentity identity = identity_for(spec, *rules);
    if (!index_place_usable(folder)) return;

    if (job.force && is_plain_folder(folder)) {
        // A cancelled wait has already opened the folder again and leaves its files untouched.
        if (!wait_for_readers(folder, &cancel_)) return;
        editor::platform::remove_no_follow(wide);
        reopen_index(folder);
    }

    const std::optional<editor::cidx::BuildStats> stats = editor::cidx::read_build_stats(wide);
    std::optional<editor::cidx::LoadedIndex> loaded;
    if (!job.force && stats && stats->outcome == "finished" && stats->builder >= kCurrentBuilder) {
        loaded = editor::cidx::load_index(wide, identity);
        if (loaded->usable && loaded->failed_segments == 0) {
            // Stats that name 5 segments with 5 loaded mean nothing to do; with 6 loaded only the
            // stats are written anew.
            if (stats->segments == loaded->segments.size()) return;
            report_finishing(job.root);
            editor::cidx::BuildStats fresh = *stats;
            editor::cidx::collect_stats(loaded->segments, fresh);
            editor::cidx::write_build_stats(wide, fresh);
            return;
        }
    }
    if (!job.force) {
        if (!loaded) loaded = editor::cidx::load_index(wide, identity);
        // Readers have to let go only of an index that does not fit this identity. One with failed
        // segments or unfinished stats stays open to searches while the builder works on it.
        if (!loaded->usable) {
            if (!wait_for_readers(folder, &cancel_)) return;
            reopen_index(folder);
        }
    }
    // Lets go of the segments loaded for the check before the builder works in the same folder.
    loaded.reset();

    editor::cidx::BuildSettings settings;
    settings.index_dir = wide;
    settings.identity = identity;
    settings.rich_limit = kRichLimit;
    settings.workers = 0;
    settings.memory_budget = kMemoryBudget;
    settings.pending_text_limit = kSegmentBudget;
    settings.disk_reserve = kDiskReserve;
    settings.free_space = seams_.free_space;
    settings.cancel = &cancel_;
    settings.progress = [this](const editor::cidx::BuildProgress& p) {
        {
            std::lock_guard lock(jobs_mutex_);
            progress_.files_done = p.files_done;
            progress_.files_total = p.files_planned;
            progress_.bytes_done = p.bytes_done;
            progress_.bytes_total = p.bytes_planned;
        }
        post_progress();
    };
    if (seams_.file_read) {
        settings.after_read = [read = seams_.file_read](const std::filesystem::path& path,
                                                        const editor::cidx::BuildStamp&,
                                                        uint64_t) { read(path); };
    }
    {
        std::lock_guard lock(jobs_mutex_);
        // The build uses this pointer without the lock, which holds because set_callbacks never
        // replaces an installed extractor.
        settings.extractor = extractor_installed_ ? &extractor_ : nullptr;
        progress_ = {};
        progress_.active = true;
        progress_.root = job.root;
    }
    post_progress();

    const editor::cidx::BuildResult result = editor::cidx::build(snapshot, settings);
    tables_->adopt_build_verdicts(spec, snapshot);
    report_finishing(job.root);

    // Read back from disk whatever the outcome was, so the stats describe the segments that are
    // really there.
    const editor::cidx::LoadedIndex built = editor::cidx::load_index(wide, identity);
    if (built.usable) {
        editor::cidx::BuildStats fresh = result.stats;
        editor::cidx::collect_stats(built.segments, fresh);
        editor::cidx::write_build_stats(wide, fresh);
    }
}

// Sets the root and the active flag too, because the stats-only path comes here without having
// started any progress.
void ContentIndexService::report_finishing(const QString& root) {
    {
        std::lock_guard lock(jobs_mutex_);
        progress_.active = true;
        progress_.root = root;
        progress_.finishing = true;
    }
    post_progress();
}

std::shared_ptr<const editor::cidx::SearchIndex> ContentIndexService::search_index(
    const QString& root) {
    const RootSpec spec = tables_->root_spec(root);
    if (spec.project_file.isEmpty()) return nullptr;
    const std::shared_ptr<const editor::RootRules> rules = tables_->rules(root);
    if (!rules) return nullptr;
    const QString folder = content_index_path(spec);
    const editor::cidx::IndexIdentity identity = identity_for(spec, *rules);

    // Held through the load, so wait_for_readers cannot close the folder between the check of
    // closing and the new entry in lent.
    std::lock_guard lock(indexes_mutex_);
    IndexEntry& entry = indexes_[folder];
    if (entry.closing) return nullptr;
    entry.root = root;
    bool building = false;
    {
        std::lock_guard jobs(jobs_mutex_);
        building = current_folder_ == folder;
    }
    if (!building && entry.cached && entry.cached->loaded().identity == identity)
        return entry.cached;
    entry.cached.reset();
    editor::cidx::LoadedIndex loaded = editor::cidx::load_index(to_wide_path(folder), identity);
    if (!loaded.usable || loaded.segments.empty()) return nullptr;
    auto index = std::make_shared<const editor::cidx::SearchIndex>(std::move(loaded));
    drop_expired(entry.lent);
    entry.lent.push_back(index);
    // An index loaded during a build is lent but not cached, since the folder is still changing;
    // the next search loads it again.
    if (!building) entry.cached = index;
    return index;
}

// On true the folder stays closed and search_index returns null for it until the caller runs
// reopen_index. On false it is open again.
bool ContentIndexService::wait_for_readers(const QString& folder, const std::atomic<bool>* cancel) {
    std::unique_lock lock(indexes_mutex_);
    for (;;) {
        IndexEntry& entry = indexes_[folder];
        // The service's own strong pointer has to go as well, or the weak one in lent would never
        // expire.
        entry.cached.reset();
        entry.closing = true;
        drop_expired(entry.lent);
        if (entry.lent.empty()) return true;
        if (stopping_ || (cancel != nullptr && cancel->load())) {
            entry.closing = false;
            return false;
        }
        // Released while waiting, so searches of other folders go on.
        lock.unlock();
        if (seams_.poll_wait)
            seams_.poll_wait();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lock.lock();
    }
}

void ContentIndexService::reopen_index(const QString& folder) {
    std::lock_guard lock(indexes_mutex_);
    indexes_[folder].closing = false;
}

void ContentIndexService::delete_index(const QString& folder) {
    {
        std::unique_lock lock(jobs_mutex_);
        // A list, not a set: two overlapping deletions of one folder add two entries, and it stays
        // blocked until both are done.
        deleting_.append(folder);
        std::erase_if(queue_, [&](const Job& job) { return index_folder(job) == folder; });
        if (current_folder_ == folder) {
            cancel_.exchange(true);
            build_ended_.wait(lock, [&] { return current_folder_ != folder; });
        }
    }
    // Without a cancel flag, only the last reader leaving or stop ends the wait; after stop the
    // folder stays on disk.
    if (wait_for_readers(folder, nullptr)) {
        // Whatever is in the folder's place goes; a link goes without its target.
        editor::platform::remove_no_follow(to_wide_path(folder));
        reopen_index(folder);
    }
    {
        std::lock_guard lock(jobs_mutex_);
        deleting_.removeOne(folder);
    }
    work_.notify_one();
}

void ContentIndexService::on_root_released(const QString& root) {
    {
        std::lock_guard lock(jobs_mutex_);
        known_.remove(root);
        std::erase_if(queue_, [&](const Job& job) { return job.root == root; });
        if (current_ && current_->root == root) cancel_.exchange(true);
    }
    std::lock_guard lock(indexes_mutex_);
    for (auto& [folder, entry] : indexes_) {
        // Only the cached index goes. The entry and its lent list stay, so a later deletion still
        // waits for searches that hold the index.
        if (entry.root == root) entry.cached.reset();
    }
}

void ContentIndexService::set_callbacks(editor::TextExtractor extractor) {
    std::lock_guard lock(jobs_mutex_);
    if (extractor_installed_) return;
    extractor_ = std::move(extractor);
    extractor_installed_ = true;
}

ContentIndexService::Progress ContentIndexService::progress() const {
    std::lock_guard lock(jobs_mutex_);
    return progress_;
}

void ContentIndexService::stop() {
    {
        std::lock_guard lock(jobs_mutex_);
        stopping_ = true;
        cancel_.exchange(true);
        queue_.clear();
    }
    work_.notify_all();
    // Joined outside the lock, which the worker needs to finish its job. The joinable check lets
    // the destructor call stop again after the quit hook.
    if (worker_.joinable()) worker_.join();
}

std::vector<ContentIndexService::Job> ContentIndexService::queued_jobs() const {
    std::lock_guard lock(jobs_mutex_);
    return {queue_.begin(), queue_.end()};
}

bool ContentIndexService::idle() const {
    std::lock_guard lock(jobs_mutex_);
    return queue_.empty() && !current_;
}

}  // namespace qel_app
