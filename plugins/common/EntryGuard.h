#pragma once

// The exception barrier of a plug-in's C entries, without Qt, for plug-ins that have none.

#include <cstdint>
#include <new>

#include "editor/PluginAPI.h"

namespace qel_app {

// Runs `body` (returning an int32_t status) with every exception stopped: memory exhaustion
// gives EDITOR_ERR_NO_MEMORY, anything else EDITOR_ERR_EXCEPTION. `cleanup` runs before such a
// status is returned, so a half-filled output record is left empty.
template <class Body, class Cleanup>
int32_t guard_entry(Body&& body, Cleanup&& cleanup) noexcept {
    try {
        return body();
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
    return guard_entry(static_cast<Body&&>(body), [] {});
}

}  // namespace qel_app
