#pragma once

#include <compare>
#include <cstdint>

namespace qel_app {

// Orders background tasks: smaller runs first, field by field.
struct PriorityKey {
    // 0 visible now, 1000 near the visible rows, 2000 look-ahead (budgeted), 3000 far.
    std::int32_t priority = 0;
    // Lines between the task's anchor and the visible rows.
    std::int32_t distance = 0;
    // Submission number, set by the scheduler: first in, first out among equal keys.
    std::uint64_t sequence = 0;

    auto operator<=>(const PriorityKey&) const = default;
};

}  // namespace qel_app
