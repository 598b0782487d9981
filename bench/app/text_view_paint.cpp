// Painting the text view over big files, in an offscreen window of 1200 x 900:
// - the first painted frame of generated files of 1 and 8 GiB (sizes in GiB from
//   QEL_PAINT_GIB, "1,8"; "0" skips them), lines of 60 to 200 bytes: from before Document::open to the end of
//   the first viewport paint, split into open, setDocument and paint, with a cold page cache
//   (the file's pages dropped with posix_fadvise) and a warm one; budget 100 ms and no growth
//   with the size; `vim -u NONE -N -es -c q` on the smallest file as outside reference;
// - page scrolls over one line of 100 MB (QEL_LONG_LINE_MB), wrap off (sideways) and on (down):
//   the time of each frame, from the scroll to the end of its paint; budget 16 ms.
// Files go to QEL_BENCH_DIR (kept, so later runs skip writing them) or to a scratch folder.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"

namespace {

// Lines of 60 to 200 printable bytes with spaces, the line feed included.
void write_lines(const std::string& path, std::uint64_t bytes) {
    std::mt19937 rng(7);
    std::string chunk;
    while (chunk.size() < (16u << 20)) {
        const std::size_t length = 59 + rng() % 141;
        for (std::size_t i = 0; i < length; ++i)
            chunk += rng() % 7 == 0 ? ' ' : static_cast<char>('a' + rng() % 26);
        chunk += '\n';
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - done)));
}

// One line of words, no line feed at all.
void write_long_line(const std::string& path, std::uint64_t bytes) {
    std::string chunk;
    for (int n = 0; chunk.size() < (8u << 20); ++n)
        chunk += std::string(1 + static_cast<std::size_t>(n * 7 % 13), 'a' + n % 26) + ' ';
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - done)));
}

bool have_file(const std::string& path, std::uint64_t bytes) {
    std::error_code ec;
    return std::filesystem::file_size(path, ec) == bytes && !ec;
}

// Drops the file's pages from the page cache (they are clean: the file was synced).
void evict(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void warm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(8u << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
}

struct Window {
    Window() : scheduler(std::make_unique<qel_app::BackgroundScheduler>()) {
        view = std::make_unique<qel_app::TextView>();
        view->set_scheduler(scheduler.get());
        view->resize(1200, 900);
        view->show();
        QApplication::processEvents();
    }
    ~Window() {
        view->setDocument(nullptr);
        scheduler->cancel_all();
        view.reset();
    }
    std::unique_ptr<qel_app::BackgroundScheduler> scheduler;
    std::unique_ptr<qel_app::TextView> view;
};

struct FirstFrame {
    double open_ms = 0;
    double attach_ms = 0;
    double paint_ms = 0;
    double total() const { return open_ms + attach_ms + paint_ms; }
};

std::optional<FirstFrame> first_frame(const std::string& path) {
    Window w;
    FirstFrame f;
    QElapsedTimer clock;
    clock.start();
    editor::Document doc;
    if (doc.open(path) != 0) return std::nullopt;
    f.open_ms = clock.nsecsElapsed() / 1e6;
    clock.restart();
    w.view->setDocument(&doc);
    f.attach_ms = clock.nsecsElapsed() / 1e6;
    clock.restart();
    w.view->viewport()->repaint();
    f.paint_ms = clock.nsecsElapsed() / 1e6;
    w.view->setDocument(nullptr);
    w.scheduler->cancel_all();
    return f;
}

void report_frames(const char* what, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))]; };
    std::printf("%-40s frames %3zu  median %6.2f ms  p99 %6.2f ms  max %6.2f ms   budget 16 ms\n",
                what, ms.size(), at(0.5), at(0.99), ms.back());
}

