#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace pdfimport {

// Nanoseconds on a monotonic clock; injectable so that deadlines can be tested without waiting.
using MonotonicClock = std::function<int64_t()>;

inline int64_t steady_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace pdfimport
