#pragma once

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QWaitCondition>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/view/PriorityKey.h"

class QTimer;

namespace qel_app {

// The background work of one tab on a private pool of threads, run in priority order.
// Every operation is called on the GUI thread; task bodies run on the pool.
class BackgroundScheduler : public QObject {
    Q_OBJECT

  public:
    static constexpr int kKinds = 5;
    static constexpr std::int32_t kBackgroundPriority = 2000;

    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    struct TaskSpec {
        std::uint8_t kind = 0;  // 0 line index, 1 row count, 2 layout, 3 syntax, 4 freeing
        PriorityKey key;
        std::uint64_t generation = 0;  // below its kind's generation: dropped unrun
        bool exclusive = false;        // at most one exclusive task runs at a time
        std::uint64_t anchor = 0;      // only handed to reprioritize functions
        std::function<void(const CancelFlag&)> run;
    };

    // Thread count for a hardware thread count (0 when unknown).
    static int default_thread_count(unsigned hardware_threads);

    explicit BackgroundScheduler(QObject* parent = nullptr);
    BackgroundScheduler(int thread_count, QObject* parent = nullptr);
    ~BackgroundScheduler() override;

    std::uint64_t submit(TaskSpec task);
    void cancel_older(std::uint8_t kind, std::uint64_t generation);
    // Blocks until the kind's running tasks have returned.
    void cancel_kind(std::uint8_t kind);
    void cancel_all();
    void reprioritize(const std::function<PriorityKey(const TaskSpec&)>& key_of);
    // Coalesces a burst of requests into one tick 30 ms after the last.
    void request_tick();

    int max_threads() const { return max_threads_; }
    int background_budget() const { return background_budget_; }

  signals:
    void tick();

  private:
    struct Pending {
        std::uint64_t sequence = 0;
        TaskSpec spec;
    };

    bool is_stale(const TaskSpec& spec) const;
    void pump();
    void start_locked(Pending pending);
    void cancel_kind_locked(std::uint8_t kind);
    void finish(std::uint8_t kind, bool exclusive, bool background);

    // Declared first so that it goes last: its destruction waits for the pool threads.
    QThreadPool pool_;
    QTimer* tick_timer_ = nullptr;
    int max_threads_ = 1;
    int background_budget_ = 1;
    int background_running_ = 0;
    QMutex mutex_;
    QWaitCondition idle_;
    std::map<PriorityKey, Pending> queue_;
    std::array<std::int32_t, kKinds> running_by_kind_{};
    std::int32_t running_total_ = 0;
    bool exclusive_running_ = false;
    std::array<std::uint64_t, kKinds> generation_by_kind_{};
    std::array<CancelFlag, kKinds> cancel_flag_by_kind_{};
    std::uint64_t next_sequence_ = 0;
};

}  // namespace qel_app
