// Content-index build speed, memory and size against codesearch's cindex on the same tree.
//
// Trees: QEL_BENCH_CIDX_BUILD_TREE (default /usr/include) and a generated tree of
// QEL_BENCH_CIDX_BUILD_FILES files (default 200000) of about 1 KiB each. For each: our build time,
// MB/s, pair-buffer peak and process peak RSS, and the index size; then cindex's time, peak RSS and
// index size when cindex is installed (package codesearch), with the ratios.
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/RootRules.h"
#include "editor/cidx/Builder.h"

namespace fs = std::filesystem;

namespace {

uint64_t folder_bytes(const fs::path& p) {
    uint64_t total = 0;
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

void generate(const fs::path& root, uint64_t files) {
    std::mt19937_64 rng(42);
    static const char* words[] = {"alpha", "beta",   "gamma", "delta", "index", "segment",
                                  "query", "buffer", "table", "folder", "editor", "kernel"};
    for (uint64_t i = 0; i < files; ++i) {
        const fs::path dir = root / ("d" + std::to_string(i / 1000));
        if (i % 1000 == 0) fs::create_directories(dir);
        std::string text;
        while (text.size() < 1024) {
            text += words[rng() % 12];
            text += std::to_string(rng() % 10000);
            text += (rng() % 8 == 0) ? '\n' : ' ';
        }
        std::ofstream(dir / ("f" + std::to_string(i) + ".txt"), std::ios::binary) << text;
    }
}

long child_peak_kib() {
    struct rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_maxrss;
}

void run(const char* label, const fs::path& tree) {
    bench::ScratchDir scratch;
    static const editor::RootRules rules(editor::RootRules::Inputs{});
    editor::ScanResult scanned = editor::scan_root(tree, rules, nullptr, 4, nullptr, nullptr);
    if (scanned.status != 0 || !scanned.table) {
        std::printf("%s: scan failed\n", label);
        return;
    }
    auto table = std::make_shared<const editor::FileTable>(std::move(*scanned.table));
    uint64_t bytes = 0;
    for (uint64_t r = 0; r < table->file_count(); ++r) bytes += table->columns.file_size[r];

    editor::cidx::BuildSettings s;
    s.index_dir = scratch.path() / "qel";
    s.identity = {"bench", 1, 4ull << 20};
    s.disk_reserve = 0;
    uint64_t peak = 0;
    s.peak_memory = &peak;
    editor::cidx::BuildResult result;
    const double ours = bench::seconds_of([&] { result = editor::cidx::build({table, nullptr}, s); });
    const uint64_t our_size = folder_bytes(s.index_dir);
    std::printf("%s: %llu files, %.1f MB; ours %.2f s, %.1f MB/s, pairs peak %.1f MiB, RSS %llu KiB, "
                "index %.1f MB (%s, %llu indexed)\n",
                label, static_cast<unsigned long long>(table->file_count()), bytes / 1e6, ours,
                bytes / 1e6 / ours, peak / 1048576.0,
                static_cast<unsigned long long>(bench::peak_rss_kib()), our_size / 1e6,
                result.stats.outcome.c_str(), static_cast<unsigned long long>(result.stats.indexed));
    if (!bench::have_tool("cindex")) {
        std::printf("%s: cindex not installed (package codesearch), no comparison\n", label);
        return;
    }
    const fs::path theirs_file = scratch.path() / "csearchindex";
    const double theirs = bench::seconds_of_command("CSEARCHINDEX='" + theirs_file.string() +
                                                    "' cindex '" + tree.string() +
                                                    "' >/dev/null 2>&1");
    const uint64_t their_size = folder_bytes(theirs_file);
    std::printf("%s: cindex %.2f s, %.1f MB/s, RSS %ld KiB, index %.1f MB; time ratio ours/cindex "
                "%.2f, size ratio %.2f\n",
                label, theirs, bytes / 1e6 / theirs, child_peak_kib(), their_size / 1e6,
                ours / theirs, their_size ? static_cast<double>(our_size) / their_size : 0.0);
}

}  // namespace

int main() {
    const char* tree = std::getenv("QEL_BENCH_CIDX_BUILD_TREE");
    run("tree", tree != nullptr && *tree != '\0' ? fs::path(tree) : fs::path("/usr/include"));
    bench::ScratchDir gen;
    generate(gen.path(), bench::env_size("QEL_BENCH_CIDX_BUILD_FILES", 200000));
    run("generated", gen.path());
    return 0;
}
