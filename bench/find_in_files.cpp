// Find in files against ripgrep with the same thread count on the same input in one run, workers
// 1, 2, 4 and 8, each figure the median of QEL_BENCH_FIF_RUNS runs (default 3):
//   - one warm large file of QEL_BENCH_FIF_MB MiB (default 512; 0 skips it), split across
//     workers and whole (streamed);
//   - /usr/include (or QEL_BENCH_FIF_TREE) through the folder walk and through a file table;
//   - with QEL_BENCH_FIF_KERNEL=1, the kernel tree of linux-source-6.1, both ways: the one
//     scripts/fetch-test-data.sh unpacked, else /usr/src/linux-source-6.1.tar.xz unpacked into
//     the scratch folder.
// Each for a rare literal, a common literal, a case-blind literal and a regular expression; the
// trees also for line-anchored expressions: a directive and a block end on many lines, and a rare
// literal at the line start.
// Beside each time: rg's matching lines and ours, which must agree. Goal: every ratio <= 1 and
// no growth from 4 to 8 workers. The table at the end repeats the ratios.
// For profiling one case: QEL_BENCH_FIF_ONLY=<text in the row's label> and
// QEL_BENCH_FIF_WORKERS=<one worker count>.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/RootRules.h"
#include "editor/SearchOptions.h"
#include "editor/SearchSources.h"
#include "editor/platform/GuardedMapping.h"

