// Line indexing of a warm file the way a background job can do it with the table's calls:
// blocks are scanned with PieceTable::scan_line_block on worker threads, each with its own
// LineBlockScanner (a mapped text is read through its file into a reused buffer, and the lists
// are made in the index's form in the scanner's memory), and handed to the table's thread, which
// links them in with add_line_block. Prints, for 1 thread and several:
//   ours (open to complete index) against `wc -l` on the same file, and the ratio wc / ours
//   (goal: at least 1.0 on one thread, at least 3.0 on four);
// beside it the machine's cost of a page fault on a cached file and of a fresh anonymous page,
// so figures from two machines compare;
// then the heap the complete base-text index keeps, in bytes per line (goal: at most 4, stretch
// 2), and the cost of line queries on it; last, the blocks of a 10 GiB file stored in a random
// order (as a view that scrolls about stores them), and queries on the index half stored.
// Size: QEL_BENCH_MB (default 1024, lines of 1 to 119 bytes: about 18 M lines per GiB).
// Scanner threads: 1, 2, 4, QEL_BENCH_THREADS - 1 and QEL_BENCH_THREADS (default: the core
// count).

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "editor/LineBlockScanner.h"
#include "editor/NewlineScan.h"
#include "editor/PieceTable.h"
#include "editor/SparseLineIndex.h"

namespace {

constexpr uint64_t kMiB = 1'048'576;

void write_lines(const std::filesystem::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(5);
    std::string buf;
    uint64_t written = 0;
    while (written < bytes) {
        buf.clear();
        while (buf.size() < 4 * kMiB) {
            size_t length = rng() % 119;
            for (size_t i = 0; i < length; ++i) buf += static_cast<char>(' ' + rng() % 94);
            buf += '\n';
        }
        uint64_t take = std::min<uint64_t>(buf.size(), bytes - written);
        if (take < buf.size()) buf[take - 1] = '\n';
        out.write(buf.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    out.close();
    // A file the user opens is clean in the page cache; a scan during writeback measures the
    // disk instead.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Result {
    double seconds = 0;
    uint32_t lines = 0;
};

// Opens the file and indexes every block with `threads` scanners; the table's thread links the
// scanned blocks in as they arrive (it also scans when there is one thread).
Result index_file(const std::filesystem::path& path, unsigned threads,
                  editor::PieceTable* keep = nullptr) {
    editor::PieceTable local;
    editor::PieceTable& t = keep != nullptr ? *keep : local;
    Result r;
    r.seconds = bench::seconds_of([&] {
        t.open_file(path, 4 * kMiB);
        const uint64_t count = t.line_index().block_count();
        const uint64_t stamp = t.version();
        if (threads <= 1) {
            editor::LineBlockScanner scanner;
            for (uint64_t b = 1; b < count; ++b)
                t.add_line_block(t.scan_line_block(b, scanner), stamp);
            return;
        }
        std::atomic<uint64_t> next{1};
        std::mutex m;
        std::condition_variable ready;
        bool waiting = false;
        // A scanned block holds its lists in its scanner's memory, so nothing comes back to the
        // scanners and none of them ever waits for the table's thread.
        std::vector<editor::ScannedLineBlock> queue;
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < threads; ++i) {
            workers.emplace_back([&] {
                // Runs of blocks keep each scanner's reads sequential.
                constexpr uint64_t kRun = 4;
                editor::LineBlockScanner scanner;
                for (uint64_t g; (g = next.fetch_add(kRun)) < count;) {
                    for (uint64_t b = g; b < std::min(count, g + kRun); ++b) {
                        editor::ScannedLineBlock scanned = t.scan_line_block(b, scanner);
                        std::lock_guard lock(m);
                        queue.push_back(std::move(scanned));
                        if (waiting) ready.notify_one();
                    }
                }
            });
        }
        std::vector<editor::ScannedLineBlock> batch;
        for (uint64_t stored = 1; stored < count;) {
            {
                std::unique_lock lock(m);
                waiting = true;
                ready.wait(lock, [&] { return !queue.empty(); });
                waiting = false;
                batch.swap(queue);
            }
            stored += batch.size();
            for (editor::ScannedLineBlock& scanned : batch)
                t.add_line_block(std::move(scanned), stamp);
            batch.clear();
        }
        for (auto& w : workers) w.join();
    });
    r.lines = t.line_count();
    return r;
}

// What this machine charges for memory a process has not touched yet, in ns per 4 KiB page:
// the first read of each page of a fresh mapping of a cached file (the faults map several
// pages each), and the first write of each page of fresh anonymous memory.
struct PageCosts {
    double file_ns = 0;
    double file_pages_per_fault = 0;
    double anon_ns = 0;
};

long minor_faults() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

PageCosts page_costs(const std::filesystem::path& file, uint64_t file_bytes) {
    constexpr uint64_t kPage = 4096;
    PageCosts c;
    const uint64_t length = std::min<uint64_t>(file_bytes, 256 * kMiB) & ~(kPage - 1);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && length > 0) {
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            const auto* bytes = static_cast<const volatile unsigned char*>(p);
            const long faults = minor_faults();
            const double s = bench::seconds_of([&] {
                for (uint64_t at = 0; at < length; at += kPage) static_cast<void>(bytes[at]);
            });
            const long taken = std::max(1L, minor_faults() - faults);
            c.file_ns = s * 1e9 / static_cast<double>(length / kPage);
            c.file_pages_per_fault = static_cast<double>(length / kPage) / static_cast<double>(taken);
            ::munmap(p, length);
        }
    }
    if (fd >= 0) ::close(fd);
    const uint64_t anon = 64 * kMiB;
    void* p = ::mmap(nullptr, anon, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) {
        auto* bytes = static_cast<volatile unsigned char*>(p);
        const double s = bench::seconds_of([&] {
            for (uint64_t at = 0; at < anon; at += kPage) bytes[at] = 1;
        });
        c.anon_ns = s * 1e9 / static_cast<double>(anon / kPage);
        ::munmap(p, anon);
    }
    return c;
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const char* path_name(editor::NewlineScanPath p) {
    switch (p) {
        case editor::NewlineScanPath::Avx512:
            return "avx512";
        case editor::NewlineScanPath::Avx2:
            return "avx2";
        case editor::NewlineScanPath::Sse2:
            return "sse2";
        default:
            return "portable";
    }
}

}  // namespace

