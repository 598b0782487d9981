#pragma once

// Optional counters of a find-in-files call. Workers add to them atomically from any thread.

#include <atomic>
#include <cstdint>

namespace editor {

struct SearchStats {
    std::atomic<uint64_t> opened{0};
    std::atomic<uint64_t> open_failed{0};
    std::atomic<uint64_t> binary{0};
    std::atomic<uint64_t> large_files{0};  // plain files over the text limit, once per file
    std::atomic<uint64_t> large_bytes{0};
    std::atomic<uint64_t> bytes_read{0};
    std::atomic<uint64_t> open_ns{0};
    std::atomic<uint64_t> read_ns{0};
    std::atomic<uint64_t> stamps{0};
    std::atomic<uint64_t> stamp_ns{0};
    std::atomic<uint64_t> extractions{0};
    std::atomic<uint64_t> extract_ns{0};
    std::atomic<uint64_t> stored_used{0};
    std::atomic<uint64_t> stored_ns{0};
    // Opens below 100 us, 1 ms, 10 ms, 100 ms, and the rest.
    std::atomic<uint64_t> open_below_100us{0};
    std::atomic<uint64_t> open_below_1ms{0};
    std::atomic<uint64_t> open_below_10ms{0};
    std::atomic<uint64_t> open_below_100ms{0};
    std::atomic<uint64_t> open_slower{0};
    // Written by the caller's thread only: the most worker threads one pipeline started.
    std::atomic<uint32_t> max_threads{0};
};

}  // namespace editor
