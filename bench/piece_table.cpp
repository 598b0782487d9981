// Piece table figures on big files, made in a temporary folder:
//   1. resident memory besides mapped pages after opening the large file (goal: under 32 MiB);
//   2. open to the first 100 lines readable, small and large file (goal: under 10 ms, the large
//      figure within 2x of the small one);
//   3. indexing every block of the warm small file, single-threaded, against `wc -l` on it
//      (goal: at least as fast);
//   4. 10^6 random single-byte edits in the small file's document (goal: median under 5 us);
//   5. only with QEL_BENCH_CHECK_LARGE=1 (it reads the whole large file twice): the large file's
//      line count once every block has arrived, against `wc -l` + 1.
// Sizes: QEL_BENCH_SMALL_MB (default 1024) and QEL_BENCH_LARGE_MB (default 8192); the large file
// is sparse apart from its first MiB. QEL_BENCH_DIR picks the folder (default: the temp folder).

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editor/PieceTable.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kMiB = 1'048'576;

uint64_t env_mb(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    }
    return -1;
}

std::string line_text(uint64_t n) {
    std::string s = "line " + std::to_string(n) + " ";
    s.append(static_cast<size_t>(n % 61), static_cast<char>('a' + n % 26));
    s += '\n';
    return s;
}

void write_lines(const std::filesystem::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string buf;
    uint64_t written = 0;
    uint64_t n = 0;
    while (written < bytes) {
        buf.clear();
        while (buf.size() < 4 * kMiB) buf += line_text(n++);
        uint64_t take = std::min<uint64_t>(buf.size(), bytes - written);
        out.write(buf.data(), static_cast<std::streamsize>(take));
        written += take;
    }
}

void write_sparse(const std::filesystem::path& path, uint64_t bytes) {
    write_lines(path, kMiB);
    ::truncate(path.c_str(), static_cast<off_t>(bytes));
}

// Opens the file and reads its first 100 lines; returns the milliseconds taken.
double open_to_first_lines(const std::filesystem::path& path) {
    auto t0 = Clock::now();
    editor::PieceTable t;
    if (!t.open_file(path, 4 * kMiB)) return -1;
    uint64_t total = 0;
    for (uint32_t l = 0; l < 100; ++l) {
        uint64_t a = t.line_start(l);
        uint64_t b = t.line_start(l + 1);
        total += t.text(a, b - a).size();
    }
    double ms = ms_since(t0);
    if (total == 0) std::printf("  (no text read)\n");
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double wc_ms(const std::filesystem::path& path) {
    std::string cmd = "wc -l < '" + path.string() + "' > /dev/null";
    auto t0 = Clock::now();
    if (std::system(cmd.c_str()) != 0) return -1;
    return ms_since(t0);
}

}  // namespace

int main() {
    uint64_t small_mb = env_mb("QEL_BENCH_SMALL_MB", 1024);
    uint64_t large_mb = env_mb("QEL_BENCH_LARGE_MB", 8192);
    const char* dir_env = std::getenv("QEL_BENCH_DIR");
    std::filesystem::path dir =
        std::filesystem::path(dir_env != nullptr ? dir_env
                                                 : std::filesystem::temp_directory_path().c_str()) /
        ("qel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto small = dir / "small.txt";
    auto large = dir / "large.txt";
    std::printf("making %llu MiB and %llu MiB (sparse) files in %s\n",
                static_cast<unsigned long long>(small_mb),
                static_cast<unsigned long long>(large_mb), dir.c_str());
    write_lines(small, small_mb * kMiB);
    write_sparse(large, large_mb * kMiB);

    {
        long before = status_kib("RssAnon:");
        editor::PieceTable t;
        t.open_file(large, 4 * kMiB);
        std::printf(
            "1. after open of the large file: RssAnon %ld KiB (%+ld KiB), RssFile %ld KiB\n",
            status_kib("RssAnon:"), status_kib("RssAnon:") - before, status_kib("RssFile:"));
    }

    std::vector<double> s, l;
    for (int i = 0; i < 7; ++i) {
        s.push_back(open_to_first_lines(small));
        l.push_back(open_to_first_lines(large));
    }
    double sm = median(s), lm = median(l);
    std::printf("2. open to first 100 lines: small %.3f ms, large %.3f ms (ratio %.2f)\n", sm, lm,
                lm / sm);

    {
        editor::PieceTable t;
        t.open_file(small, 4 * kMiB);
        wc_ms(small);  // warm the page cache for both
        std::vector<uint32_t> scratch;
        auto t0 = Clock::now();
        uint64_t bs = t.line_block_size();
        for (uint64_t b = 1; b < t.line_index().block_count(); ++b) {
            uint64_t first = b * bs;
            auto offsets =
                editor::newline_offsets({t.data() + first, std::min(bs, t.base_size() - first)});
            t.add_line_block(b, std::move(offsets), t.version());
        }
        double index_ms = ms_since(t0);
        double wc = wc_ms(small);
        std::printf("3. index every block: %.1f ms; wc -l %.1f ms; wc/index %.2f; lines %u\n",
                    index_ms, wc, wc / index_ms, t.line_count());

        std::mt19937_64 rng(42);
        std::vector<double> edits;
        edits.reserve(1'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            uint64_t pos = rng() % (t.size() + 1);
            bool erase = (rng() & 1) != 0 && pos < t.size();
            auto e0 = Clock::now();
            if (erase) {
                t.erase(pos, 1);
            } else {
                t.insert(pos, "x");
            }
            edits.push_back(std::chrono::duration<double, std::micro>(Clock::now() - e0).count());
        }
        std::sort(edits.begin(), edits.end());
        std::printf(
            "4. 10^6 single-byte edits: median %.2f us, p99 %.2f us, max %.1f us; pieces %zu\n",
            edits[edits.size() / 2], edits[edits.size() * 99 / 100], edits.back(),
            editor::PieceTable::pieces(t.root()).size());
    }

    const char* check = std::getenv("QEL_BENCH_CHECK_LARGE");
    if (check != nullptr && std::string(check) == "1") {
        editor::PieceTable t;
        t.open_file(large, 4 * kMiB);
        uint32_t estimate = t.line_count();
        uint64_t bs = t.line_block_size();
        auto t0 = Clock::now();
        for (uint64_t b = 1; b < t.line_index().block_count(); ++b) {
            uint64_t first = b * bs;
            t.add_line_block(
                b, editor::newline_offsets({t.data() + first, std::min(bs, t.base_size() - first)}),
                t.version());
        }
        double index_ms = ms_since(t0);
        std::string cmd = "wc -l < '" + large.string() + "'";
        unsigned long long wc = 0;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            if (std::fscanf(p, "%llu", &wc) != 1) wc = 0;
            ::pclose(p);
        }
        std::printf(
            "5. large file: estimate %u lines, exact %u after %.0f ms, wc -l + 1 = %llu (%s)\n",
            estimate, t.line_count(), index_ms, wc + 1,
            wc + 1 == t.line_count() ? "equal" : "DIFFERENT");
    }

    std::filesystem::remove_all(dir);
    return 0;
}
