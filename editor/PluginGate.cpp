/*
 * Keeps one gate per plug-in record and admits one holder at a time. A request counts itself as
 * waiting, sleeps until may_enter accepts it, then trades its waiting count for the busy flag;
 * leave clears the flag and wakes the waiters, which test again who may go next. Each gate's mutex
 * guards its flag and counters, while the registry has a mutex of its own.
 */
#include "editor/PluginGate.h"

#include <chrono>
#include <map>
#include <tuple>

namespace editor {
namespace {

constexpr std::chrono::milliseconds kCancelPoll{25};

// Gates are never removed, so a reference handed out stays valid for the process's life.
std::map<const EditorPluginInfo*, PluginGate>& registry() {
    static std::map<const EditorPluginInfo*, PluginGate> gates;
    return gates;
}

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

PluginGate& PluginGate::of(const LoadedPlugin& plugin) {
    std::lock_guard lock(registry_mutex());
    // The key is the record's address, so LoadedPlugin values with the same info share one gate.
    auto [it, inserted] = registry().try_emplace(plugin.info);
    (void)inserted;
    return it->second;
}

// A request's own count never blocks it: top tests no counter, high tests only waiting_top, and
// background is not counted. With one high and one top request waiting, waiting_priority is 2 and
// waiting_top is 1, so only the top one passes.
bool PluginGate::may_enter(Kind kind) const {
    if (busy) return false;
    switch (kind) {
        case Kind::top:
            return true;
        case Kind::high:
            return waiting_top == 0;
        default:
            return waiting_priority == 0;
    }
}

void PluginGate::register_waiting(Kind kind) {
    if (kind != Kind::background) ++waiting_priority;
    if (kind == Kind::top) ++waiting_top;
}

void PluginGate::unregister_waiting(Kind kind) {
    if (kind != Kind::background) --waiting_priority;
    if (kind == Kind::top) --waiting_top;
}

PluginGate::Ticket PluginGate::enter(const LoadedPlugin& plugin, Kind kind) {
    return enter(plugin, kind, std::function<bool()>{});
}

PluginGate::Ticket PluginGate::enter(const LoadedPlugin& plugin, Kind kind,
                                     std::function<bool()> cancel) {
    PluginGate& gate = of(plugin);
    std::unique_lock lock(gate.mutex);
    gate.register_waiting(kind);
    auto admitted = [&] { return gate.may_enter(kind); };
    // Withdrawing a top or high request may let lower ones in, so they re-check.
    auto withdraw = [&] {
        gate.unregister_waiting(kind);
        lock.unlock();
        if (kind != Kind::background) gate.cv.notify_all();
    };
    for (;;) {
        if (admitted()) {
            gate.unregister_waiting(kind);
            // The mutex is held from the test to this line, so two woken waiters cannot both get
            // in.
            gate.busy = true;
            return &gate;
        }
        if (!cancel) {
            gate.cv.wait(lock, admitted);
            continue;
        }
        // The cancel test is the caller's code and may be slow or use this gate itself, so it runs
        // unlocked. The state can change meanwhile, which is why admission is tested again before
        // sleeping.
        lock.unlock();
        bool stop = false;
        try {
            stop = cancel();
        } catch (...) {
            lock.lock();
            withdraw();
            throw;
        }
        lock.lock();
        if (stop) {
            withdraw();
            return nullptr;
        }
        gate.cv.wait_for(lock, kCancelPoll, admitted);
    }
}

PluginGate::Ticket PluginGate::enter_background(const LoadedPlugin& plugin,
                                                std::function<bool()> cancel) {
    return enter(plugin, Kind::background, std::move(cancel));
}

void PluginGate::leave(Ticket ticket) {
    if (ticket == nullptr) return;
    {
        std::lock_guard lock(ticket->mutex);
        ticket->busy = false;
    }
    ticket->cv.notify_all();
}

bool PluginGate::priority_waiting(const LoadedPlugin& plugin) {
    PluginGate& gate = of(plugin);
    std::lock_guard lock(gate.mutex);
    return gate.waiting_priority != 0;
}

bool PluginGate::top_waiting(const LoadedPlugin& plugin) {
    PluginGate& gate = of(plugin);
    std::lock_guard lock(gate.mutex);
    return gate.waiting_top != 0;
}

}  // namespace editor
