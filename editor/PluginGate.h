#pragma once

// Lets one long rich-document call at a time into each loaded plug-in, ordering the waiting calls
// by priority: an interactive call enters before a watched job, and both before background work,
// which can see through priority_waiting that it should step aside.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "editor/PluginManager.h"

namespace editor {

class PluginGate {
  public:
    enum class Kind : int32_t {
        background = 0,  // nobody waits for it (text extraction for searching)
        top = 1,         // interactive: a document the user opens or saves
        high = 2,        // a job the user started and watches
    };

    // The gate entered, or null when the request gave up. Pair every non-null ticket with one
    // leave, also on the error path.
    using Ticket = PluginGate*;

    using LoadedPlugin = PluginManager::LoadedPlugin;

    // The gate of the plug-in's record, created on first use and kept until the process ends.
    static PluginGate& of(const LoadedPlugin& plugin);

    // Waits without limit until the request may enter; never null.
    static Ticket enter(const LoadedPlugin& plugin, Kind kind);
    // The same, asking `cancel` (outside the gate's lock) before the first wait and at least every
    // 25 ms; null when it answered true first. An empty function means no cancel test. When the
    // cancel test throws, the request is withdrawn and the exception propagates.
    static Ticket enter(const LoadedPlugin& plugin, Kind kind, std::function<bool()> cancel);
    static Ticket enter_background(const LoadedPlugin& plugin, std::function<bool()> cancel);
    // Does nothing for a null ticket.
    static void leave(Ticket ticket);

    // True while a top or high request waits to enter.
    static bool priority_waiting(const LoadedPlugin& plugin);
    // True while a top request waits to enter.
    static bool top_waiting(const LoadedPlugin& plugin);

    PluginGate() = default;
    PluginGate(const PluginGate&) = delete;
    PluginGate& operator=(const PluginGate&) = delete;

  private:
    bool may_enter(Kind kind) const;
    void register_waiting(Kind kind);
    void unregister_waiting(Kind kind);

    std::mutex mutex;
    std::condition_variable cv;
    bool busy = false;
    int32_t waiting_priority = 0;  // kind 1 and 2 requests inside enter
    int32_t waiting_top = 0;       // kind 1 requests inside enter
};

}  // namespace editor
