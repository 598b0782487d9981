// syntax_token_format as the text view calls it for every painted run (budget: 50 ns per call and
// no allocation). Classes cycle over -1..16 so unknown classes are measured too; heap
// allocations are counted by replacing the global operator new. Median over 31 batches.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/TokenTheme.h"

namespace {
std::atomic<long> allocations{0};
volatile int sink = 0;
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main(int argc, char** argv) {
    const qel_bench::OffscreenRuntime runtime;
    QGuiApplication app(argc, argv);
    const QPalette palette;
    (void)qel_app::syntax_token_format(0, palette);  // creates the process-wide theme

    constexpr int kCalls = 1'000'000;
    std::vector<double> ns;
    ns.reserve(31);  // so that only the measured calls could allocate
    long allocated = 0;
    for (int b = 0; b < 31; ++b) {
        const long before = allocations.load();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kCalls; ++i) {
            const qel_app::TokenFormat f = qel_app::syntax_token_format(i % 18 - 1, palette);
            sink = sink + f.color.red() + f.bold;
        }
        const double elapsed = double(timer.nsecsElapsed());
        allocated += allocations.load() - before;
        ns.push_back(elapsed / kCalls);
    }
    std::sort(ns.begin(), ns.end());
    const double median = ns[ns.size() / 2];
    std::printf("%-52s %8.2f ns   budget %5.1f ns   ratio %.2f (goal <= 1)\n",
                "syntax_token_format per call", median, 50.0, median / 50.0);
    std::printf("%-52s %8ld     budget     0\n", "allocations in 31 million calls", allocated);
    return allocated == 0 ? 0 : 1;
}
