// Cost of the plug-in call gate: an uncontended enter/leave against a bare mutex, the hand-over
// from a leaving call to a waiting one, and how soon a cancelled wait returns after its cancel
// test turns true (the gate asks it at least every 25 ms, so the mean should sit near 12 ms and
// the maximum near 25 ms). No input files; runs in a few seconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "editor/PluginGate.h"

namespace {

using editor::PluginGate;
using Clock = std::chrono::steady_clock;

struct FakePlugin {
    EditorPluginInfo info{};
    editor::PluginManager::LoadedPlugin plugin{nullptr, &info, "bench"};
};

void BM_BareMutexLockUnlock(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_BareMutexLockUnlock);

void BM_GateEnterLeaveUncontended(benchmark::State& state) {
    FakePlugin fake;
    for (auto _ : state) {
        PluginGate::Ticket ticket = PluginGate::enter(fake.plugin, PluginGate::Kind::top);
        benchmark::DoNotOptimize(ticket);
        PluginGate::leave(ticket);
    }
}
BENCHMARK(BM_GateEnterLeaveUncontended);

// From leave on one thread to the return of enter on the thread that waited for it.
void BM_GateHandOver(benchmark::State& state) {
    FakePlugin fake;
    for (auto _ : state) {
        PluginGate::Ticket holder = PluginGate::enter(fake.plugin, PluginGate::Kind::background);
        std::atomic<Clock::time_point> entered{};
        std::thread waiter([&] {
            PluginGate::Ticket t = PluginGate::enter(fake.plugin, PluginGate::Kind::top);
            entered = Clock::now();
            PluginGate::leave(t);
        });
        while (!PluginGate::top_waiting(fake.plugin)) std::this_thread::yield();
        auto left = Clock::now();
        PluginGate::leave(holder);
        waiter.join();
        state.SetIterationTime(std::chrono::duration<double>(entered.load() - left).count());
    }
}
BENCHMARK(BM_GateHandOver)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// From the moment the cancel test turns true to the return of the waiting enter.
void BM_GateCancelledWait(benchmark::State& state) {
    FakePlugin fake;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> delay_us(0, 30000);
    double worst = 0;
    PluginGate::Ticket holder = PluginGate::enter(fake.plugin, PluginGate::Kind::top);
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<Clock::time_point> returned{};
        std::thread waiter([&] {
            PluginGate::Ticket t =
                PluginGate::enter_background(fake.plugin, [&] { return stop.load(); });
            returned = Clock::now();
            PluginGate::leave(t);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        auto cancelled = Clock::now();
        stop = true;
        waiter.join();
        double seconds = std::chrono::duration<double>(returned.load() - cancelled).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    PluginGate::leave(holder);
    state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_GateCancelledWait)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
