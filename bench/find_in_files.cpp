// Find in files against ripgrep with the same thread count on the same input in one run: one warm
// large file searched split across workers and whole (streamed), workers 1 to 8; many small files
// (/usr/include, or QEL_BENCH_FIF_TREE); peak memory of the process after each phase.
// Size of the large file in MiB: QEL_BENCH_FIF_MB (default 1024). Goal: within 1.25x of rg.

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/Pipeline.h"
#include "editor/SearchOptions.h"

namespace {

long peak_rss_mib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

struct Outcome {
    uint64_t files = 0;
    uint64_t matches = 0;
};

Outcome search(const std::vector<std::filesystem::path>& files, const std::string& pattern,
               uint32_t workers, uint64_t part_size) {
    editor::SearchOptions options;
    options.match_case = 1;
    options.workers = workers;
    options.part_size = part_size;
    const auto query = editor::make_text_query(pattern, options.flags());
    editor::SearchSource source;
    editor::SearchProgress progress(&options.progress);
    Outcome outcome;
    std::function<void(editor::FileSearchResult)> on_result = [&](editor::FileSearchResult r) {
        ++outcome.files;
        outcome.matches += r.matches.size();
    };
    std::function<bool()> cancel;
    editor::Pipeline pipeline(&source, *query, editor::search_worker_count(options), options,
                              nullptr, &on_result, &cancel, &progress);
    for (const auto& f : files) {
        editor::Pipeline::Job job;
        job.path = f;
        std::error_code ec;
        job.size = std::filesystem::file_size(f, ec);
        if (ec) continue;
        job.limit = options.text_limit;
        if (!pipeline.push(std::move(job))) break;
    }
    pipeline.finish();
    return outcome;
}

}  // namespace

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_FIF_MB", 1024);
    bench::ScratchDir dir;
    const auto big = dir.path() / "big.txt";
    {
        std::string block;
        uint64_t n = 0;
        while (block.size() < (1u << 20)) {
            block += "line " + std::to_string(n++) +
                     ": the quick brown fox jumps over the lazy dog; lorem ipsum dolor sit\n";
            if (n % 997 == 0) block += "a rare needle_word here\n";
        }
        std::ofstream out(big, std::ios::binary);
        for (uint64_t i = 0; i < std::max<uint64_t>(mib, 1); ++i) out << block;
    }
    const std::string quoted = "'" + big.string() + "'";
    bench::shell("cat " + quoted + " > /dev/null");
    std::printf("large file: %llu MiB, peak RSS %ld MiB\n", static_cast<unsigned long long>(mib),
                peak_rss_mib());
    const std::string pattern = "needle_word";
    for (uint32_t workers : {1u, 2u, 4u, 8u}) {
        Outcome split;
        Outcome whole;
        const double t_split = bench::best_seconds(3, [&] {
            split = search({big}, pattern, workers, 0x400000);
        });
        const double t_whole = bench::best_seconds(3, [&] { whole = search({big}, pattern, workers, 0); });
        const std::string rg = "rg --no-config -j " + std::to_string(workers) + " -n -F -s " +
                               pattern + " " + quoted + " > /dev/null";
        const double t_rg = bench::best_seconds(3, [&] { bench::shell(rg); });
        char what[96];
        std::snprintf(what, sizeof what, "large, split, workers %u (%llu matches)", workers,
                      static_cast<unsigned long long>(split.matches));
        bench::report_time_ratio(what, t_split, "rg -j N", t_rg);
        std::snprintf(what, sizeof what, "large, whole, workers %u (%llu matches)", workers,
                      static_cast<unsigned long long>(whole.matches));
        bench::report_time_ratio(what, t_whole, "rg -j N", t_rg);
        std::printf("  peak RSS %ld MiB\n", peak_rss_mib());
    }

    const char* tree_env = std::getenv("QEL_BENCH_FIF_TREE");
    const std::filesystem::path tree = tree_env != nullptr ? tree_env : "/usr/include";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             tree, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::printf("small files: %zu under %s\n", files.size(), tree.c_str());
    bench::shell("cat $(find '" + tree.string() + "' -type f | head -100000) > /dev/null 2>&1");
    for (uint32_t workers : {1u, 2u, 4u, 8u}) {
        Outcome ours;
        const double t_ours = bench::best_seconds(3, [&] { ours = search(files, "size_t", workers, 0x400000); });
        const std::string rg = "rg --no-config -j " + std::to_string(workers) +
                               " --no-ignore --hidden -n -F -s size_t '" + tree.string() +
                               "' > /dev/null";
        const double t_rg = bench::best_seconds(3, [&] { bench::shell(rg); });
        char what[96];
        std::snprintf(what, sizeof what, "small files, workers %u (%llu files)", workers,
                      static_cast<unsigned long long>(ours.files));
        bench::report_time_ratio(what, t_ours, "rg -j N", t_rg);
    }
    std::printf("peak RSS %ld MiB\n", peak_rss_mib());
    return 0;
}
