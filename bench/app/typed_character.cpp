// One typed character in the text tab on a 1 GiB document (10,845,878 lines), offscreen, wrap off
// and on, after the background index: from sending the key event to the end of the paint it
// causes (p50/p99), and the allocations the GUI thread makes for it (calls and bytes asked for,
// through operator new and malloc, counted by this program's own allocator hooks; goal: one copy
// of the typed text). The file goes to QEL_BENCH_DIR, else /dev/shm (kept for later runs);
// QEL_TYPED_LINES sets the line count, QEL_TYPED_KEYS the keys per run.

#include <pthread.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "editor/PluginManager.h"

extern "C" {
// Allocation hooks and the typing run meet in one global counter: the replaced malloc family and
// operator new add to it, then hand the request to glibc through these __libc_ entry points. main
// records the GUI thread, prepares the text file, and for each wrap mode loads it into a new tab
// and waits until the background work is done. type_keys then arms the counter around one key
// event at a time and keeps one figure per key, which main reduces to percentiles. Calling
// __libc_malloc rather than malloc inside the operators keeps a single request from being counted
// twice.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Counts only on the GUI thread, and only while a key is being measured.
struct AllocationCounter {
    // Atomic because the hooks read it on whichever thread allocates while the GUI thread switches
    // it. Relaxed order is enough: the plain counters below are touched by the GUI thread alone.
    std::atomic<bool> armed{false};
    pthread_t gui{};
    uint64_t new_calls = 0;
    uint64_t malloc_calls = 0;
    uint64_t bytes = 0;

    // The flag is tested first, so outside a measurement an allocation costs one load and no
    // thread comparison.
    bool counts() const { return armed.load(std::memory_order_relaxed) && pthread_equal(pthread_self(), gui); }
    void reset() { new_calls = malloc_calls = bytes = 0; }
};

// All members have constant initial values, so the hooks can run before main, during start-up
// allocations, and find the counter disarmed.
AllocationCounter g_counter;

// A request for 0 bytes is passed on as 1, since operator new must return a usable pointer and
// null is taken as failure here; the byte count still grows by 0.
void* counted_new(size_t size) {
    if (g_counter.counts()) {
        ++g_counter.new_calls;
        g_counter.bytes += size;
    }
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Takes the block from the same glibc heap as counted_new, which is why the aligned deletes can
// also end in __libc_free.
void* counted_aligned_new(size_t size, std::align_val_t align) {
    if (g_counter.counts()) {
        ++g_counter.new_calls;
        g_counter.bytes += size;
    }
    void* p = __libc_memalign(static_cast<size_t>(align), size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

extern "C" void* malloc(size_t size) {
    if (g_counter.counts()) {
        ++g_counter.malloc_calls;
        g_counter.bytes += size;
    }
    return __libc_malloc(size);
}

// The product is what counts as asked for: calloc(4, 16) adds one call and 64 bytes.
extern "C" void* calloc(size_t n, size_t size) {
    if (g_counter.counts()) {
        ++g_counter.malloc_calls;
        g_counter.bytes += n * size;
    }
    return __libc_calloc(n, size);
}

// Adds the whole new size, not the growth, even if the block stays in place: going from 64 to 128
// bytes adds 128.
extern "C" void* realloc(void* p, size_t size) {
    if (g_counter.counts()) {
        ++g_counter.malloc_calls;
        g_counter.bytes += size;
    }
    return __libc_realloc(p, size);
}

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
// counted_new reports failure by throwing, and an exception leaving a noexcept function would end
// the program, so it becomes the null that nothrow callers test for.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(size_t size, std::align_val_t align) { return counted_aligned_new(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return counted_aligned_new(size, align); }
// Every delete form ends in __libc_free, matching the __libc_ calls behind the new forms; size and
// alignment are not needed to release a block.
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t) noexcept { __libc_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { __libc_free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { __libc_free(p); }

namespace {

// Sees a paint event before the viewport does and returns false so that the viewport still paints.
// The count therefore rises at the start of a paint; type_keys reads it only after event
// processing has returned, when the paint is over.
class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    uint64_t paints = 0;
};

// Every line is 98 characters plus a newline, so the file is exactly lines * 99 bytes, the size
// main checks before reusing it. The last write may be partial: 2,500 lines go out as 1,000, 1,000
// and 500, the last being 49,500 bytes.
void write_lines(const std::filesystem::path& path, uint64_t lines) {
    std::string block;
    for (int n = 0; n < 1000; ++n) {
        std::string line = "line " + std::to_string(n) + " of the typing benchmark's text, words to wrap";
        while (line.size() < 98) line += n % 7 == 0 ? " wrapping words" : " ";
        line.resize(98);
        block += line + '\n';
    }
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < lines; done += 1000)
        out.write(block.data(), std::streamsize(std::min<uint64_t>(1000, lines - done) * 99));
}

// Takes its own copy, so sorting leaves the caller's key order alone. The index is p times the
// count, rounded down and held to the last element: 1,000 values give index 500 for 0.5 and 990
// for 0.99. Without values the result is 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// The vectors grow together, one entry per key, so the same index in each belongs to the same key.
struct KeyFigures {
    std::vector<double> ms;
    std::vector<double> calls;
    std::vector<double> new_calls;
    std::vector<double> malloc_calls;
    std::vector<double> bytes;
    std::vector<double> handler_calls;  // of `calls`, made before the key event returned
};

KeyFigures type_keys(qel_app::EditorWidget& tab, int keys) {
    qel_app::TextView* view = tab.view();
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    const editor::PieceTable& text = tab.document()->table();
    // Ten bytes into the middle line, well inside its 98 characters. The line count has to be
    // final here, which is why main waits for the index first.
    const uint64_t at = text.line_start(text.line_count() / 2) + 10;
    view->selections().ranges.assign(1, qel_app::SelectionRange{at, at});
    view->scroll_to_primary();
    // Lets the paints from scrolling and moving the caret run now; otherwise one of them could be
    // taken for the first key's paint.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    KeyFigures f;
    for (int i = 0; i < keys; ++i) {
        const QChar c('a' + i % 26);
        // Read before the event is sent, so a paint made synchronously inside sendEvent counts as
        // well and the wait below ends at once.
        const uint64_t painted = counter.paints;
        g_counter.reset();
        QElapsedTimer clock;
        clock.start();
        // Armed before the event is built, so the event's own text is part of the figures.
        g_counter.armed = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(c));
        QApplication::sendEvent(view, &press);
        const uint64_t in_handler = g_counter.new_calls + g_counter.malloc_calls;
        // Without a paint the wait ends after about 5 seconds and the key is still recorded,
        // showing up as a very large time.
        while (counter.paints == painted && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Disarmed before the results are stored, since growing the vectors allocates on this same
        // thread.
        g_counter.armed = false;
        f.ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        f.calls.push_back(double(g_counter.new_calls + g_counter.malloc_calls));
        f.new_calls.push_back(double(g_counter.new_calls));
        f.malloc_calls.push_back(double(g_counter.malloc_calls));
        f.bytes.push_back(double(g_counter.bytes));
        f.handler_calls.push_back(double(in_handler));
        // Timers the key started (autosave feeds, highlighting) run between keys, as between a
        // person's keystrokes, not inside the next measurement.
        for (int j = 0; j < 3; ++j) QCoreApplication::processEvents();
    }
    view->viewport()->removeEventFilter(&counter);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to name this thread before anything arms the counter, because counts() compares against
    // it.
    g_counter.gui = pthread_self();
    qel_bench::OffscreenRuntime runtime;
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    qel_bench::PrivateSettings settings;
    const uint64_t lines = bench::env_size("QEL_TYPED_LINES", 10'845'878);
    const int keys = int(bench::env_size("QEL_TYPED_KEYS", 1000));
    const char* dir_env = std::getenv("QEL_BENCH_DIR");
    const std::filesystem::path dir =
        dir_env != nullptr && *dir_env != '\0' ? dir_env : "/dev/shm/qel-bench-typed";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / ("lines-" + std::to_string(lines) + ".txt");
    std::error_code ec;
    // A missing file sets ec and is written; a file of another length, such as one left by an
    // interrupted run, is written again. Only the length is compared, so a change to the text in
    // write_lines needs the kept file deleted.
    if (std::filesystem::file_size(path, ec) != lines * 99 || ec) write_lines(path, lines);
    std::printf("file %s: %llu lines, %.1f MiB; %d threads\n", path.c_str(),
                (unsigned long long)lines, double(lines * 99) / (1 << 20),
                QThread::idealThreadCount());

    // Declared outside the loop because each tab is given a reference to it and must be destroyed
    // first.
    editor::PluginManager plugins;
    for (const bool wrap : {false, true}) {
        qel_app::EditorWidget tab(plugins, nullptr, nullptr);
        tab.resize(1600, 1000);
        tab.show();
        tab.view()->set_word_wrap(wrap);
        tab.load_file(path.wstring(), std::nullopt);
        QElapsedTimer indexing;
        indexing.start();
        while (!tab.document()->table().line_index().is_complete() && indexing.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        // Shares the clock started before indexing, so both waits together are limited to about 10
        // minutes.
        while (tab.view()->sweep_running() && indexing.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        tab.view()->setFocus();
        const KeyFigures f = type_keys(tab, keys);
        std::printf("wrap %-3s key to repaint: n=%zu p50 %.2f ms p99 %.2f ms (budget p99 16 ms)\n",
                    wrap ? "on" : "off", f.ms.size(), percentile(f.ms, 0.5),
                    percentile(f.ms, 0.99));
        // Each median is taken on its own column, so the operator new and malloc figures need not
        // add up to the total.
        std::printf("wrap %-3s allocations per typed character on the GUI thread: median %.0f calls "
                    "(operator new %.0f, malloc %.0f; %.0f in the key handler, the rest until the "
                    "paint ended), %.0f bytes asked for; p99 %.0f calls\n",
                    wrap ? "on" : "off", percentile(f.calls, 0.5), percentile(f.new_calls, 0.5),
                    percentile(f.malloc_calls, 0.5), percentile(f.handler_calls, 0.5),
                    percentile(f.bytes, 0.5), percentile(f.calls, 0.99));
    }
    return 0;
}
