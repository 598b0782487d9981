// Opening a windows-1251 text (decoded and normalised into the document) against iconv converting
// the same file to /dev/null. Size in MiB: QEL_BENCH_OPEN_MB (default 200; below 1024, so the file
// is decoded rather than mapped).

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/BenchSupport.h"
#include "editor/Document.h"

int main() {
    const uint64_t mib = bench::env_size("QEL_BENCH_OPEN_MB", 200);
    bench::ScratchDir dir;
    const auto path = dir.path() / "cp1251.txt";
    {
        // Cyrillic words in windows-1251 with CR LF line ends.
        const std::string line =
            "\xCF\xF0\xE8\xE2\xE5\xF2 \xEC\xE8\xF0, \xFD\xF2\xEE \xF2\xE5\xF1\xF2 "
            "\xEE\xF2\xEA\xF0\xFB\xF2\xE8\xFF \xF4\xE0\xE9\xEB\xE0 0123456789\r\n";
        std::string block;
        while (block.size() < (1u << 20)) block += line;
        std::ofstream out(path, std::ios::binary);
        for (uint64_t written = 0; written < mib << 20; written += block.size()) out << block;
    }
    bench::best_seconds(1, [&] { bench::shell("cat '" + path.string() + "' > /dev/null"); });
    uint64_t size = 0;
    const double ours = bench::best_seconds(3, [&] {
        editor::Document doc;
        if (doc.open(path) != 0) std::fprintf(stderr, "open failed\n");
        size = doc.table().size();
    });
    const double theirs = bench::best_seconds(3, [&] {
        bench::shell("iconv -f WINDOWS-1251 -t UTF-8 '" + path.string() + "' > /dev/null");
    });
    std::printf("input %llu MiB windows-1251, document %llu bytes of UTF-8\n",
                static_cast<unsigned long long>(mib), static_cast<unsigned long long>(size));
    bench::report_time_ratio("open (decode, normalise, index)", ours, "iconv -f WINDOWS-1251", theirs);
    return 0;
}
