// The text view over big files, end to end in a real (offscreen) window:
// - indexing a warm 1 and 8 GiB file (sizes in GiB from QEL_TEXTVIEW_GIB), from setDocument,
//   which starts the index at block 0, to index_finalized, side by side with `wc -l`; the
//   cost of setDocument and of the first tick (budget 20 ms) and the longest stall of the GUI
//   thread meanwhile, seen by a 1 ms timer (budget 16 ms);
// - the row-count sweep of a wrapped file of 10^7 lines just under 1 GiB (QEL_SWEEP_LINES):
//   seconds to rowcount_sweep_finished (budget 30 s) and the longest stall, then RssAnon and
//   VmHWM after open, index and sweep with the sizes of the row counts, the line index and
//   the word cache (budget 64 bytes per line), against the resident size of `vim -u NONE -es`
//   on the same file.
// Files go to QEL_BENCH_DIR (kept, so later runs skip writing them) or to a scratch folder.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/frame/SettingsStore.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"

namespace {

// Lines of 1 to 120 letters, as the line-index benchmark writes them.
void write_mixed(const std::string& path, std::uint64_t bytes) {
    std::string chunk;
    for (int n = 0; chunk.size() < (8u << 20); ++n)
        chunk += std::string(1 + static_cast<std::size_t>(n * 37 % 120), 'x') + '\n';
    chunk.resize(8u << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - done)));
}

// `lines` lines of words, 99 bytes each with the line feed, some long enough to wrap.
void write_words(const std::string& path, std::uint64_t lines) {
    std::string block;
    for (int n = 0; n < 1000; ++n) {
        std::string line;
        for (int w = 0; line.size() < 98; ++w)
            line += std::string(1 + static_cast<std::size_t>((n * 7 + w * 13) % 11), 'a' + w % 26) +
                    ' ';
        line.resize(98);
        block += line + '\n';
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < lines; done += 1000)
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(1000, lines - done) * 99));
}

bool have_file(const std::string& path, std::uint64_t bytes) {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == bytes && !ec;
}

// The application with the longest single event dispatch on the GUI thread and the total time
// spent dispatching, so that a stall of our own code tells itself apart from the machine's load.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer clock;
        clock.start();
        const double cpu0 = thread_cpu_ms();
        const int type = event->type();  // the event may be gone afterwards
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double ms = clock.nsecsElapsed() / 1e6;
        const double cpu = thread_cpu_ms() - cpu0;
        if (depth_ == 0) busy_ms += cpu;
        if (ms > longest_ms) {
            longest_ms = ms;
            longest_type = type;
        }
        if (cpu > longest_cpu_ms) {
            longest_cpu_ms = cpu;
            longest_cpu_type = type;
        }
        return result;
    }
    void reset() {
        busy_ms = 0;
        longest_ms = 0;
        longest_type = 0;
        longest_cpu_ms = 0;
        longest_cpu_type = 0;
    }
    static double thread_cpu_ms() {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
    }
    double busy_ms = 0;  // CPU time of the GUI thread in outermost events
    double longest_cpu_ms = 0;
    int longest_cpu_type = 0;
    int depth_ = 0;
    double longest_ms = 0;
    int longest_type = 0;
};

TimedApplication* timed() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

void print_dispatch(const char* phase) {
    std::printf(
        "  %s: longest event %.1f ms wall (type %d), %.1f ms CPU (type %d); GUI thread "
        "CPU %.0f ms in all\n",
        phase, timed()->longest_ms, timed()->longest_type, timed()->longest_cpu_ms,
        timed()->longest_cpu_type, timed()->busy_ms);
}

// The longest gap between the ticks of a 1 ms timer on the GUI thread.
class StallMeter {
  public:
    StallMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (clock_.isValid()) longest_ms_ = std::max(longest_ms_, clock_.nsecsElapsed() / 1e6);
            clock_.start();
        });
    }
    void start() {
        longest_ms_ = 0;
        clock_.invalidate();
        timer_.start();
    }
    double stop() {
        timer_.stop();
        return longest_ms_;
    }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    double longest_ms_ = 0;
};

