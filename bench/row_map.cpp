// Row map and document cache: the cost of one Enter (a line break typed) and one Backspace (that
// break removed) in a document of 10^6, 10^7 and 10^8 lines with wrapping on, each timed alone,
// median and p99 (goal: under 1 ms at every size, not growing with the lines); and writing and
// reading the cache record of a 1 GiB document's line index. Sizes: QEL_BENCH_LINES (comma list,
// default "1000000,10000000,100000000"), QEL_BENCH_EDITS (default 400) and QEL_BENCH_INDEX_MIB
// (default 1024).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/DocCache.h"
#include "editor/Document.h"
#include "editor/layout/RowCounts.h"
#include "editor/layout/RowMap.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace {

using namespace editor;
using namespace editor::layout;

std::vector<std::int64_t> line_sizes() {
    const char* env = std::getenv("QEL_BENCH_LINES");
    std::stringstream in(env ? env : "1000000,10000000,100000000");
    std::vector<std::int64_t> out;
    for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoll(part));
    return out;
}

double quantile_ms(std::vector<double> seconds, double q) {
    std::sort(seconds.begin(), seconds.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(seconds.size() - 1) + 0.5);
    return seconds[i] * 1e3;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Samples {
    std::vector<double> whole;   // the edit with its listeners
    std::vector<double> in_map;  // the row map's part of it

    void add(double edit, double map) {
        whole.push_back(edit);
        in_map.push_back(map);
    }
    void print(const char* what) const {
        std::printf(
            "  %-9s row map median %.3f ms p99 %.3f ms   whole edit median %.3f ms p99 %.3f ms\n",
            what, quantile_ms(in_map, 0.5), quantile_ms(in_map, 0.99), quantile_ms(whole, 0.5),
            quantile_ms(whole, 0.99));
    }
};

// Ten bytes a line, so 10^8 lines stay below the size where a document is only sliced.
void enter_and_backspace(std::uint32_t n, std::size_t edits) {
    std::string text(std::size_t{n} * 10, ' ');
    for (std::uint32_t i = 0; i < n; ++i) {
        char* line = text.data() + std::size_t{i} * 10;
        std::snprintf(line, 11, "text%05u", i % 100000);
        line[9] = '\n';
    }
    Document doc;
    doc.set_text(std::move(text), encoding::TextEncoding::Utf8);
    test::TestMeasurer measurer;
    test::TestSegmenter segmenter;
    RowMap map(&doc, &measurer, &segmenter, 4);
    map.set_wrap(true);
    map.set_wrap_width(100);
    // The row map's share is timed inside the listener: the rest of an edit is the text's.
    double in_map = 0;
    auto sub = doc.add_listener([&](const Document::Change& c) {
        const auto t0 = std::chrono::steady_clock::now();
        map.on_change(c);
        in_map = seconds_since(t0);
    });
    // Breaks typed at random lines, then removed again last first, each edit timed alone.
    std::mt19937 rng(n);
    std::vector<std::uint64_t> offsets;
    Samples enter;
    Samples backspace;
    for (std::size_t k = 0; k < edits; ++k) {
        const std::uint64_t at = doc.table().line_start(rng() % doc.table().line_count()) + 4;
        const auto t0 = std::chrono::steady_clock::now();
        doc.insert(at, "\n", 1);
        enter.add(seconds_since(t0), in_map);
        offsets.push_back(at);
    }
    for (std::size_t k = edits; k-- > 0;) {
        const auto t0 = std::chrono::steady_clock::now();
        doc.erase(offsets[k], 1, 1);
        backspace.add(seconds_since(t0), in_map);
    }
    if (map.rows().line_count() != doc.table().line_count()) {
        std::fprintf(stderr, "row counts lost lines\n");
    }
    // The counts store alone, spliced as those edits splice it: what is left of the row map's
    // share is its queries of the text.
    RowCounts alone;
    alone.assign(map.rows().per_line());
    std::vector<double> split;
    std::vector<double> join;
    for (std::size_t k = 0; k < edits; ++k) {
        const auto line = static_cast<std::uint32_t>(rng() % alone.line_count());
        auto t0 = std::chrono::steady_clock::now();
        alone.splice(line, 1, {1, 1});
        split.push_back(seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        alone.splice(line, 2, {1});
        join.push_back(seconds_since(t0));
    }
    std::printf("%10u lines, wrap on (goal: row map < 1 ms)\n", n);
    enter.print("Enter");
    backspace.print("Backspace");
    std::printf(
        "  row counts alone: line split median %.4f ms p99 %.4f ms, joined median %.4f ms p99 %.4f "
        "ms\n",
        quantile_ms(split, 0.5), quantile_ms(split, 0.99), quantile_ms(join, 0.5),
        quantile_ms(join, 0.99));
    std::fflush(stdout);
}

SparseLineIndex make_index(std::uint64_t mib) {
    const std::uint64_t block = kDefaultLineBlockSize;
    const std::uint64_t size = mib << 20;
    std::vector<std::vector<std::uint32_t>> lists(size / block);
    for (auto& list : lists) {
        for (std::uint32_t off = 63; off < block; off += 64) list.push_back(off);
    }
    return SparseLineIndex::from_blocks(size, block, std::move(lists));
}

void BM_CacheRecordWriteRead(benchmark::State& state) {
    const std::uint64_t mib = bench::env_size("QEL_BENCH_INDEX_MIB", 1024);
    DocRecord record;
    record.line_index = make_index(mib);
    const DocFingerprint fp{mib << 20, 1, 2, 3};
    std::string bytes;
    for (auto _ : state) {
        bytes = doccache::write_record(record, fp, "qel", ~0ull);
        const auto back = doccache::read_record(
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()),
                                           bytes.size()),
            fp, "qel");
        if (!back) state.SkipWithError("record refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size() * 2));
    state.SetLabel(std::to_string(mib) + " MiB document, record of " +
                   std::to_string(bytes.size() >> 20) + " MiB");
}

void register_all() {
    benchmark::RegisterBenchmark("BM_CacheRecordWriteRead", BM_CacheRecordWriteRead)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t edits = bench::env_size("QEL_BENCH_EDITS", 400);
    for (std::int64_t n : line_sizes())
        enter_and_backspace(static_cast<std::uint32_t>(n), std::max<std::size_t>(1, edits));
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
