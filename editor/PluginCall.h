#pragma once

// The one exception barrier of the plug-in boundary, on both of its sides. The host wraps every
// call into a plug-in with it, so a plug-in that lets an exception out cannot take the host down or
// skip the host's cleanup; a plug-in wraps its own C entries with it, so none has to. Standard
// library only: plug-ins include it without Qt.

#include <cstdint>
#include <new>
#include <utility>

#include "editor/PluginAPI.h"

namespace editor {

// Runs `body` (returning an int32_t status) with every exception stopped: memory exhaustion gives
// EDITOR_ERR_NO_MEMORY, anything else EDITOR_ERR_EXCEPTION. `cleanup` runs before such a status is
// returned, so a half-filled output record is left empty.
template <class Body, class Cleanup>
int32_t guard_entry(Body&& body, Cleanup&& cleanup) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        cleanup();
        return EDITOR_ERR_NO_MEMORY;
    } catch (...) {
        cleanup();
        return EDITOR_ERR_EXCEPTION;
    }
}

// The same with nothing to clean up.
template <class Body>
int32_t guard_entry(Body&& body) noexcept {
    return guard_entry(std::forward<Body>(body), [] {});
}

// The host's name for it: calls a plug-in entry that returns a status; a thrown exception becomes
// the status the plug-in should have returned.
template <class Call>
int32_t call_plugin(Call&& call) noexcept {
    return guard_entry(std::forward<Call>(call));
}

// Calls a plug-in entry without a result; returns false when it threw.
template <class Call>
bool call_plugin_void(Call&& call) noexcept {
    return guard_entry([&]() -> int32_t {
               std::forward<Call>(call)();
               return EDITOR_OK;
           }) == EDITOR_OK;
}

}  // namespace editor
