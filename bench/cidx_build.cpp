// Content-index build speed, memory and size against codesearch's cindex on the same tree.
//
// Trees: QEL_BENCH_CIDX_BUILD_TREE (default /usr/include) and a generated tree of
// QEL_BENCH_CIDX_BUILD_FILES files (default 200000) of about 1 KiB each, made in
// QEL_BENCH_CIDX_BUILD_KEEP when set (and reused when already there), else in a scratch folder.
// Each build runs QEL_BENCH_CIDX_BUILD_RUNS times (default 1), alternating with cindex, and the
// medians are printed: our build time, MB/s, pair-buffer peak and the index size and its parts,
// then cindex's time, peak RSS (from /usr/bin/time) and index size, with the ratios.
// Our build workers read at nice 19 in the idle I/O class, so on a busy machine cindex runs at that
// priority too (nice, ionice); QEL_BENCH_CIDX_BUILD_CINDEX_NICE=0 runs it at normal priority.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/RootRules.h"
#include "editor/cidx/BuildStats.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"

namespace fs = std::filesystem;

namespace {

// Builds the index of one tree again and again, ours and then cindex's in turn, and reduces the
// runs to medians. main picks the trees and hands each to run, which scans the folder once and
// shares that one const file table with all of our builds. Both builders write under the same
// scratch folder, delete their previous output before the clock starts, and have the result
// measured by folder_bytes afterwards. Index sizes and build stats are those of the last run,
// while times and memory peaks are medians over the runs.
uint64_t folder_bytes(const fs::path& p) {
    uint64_t total = 0;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

// The fixed seed and the plain remainders of the generator make the text depend only on the file
// number order, so two trees with the same count are byte for byte equal and their figures can be
// compared.
void generate(const fs::path& root, uint64_t files) {
    std::mt19937_64 rng(42);
    static const char* words[] = {"alpha", "beta",   "gamma", "delta",  "index",  "segment",
                                  "query", "buffer", "table", "folder", "editor", "kernel"};
    for (uint64_t i = 0; i < files; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i / 1000));
        // A stream does not create folders, so each one is made when its first file comes up: file
        // 1999 goes to d1, which was made at file 1000.
        if (i % 1000 == 0) fs::create_directories(dir);
        std::string text;
        // Stops at the first word that reaches 1024 bytes. A word adds at most 12 (seven letters,
        // four digits, a separator), so a file has 1024 to 1035 bytes.
        while (text.size() < 1024) {
            text += words[rng() % 12];
            text += std::to_string(rng() % 10000);
            text += (rng() % 8 == 0) ? '\n' : ' ';
        }
        std::ofstream(dir / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << text;
    }
}

// Takes a copy because it sorts. An even count gives the mean of the middle two, so 1, 2, 4, 9
// gives 3; no values give 0, which run relies on when it has nothing from cindex.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Ours {
    double seconds = 0;
    uint64_t pairs_peak = 0;
    uint64_t size = 0;
    editor::cidx::BuildStats stats;
};

// Only the build itself is timed: the removal before it, and the size, reload and stats after it,
// stay outside the clock. The table is scanned beforehand, so the scan is not part of our seconds
// either.
Ours build_ours(const std::shared_ptr<const editor::FileTable>& table, const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    editor::cidx::BuildSettings s;
    s.index_dir = dir;
    s.identity = {"bench", 1, 4ull << 20};
    s.disk_reserve = 0;
    Ours ours;
    // The peak comes back through this pointer into the local result, so the result has to outlive
    // the build.
    s.peak_memory = &ours.pairs_peak;
    editor::cidx::BuildResult result;
    ours.seconds = bench::seconds_of([&] { result = editor::cidx::build({table, nullptr}, s); });
    ours.size = folder_bytes(dir);
    ours.stats = result.stats;
    const editor::cidx::LoadedIndex loaded = editor::cidx::load_index(dir, s.identity);
    // Adds the figures read from the finished segments to the stats the build returned. The
    // assignment above must come first, or it would overwrite them, and the loaded index must stay
    // alive during the call.
    editor::cidx::collect_stats(loaded.segments, ours.stats);
    return ours;
}

struct Theirs {
    double seconds = -1;
    uint64_t rss_kib = 0;
    uint64_t size = 0;
};

// The time program wraps the whole command and writes the peak RSS to its own file, since both
// output streams of the command are discarded. nice and ionice replace themselves with the program
// they start, so the peak is still that of cindex.
Theirs build_cindex(const fs::path& tree, const fs::path& scratch, bool background) {
    const fs::path index = scratch / "csearchindex";
    const fs::path rss = scratch / "cindex-rss";
    std::error_code ec;
    // cindex adds to an index it finds, so a file left from the previous run would change the work
    // being timed.
    fs::remove(index, ec);
    Theirs t;
    t.seconds = bench::seconds_of_command("CSEARCHINDEX='" + index.string() +
                                          "' /usr/bin/time -f %M -o '" + rss.string() + "' " +
                                          (background ? "nice -n 19 ionice -c 3 " : "") +
                                          "cindex '" + tree.string() + "' >/dev/null 2>&1");
    // Stays 0 when the file is missing or does not start with a number.
    std::ifstream(rss) >> t.rss_kib;
    t.size = folder_bytes(index);
    return t;
}

