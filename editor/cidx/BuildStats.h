#pragma once

// The outcome and counters of the last content-index build, kept as "build-stats.txt" in the
// index folder, one "key=value" line each.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "editor/cidx/SegmentView.h"

namespace editor::cidx {

inline constexpr char kBuildStatsName[] = "build-stats.txt";
inline constexpr uint64_t kBuildStatsReadLimit = 1ull << 20;

// Made afresh: the empty outcome and every counter 0.
struct BuildStats {
    std::string outcome;
    uint64_t files_left = 0;          // planned files neither written nor dropped
    uint64_t table_files = 0;         // table and overlay files examined while planning
    uint64_t rich = 0;                // of those, rich documents
    uint64_t large_binary = 0;        // binary files larger than the text limit
    uint64_t large_binary_bytes = 0;  // their total size
    uint64_t large_unreadable = 0;    // unreadable files larger than the text limit
    uint64_t binary_known = 0;        // skipped as already known binary
    uint64_t binary_learned = 0;      // found binary while reading, summed over builds
    uint64_t unreadable = 0;          // could not be queried, opened or read
    uint64_t indexed = 0;             // distinct files held by the index
    uint64_t utf16_32 = 0;            // indexed files decoded from UTF-16, summed over builds
    uint64_t large_text = 0;          // indexed files larger than the text limit
    uint64_t large_text_bytes = 0;
    uint64_t large_text_max = 0;
    uint64_t builder = 0;           // the builder's generation; older statistics are stale
    uint64_t segments = 0;          // segment files of the loaded index
    uint64_t pairs = 0;             // (key, file) pairs in all segments
    uint64_t dictionary_bytes = 0;  // key tables of all segments
    uint64_t lists_bytes = 0;       // posting tables and deltas
    uint64_t files_bytes = 0;       // file records and stored texts
    uint64_t disk_bytes = 0;        // segment file sizes

    bool operator==(const BuildStats&) const = default;
};

struct BuildStatsKey {
    const char* name;
    uint64_t BuildStats::*counter;
};

// The counters in file order.
extern const std::array<BuildStatsKey, 21> kBuildStatsKeys;

// Nothing when the file is missing, larger than 1 MiB, or holds a malformed line, a bad counter
// or no valid "version" line. Unknown keys are ignored; a later line of a key wins.
std::optional<BuildStats> read_build_stats(const std::filesystem::path& folder);
// Writes atomically; the outcome is cut at its first line feed.
bool write_build_stats(const std::filesystem::path& folder, const BuildStats& stats);

// Sets the segment counters from the views of a loaded index; the others are left as they are.
void collect_stats(std::span<const SegmentView> segments, BuildStats& stats);

}  // namespace editor::cidx
