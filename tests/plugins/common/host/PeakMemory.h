#pragma once

// This process's memory figures from /proc/self/status, for the tests that bound a reader's peak.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace qel_test {

// A "VmRSS:"-style field in KiB; 0 when absent.
inline uint64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)));
    return 0;
}

// VmHWM starts again from the resident size now.
inline void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Under AddressSanitizer the process also keeps one shadow byte for every eight it touches.
inline constexpr uint64_t sanitizer_shadow(uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
    return bytes / 8;
#else
    (void)bytes;
    return 0;
#endif
}

}  // namespace qel_test
