#pragma once

// Counts the files a search has done and reports the count at most every 100 ms.

#include <chrono>
#include <cstdint>
#include <functional>

namespace editor {

struct SearchProgress {
    explicit SearchProgress(const std::function<void(unsigned long long)>* progress)
        : progress(progress), last_report(std::chrono::steady_clock::now()) {}

    void add(uint64_t files);

    const std::function<void(unsigned long long)>* progress = nullptr;
    uint64_t done = 0;
    std::chrono::steady_clock::time_point last_report;
};

}  // namespace editor
