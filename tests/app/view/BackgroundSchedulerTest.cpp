/*
 * Drives BackgroundScheduler through its public calls and checks the order, limits and
 * cancellation of its tasks. Most tests occupy a worker with a task that blocks on a Gate, queue
 * more work behind it, open the gate and compare the names a Journal collected. Task bodies run on
 * the scheduler's threads while the test thread polls with QTRY macros, so what both sides touch
 * is behind a mutex, atomic, or read only once a later signal has been seen. A check that
 * something did not run follows a wait for a task that would have come after it.
 */
#include "app/view/BackgroundScheduler.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using Spec = BackgroundScheduler::TaskSpec;
using Flag = BackgroundScheduler::CancelFlag;

// A latch the test opens to let held tasks return.
class Gate {
  public:
    // The gate stays open once opened, so a task that reaches wait() later passes straight
    // through. Several tasks may block on one gate, hence notify_all.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // The predicate covers both a spurious wakeup and a gate opened before the task got here.
        cv_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Names of tasks in the order they started.
class Journal {
  public:
    void add(const std::string& name) {
        std::lock_guard lock(mutex_);
        names_.push_back(name);
    }
    // Returns a copy, so the caller can walk it while workers keep adding names.
    std::vector<std::string> names() {
        std::lock_guard lock(mutex_);
        return names_;
    }
    std::size_t size() { return names().size(); }
    bool has(const std::string& name) {
        for (const auto& n : names())
            if (n == name) return true;
        return false;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

Spec task(std::uint8_t kind, std::int32_t priority, std::function<void(const Flag&)> run,
          std::uint64_t generation = 0, bool exclusive = false) {
    Spec s;
    s.kind = kind;
    // The last two parts of the key are zero, so tasks given the same priority compare equal and
    // only submission order separates them.
    s.key = PriorityKey{priority, 0, 0};
    s.generation = generation;
    s.exclusive = exclusive;
    s.run = std::move(run);
    return s;
}

// The name is copied into the task, which may run long after the caller's string is gone; the
// journal is held by reference and must outlive the run.
Spec logged(Journal& journal, const std::string& name, std::uint8_t kind = 1,
            std::int32_t priority = 0, std::uint64_t generation = 0, bool exclusive = false) {
    return task(
        kind, priority, [&journal, name](const Flag&) { journal.add(name); }, generation,
        exclusive);
}

Spec held(Gate& gate, Journal& journal, const std::string& name, std::uint8_t kind = 1,
          std::int32_t priority = 0, bool exclusive = false) {
    return task(
        kind, priority,
        [&gate, &journal, name](const Flag&) {
            // Logged before blocking, so a test that sees the name knows a thread is occupied.
            journal.add(name);
            gate.wait();
        },
        0, exclusive);
}

TEST(BackgroundScheduler, ThreadCounts) {
    struct Case {
        unsigned hardware;
        int threads;
        int budget;
    };
    // One hardware thread is left free and the result is kept within 1 to 8; the budget is half of
    // that, rounded down but at least 1. So 8 gives 7 threads and a budget of 3, while 0, which
    // the standard library reports for an unknown count, gives 1 and 1.
    for (const Case& c : {Case{16, 8, 4}, Case{9, 8, 4}, Case{8, 7, 3}, Case{2, 1, 1},
                          Case{1, 1, 1}, Case{0, 1, 1}}) {
        BackgroundScheduler s(BackgroundScheduler::default_thread_count(c.hardware));
        EXPECT_EQ(s.max_threads(), c.threads) << c.hardware;
        EXPECT_EQ(s.background_budget(), c.budget) << c.hardware;
    }
    EXPECT_EQ(BackgroundScheduler(-3).max_threads(), 1);
    EXPECT_GE(BackgroundScheduler().max_threads(), 1);
}

TEST(BackgroundScheduler, EqualKeysRunInSubmissionOrder) {
    BackgroundScheduler s(1);
    Gate gate;
    Journal journal;
    EXPECT_EQ(s.submit(held(gate, journal, "hold")), 1u);
    for (const char* name : {"a", "b", "c", "d"}) s.submit(logged(journal, name, 2, 1000));
    s.submit(logged(journal, "urgent", 1, 0));
    // Keys that are all equal keep submission order; the urgent one falls behind.
    s.reprioritize([](const Spec& spec) { return PriorityKey{1000, spec.kind == 1 ? 5 : 0, 999}; });
    gate.open();
    // Six names: the holder, the four equal tasks and the urgent one.
    QTRY_COMPARE(journal.size(), 6u);
    EXPECT_EQ(journal.names(), (std::vector<std::string>{"hold", "a", "b", "c", "d", "urgent"}));
}

TEST(BackgroundScheduler, ReprioritizeReorders) {
    BackgroundScheduler s(1);
    Gate gate;
    Journal journal;
    s.submit(held(gate, journal, "hold"));
    for (int i = 0; i < 4; ++i) {
        Spec spec = logged(journal, std::to_string(i), 1, 1000);
        spec.anchor = static_cast<std::uint64_t>(i);
        s.submit(std::move(spec));
    }
    // Anchors nearest line 2 first; the stored key is what the function saw.
    s.reprioritize([](const Spec& spec) {
        // Distances from 2 for anchors 0 to 3 are 2, 1, 0, 1, which gives the order 2, 1, 3, 0;
        // anchors 1 and 3 tie and keep submission order.
        return PriorityKey{
            0, static_cast<std::int32_t>(spec.anchor > 2 ? spec.anchor - 2 : 2 - spec.anchor), 0};
    });
    // Hands each stored key back unchanged. Had the first pass not been stored, the keys would all
    // still be 1000 and the tasks would run as 0, 1, 2, 3.
    s.reprioritize([](const Spec& spec) { return spec.key; });
    gate.open();
    QTRY_COMPARE(journal.size(), 5u);
    EXPECT_EQ(journal.names(), (std::vector<std::string>{"hold", "2", "1", "3", "0"}));
    // The queue is empty by now, so the function must not be invoked; a call would throw and fail
    // the test.
    s.reprioritize([](const Spec&) -> PriorityKey { throw std::logic_error("not called"); });
}

TEST(BackgroundScheduler, ExclusiveAndLookAheadBudget) {
    BackgroundScheduler s(2);
    Gate gate;
    Journal journal;
    s.submit(held(gate, journal, "exclusive", 3, 0, true));
    QTRY_VERIFY(journal.has("exclusive"));
    s.submit(logged(journal, "near", 3, 1000, 0, true));  // blocked by the exclusive rule
    s.submit(logged(journal, "ahead", 1, 2000));          // held back by the blocked urgent task
    s.submit(logged(journal, "far", 2, 3000));            // runs on the free thread
    // "far" has the least urgent key of the three, so once it has run, the absence of the other
    // two means they were held back, not merely slow to start.
    QTRY_VERIFY(journal.has("far"));
    EXPECT_FALSE(journal.has("near"));
    EXPECT_FALSE(journal.has("ahead"));
    gate.open();
    QTRY_COMPARE(journal.size(), 4u);
    EXPECT_TRUE(journal.has("near") && journal.has("ahead"));
}

// Four threads give a budget of 2, so two of the four tasks at priority 2000 start. The one at
// 3000 doesn't count against the budget and takes a third thread, leaving the fourth idle until
// the gate opens.
TEST(BackgroundScheduler, LookAheadUsesHalfTheThreads) {
    BackgroundScheduler s(4);
    Gate gate;
    Journal journal;
    for (int i = 0; i < 4; ++i) s.submit(held(gate, journal, "ahead" + std::to_string(i), 1, 2000));
    s.submit(held(gate, journal, "far", 1, 3000));
    QTRY_COMPARE(journal.size(), 3u);  // two look-ahead tasks and the far one
    EXPECT_TRUE(journal.has("far"));
    gate.open();
    QTRY_COMPARE(journal.size(), 5u);
}

TEST(BackgroundScheduler, CancelOlder) {
    BackgroundScheduler s(1);
    Gate gate;
    Journal journal;
    Flag running_flag;
    s.submit(task(
        0, 0,
        [&](const Flag& flag) {
            running_flag = flag;
            journal.add("running");
            gate.wait();
        },
        1));
    // The task stores its flag before logging, so seeing the name also makes running_flag readable
    // here.
    QTRY_VERIFY(journal.has("running"));
    s.submit(logged(journal, "old", 0, 0, 1));
    s.submit(logged(journal, "current", 0, 0, 2));
    // Raises the flag of the running generation 1 task and drops the queued "old"; "current" is of
    // generation 2 and stays.
    s.cancel_older(0, 2);
    EXPECT_TRUE(running_flag->load());
    // Starts as true, so the final check passes only if the later task really saw a lowered flag.
    std::atomic<bool> later_flag{true};
    s.submit(task(
        0, 0,
        [&](const Flag& flag) {
            later_flag = flag->load();
            journal.add("later");
        },
        2));
    s.submit(logged(journal, "stale", 0, 0, 1));  // dropped by the pump
    gate.open();
    QTRY_VERIFY(journal.has("later"));
    EXPECT_EQ(journal.names(), (std::vector<std::string>{"running", "current", "later"}));
    EXPECT_FALSE(later_flag.load());
}

TEST(BackgroundScheduler, ChainsAreNeverStale) {
    BackgroundScheduler s(1);
    Journal journal;
    // No generation is greater than this one, so cancel_older never finds the task older, whatever
    // order the generations arrive in.
    constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    for (const bool cancel_kind : {false, true}) {
        Gate gate;
        // The holder is of kind 0 because cancel_kind waits for running tasks of its kind; holding
        // kind 3 would block the test before it opens the gate.
        s.submit(held(gate, journal, "hold", 0));
        s.submit(logged(journal, cancel_kind ? "chains2" : "chains1", 3, 0, kNever, true));
        for (std::uint64_t g : {5u, 900u, 7u}) s.cancel_older(3, g);
        if (cancel_kind) s.cancel_kind(3);
        // Same priority, one thread, submitted last: once the marker has run, the chains task has
        // either had its turn or been removed.
        s.submit(logged(journal, cancel_kind ? "marker2" : "marker1", 2));
        gate.open();
        QTRY_VERIFY(journal.has(cancel_kind ? "marker2" : "marker1"));
    }
    EXPECT_TRUE(journal.has("chains1"));
    EXPECT_FALSE(journal.has("chains2"));
}

TEST(BackgroundScheduler, CancelKindWaitsAndReplacesTheFlag) {
    BackgroundScheduler s(2);
    Flag first, second;
    std::atomic<bool> started{false}, stopped{false};
    s.submit(task(0, 0, [&](const Flag& flag) {
        first = flag;
        started = true;
        while (!flag->load()) QThread::yieldCurrentThread();
        stopped = true;
    }));
    // Without this wait the task could be cancelled while still queued, and would never set
    // stopped.
    QTRY_VERIFY(started.load());
    s.cancel_kind(0);
    EXPECT_TRUE(stopped.load());  // returned only after the task did
    s.cancel_kind(4);             // nothing queued or running: returns at once
    std::atomic<bool> done{false};
    s.submit(task(0, 0, [&](const Flag& flag) {
        second = flag;
        done = true;
    }));
    QTRY_VERIFY(done.load());
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->load());
}

TEST(BackgroundScheduler, BurstOfTickRequestsGivesOneTick) {
    BackgroundScheduler s(1);
    QSignalSpy spy(&s, &BackgroundScheduler::tick);
    QElapsedTimer since_last;
    for (int i = 0; i < 20; ++i) {
        s.request_tick();
        // Restarted after each request, so it ends up measuring from the last one.
        since_last.start();
    }
    ASSERT_TRUE(spy.wait(2000));
    // A coarse 30 ms timer may fire up to 5% early; the tick must still
    // come a whole interval after the last request, not after the first.
    EXPECT_GE(since_last.elapsed(), 28);
    EXPECT_EQ(spy.count(), 1);
    // Nothing else is pending.
    EXPECT_FALSE(s.findChild<QTimer*>()->isActive());
}

// With one thread the look-ahead budget is 1, so a single count left behind by a throwing or empty
// task would keep "next" from ever starting.
TEST(BackgroundScheduler, ThrowingTaskLeavesCountersAsTheyWere) {
    BackgroundScheduler s(1);
    Journal journal;
    for (int i = 0; i < 2; ++i)
        s.submit(task(
            3, 2000, [](const Flag&) { throw std::runtime_error("task failed"); }, 0, true));
    s.submit(task(3, 2000, nullptr, 0, true));  // an empty body finishes at once
    // Needs the thread, the exclusive slot and the look-ahead budget back.
    s.submit(logged(journal, "next", 3, 2000, 0, true));
    QTRY_VERIFY(journal.has("next"));
    s.cancel_kind(3);  // returns: nothing of kind 3 counts as running
}

TEST(BackgroundScheduler, DestructionWaitsForRunningTasks) {
    std::atomic<int> finished{0};
    std::atomic<int> started{0};
    // Held by pointer so the test can destroy the scheduler at a chosen moment and read the
    // counters afterwards.
    auto s = std::make_unique<BackgroundScheduler>(3);
    for (std::uint8_t kind : {0, 1, 2}) {
        s->submit(task(kind, 0, [&](const Flag& flag) {
            ++started;
            while (!flag->load()) QThread::yieldCurrentThread();
            ++finished;
        }));
    }
    // Queued; the first task to end starts it while the destructor waits, and it is waited for.
    s->submit(task(3, 0, [&](const Flag&) { ++finished; }));
    // All three threads must be taken first, so that the fourth task is still queued when
    // destruction begins. The spinning tasks end only when the destructor raises their flags,
    // giving 3 + 1 = 4 finished.
    QTRY_COMPARE(started.load(), 3);
    s.reset();
    EXPECT_EQ(finished.load(), 4);
}

}  // namespace
}  // namespace qel_app
