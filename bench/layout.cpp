// Layout core: building row counts (goal: 10^8 lines under 1 s), line-of-row and row-of-line
// lookups (goal: under 1 us), word-cache memory per line, and breaking a very long line in
// bounded windows. Sizes: QEL_BENCH_LINES (comma list, default "10000000,100000000") and
// QEL_BENCH_LINE_MIB (default 100).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "editor/layout/DocWordCache.h"
#include "editor/layout/LineMeasure.h"
#include "editor/layout/RowBreaking.h"
#include "editor/layout/RowCounts.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace {

using namespace editor::layout;

// Times the layout core in separate parts: the row-count index, the word cache, and row breaking
// on one huge line. Sizes come from the environment, so main registers the benchmarks at run time,
// and an entry that is not a number makes std::stoll throw before any of them runs. Inputs are
// generated deterministically and mostly prepared outside the timed loops. Lookups draw random
// positions within the current totals, and the cache edits restore the line count so each
// iteration starts from the same size.
std::vector<std::int64_t> line_sizes() {
    const char* env = std::getenv("QEL_BENCH_LINES");
    std::stringstream in(env ? env : "10000000,100000000");
    std::vector<std::int64_t> out;
    for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoll(part));
    return out;
}

// Makes a repeatable list of rows per line with a linear congruential generator. About one line in
// eight gets 1 to 5 rows and the rest get 1, roughly 1.25 on average. Only bits from 16 up are
// used, since the low bits of such a generator repeat quickly. The first step gives x =
// 1103527590, x >> 16 = 16838, and 16838 % 8 = 6, so the first line has one row.
std::vector<std::uint32_t> counts(std::size_t n) {
    std::vector<std::uint32_t> c(n);
    std::uint32_t x = 1;
    for (auto& v : c) {
        x = x * 1103515245u + 12345u;
        v = 1 + ((x >> 16) % 8 == 0 ? (x >> 20) % 5 : 0);
    }
    return c;
}

double max_rss_mib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux reports ru_maxrss in KiB. It is the peak over the whole process, so it never falls
    // between benchmarks and includes what earlier ones used.
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void BM_AssignRowCounts(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint32_t> source = counts(n);
    RowCounts rc;
    for (auto _ : state) {
        state.PauseTiming();
        // assign consumes its argument, so every iteration needs a fresh copy, made while the
        // clock is stopped.
        std::vector<std::uint32_t> copy = source;
        state.ResumeTiming();
        rc.assign(std::move(copy));
        benchmark::DoNotOptimize(rc.total);
    }
    state.counters["lines"] = static_cast<double>(n);
}

void BM_LineOfRow(benchmark::State& state) {
    RowCounts rc;
    rc.assign(counts(static_cast<std::size_t>(state.range(0))));
    // Taking the random number modulo rc.total keeps each row in 0 to total - 1. Drawing it is
    // part of the measured time.
    std::mt19937_64 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(rc.line_of_row(static_cast<std::int64_t>(rng() % rc.total)));
}

void BM_RowsBefore(benchmark::State& state) {
    RowCounts rc;
    rc.assign(counts(static_cast<std::size_t>(state.range(0))));
    std::mt19937_64 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rc.rows_before(static_cast<std::uint32_t>(rng() % rc.line_count())));
}

// Code-like text: mostly short lines, some long ones with many words.
void BM_WordCacheBytesPerLine(benchmark::State& state) {
    const test::TestSegmenter segmenter;
    const std::uint32_t lines = 200000;
    std::vector<LineWords> samples;
    // The samples are measured once up front, so the loop below times storing words, not measuring
    // them.
    for (const char* s :
         {"", "    return x;", "}",
          "    if (value > limit && other_value < 3) { call(value, other, third); }",
          "\tint index = 0;",
          "// a comment that runs on for a while and explains what the next lines do"}) {
        samples.push_back(measure_line(s, segmenter, 4));
    }
    double per_line = 0;
    for (auto _ : state) {
        DocWordCache cache;
        cache.reset(lines);
        // With six samples, i * 7 % 6 equals i % 6, so the lines take the samples in turn and each
        // makes up about a sixth of the cache.
        for (std::uint32_t i = 0; i < lines; ++i)
            cache.set_line(i, samples[(i * 7) % samples.size()]);
        const auto& s = *cache.storage();
        // Counts 4 bytes per line, 8 per record and the pool's bytes, averaged over the lines. The
        // value is computed here because the storage reference must not outlive this iteration's
        // cache.
        per_line = static_cast<double>(s.lines * 4 + s.record_count * 8 + s.pool_bytes) / lines;
    }
    state.counters["bytes_per_line"] = per_line;
}