void long_line_scrolls(const std::string& path) {
    for (const bool wrap : {false, true}) {
        Window w;
        editor::Document doc;
        if (doc.open(path) != 0) {
            std::printf("cannot open %s\n", path.c_str());
            return;
        }
        w.view->setDocument(&doc);
        const auto wait_for = [&](auto signal) {
            QEventLoop loop;
            QObject::connect(w.view.get(), signal, &loop, &QEventLoop::quit);
            QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
            loop.exec();
        };
        // A mapped file's rows follow its lines until its newlines are indexed.
        if (doc.table().huge_mode()) wait_for(&qel_app::TextView::index_finalized);
        w.view->set_word_wrap(wrap);
        // The wrapped line's rows are counted in the background first.
        if (w.view->sweep_running()) wait_for(&qel_app::TextView::rowcount_sweep_finished);
        w.view->viewport()->repaint();
        QScrollBar* bar = wrap ? w.view->verticalScrollBar() : w.view->horizontalScrollBar();
        std::vector<double> frames;
        for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
            QElapsedTimer clock;
            clock.start();
            bar->setValue(bar->value() + bar->pageStep());
            w.view->viewport()->repaint();
            frames.push_back(clock.nsecsElapsed() / 1e6);
            QApplication::processEvents();
        }
        std::printf("  %s: scroll range 0..%d, page %d\n", wrap ? "wrap on" : "wrap off",
                    bar->maximum(), bar->pageStep());
        report_frames(wrap ? "page down, 100 MB line, wrap on" : "page right, 100 MB line, wrap off",
                      frames);
        w.view->setDocument(nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    std::optional<bench::ScratchDir> scratch;
    std::string dir;
    if (const char* d = std::getenv("QEL_BENCH_DIR"); d != nullptr && *d != '\0') {
        dir = d;
        std::filesystem::create_directories(dir);
    } else {
        scratch.emplace();
        dir = scratch->path().string();
    }

    std::vector<std::uint64_t> sizes;
    const char* list = std::getenv("QEL_PAINT_GIB");
    std::string text = list != nullptr && *list != '\0' ? list : "1,8";
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t q = std::min(text.find(',', p), text.size());
        // "0" skips the big files.
        if (const auto gib = std::strtoull(text.substr(p, q - p).c_str(), nullptr, 10); gib > 0)
            sizes.push_back(gib);
        p = q + 1;
    }
    std::printf("First painted frame (open + setDocument + paint), budget 100 ms\n");
    std::string smallest;
    for (const std::uint64_t gib : sizes) {
        const std::string path = dir + "/paint-" + std::to_string(gib) + "g.txt";
        const std::uint64_t bytes = gib << 30;
        if (!have_file(path, bytes)) write_lines(path, bytes);
        if (smallest.empty()) smallest = path;
        for (const bool cold : {true, false}) {
            if (cold) {
                evict(path);
            } else {
                warm(path);
            }
            std::vector<FirstFrame> runs;
            for (int r = 0; r < 3; ++r) {
                if (cold) evict(path);
                if (const auto f = first_frame(path)) runs.push_back(*f);
            }
            if (runs.empty()) {
                std::printf("cannot open %s\n", path.c_str());
                continue;
            }
            std::sort(runs.begin(), runs.end(),
                      [](const FirstFrame& a, const FirstFrame& b) { return a.total() < b.total(); });
            const FirstFrame& m = runs[runs.size() / 2];
            std::printf("  %2llu GiB %-4s open %7.2f ms  setDocument %7.2f ms  paint %7.2f ms  "
                        "total %7.2f ms (median of %zu)\n",
                        static_cast<unsigned long long>(gib), cold ? "cold" : "warm", m.open_ms,
                        m.attach_ms, m.paint_ms, m.total(), runs.size());
        }
    }
    if (!smallest.empty() && bench::have_tool("vim")) {
        const double s =
            bench::seconds_of_command("vim -u NONE -N -es -c q '" + smallest + "' </dev/null >/dev/null 2>&1");
        std::printf("  vim -u NONE -N -es -c q on %s (warm): %.1f ms\n", smallest.c_str(), s * 1e3);
    }

    const std::uint64_t mb = bench::env_size("QEL_LONG_LINE_MB", 100);
    const std::string line_path = dir + "/paint-line-" + std::to_string(mb) + "m.txt";
    if (!have_file(line_path, mb * 1'000'000)) write_long_line(line_path, mb * 1'000'000);
    std::printf("Page scrolls over one line of %llu MB\n", static_cast<unsigned long long>(mb));
    long_line_scrolls(line_path);
    return 0;
}
