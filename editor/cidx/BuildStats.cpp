/*
 * Saves and loads the counters of an index build as a small text file, and fills in those counters
 * that come from the segments themselves. One table ties a key name to a BuildStats member, and
 * both the reader and the writer walk it, so the two cannot disagree on names. The version and the
 * outcome are handled apart, as they are not counters.
 */
#include "editor/cidx/BuildStats.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "editor/AtomicFile.h"
#include "editor/cidx/SmallFile.h"

namespace editor::cidx {

// A new counter needs a row here and a larger array size; without a row it is neither written nor
// read. The names are the file format, so renaming one makes the reader ignore values saved under
// the old name.
const std::array<BuildStatsKey, 21> kBuildStatsKeys = {{
    {"files_left", &BuildStats::files_left},
    {"table_files", &BuildStats::table_files},
    {"rich", &BuildStats::rich},
    {"large_binary", &BuildStats::large_binary},
    {"large_binary_bytes", &BuildStats::large_binary_bytes},
    {"large_unreadable", &BuildStats::large_unreadable},
    {"binary_known", &BuildStats::binary_known},
    {"binary_learned", &BuildStats::binary_learned},
    {"unreadable", &BuildStats::unreadable},
    {"indexed", &BuildStats::indexed},
    {"utf16_32", &BuildStats::utf16_32},
    {"large_text", &BuildStats::large_text},
    {"large_text_bytes", &BuildStats::large_text_bytes},
    {"large_text_max", &BuildStats::large_text_max},
    {"builder", &BuildStats::builder},
    {"segments", &BuildStats::segments},
    {"pairs", &BuildStats::pairs},
    {"dictionary_bytes", &BuildStats::dictionary_bytes},
    {"lists_bytes", &BuildStats::lists_bytes},
    {"files_bytes", &BuildStats::files_bytes},
    {"disk_bytes", &BuildStats::disk_bytes},
}};

namespace {

// One or more decimal digits that fit in 64 bits; no sign, no blank.
std::optional<uint64_t> parse_counter(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range is reported here: 18446744073709551615 passes, one more is an error rather than
    // a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<BuildStats> read_build_stats(const std::filesystem::path& folder) {
    const auto bytes = read_small_file(folder / kBuildStatsName, kBuildStatsReadLimit);
    if (!bytes) return std::nullopt;
    const std::string_view text(*bytes);
    BuildStats stats;
    bool versioned = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its line feed; start then becomes size + 1 and ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Split at the first '=', so an outcome may itself contain one.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "version") {
            // The match is exact: a file with CRLF line ends fails here, because the value would
            // be "1" plus a CR.
            if (value != "1") return std::nullopt;
            versioned = true;
        } else if (key == "outcome") {
            stats.outcome = value;
        } else {
            for (const BuildStatsKey& k : kBuildStatsKeys) {
                if (key != k.name) continue;
                const auto counter = parse_counter(value);
                if (!counter) return std::nullopt;
                stats.*k.counter = *counter;
                break;
            }
        }
    }
    // Tested after the loop, so the version line may stand anywhere in the file.
    if (!versioned) return std::nullopt;
    return stats;
}

bool write_build_stats(const std::filesystem::path& folder, const BuildStats& stats) {
    std::string text = "version=1\noutcome=";
    const std::string_view outcome(stats.outcome);
    // An inner line feed would make the rest of the outcome parse as a line of its own. Without
    // one, find gives npos and substr keeps the whole text.
    text += outcome.substr(0, outcome.find('\n'));
    text += '\n';
    for (const BuildStatsKey& k : kBuildStatsKeys) {
        text += k.name;
        text += '=';
        text += std::to_string(stats.*k.counter);
        text += '\n';
    }
    AtomicFile file;
    if (!file.open(folder / kBuildStatsName) || !file.write(text)) return false;
    return file.commit();
}

void collect_stats(std::span<const SegmentView> segments, BuildStats& stats) {
    // Set to zero before adding up, so calling this again on the same stats does not double the
    // sums. A file held by two segments adds its pairs twice.
    stats.segments = segments.size();
    stats.pairs = 0;
    stats.dictionary_bytes = 0;
    stats.lists_bytes = 0;
    stats.files_bytes = 0;
    stats.disk_bytes = 0;
    for (const SegmentView& view : segments) {
        const SegmentSizes sizes = view.sizes();
        stats.pairs += view.pair_count;
        stats.dictionary_bytes += sizes.key_bytes;
        stats.lists_bytes += sizes.posting_bytes;
        stats.files_bytes += sizes.file_bytes;
        stats.disk_bytes += sizes.file_size;
    }
}

}  // namespace editor::cidx
