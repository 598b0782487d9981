/*
 * Runs queued tasks on a private thread pool, choosing by priority, an exclusive rule and a budget
 * for look-ahead work. submit puts a task in the ordered queue and pump hands what may run now to
 * the pool; when a task returns, finish gives its slot back and pumps again, so the queue drains
 * without polling. The queue, counters, generations and cancel flags are shared between the GUI
 * thread and the pool threads under one mutex, which pump, start_locked and cancel_kind_locked
 * expect to be held already.
 */
#include "app/view/BackgroundScheduler.h"

#include <QMutexLocker>
#include <QTimer>
#include <algorithm>
#include <thread>
#include <utility>

namespace qel_app {

namespace {

constexpr int kTickMs = 30;
constexpr int kMostThreads = 8;

}  // namespace

// Leaves one hardware thread free: 8 give 7, 16 give 8 through the cap, and an unknown count of 0
// gives 1. The clamp to 1024 keeps the cast to int in range.
int BackgroundScheduler::default_thread_count(unsigned hardware_threads) {
    const int n = static_cast<int>(std::min<unsigned>(hardware_threads, 1024));
    return std::min(kMostThreads, std::max(1, n - 1));
}

BackgroundScheduler::BackgroundScheduler(QObject* parent)
    : BackgroundScheduler(default_thread_count(std::thread::hardware_concurrency()), parent) {}

BackgroundScheduler::BackgroundScheduler(int thread_count, QObject* parent) : QObject(parent) {
    max_threads_ = std::max(1, thread_count);
    // At least 1 even when the halving gives 0, otherwise a single-threaded pool would never start
    // background work; 7 threads give a budget of 3.
    background_budget_ = std::max(1, max_threads_ / 2);
    pool_.setMaxThreadCount(max_threads_);
    tick_timer_ = new QTimer(this);
    tick_timer_->setSingleShot(true);
    tick_timer_->setInterval(kTickMs);
    connect(tick_timer_, &QTimer::timeout, this, &BackgroundScheduler::tick);
}

BackgroundScheduler::~BackgroundScheduler() {
    {
        QMutexLocker lock(&mutex_);
        for (int kind = 0; kind < kKinds; ++kind)
            cancel_kind_locked(static_cast<std::uint8_t>(kind));
        queue_.clear();
    }
    // Every counted task has returned; this only waits for the threads' last steps.
    pool_.waitForDone();
}

std::uint64_t BackgroundScheduler::submit(TaskSpec task) {
    // An unknown kind is counted as the spare one, so that its bookkeeping stays in range.
    task.kind = std::min<std::uint8_t>(task.kind, kKinds - 1);
    QMutexLocker lock(&mutex_);
    const std::uint64_t sequence = ++next_sequence_;
    task.key.sequence = sequence;
    const PriorityKey key = task.key;
    // Stale on arrival: dropped here, as the pump would, so that the pump need not walk the
    // queue for stale tasks (generations only rise in cancel_older, which removes its own).
    if (!is_stale(task)) queue_.emplace(key, Pending{sequence, std::move(task)});
    pump();
    return sequence;
}

void BackgroundScheduler::cancel_older(std::uint8_t kind, std::uint64_t generation) {
    if (kind >= kKinds) return;
    QMutexLocker lock(&mutex_);
    generation_by_kind_[kind] = generation;
    // Running tasks of the kind are told to stop whatever their generation, without waiting for
    // them; the fresh flag keeps tasks started later from seeing that signal. With generation 7,
    // queued tasks of 5 and 6 go and one of 7 stays.
    if (cancel_flag_by_kind_[kind]) cancel_flag_by_kind_[kind]->exchange(true);
    cancel_flag_by_kind_[kind] = std::make_shared<std::atomic<bool>>(false);
    std::erase_if(queue_, [&](const auto& entry) {
        return entry.second.spec.kind == kind && entry.second.spec.generation < generation;
    });
    pump();
}

void BackgroundScheduler::cancel_kind(std::uint8_t kind) {
    if (kind >= kKinds) return;
    QMutexLocker lock(&mutex_);
    cancel_kind_locked(kind);
}

void BackgroundScheduler::cancel_all() {
    QMutexLocker lock(&mutex_);
    for (int kind = 0; kind < kKinds; ++kind) cancel_kind_locked(static_cast<std::uint8_t>(kind));
}

void BackgroundScheduler::cancel_kind_locked(std::uint8_t kind) {
    if (cancel_flag_by_kind_[kind]) cancel_flag_by_kind_[kind]->exchange(true);
    // Emptying the queue first means that finish cannot start another task of this kind while the
    // wait below has released the mutex.
    std::erase_if(queue_, [&](const auto& entry) { return entry.second.spec.kind == kind; });
    while (running_by_kind_[kind] > 0) idle_.wait(&mutex_);
    cancel_flag_by_kind_[kind] = std::make_shared<std::atomic<bool>>(false);
}

void BackgroundScheduler::reprioritize(const std::function<PriorityKey(const TaskSpec&)>& key_of) {
    QMutexLocker lock(&mutex_);
    if (queue_.empty()) return;
    std::map<PriorityKey, Pending> reordered;
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        Pending& pending = it->second;
        // key_of runs with the mutex held and must not call back into the scheduler, which would
        // deadlock; the sequence it returns is overwritten by the one from submit.
        PriorityKey key = key_of(pending.spec);
        key.sequence = pending.sequence;
        pending.spec.key = key;
        reordered.emplace_hint(reordered.end(), key, std::move(pending));
    }
    queue_.swap(reordered);
    pump();
}