void run(const char* label, const fs::path& tree, int runs) {
    bench::ScratchDir scratch;
    static const editor::RootRules rules(editor::RootRules::Inputs{});
    editor::ScanResult scanned = editor::scan_root(tree, rules, nullptr, 4, nullptr, nullptr);
    if (scanned.status != editor::ScanStatus::kDone || !scanned.table) {
        std::printf("%s: scan failed\n", label);
        return;
    }
    // The table is moved out of the scan result, which must not be read for it after this.
    auto table = std::make_shared<const editor::FileTable>(std::move(*scanned.table));
    // Both MB/s figures divide this one total, so they differ only by time.
    uint64_t bytes = 0;
    for (uint64_t r = 0; r < table->file_count(); ++r) bytes += table->columns.file_size[r];

    // cindex is run under the time program, so lacking either one drops the comparison.
    const bool have_cindex = bench::have_tool("cindex") && bench::have_tool("/usr/bin/time");
    const bool background = bench::env_size("QEL_BENCH_CIDX_BUILD_CINDEX_NICE", 1) != 0 &&
                            bench::have_tool("nice") && bench::have_tool("ionice");
    std::vector<double> our_times, their_times, peaks, rss;
    Ours last;
    Theirs theirs;
    // Taking turns spreads a change in machine load or file cache over both sides instead of one.
    for (int i = 0; i < runs; ++i) {
        last = build_ours(table, scratch.path() / "qel");
        our_times.push_back(last.seconds);
        peaks.push_back(static_cast<double>(last.pairs_peak));
        if (!have_cindex) continue;
        theirs = build_cindex(tree, scratch.path(), background);
        their_times.push_back(theirs.seconds);
        rss.push_back(static_cast<double>(theirs.rss_kib));
    }
    const double ours = median(our_times);
    const auto& st = last.stats;
    std::printf("%s: %llu files, %.1f MB, %d run(s), medians\n", label,
                static_cast<unsigned long long>(table->file_count()), bytes / 1e6, runs);
    std::printf(
        "%s: ours   %6.2f s, %6.1f MB/s, index %6.1f MB (%llu segments, %llu pairs; keys "
        "%.1f, lists %.1f, files %.1f MB; %s, %llu indexed)\n",
        label, ours, bytes / 1e6 / ours, last.size / 1e6,
        static_cast<unsigned long long>(st.segments), static_cast<unsigned long long>(st.pairs),
        st.dictionary_bytes / 1e6, st.lists_bytes / 1e6, st.files_bytes / 1e6, st.outcome.c_str(),
        static_cast<unsigned long long>(st.indexed));
    if (!have_cindex) {
        std::printf(
            "%s: cindex not installed (package codesearch), no comparison; pairs peak "
            "%.1f MiB\n",
            label, median(peaks) / 1048576.0);
        return;
    }
    const double cindex = median(their_times);
    std::printf("%s: cindex %6.2f s, %6.1f MB/s, index %6.1f MB (%s)\n", label, cindex,
                bytes / 1e6 / cindex, theirs.size / 1e6,
                background ? "nice 19, idle I/O, as our workers" : "normal priority");
    // Ratios below 1 favour our build: 30 s against 60 s prints 0.50. A zero time or index size on
    // the cindex side prints 0.00 instead of dividing by it.
    std::printf(
        "%s: time ours/cindex %.2f, size ours/cindex %.2f; pairs peak %.1f MiB, cindex "
        "RSS %.1f MiB\n",
        label, cindex > 0 ? ours / cindex : 0.0,
        theirs.size ? static_cast<double>(last.size) / theirs.size : 0.0, median(peaks) / 1048576.0,
        median(rss) / 1024.0);
}

}  // namespace

int main() {
    // At least one run is made even when 0 is asked for, as the median of no times is 0 and the
    // speed divides by it.
    const int runs =
        static_cast<int>(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_CIDX_BUILD_RUNS", 1)));
    const char* tree = std::getenv("QEL_BENCH_CIDX_BUILD_TREE");
    run("tree", tree != nullptr && *tree != '\0' ? fs::path(tree) : fs::path("/usr/include"), runs);
    const uint64_t files = bench::env_size("QEL_BENCH_CIDX_BUILD_FILES", 200000);
    if (files == 0) return 0;
    const char* keep = std::getenv("QEL_BENCH_CIDX_BUILD_KEEP");
    if (keep != nullptr && *keep != '\0') {
        std::error_code ec;
        // A folder that exists is used as it stands, whatever file count is asked for; to get
        // another count, name a new folder or remove the old one.
        if (!fs::exists(keep, ec)) generate(keep, files);
        run("generated", keep, runs);
        return 0;
    }
    bench::ScratchDir gen;
    generate(gen.path(), files);
    run("generated", gen.path(), runs);
    return 0;
}
