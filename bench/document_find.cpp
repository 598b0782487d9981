// In-document find on a warm mapped document: find next of a literal near the end against
// `grep -b -o -F -m1`, and counting all matches of a literal against `grep -o -F | wc -l`.
// Size in MiB: QEL_BENCH_FIND_MB (default 1024, which opens in HugeSlice mode).

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/Document.h"
#include "editor/DocumentFind.h"

// Writes a file of repeated text with one needle planted in its last block, then runs the same two
// searches through the editor's document code and through grep, printing both answers beside the
// times so that a disagreement shows. The order matters: the file is complete before cat reads it
// into the page cache, and an untimed find warms the mapping before the first timed one, so
// neither side pays for first reads.
int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_FIND_MB", 1024);
    bench::ScratchDir dir;
    const auto path = dir.path() / "text.txt";
    const std::string needle = "needle_near_the_end";
    uint64_t planted = 0;
    {
        std::string block;
        uint64_t n = 0;
        // The block ends on a whole line just past 1 MiB, so copies of it join cleanly.
        while (block.size() < (1u << 20)) {
            block += "line " + std::to_string(n++) +
                     ": the quick brown fox jumps over the lazy dog; lorem ipsum dolor\n";
        }
        // Closed at the end of this scope, which flushes the file before anything reads it.
        std::ofstream out(path, std::ios::binary);
        // Rounds up to whole blocks. A size of 0 would give none, so one is forced and the needle
        // is still planted.
        const uint64_t blocks =
            std::max<uint64_t>(1, ((mib << 20) + block.size() - 1) / block.size());
        for (uint64_t i = 0; i < blocks; ++i) {
            if (i + 1 == blocks) {
                // The position before the write is where the last block starts; adding half a
                // block gives the needle's byte offset, the same measure as the match begin and
                // grep's -b.
                planted = static_cast<uint64_t>(out.tellp()) + block.size() / 2;
                std::string last = block;
                last.insert(block.size() / 2, needle);
                out << last;
            } else {
                out << block;
            }
        }
    }
    const std::string file = "'" + path.string() + "'";
    bench::shell("cat " + file + " > /dev/null");
    editor::Document doc;
    if (doc.open(path) != 0) {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    std::printf("input %llu bytes, mode %u, planted at %llu\n",
                static_cast<unsigned long long>(doc.table().size()),
                static_cast<unsigned>(doc.mode()), static_cast<unsigned long long>(planted));
    const editor::QueryFlags flags{1, 0, 0};
    std::optional<editor::MatchSpan> hit;
    editor::find_next(doc, needle, 0, flags);  // warm the mapping
    const double next_ours =
        bench::best_seconds(3, [&] { hit = editor::find_next(doc, needle, 0, flags); });
    std::string grep_out;
    const double next_theirs = bench::best_seconds(
        3, [&] { grep_out = bench::shell("grep -b -o -F -m1 -e " + needle + " " + file); });
    // No newline in the format, because grep's output brings its own. No match prints as 0.
    std::printf("find next: qel at %llu, grep says %s",
                hit ? static_cast<unsigned long long>(hit->begin) : 0ULL, grep_out.c_str());
    bench::report_time_ratio("find next of a literal near the end", next_ours, "grep -b -o -F -m1",
                  next_theirs);

    const std::string common = "lazy";
    size_t count = 0;
    // Our time includes building the list of matches, of which only the size is used.
    const double all_ours = bench::best_seconds(
        3, [&] { count = editor::find_matches(doc, common, flags, {}).size(); });
    std::string wc;
    // With -o grep prints each match on its own line, so wc counts matches and not matching lines.
    const double all_theirs = bench::best_seconds(
        3, [&] { wc = bench::shell("grep -o -F -e " + common + " " + file + " | wc -l"); });
    std::printf("count of \"%s\": qel %zu, grep %s", common.c_str(), count, wc.c_str());
    bench::report_time_ratio("count all matches of a literal", all_ours, "grep -o -F | wc -l", all_theirs);
    return 0;
}
