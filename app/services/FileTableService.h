#pragma once

// One live file table per workspace root: a stored table put into use at once, a full listing on
// a worker thread, a watcher per root whose changes are relisted into an overlay, and the writes
// that keep the stored tables current. The GUI thread hears of work only through signals.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/services/RootSpec.h"
#include "editor/DirWatcher.h"
#include "editor/FolderScan.h"
#include "editor/Reconcile.h"
#include "editor/TableSnapshot.h"

namespace qel_app {

class FileTableService : public QObject {
    Q_OBJECT

  public:
    using Snapshot = editor::TableSnapshot;

    struct Progress {
        bool busy = false;
        uint64_t files_done = 0;
        uint64_t estimated_total = 0;
        QStringList checking;
        QString current_root;
    };

    enum class JobKind : int32_t {
        Open = 0,
        Reconcile = 1,
        Save = 2,
        DeleteFile = 3,
        ApplyChanges = 4,
        SaveReleased = 5,
    };

    // What a search needs of one root, read under one lock so its parts agree with each other.
    struct SearchRoot {
        Snapshot snapshot;
        std::shared_ptr<const editor::RootRules> rules;  // null for a root not attached
        bool being_checked = false;
        // A watched table with no unapplied changes and no check running: the content index may
        // narrow its search.
        bool index_eligible = false;
        std::vector<std::string> changed_files;  // as changed_files(); only when index_eligible
    };

    struct Released {
        RootSpec spec;
        Snapshot snapshot;
        uint64_t stamp = 0;
        bool merge = false;
    };

    struct Job {
        JobKind kind = JobKind::Open;
        QString root;
        uint64_t generation = 0;
        std::shared_ptr<const Released> released;
    };

    // Test seams: every member left empty keeps the real behaviour.
    struct Seams {
        std::function<int64_t()> now;  // steady-clock nanoseconds
        // Runs on the worker before each job that is not stale; may block or throw.
        std::function<void(const Job&)> before_job;
        std::function<editor::ScanResult(const std::filesystem::path&, const editor::RootRules&,
                                         const editor::FileTable*, std::atomic<uint64_t>*,
                                         const std::atomic<bool>*)>
            scan;
        std::function<editor::ReconcileResult(
            const Snapshot&, const editor::RootRules&, const std::vector<std::string>&,
            const std::vector<std::string>&, const std::atomic<bool>*)>
            reconcile;
        editor::DirWatcher::Limits watch_limits;
        std::function<bool(const QString&)> slow_volume;
        std::function<bool(const QString&)> remote_volume;
    };

    static FileTableService& instance();

    explicit FileTableService(Seams seams = {}, QObject* parent = nullptr);
    ~FileTableService() override;
    FileTableService(const FileTableService&) = delete;
    FileTableService& operator=(const FileTableService&) = delete;

    void set_roots(const void* owner, const QList<RootSpec>& specs);
    void release_owner(const void* owner);

    Snapshot snapshot(const QString& root) const;
    SearchRoot search_root(const QString& root) const;
    std::shared_ptr<const editor::RootRules> rules(const QString& root) const;
    RootSpec root_spec(const QString& root) const;
    RootSpec root_spec_for_path(const QString& path) const;
    std::vector<std::string> changed_files(const QString& root) const;
    bool is_dirty(const QString& root) const;
    bool is_being_checked(const QString& root) const;
    bool is_watched(const QString& root) const;
    bool is_rebuilding(const QString& root) const;
    bool is_root_missing(const QString& root) const;
    Progress progress() const;

    void request_reconcile(const QStringList& roots);
    void wake_if_pending();
    void set_root_callback(std::function<void(const QString&)> callback);
    void adopt_build_verdicts(const RootSpec& spec, const Snapshot& snapshot);
    void delete_root_files(const QString& project_file, const QString& root);
    void shutdown();

    // Tests: the queue as it stands, and a hold that keeps the worker from taking jobs.
    std::vector<Job> queued_jobs() const;
    void set_held(bool held);
    // Benchmarks: the longest a query waited for the mutex so far, in nanoseconds.
    int64_t longest_query_wait_ns() const { return longest_query_wait_ns_.load(); }
    // Tests: whether the save timer runs and its interval.
    bool save_timer_active() const { return save_timer_.isActive(); }
    int save_timer_interval() const { return save_timer_.interval(); }
    // (Re)starts the save timer within the save window; GUI thread.
    void schedule_save(bool restart);

