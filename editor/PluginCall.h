#pragma once

// The one place where the host stops exceptions at the plug-in boundary. A plug-in must catch
// everything itself; one that does not must not take the host down or skip the host's cleanup.

#include <cstdint>
#include <new>
#include <utility>

#include "editor/PluginAPI.h"

namespace editor {

// Calls a plug-in entry that returns a status; a thrown exception becomes the status the plug-in
// should have returned (out of memory, or an internal failure).
template <class Call>
int32_t call_plugin(Call&& call) noexcept {
    try {
        return std::forward<Call>(call)();
    } catch (const std::bad_alloc&) {
        return EDITOR_ERR_NO_MEMORY;
    } catch (...) {
        return EDITOR_ERR_EXCEPTION;
    }
}

// Calls a plug-in entry without a result; returns false when it threw.
template <class Call>
bool call_plugin_void(Call&& call) noexcept {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace editor
