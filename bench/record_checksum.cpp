// Pass rates of the record checksums over a warm buffer of QEL_BENCH_MB MiB (default 64): the
// first record version's fnv1a64 against CRC-32C on each path this processor has (goal: the
// CRC at memory speed, several GB/s, where fnv1a64 walks one byte per multiply). Each figure is
// the best of QEL_BENCH_RUNS runs (default 5).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "editor/ByteFormat.h"
#include "editor/Crc32c.h"

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_MB", 64);
    const int runs = int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_RUNS", 5)));
    std::vector<unsigned char> data(mib << 20);
    std::mt19937_64 rng(45);
    for (auto& b : data) b = static_cast<unsigned char>(rng());
    const std::span<const unsigned char> all(data);
    auto rate = [&](const char* name, auto&& walk) {
        double best = 1e9;
        volatile uint64_t sink = 0;
        for (int r = 0; r < runs; ++r) best = std::min(best, bench::seconds_of([&] { sink = sink + walk(); }));
        std::printf("%-22s %8.2f GB/s (%7.2f ms for %llu MiB)\n", name, double(data.size()) / best / 1e9, best * 1e3,
                    (unsigned long long)mib);
    };
    std::printf("Machine shared with other builds: figures are noisy.\n");
    rate("fnv1a64 (version 1)", [&] { return editor::fnv1a64(all); });
    if (editor::crc32c_path_available(editor::Crc32cPath::Sse42))
        rate("crc32c sse4.2", [&] { return uint64_t{editor::crc32c_update_with(editor::Crc32cPath::Sse42, 0, all)}; });
    rate("crc32c portable", [&] { return uint64_t{editor::crc32c_update_with(editor::Crc32cPath::Portable, 0, all)}; });
    return 0;
}