    // Limits of the watched-change handling.
    static constexpr size_t kMaxPendingPaths = 50000;
    static constexpr int64_t kQuietNs = 300'000'000;
    static constexpr int64_t kMaxDelayNs = 2'000'000'000;
    static constexpr int64_t kOnDemandNs = 600'000'000'000;
    static constexpr int64_t kShutdownBudgetMs = 3000;

    static bool overlay_needs_merge(uint64_t overlay_entries, uint64_t table_entries);
    static std::optional<QString> project_file_for_change(std::string_view path);

  signals:
    void progressChanged();
    void reconcileFinished(const QString& root);
    void rootReleased(const QString& root);
    void rootReassigned(const QString& root);
    void saveFailed(const QString& root);
    void projectFileChanged(const QString& project_file);

  private:
    struct RootState {
        RootSpec spec;
        QSet<const void*> owners;
        std::shared_ptr<const editor::FileTable> table;
        uint64_t generation = 0;
        bool being_checked = false;
        uint64_t saved_learned = 0;
        std::optional<int64_t> last_reconcile;  // never reconciled: empty
        std::shared_ptr<const editor::FileTableOverlay> overlay;
        bool watched = false;
        bool watch_restarted = false;
        bool watch_failed = false;
        bool root_missing = false;
        bool reconcile_failed = false;
        bool remote = false;
        std::vector<std::string> changed;
        std::vector<std::string> added;
        // Shared with the running ApplyChanges job, which reads the same paths: handing them over
        // under the mutex copies no path.
        std::shared_ptr<const std::vector<std::string>> applying;
        bool dirty = false;
        bool unsaved = false;
        int64_t first_change = 0;
        int64_t last_change = 0;
        std::shared_ptr<const editor::FileTable> previous_table;
        bool rebuilding = false;
    };
    using Watchers = std::vector<std::unique_ptr<editor::DirWatcher>>;
    // Tables and overlays let go under the mutex, freed after it is released: freeing a large
    // table takes milliseconds that a waiting query would otherwise spend blocked.
    using Dropped = std::vector<std::shared_ptr<const void>>;

    int64_t now() const;
    std::shared_ptr<const editor::RootRules> effective_rules(const RootSpec& spec) const;
    uint64_t stamp_of(const RootSpec& spec) const;
    static bool needs_save(const RootState& state);

    bool enqueue(JobKind kind, const QString& root);
    void purge_jobs(const QString& root);
    void wake_worker();
    // How GUI queries take the mutex: spinning up to kQuerySpinUs before sleeping on it.
    std::unique_lock<std::mutex> query_lock() const;
    static constexpr int kQuerySpinUs = 200;
    bool release_root(const QString& root, Watchers& stopped, Dropped& dropped);
    void stop_watch(uint64_t generation, Watchers& stopped);
    bool has_queued(JobKind kind, const QString& root) const;
    void start_progress();
    std::optional<int64_t> plan_due_work(int64_t now, bool& queued_reconciles);

    void worker_loop();
    void run_job(const Job& job);
    void start_watch(const Job& job);
    void on_watch_batch(const QString& root, uint64_t generation, editor::DirWatcher::Batch batch);
    void open_table(const Job& job);
    void reconcile(const Job& job);
    void apply_changes(const Job& job);
    void save_root(const Job& job);
    bool save_released(const Released& record);
    bool write_and_prune(const RootSpec& spec, const editor::FileTable& table, uint64_t stamp);
    bool flatten_into_table(const QString& root, uint64_t generation);
    void delete_file(const QString& path);
    void report_save_failure(const QString& root);
    void queue_saves();
    bool slow_volume(const QString& path) const;
    bool remote_volume(const QString& root) const;

    Seams seams_;
    std::shared_ptr<const editor::RootRules> default_rules_;

    mutable std::mutex mutex_;
    mutable std::atomic<int64_t> longest_query_wait_ns_{0};
    std::condition_variable wake_;
    std::unordered_map<QString, RootState> roots_;
    QStringList order_;  // attach order of the roots, for progress
    std::deque<Job> queue_;
    QString current_root_;
    uint64_t current_generation_ = 0;
    uint64_t next_generation_ = 1;
    bool stopping_ = false;
    bool held_ = false;
    std::atomic<bool> cancel_{false};
    std::atomic<uint64_t> files_done_{0};
    std::atomic<uint64_t> estimated_total_{0};
    std::map<uint64_t, std::unique_ptr<editor::DirWatcher>> watchers_;
    std::thread worker_;
    QTimer progress_timer_;
    QTimer save_timer_;
    int64_t save_window_start_ = 0;
    QSet<QString> reported_failures_;
    std::function<void(const QString&)> root_callback_;
};

}  // namespace qel_app