void BackgroundScheduler::request_tick() {
    // Starting a running timer restarts it: requests at 0, 10 and 20 ms give one tick at about 50
    // ms.
    if (tick_timer_ != nullptr) tick_timer_->start();
}

bool BackgroundScheduler::is_stale(const TaskSpec& spec) const {
    return spec.generation < generation_by_kind_[spec.kind];
}

void BackgroundScheduler::pump() {
    while (running_total_ < max_threads_) {
        bool urgent_seen = false;
        auto taken = queue_.end();
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            const TaskSpec& spec = it->second.spec;
            if (spec.key.priority < kBackgroundPriority) urgent_seen = true;
            // A blocked exclusive task is passed over, not waited for, so ordinary tasks behind it
            // can still use the free threads.
            if (spec.exclusive && exclusive_running_) continue;
            if (spec.key.priority != kBackgroundPriority) {
                taken = it;
                break;
            }
            // Look-ahead work yields to an urgent task that the exclusive rule holds back.
            if (urgent_seen) continue;
            if (background_running_ < background_budget_) {
                taken = it;
                break;
            }
        }
        if (taken == queue_.end()) return;
        Pending pending = std::move(taken->second);
        queue_.erase(taken);
        start_locked(std::move(pending));
    }
}

void BackgroundScheduler::start_locked(Pending pending) {
    const std::uint8_t kind = pending.spec.kind;
    const bool background = pending.spec.key.priority == kBackgroundPriority;
    const bool exclusive = pending.spec.exclusive;
    ++running_total_;
    ++running_by_kind_[kind];
    if (background) ++background_running_;
    if (exclusive) exclusive_running_ = true;
    if (!cancel_flag_by_kind_[kind])
        cancel_flag_by_kind_[kind] = std::make_shared<std::atomic<bool>>(false);
    CancelFlag flag = cancel_flag_by_kind_[kind];
    pool_.start([this, run = std::move(pending.spec.run), flag = std::move(flag), kind, exclusive,
                 background] {
        // An exception must not get past this block: finish would be skipped and cancel_kind would
        // wait forever on the kind's count.
        if (run) {
            try {
                run(flag);
            } catch (...) {
                // A failed task counts as finished.
            }
        }
        finish(kind, exclusive, background);
    });
}

void BackgroundScheduler::finish(std::uint8_t kind, bool exclusive, bool background) {
    QMutexLocker lock(&mutex_);
    --running_total_;
    --running_by_kind_[kind];
    if (background) --background_running_;
    if (exclusive) exclusive_running_ = false;
    // Waiters test their own kind's count again, so a wake-up for another kind just sends them
    // back to waiting.
    idle_.wakeAll();
    pump();
}

}  // namespace qel_app