// Waits in the event loop until `done` or `seconds` pass.
template <class Signal, class Object>
bool wait_for(Object* object, Signal signal, double seconds) {
    QEventLoop loop;
    bool fired = false;
    QObject::connect(object, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return fired;
}

std::uint64_t status_kib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
    }
    return 0;
}

void print_memory(const char* when, std::uint64_t lines) {
    const std::uint64_t anon = status_kib("RssAnon");
    const std::uint64_t hwm = status_kib("VmHWM");
    std::printf("  %-14s RssAnon %8llu KiB (%6.1f B/line)   VmHWM %8llu KiB   RssFile %8llu KiB\n",
                when, static_cast<unsigned long long>(anon), anon * 1024.0 / double(lines),
                static_cast<unsigned long long>(hwm),
                static_cast<unsigned long long>(status_kib("RssFile")));
}

struct View {
    View() {
        scheduler = std::make_unique<qel_app::BackgroundScheduler>();
        // Brackets the view's own tick handler, which connects in between.
        QObject::connect(scheduler.get(), &qel_app::BackgroundScheduler::tick,
                         [this] { tick_clock.start(); });
        view = std::make_unique<qel_app::TextView>();
        view->set_scheduler(scheduler.get());
        QObject::connect(scheduler.get(), &qel_app::BackgroundScheduler::tick, [this] {
            if (!first_tick_ms) first_tick_ms = tick_clock.nsecsElapsed() / 1e6;
        });
        view->resize(1600, 1000);
        view->show();
    }
    ~View() {
        scheduler->cancel_all();
        view.reset();
    }
    std::unique_ptr<qel_app::BackgroundScheduler> scheduler;
    std::unique_ptr<qel_app::TextView> view;
    QElapsedTimer tick_clock;
    std::optional<double> first_tick_ms;
};