namespace {

namespace fs = std::filesystem;

struct Pattern {
    const char* label;
    std::string text;
    editor::QueryFlags flags;
    const char* rg_flags;
};

struct Outcome {
    uint64_t files = 0;
    uint64_t lines = 0;  // matching lines, as rg counts them
};

enum class Way { Split, Whole, Walk, Table };

const char* way_name(Way way) {
    switch (way) {
        case Way::Split:
            return "split";
        case Way::Whole:
            return "whole";
        case Way::Walk:
            return "walk";
        case Way::Table:
            return "table";
    }
    return "";
}

struct Input {
    std::string label;
    fs::path path;
    fs::path root;  // the folder walked: `path` itself, or the large file's folder
    bool single_file = false;
    std::vector<Pattern> patterns;
    std::shared_ptr<const editor::FileTable> table;  // trees only
};

struct Row {
    std::string label;
    double ratio[4] = {0, 0, 0, 0};
};

constexpr uint32_t kWorkers[] = {1, 2, 4, 8};

const editor::RootRules& rules() {
    static const editor::RootRules r(editor::RootRules::Inputs{});
    return r;
}

Outcome run_ours(const Input& input, Way way, const Pattern& pattern, uint32_t workers) {
    editor::SearchOptions options;
    const editor::SearchQuery query{pattern.text, pattern.flags};
    options.workers = workers;
    options.part_size = way == Way::Whole ? 0 : 0x400000;
    Outcome outcome;
    auto on_result = [&](const editor::FileSearchResult& r) {
        ++outcome.files;
        // Matches come in text order: a matching line is a change of line number.
        for (size_t i = 0; i < r.matches.size(); ++i) {
            if (i == 0 || r.matches[i].line != r.matches[i - 1].line) ++outcome.lines;
        }
        return true;
    };
    switch (way) {
        case Way::Split:
        case Way::Whole:
            editor::search_listed({input.path}, query, options, on_result, {}, nullptr);
            break;
        case Way::Walk:
            editor::search_tree(input.path, rules(), query, options, on_result, {}, nullptr);
            break;
        case Way::Table:
            editor::search_table_rows(*input.table, nullptr, query, options, on_result, {},
                                      nullptr);
            break;
    }
    return outcome;
}

// `settle`, untimed, runs after each run so that no run's leftovers overlap the next.
double median_seconds(int runs, const std::function<void()>& work,
                      const std::function<void()>& settle = {}) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        t.push_back(bench::seconds_of(work));
        if (settle) settle();
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

void run_input(const Input& input, int runs, std::vector<Row>& rows) {
    const std::vector<Way> ways = input.single_file ? std::vector<Way>{Way::Split, Way::Whole}
                                                    : std::vector<Way>{Way::Walk, Way::Table};
    for (const Pattern& pattern : input.patterns) {
        std::vector<Row> made(ways.size());
        for (size_t w = 0; w < ways.size(); ++w) {
            made[w].label = input.label + ", " + way_name(ways[w]) + ", " + pattern.label;
        }
        const char* only = std::getenv("QEL_BENCH_FIF_ONLY");
        if (only != nullptr &&
            std::none_of(made.begin(), made.end(), [&](const Row& row) {
                return row.label.find(only) != std::string::npos;
            })) {
            continue;
        }
        const uint64_t only_workers = bench::env_size("QEL_BENCH_FIF_WORKERS", 0);
        for (size_t k = 0; k < 4; ++k) {
            const uint32_t workers = kWorkers[k];
            if (only_workers != 0 && workers != only_workers) continue;
            // rg prints "path:line:column:text" for a tree, "line:column:text" for one file; one
            // line each. With its columns it finds every match of the line, as we do.
            const std::string rg = "rg --no-config -j " + std::to_string(workers) +
                                   " --no-ignore --hidden -n --column " + pattern.rg_flags +
                                   " -e " + quoted(pattern.text) + " " + quoted(input.path);
            uint64_t rg_lines = 0;
            const double t_rg = median_seconds(runs, [&] {
                const std::string out = bench::shell(rg);
                rg_lines = static_cast<uint64_t>(std::count(out.begin(), out.end(), '\n'));
            });
            for (size_t w = 0; w < ways.size(); ++w) {
                Outcome ours;
                // A large mapping is unmapped after the search, by a thread of its own.
                const double t_ours = median_seconds(
                    runs, [&] { ours = run_ours(input, ways[w], pattern, workers); },
                    [] { editor::platform::wait_for_background_releases(); });
                char what[160];
                std::snprintf(what, sizeof what, "%s, workers %u (%llu/%llu lines)",
                              made[w].label.c_str(), workers,
                              static_cast<unsigned long long>(ours.lines),
                              static_cast<unsigned long long>(rg_lines));
                bench::report_time_ratio(what, t_ours, "rg -j N", t_rg);
                made[w].ratio[k] = t_rg > 0 ? t_ours / t_rg : 0;
            }
            std::fflush(stdout);
        }
        rows.insert(rows.end(), made.begin(), made.end());
    }
}

std::shared_ptr<const editor::FileTable> scan_table(const fs::path& root) {
    editor::ScanResult scanned = editor::scan_root(root, rules(), nullptr, 4, nullptr, nullptr);
    if (scanned.status != editor::ScanStatus::kDone || !scanned.table) return nullptr;
    return std::make_shared<const editor::FileTable>(std::move(*scanned.table));
}

std::vector<Pattern> tree_patterns() {
    return {
        {"rare literal", "qel_absent_needle", {1, 0, 0}, "-F -s"},
        {"common literal", "size_t", {1, 0, 0}, "-F -s"},
        {"case-blind literal", "mutex_lock", {0, 0, 0}, "-F -i"},
        {"regex", "struct [a-z_]+_ops \\{", {1, 0, 1}, "-s"},
        {"anchored directive", "^#[ \\t]*if", {1, 0, 1}, "-s"},
        {"anchored block end", "^}$", {1, 0, 1}, "-s"},
        {"anchored rare literal", "^static inline bool", {1, 0, 1}, "-s"},
    };
}

}  // namespace

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_FIF_MB", 512);
    const int runs =
        static_cast<int>(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_FIF_RUNS", 3)));
    bench::ScratchDir dir;
    std::vector<Row> rows;
    std::printf("hardware threads %u; rg %s", std::thread::hardware_concurrency(),
                bench::shell("rg --version | head -1").c_str());

    Input big;
    big.label = "large file";
    big.root = dir.path() / "large";
    big.path = big.root / "big.txt";
    fs::create_directories(big.root);
    big.single_file = true;
    big.patterns = {
        {"rare literal", "needle_word", {1, 0, 0}, "-F -s"},
        {"common literal", "lazy dog", {1, 0, 0}, "-F -s"},
        {"case-blind literal", "NEEDLE_Word", {0, 0, 0}, "-F -i"},
        {"regex", "ne+dle_[a-z]+ here", {1, 0, 1}, "-s"},
    };
    if (mib != 0) {  // 0 skips the large file
        std::string block;
        uint64_t n = 0;
        while (block.size() < (1u << 20)) {
            block += "line " + std::to_string(n++) +
                     ": the quick brown fox jumps over the lazy dog; lorem ipsum dolor sit\n";
            if (n % 997 == 0) block += "a rare needle_word here\n";
        }
        std::ofstream out(big.path, std::ios::binary);
        for (uint64_t i = 0; i < mib; ++i) out << block;
        out.close();
        bench::shell("cat " + quoted(big.path) + " > /dev/null");
        std::printf("large file: %llu MiB\n", static_cast<unsigned long long>(mib));
        run_input(big, runs, rows);
    }
    std::error_code ec;
    fs::remove(big.path, ec);

    std::vector<Input> trees;
    const char* tree_env = std::getenv("QEL_BENCH_FIF_TREE");
    const fs::path include = tree_env != nullptr ? tree_env : "/usr/include";
    trees.push_back({"include", include, include, false, tree_patterns(), nullptr});
    const char* kernel_env = std::getenv("QEL_BENCH_FIF_KERNEL");
    if (kernel_env != nullptr && std::string(kernel_env) == "1") {
        const char* cache_env = std::getenv("QEL_TEST_DATA_CACHE");
        const char* home = std::getenv("HOME");
        const fs::path cache = cache_env != nullptr && *cache_env != 0
                                   ? fs::path(cache_env)
                                   : fs::path(home != nullptr ? home : "") / ".cache/qel-test-data";
        const fs::path fetched = cache / "linux-source-6.1/tree/linux-source-6.1";
        const fs::path tarball = "/usr/src/linux-source-6.1.tar.xz";
        if (fs::is_directory(fetched)) {
            trees.push_back({"kernel", fetched, fetched, false, tree_patterns(), nullptr});
        } else if (fs::exists(tarball)) {
            bench::shell("tar -xJf " + quoted(tarball) + " -C " + quoted(dir.path()));
            const fs::path kernel = dir.path() / "linux-source-6.1";
            trees.push_back({"kernel", kernel, kernel, false, tree_patterns(), nullptr});
        } else {
            std::printf("kernel tree: %s and %s missing (scripts/fetch-test-data.sh)\n",
                        fetched.c_str(), tarball.c_str());
        }
    }
    for (Input& tree : trees) {
        tree.table = scan_table(tree.path);
        if (!tree.table) {
            std::printf("%s: scan failed\n", tree.path.c_str());
            continue;
        }
        std::printf("%s: %llu files under %s\n", tree.label.c_str(),
                    static_cast<unsigned long long>(tree.table->file_count()), tree.path.c_str());
        bench::shell("find " + quoted(tree.path) + " -type f -print0 | xargs -0 cat > /dev/null");
        // The table learns binary verdicts on its first search; warm that once.
        run_ours(tree, Way::Table, tree.patterns.front(), 8);
        run_input(tree, runs, rows);
    }

    std::printf("\n| ours / rg (median of %d) | workers 1 | 2 | 4 | 8 |\n|---|---|---|---|---|\n",
                runs);
    for (const Row& row : rows) {
        std::printf("| %s | %.2f | %.2f | %.2f | %.2f |\n", row.label.c_str(), row.ratio[0],
                    row.ratio[1], row.ratio[2], row.ratio[3]);
    }
    std::printf("peak RSS %llu MiB\n",
                static_cast<unsigned long long>(bench::peak_rss_kib() / 1024));
    return 0;
}