// Enter and Backspace joining lines in a word cache of `n` lines, each line measured: the cost of
// one line-break edit with its two lines stored again, which should not grow with n.
void BM_WordCacheLineBreak(benchmark::State& state) {
    const test::TestSegmenter segmenter;
    const auto lines = static_cast<std::uint32_t>(state.range(0));
    const LineWords line =
        measure_line("some words that wrap once the row is narrow enough to cut them", segmenter, 4);
    DocWordCache cache;
    cache.reset(lines);
    // Fills every line before timing, so the edits work on a fully populated cache.
    for (std::uint32_t i = 0; i < lines; ++i) cache.set_line(i, line);
    std::mt19937 rng(3);
    for (auto _ : state) {
        // Excludes the last line, so at + 1 is a valid line too; this needs a cache of at least
        // two lines.
        const std::uint32_t at = rng() % (cache.line_count() - 1);
        cache.splice_lines(at, 1, 2);  // Enter
        cache.set_line(at, line);
        cache.set_line(at + 1, line);
        // Joins the two lines again, taking the count from n + 1 back to n, so the cache does not
        // grow however many iterations run.
        cache.splice_lines(at, 2, 1);  // Backspace at the start of the second line
        cache.set_line(at, line);
    }
    state.counters["lines"] = lines;
}

// The first write after a copy (as the document cache takes one) clones the storage: its slots
// and record offsets are copied, the pool's chunks shared.
void BM_WordCacheFirstWriteAfterCopy(benchmark::State& state) {
    const test::TestSegmenter segmenter;
    const auto lines = static_cast<std::uint32_t>(state.range(0));
    const LineWords line =
        measure_line("some words that wrap once the row is narrow enough to cut them", segmenter, 4);
    DocWordCache cache;
    cache.reset(lines);
    for (std::uint32_t i = 0; i < lines; ++i) cache.set_line(i, line);
    for (auto _ : state) {
        // The copy must still be alive at the write below, or the storage would not be shared and
        // nothing would be cloned. It dies at the end of the iteration, so the next one pays for a
        // clone again.
        const DocWordCache copy = cache;
        cache.set_line(0, line);
        benchmark::DoNotOptimize(copy.line_count());
    }
    state.counters["lines"] = lines;
}

std::string long_line() {
    const char* env = std::getenv("QEL_BENCH_LINE_MIB");
    // The cast drops any fraction before the shift, so 1.9 means 1 MiB and 0.5 gives an empty
    // line.
    const std::size_t bytes = static_cast<std::size_t>(env ? std::atof(env) : 100) << 20;
    std::string line;
    // Reserving up front avoids regrowth, which would hold two buffers at once and raise the
    // reported memory peak.
    line.reserve(bytes);
    // 34 bytes, including two three-byte UTF-8 characters, so the text is not pure ASCII. Only
    // whole copies are appended: 1 MiB holds 30,840 of them, 1,048,560 bytes, and no character is
    // cut at the end.
    const std::string word = "lorem ipsum dolor sit amet \xE4\xB8\x80\xE4\xBA\x8C ";
    while (line.size() + word.size() <= bytes) line += word;
    return line;
}

void BM_CountRowsLongLine(benchmark::State& state) {
    const std::string line = long_line();
    const test::TestSegmenter segmenter;
    const test::TestMeasurer measurer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            count_rows(line, 800, measurer, segmenter, 4, WrapIndent::Same, false));
    }
    // Lets the library report throughput in bytes per second, comparable across line sizes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
    state.counters["max_rss_mib"] = max_rss_mib();
}

void BM_BreakMiddleWindowOfLongLine(benchmark::State& state) {
    const std::string line = long_line();
    const test::TestSegmenter segmenter;
    const test::TestMeasurer measurer;
    const BreakMetrics m{measurer, segmenter, 4, WrapIndent::Same, false};
    std::size_t rows = 0;
    for (auto _ : state) {
        // Asks for rows around the middle byte only; comparing its time and row count with the
        // full count above shows what a bounded window saves.
        const LineLayout l = break_rows_at(line, line.size() / 2, 800, m);
        rows = l.rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["max_rss_mib"] = max_rss_mib();
}

}  // namespace

int main(int argc, char** argv) {
    for (std::int64_t n : line_sizes()) {
        // The iteration count is fixed because paused time does not count toward the library's
        // time target, so an automatic choice could repeat the large untimed copy many times.
        benchmark::RegisterBenchmark("AssignRowCounts", BM_AssignRowCounts)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("LineOfRow", BM_LineOfRow)->Arg(n);
        benchmark::RegisterBenchmark("RowsBefore", BM_RowsBefore)->Arg(n);
    }
    benchmark::RegisterBenchmark("WordCacheBytesPerLine", BM_WordCacheBytesPerLine)
        ->Unit(benchmark::kMillisecond);
    // The two sizes are a factor of 100 apart, so similar times show that an edit's cost does not
    // depend on the line count.
    for (std::int64_t n : {100'000, 10'000'000})
        benchmark::RegisterBenchmark("WordCacheLineBreak", BM_WordCacheLineBreak)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("WordCacheFirstWriteAfterCopy", BM_WordCacheFirstWriteAfterCopy)
        ->Arg(10'000'000)
        ->Unit(benchmark::kMillisecond);
    // A single iteration, since each one walks the whole line, 100 MiB by default.
    benchmark::RegisterBenchmark("CountRowsLongLine", BM_CountRowsLongLine)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    benchmark::RegisterBenchmark("BreakMiddleWindowOfLongLine", BM_BreakMiddleWindowOfLongLine)
        ->Unit(benchmark::kMillisecond);
    // Takes the library's own flags out of argv; a filter given there selects among the benchmarks
    // registered above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
