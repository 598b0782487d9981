// The patch between two piece-table states after 100 scattered edits, for documents of several
// sizes up to QEL_BENCH_PATCH_MB (default 1024): the cost must follow the number of pieces, not
// the size of the text (goal: under 1 ms at every size). The documents are sparse files mapped
// from a temporary folder (or QEL_BENCH_DIR), so even the largest costs no disk space.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "editor/recovery/ChangedRange.h"

namespace {

double median_ms(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

}  // namespace

int main() {
    const uint64_t largest = bench::env_size("QEL_BENCH_PATCH_MB", 1024);
    const char* where = std::getenv("QEL_BENCH_DIR");
    bench::ScratchDir scratch;
    const std::filesystem::path folder =
        where != nullptr && *where != '\0' ? where : scratch.path();
    std::vector<uint64_t> sizes;
    for (uint64_t mib = 1; mib < largest; mib *= 16) sizes.push_back(mib);
    sizes.push_back(largest);

    for (uint64_t mib : sizes) {
        const auto path = folder / ("doc-" + std::to_string(mib) + ".txt");
        const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(mib << 20)) != 0) {
            std::printf("cannot make %s\n", path.c_str());
            return 1;
        }
        ::close(fd);
        editor::PieceTable table;
        if (!table.open_file(path, 0)) {
            std::printf("cannot open %s\n", path.c_str());
            return 1;
        }
        const auto old_snap = table.snapshot();
        std::mt19937_64 random(5);
        for (int e = 0; e < 100; ++e) {
            const uint64_t at = random() % table.size();
            if (e % 4 == 0)
                table.erase(at, 1 + random() % 32);
            else
                table.insert(at, "edit " + std::to_string(e));
        }
        const auto new_snap = table.snapshot();

        std::vector<double> ranges_ms;
        std::vector<double> hunks_ms;
        size_t hunks = 0;
        for (int run = 0; run < 200; ++run) {
            ranges_ms.push_back(1000 * bench::seconds_of([&] {
                                    editor::changed_ranges(table, old_snap, new_snap, 64);
                                }));
            hunks_ms.push_back(
                1000 * bench::seconds_of([&] {
                    hunks = editor::patch::hunks_between(table, old_snap, new_snap, 64).size();
                }));
        }
        std::printf(
            "%6llu MiB  %3zu hunks  changed_ranges %.4f ms  hunks_between %.4f ms (median)\n",
            static_cast<unsigned long long>(mib), hunks, median_ms(ranges_ms), median_ms(hunks_ms));
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return 0;
}
