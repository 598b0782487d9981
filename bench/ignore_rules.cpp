// Ignore-rule verdicts per second (goal: under 1 microsecond a path over 200,000 paths with 200
// rule lines) and the glob engine on patterns that make backtracking matchers exponential.
// QEL_BENCH_PATHS sets the number of paths (default 200000).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "editor/RootRules.h"

namespace {

// Times ignore-rule verdicts and raw glob matching on synthetic input. Two generators with fixed
// seeds produce rule lines and slash-separated relative paths, so repeated runs measure the same
// data. The verdict benchmark builds one RootRules before its timed loop and asks the root chain
// about each path in turn. The two glob benchmarks bypass the rules and call glob_match on growing
// texts that nearly match but lack the final 'b', then have the library fit a growth curve to the
// times.
std::vector<std::string> make_rule_lines(size_t count) {
    std::mt19937 rng(1);
    auto word = [&](size_t n) {
        std::string w;
        for (size_t i = 0; i < n; ++i) w += static_cast<char>('a' + rng() % 26);
        return w;
    };
    std::vector<std::string> lines;
    for (size_t i = 0; lines.size() < count; ++i) {
        // Cycling through the eight shapes keeps the mix even: 200 lines give 25 of each.
        switch (i % 8) {
            case 0:
                lines.push_back("*." + word(3));
                break;  // suffix
            case 1:
                lines.push_back(word(6));
                break;  // exact
            case 2:
                lines.push_back(word(5) + "/");
                break;  // folder name
            case 3:
                lines.push_back(word(4) + "*");
                break;  // prefix
            case 4:
                lines.push_back("/" + word(4) + "/" + word(3));
                break;  // anchored exact
            case 5:
                lines.push_back(word(3) + "/*." + word(2));
                break;  // anchored glob
            case 6:
                lines.push_back("**/" + word(4) + "/*.o");
                break;  // double star
            case 7:
                lines.push_back("!" + word(2) + "?" + word(3));
                break;  // negated glob
        }
    }
    return lines;
}

std::vector<std::string> make_paths(size_t count) {
    std::mt19937 rng(2);
    static const char* exts[] = {".cpp", ".h", ".txt", ".o", ".log", ".md", ""};
    std::vector<std::string> paths;
    paths.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        std::string p;
        // Depth is 1 to 6 components of 3 to 10 letters, and the slash goes only between
        // components, so no path starts or ends with one.
        size_t depth = 1 + rng() % 6;
        for (size_t d = 0; d < depth; ++d) {
            if (d > 0) p += '/';
            size_t len = 3 + rng() % 8;
            for (size_t k = 0; k < len; ++k) p += static_cast<char>('a' + rng() % 26);
        }
        // The 7 must equal the number of entries in exts; the empty entry leaves about one path in
        // seven without an extension.
        p += exts[rng() % 7];
        paths.push_back(std::move(p));
    }
    return paths;
}

size_t path_count() {
    const char* env = std::getenv("QEL_BENCH_PATHS");
    // Text that is not a number parses as 0, which leaves the path list empty.
    return env ? std::strtoull(env, nullptr, 10) : 200000;
}

void BM_Verdicts(benchmark::State& state) {
    editor::RootRules::Inputs in;
    in.exclude_lines = make_rule_lines(static_cast<size_t>(state.range(0)));
    in.case_insensitive = state.range(1) != 0;
    editor::RootRules rules(std::move(in));
    const auto paths = make_paths(path_count());
    size_t excluded = 0;
    for (auto _ : state) {
        for (const std::string& p : paths) excluded += rules.root_chain->ignored(p, false);
    }
    // Using the sum here keeps the verdict calls from being optimized away.
    benchmark::DoNotOptimize(excluded);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
    // kIsRate divides by elapsed time and kInvert flips the result to seconds per path: 200,000
    // paths in 0.1 s is 2,000,000 per second, shown as 500n.
    state.counters["ns_per_path"] = benchmark::Counter(
        static_cast<double>(state.iterations() * paths.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_Verdicts)->Args({200, 0})->Args({200, 1})->Unit(benchmark::kMillisecond);

void BM_PathologicalGlob(benchmark::State& state) {
    const std::string text(static_cast<size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::glob_match("*a*a*a*a*b", text, false));
    }
    state.SetComplexityN(state.range(0));
}
// Sizes grow fourfold from 64 to 1,048,576, eight in all, enough spread for the fit to tell linear
// from quadratic growth.
BENCHMARK(BM_PathologicalGlob)
    ->RangeMultiplier(4)
    ->Range(64, 1 << 20)
    ->Complexity(benchmark::oAuto);

void BM_PathologicalDoubleStar(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(0))) text += "a/";
    // The last component is "c", so the pattern's closing *a*b fails however the double stars
    // split the folders. For size 64 the text is 32 copies of "a/" plus this byte, 65 in all.
    text += "c";
    for (auto _ : state) {
        benchmark::DoNotOptimize(editor::glob_match("**/a/**/a/**/*a*b", text, false));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PathologicalDoubleStar)
    ->RangeMultiplier(4)
    ->Range(64, 1 << 18)
    ->Complexity(benchmark::oAuto);

}  // namespace

BENCHMARK_MAIN();
