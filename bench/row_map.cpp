// Row map and document cache: the cost of an Enter (a line break typed and removed again) in a
// document of 10^6 and 10^7 lines with wrapping on (goal: under 1 ms at 10^7 lines), and writing
// and reading the cache record of a 1 GiB document's line index. Sizes: QEL_BENCH_LINES (comma
// list, default "1000000,10000000") and QEL_BENCH_INDEX_MIB (default 1024).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/DocCache.h"
#include "editor/Document.h"
#include "editor/layout/RowMap.h"
#include "tests/editor/layout/TestSegmenter.h"

namespace {

using namespace editor;
using namespace editor::layout;

std::vector<std::int64_t> line_sizes() {
    const char* env = std::getenv("QEL_BENCH_LINES");
    std::stringstream in(env ? env : "1000000,10000000");
    std::vector<std::int64_t> out;
    for (std::string part; std::getline(in, part, ',');) out.push_back(std::stoll(part));
    return out;
}

void BM_EnterWithWrap(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::string text;
    text.reserve(n * 24ull);
    for (std::uint32_t i = 0; i < n; ++i) text += "line " + std::to_string(i) + " of the text\n";
    Document doc;
    doc.set_text(std::move(text), encoding::TextEncoding::Utf8);
    test::TestMeasurer measurer;
    test::TestSegmenter segmenter;
    RowMap map(&doc, &measurer, &segmenter, 4);
    map.set_wrap(true);
    map.set_wrap_width(100);
    auto sub = doc.add_listener([&](const Document::Change& c) { map.on_change(c); });
    const std::uint64_t at = doc.table().line_start(n / 2) + 4;
    for (auto _ : state) {
        doc.insert(at, "\n", 1);
        doc.erase(at, 1, 1);
    }
    state.SetLabel("line break typed and removed, middle line");
    benchmark::DoNotOptimize(map.rows().total);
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
            std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), fp,
            "qel");
        if (!back) state.SkipWithError("record refused");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size() * 2));
    state.SetLabel(std::to_string(mib) + " MiB document, record of " + std::to_string(bytes.size() >> 20) + " MiB");
}

void register_all() {
    for (std::int64_t n : line_sizes()) benchmark::RegisterBenchmark("BM_EnterWithWrap", BM_EnterWithWrap)->Arg(n)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CacheRecordWriteRead", BM_CacheRecordWriteRead)->Unit(benchmark::kMillisecond)->Iterations(2);
}

}  // namespace

int main(int argc, char** argv) {
    register_all();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