void bench_index(const std::string& path, std::uint64_t size) {
    const std::string wc = "wc -l '" + path + "' >/dev/null";
    bench::seconds_of_command(wc);  // warm
    double best = 1e30;
    double stall = 0;
    double set_ms = 0;
    double tick_ms = 0;
    for (int run = 0; run < 2; ++run) {
        editor::Document doc;
        if (doc.open(path) != 0) {
            std::printf("cannot open %s\n", path.c_str());
            return;
        }
        View v;
        StallMeter meter;
        meter.start();
        timed()->reset();
        QElapsedTimer clock;
        clock.start();
        v.view->setDocument(&doc);
        const double set = clock.nsecsElapsed() / 1e6;
        if (!wait_for(v.view.get(), &qel_app::TextView::index_finalized, 600)) {
            std::printf("index did not finish\n");
            return;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        const double longest = meter.stop();
        if (seconds < best) {
            print_dispatch("indexing");
            best = seconds;
            stall = longest;
            set_ms = set;
            tick_ms = v.first_tick_ms.value_or(-1);
        }
        v.view->setDocument(nullptr);
    }
    const double theirs = bench::best_seconds(2, [&] { bench::seconds_of_command(wc); });
    bench::report("index end to end " + std::to_string(size >> 30) + " GiB", size, best, theirs,
                  "wc -l");
    std::printf(
        "  longest GUI stall %.1f ms (budget 16 ms); setDocument %.2f ms, first tick "
        "%.2f ms (budget 20 ms)\n",
        stall, set_ms, tick_ms);
}

void bench_sweep(const std::string& path, std::uint64_t lines) {
    qel_app::SettingsStore::instance().set_value("settings/editor/wordWrap", true);
    print_memory("before open", lines);
    editor::Document doc;
    if (doc.open(path) != 0) {
        std::printf("cannot open %s\n", path.c_str());
        return;
    }
    View v;
    v.view->set_word_wrap(true);
    print_memory("after open", lines);
    StallMeter meter;
    meter.start();
    timed()->reset();
    v.view->setDocument(&doc);
    if (!wait_for(v.view.get(), &qel_app::TextView::index_finalized, 600)) {
        std::printf("index did not finish\n");
        return;
    }
    const double index_stall = meter.stop();
    // The index's completion resets the rows in one event: its CPU time tells it from the load.
    print_dispatch("index");
    print_memory("after index", lines);
    meter.start();
    timed()->reset();
    QElapsedTimer clock;
    clock.start();
    const bool swept = !v.view->sweep_running() ||
                       wait_for(v.view.get(), &qel_app::TextView::rowcount_sweep_finished, 900);
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double stall = meter.stop();
    std::printf(
        "row-count sweep %llu lines: %s %.2f s (budget 30 s), longest stall %.1f ms "
        "(budget 16 ms; %.1f ms while indexing)\n",
        static_cast<unsigned long long>(lines), swept ? "" : "NOT FINISHED after", seconds, stall,
        index_stall);
    print_dispatch("sweep");
    print_memory("after sweep", lines);
    const editor::layout::RowMap* map = v.view->row_map();
    const std::uint64_t n = map->rows().line_count();
    // Row counts: 4 bytes a line plus a block sum per 128 lines.
    const double counts = map->rows().uniform() ? 0.0 : n * 4.0 + n / 128.0 * 8.0;
    const auto& storage = map->words().storage();
    const double words = storage ? static_cast<double>(storage->memory_bytes()) : 0.0;
    // Two bytes a newline, as the index stores them.
    const double index = double(doc.table().line_count()) * 2.0;
    std::printf(
        "  per line: row counts %.1f B, line index ~%.1f B, word cache %.1f B, total %.1f "
        "B (budget 64 B)\n",
        counts / n, index / n, words / n, (counts + index + words) / n);
    if (bench::have_tool("vim")) {
        const std::string out = bench::shell("/usr/bin/time -f %M vim -u NONE -n -es -c 'qa!' '" +
                                             path + "' 2>&1 >/dev/null | tail -1");
        std::printf("  vim -u NONE -es resident %s KiB; ours VmHWM %llu KiB\n",
                    QString::fromStdString(out).trimmed().toUtf8().constData(),
                    static_cast<unsigned long long>(status_kib("VmHWM")));
    }
    v.view->setDocument(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    TimedApplication app(argc, argv);
    std::optional<bench::ScratchDir> scratch;
    std::filesystem::path dir;
    if (const char* d = std::getenv("QEL_BENCH_DIR"); d != nullptr && *d != '\0') {
        dir = d;
        std::filesystem::create_directories(dir);
    } else {
        scratch.emplace();
        dir = scratch->path();
    }
    if (std::getenv("QEL_TEXTVIEW_PART") == nullptr)
        std::printf("machine: %d threads; load shared with other work, figures are noisy\n",
                    QThread::idealThreadCount());
    const char* part = std::getenv("QEL_TEXTVIEW_PART");
    const char* env = std::getenv("QEL_TEXTVIEW_GIB");
    for (const QString& gib : QString(env != nullptr ? env : "1,8").split(',')) {
        if (part != nullptr) break;
        const std::uint64_t size = gib.toULongLong() << 30;
        if (size == 0) continue;
        const std::string path = (dir / ("mixed-" + gib.toStdString() + "g.txt")).string();
        if (!have_file(path, size)) write_mixed(path, size);
        bench_index(path, size);
    }
    const std::uint64_t lines = bench::env_size("QEL_SWEEP_LINES", 10'000'000);
    if (lines > 0 && part == nullptr) {
        // A fresh process, so that its peak resident size is the sweep's alone.
        std::fflush(stdout);
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        return std::system(
                   ("QEL_TEXTVIEW_PART=sweep QEL_BENCH_DIR='" + dir.string() + "' '" + self + "'")
                       .c_str()) == 0
                   ? 0
                   : 1;
    }
    if (lines > 0) {
        const std::string path = (dir / ("words-" + std::to_string(lines) + ".txt")).string();
        if (!have_file(path, lines * 99)) write_words(path, lines);
        bench_sweep(path, lines);
    }
    return 0;
}
