#pragma once

// Builds or extends the trigram content index of one root from its file table and overlay.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "editor/TableSnapshot.h"
#include "editor/TextExtractor.h"
#include "editor/cidx/BuildStats.h"
#include "editor/cidx/IndexIdentity.h"

namespace editor::cidx {

struct BuildProgress {
    uint64_t files_done = 0;
    uint64_t files_planned = 0;
    uint64_t bytes_done = 0;     // sizes of the files done
    uint64_t bytes_planned = 0;  // sizes of all planned files
};

enum class BuildOutcome : uint32_t {
    finished = 0,
    interrupted = 1,
    disk_space = 2,
    write_failed = 3,
};

// "finished", "interrupted", "stopped: disk space", "stopped: write failed".
std::string_view outcome_text(BuildOutcome outcome);

// A file's size and last-write time (file-table ticks), taken by path just before it is opened.
struct BuildStamp {
    uint64_t size = 0;
    uint64_t mtime = 0;
    bool operator==(const BuildStamp&) const = default;
};

struct BuildSettings {
    std::filesystem::path index_dir;
    IndexIdentity identity;  // text_limit is also the large-file threshold
    const TextExtractor* extractor = nullptr;
    uint64_t rich_limit = 64ull << 20;
    uint32_t workers = 0;  // 0: half the hardware threads, at least 1
    uint64_t memory_budget = 1ull << 30;
    uint64_t pending_text_limit = 256ull << 20;
    uint64_t disk_reserve = 5'000'000'000ull;
    // Free bytes of the index volume; when empty, statvfs of index_dir (a failure is unlimited).
    std::function<uint64_t()> free_space;
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(const BuildProgress&)> progress;
    uint64_t max_segments = 0;  // not 0: stop as interrupted after this many segments
    uint64_t* peak_memory = nullptr;
    std::function<void(const std::filesystem::path&, const BuildStamp&, uint64_t)> after_read;
};

struct BuildResult {
    BuildOutcome outcome = BuildOutcome::finished;
    BuildStats stats;
};

// Runs on the calling thread, which plans and coordinates the worker threads; returns when they
// are all joined. Never throws.
BuildResult build(const TableSnapshot& snapshot, const BuildSettings& settings);

// Threads a build uses for `workers` = 0.
uint32_t default_build_workers(uint32_t hardware_threads);

}  // namespace editor::cidx