int main() {
    const uint64_t mb = bench::env_size("QEL_BENCH_MB", 1024);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto many = static_cast<unsigned>(bench::env_size("QEL_BENCH_THREADS", cores));
    bench::ScratchDir dir;
    const auto file = dir.path() / "lines.txt";
    write_lines(file, mb * kMiB);
    const uint64_t bytes = std::filesystem::file_size(file);
    const std::string wc = "wc -l < '" + file.string() + "' > /dev/null";
    bench::seconds_of_command(wc);  // warms the page cache
    std::printf("%llu MiB, %u cores, scan path %s\n", static_cast<unsigned long long>(mb), cores,
                path_name(editor::best_newline_scan_path()));
    const PageCosts costs = page_costs(file, bytes);
    std::printf(
        "machine: page fault on a cached file %.0f ns per page (%.1f pages per fault), fresh "
        "anonymous page %.0f ns\n",
        costs.file_ns, costs.file_pages_per_fault, costs.anon_ns);

    const std::string count_cmd = "wc -l < '" + file.string() + "'";
    const unsigned long long wc_lines = std::strtoull(bench::shell(count_cmd).c_str(), nullptr, 10);
    constexpr int kRuns = 5;
    std::vector<unsigned> thread_counts = {1};
    // many - 1 leaves a core to the table's thread, which stores the blocks.
    for (unsigned n : {2u, 4u, many - 1, many}) {
        if (n > thread_counts.back() && n <= many) thread_counts.push_back(n);
    }
    for (unsigned n : thread_counts) {
        std::vector<double> ours, theirs;
        uint32_t lines = 0;
        for (int i = 0; i < kRuns; ++i) {
            Result r = index_file(file, n);
            ours.push_back(r.seconds);
            lines = r.lines;
            theirs.push_back(bench::seconds_of_command(wc));
        }
        const double o = median_of(ours), w = median_of(theirs);
        const double mib = static_cast<double>(bytes) / kMiB;
        std::printf(
            "index, %u thread%s   ours %.3f s (%.0f MiB/s)   wc -l %.3f s   wc/ours %.2fx   %s\n",
            n, n == 1 ? " " : "s", o, mib / o, w, w / o,
            lines == wc_lines + 1 ? "lines agree" : "LINES DIFFER");
    }

    // Memory kept by the complete index: everything allocated between before the open and after
    // the last block (the tree is one node then), and the index's own list chunks.
    // Large blocks come from their own mappings (hblkhd), the rest from the heap (uordblks).
    auto heap = [] {
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    const size_t heap_before = heap();
    editor::PieceTable table;
    Result r = index_file(file, 1, &table);
    const size_t chunks = table.line_index().chunk_bytes();
    const size_t kept = heap() - heap_before + chunks;
    const double per_line = static_cast<double>(kept) / static_cast<double>(r.lines);
    std::printf(
        "index memory: %zu bytes (%zu of them in list chunks) for %u lines: %.2f bytes per line "
        "(goal <= 4)\n",
        kept, chunks, r.lines, per_line);

    std::mt19937_64 rng(9);
    constexpr int kQueries = 1'000'000;
    uint64_t sink = 0;
    double line_of_s = bench::seconds_of([&] {
        for (int i = 0; i < kQueries; ++i) sink += table.line_of(rng() % table.size());
    });
    double start_s = bench::seconds_of([&] {
        for (int i = 0; i < kQueries; ++i)
            sink += table.line_start(static_cast<uint32_t>(rng() % table.line_count()));
    });
    std::printf("queries: line_of %.0f ns, line_start %.0f ns (%llu)\n", line_of_s * 1e9 / kQueries,
                start_s * 1e9 / kQueries, static_cast<unsigned long long>(sink % 10));

    // A few newlines per block keep the scan itself out of the figure.
    constexpr uint64_t kBlocks = 10'240;
    std::vector<uint64_t> order(kBlocks);
    std::iota(order.begin(), order.end(), uint64_t{0});
    std::shuffle(order.begin(), order.end(), rng);
    const std::vector<uint32_t> few = {7, 70'000, 300'000, 1'000'000};
    editor::SparseLineIndex sparse;
    std::vector<double> store_runs;
    for (int i = 0; i < kRuns; ++i) {
        store_runs.push_back(bench::seconds_of([&] {
            sparse.reset(kBlocks * kMiB, kMiB);
            for (uint64_t b : order) sparse.store_block_view(b, few);
        }));
    }
    sparse.reset(kBlocks * kMiB, kMiB);
    for (uint64_t i = 0; i < kBlocks / 2; ++i) sparse.store_block_view(order[i], few);
    const uint64_t bytes_all = kBlocks * kMiB;
    double count_s = bench::seconds_of([&] {
        for (int i = 0; i < kQueries; ++i) {
            const uint64_t a = rng() % bytes_all, b = rng() % bytes_all;
            sink += sparse.count_newlines(editor::BufferKind::Base, std::min(a, b),
                                          std::max(a, b) - std::min(a, b));
        }
    });
    double nth_s = bench::seconds_of([&] {
        for (int i = 0; i < kQueries; ++i) {
            const uint64_t a = rng() % bytes_all, n = rng() % 64;
            if (auto at = sparse.nth_newline(editor::BufferKind::Base, a, bytes_all - a, n))
                sink += *at;
        }
    });
    std::printf(
        "random-order store of %llu blocks: %.2f ms (%.0f ns per block); half stored: "
        "count_newlines %.0f ns, nth_newline %.0f ns (%llu)\n",
        static_cast<unsigned long long>(kBlocks), median_of(store_runs) * 1e3,
        median_of(store_runs) * 1e9 / kBlocks, count_s * 1e9 / kQueries, nth_s * 1e9 / kQueries,
        static_cast<unsigned long long>(sink % 10));
    return 0;
}
