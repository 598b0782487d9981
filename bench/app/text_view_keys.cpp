// Key to repaint in the text view over a file of 10^7 lines just under 1 GiB (LargeText, 99 bytes
// a line, some lines wrap), in a real offscreen window, wrap off and on, during and after the
// row-count sweep:
// - 1,000 keys of typing, Backspace and Enter at random places: from sending the key event to the
//   end of the next viewport paint (budget p99 16 ms);
// - page down: the same to the repaint (budget p99 16 ms), and with wrap on until every line of
//   the new screen has its layout (budget 100 ms).
// During the sweep, runs of 50 keys and 10 pages take turns until the sweep ends.
// The file goes to QEL_BENCH_DIR, else /dev/shm (kept, so later runs skip writing it).
// QEL_KEYS_LINES sets the line count.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/editing/EditController.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/TextView.h"
#include "editor/Document.h"

namespace {

void write_words(const std::string& path, std::uint64_t lines) {
    std::string block;
    for (int n = 0; n < 1000; ++n) {
        std::string line;
        // Every seventh line is long enough to wrap in a 1600-pixel window.
        const std::size_t length = n % 7 == 0 ? 98 : 60;
        for (int w = 0; line.size() < length; ++w)
            line += std::string(1 + static_cast<std::size_t>((n * 7 + w * 13) % 11), 'a' + w % 26) +
                    ' ';
        line.resize(length);
        line.resize(98, ' ');
        block += line + '\n';
    }
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < lines; done += 1000)
        out.write(block.data(),
                  static_cast<std::streamsize>(std::min<std::uint64_t>(1000, lines - done) * 99));
}

class PaintCounter : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
    std::uint64_t paints = 0;
};

struct Figures {
    std::vector<double> ms;
    double p50() const { return at(0.50); }
    double p99() const { return at(0.99); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double at(double q) const {
        if (ms.empty()) return 0;
        std::vector<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min(s.size() - 1, static_cast<std::size_t>(q * double(s.size())))];
    }
};

void print(const char* what, const Figures& f, double budget) {
    std::printf("  %-44s n=%4zu  p50 %6.2f  p99 %6.2f  max %7.2f ms  (budget p99 %.0f ms)\n", what,
                f.ms.size(), f.p50(), f.p99(), f.max(), budget);
}

struct Bench {
    Bench(editor::Document& document, bool wrap) : doc(document) {
        view = std::make_unique<qel_app::TextView>();
        view->set_scheduler(&scheduler);
        view->set_word_wrap(wrap);
        view->resize(1600, 1000);
        view->show();
        view->viewport()->installEventFilter(&counter);
        controller = std::make_unique<qel_app::EditController>(&doc, &view->selections());
        view->set_controller(controller.get());
        view->setDocument(&doc);
        view->setFocus();
        settle();
        QElapsedTimer clock;
        clock.start();
        // A file this big is first indexed in the background; the sweep starts after that.
        bool indexed = !doc.table().huge_mode();
        QObject context;
        QObject::connect(view.get(), &qel_app::TextView::index_finalized, &context,
                         [&indexed] { indexed = true; });
        while (!indexed && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        index_seconds = clock.nsecsElapsed() / 1e9;
        clock.start();
        while (wrap && !view->sweep_running() && clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ~Bench() {
        scheduler.cancel_all();
        view.reset();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Milliseconds from the key event to the end of the next paint.
    double key(int k, Qt::KeyboardModifiers mods, const QString& text) {
        const std::uint64_t before = counter.paints;
        QElapsedTimer clock;
        clock.start();
        QKeyEvent event(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(view.get(), &event);
        while (counter.paints == before && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return clock.nsecsElapsed() / 1e6;
    }
    bool screen_laid_out() {
        editor::layout::RowMap* map = view->row_map();
        const std::uint32_t first = view->first_visible_line();
        const std::uint32_t n = static_cast<std::uint32_t>(view->visible_line_count());
        for (std::uint32_t l = first; l < first + n && l < doc.table().line_count(); ++l)
            if (map->cached_rows(l) < 0) return false;
        return true;
    }
    // Typing, Backspace and Enter at random places; stops early when `until_sweep_end` and the
    // sweep finished.
    Figures edits(int count, bool until_sweep_end, std::mt19937& rng) {
        Figures f;
        const std::uint32_t lines = doc.table().line_count();
        for (int i = 0; i < count; ++i) {
            if (until_sweep_end && !view->sweep_running()) break;
            if (i % 20 == 0) {
                const std::uint32_t line = static_cast<std::uint32_t>(rng() % (lines - 1));
                const std::uint64_t at = doc.table().line_start(line) + rng() % 60;
                view->selections().ranges.assign(1, qel_app::SelectionRange{at, at});
                view->scroll_to_primary();
                settle();
            }
            const int kind = static_cast<int>(rng() % 10);
            if (kind < 7)
                f.ms.push_back(key(Qt::Key_A + static_cast<int>(rng() % 26), Qt::NoModifier,
                                   QString(QChar('a' + static_cast<int>(rng() % 26)))));
            else if (kind < 9)
                f.ms.push_back(key(Qt::Key_Backspace, Qt::NoModifier, QString()));
            else
                f.ms.push_back(key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        }
        return f;
    }
    void pages(int count, bool until_sweep_end, Figures& repaint, Figures& laid_out) {
        const QKeyCombination page =
            QKeySequence::keyBindings(QKeySequence::MoveToNextPage).front()[0];
        for (int i = 0; i < count; ++i) {
            if (until_sweep_end && !view->sweep_running()) break;
            QElapsedTimer clock;
            clock.start();
            repaint.ms.push_back(key(page.key(), page.keyboardModifiers(), QString()));
            if (view->word_wrap()) {
                while (!screen_laid_out() && clock.elapsed() < 2000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                laid_out.ms.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
    }

    editor::Document& doc;
    double index_seconds = 0;
    qel_app::BackgroundScheduler scheduler;
    PaintCounter counter;
    std::unique_ptr<qel_app::EditController> controller;
    std::unique_ptr<qel_app::TextView> view;
};

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    const std::uint64_t lines = bench::env_size("QEL_KEYS_LINES", 10'000'000);
    const char* dir_env = std::getenv("QEL_BENCH_DIR");
    const std::filesystem::path dir =
        dir_env != nullptr && *dir_env != '\0' ? dir_env : "/dev/shm/qel-bench-keys";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("words-" + std::to_string(lines) + ".txt")).string();
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) != lines * 99 || ec) write_words(path, lines);
    std::printf("file %s: %llu lines, %.1f MiB; machine %d threads, shared with other work\n",
                path.c_str(), static_cast<unsigned long long>(lines),
                double(lines * 99) / (1 << 20), QThread::idealThreadCount());
    std::mt19937 rng(27);
    for (const bool wrap : {false, true}) {
        editor::Document doc;
        if (doc.open(path) != 0) {
            std::printf("cannot open %s\n", path.c_str());
            return 1;
        }
        Bench b(doc, wrap);
        std::printf("wrap %s, mode %u, indexed after %.1f s, sweep %s:\n", wrap ? "on" : "off",
                    unsigned(doc.mode()), b.index_seconds,
                    b.view->sweep_running() ? "running" : "not running");
        if (b.view->sweep_running()) {
            // Typing and paging take turns, so that both are measured before the sweep ends.
            Figures typing, repaint, laid_out;
            while (b.view->sweep_running() && (typing.ms.size() < 1000 || repaint.ms.size() < 200)) {
                if (typing.ms.size() < 1000) {
                    const Figures some = b.edits(50, true, rng);
                    typing.ms.insert(typing.ms.end(), some.ms.begin(), some.ms.end());
                }
                if (repaint.ms.size() < 200) b.pages(10, true, repaint, laid_out);
            }
            print("typing/Backspace/Enter during the sweep", typing, 16);
            print("page down during the sweep: repaint", repaint, 16);
            if (wrap) print("page down during the sweep: screen laid out", laid_out, 100);
            QElapsedTimer clock;
            clock.start();
            while (b.view->sweep_running() && clock.elapsed() < 600000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::printf("  sweep finished %.1f s later\n", clock.nsecsElapsed() / 1e9);
        }
        print("typing/Backspace/Enter after the sweep", b.edits(1000, false, rng), 16);
        b.view->selections().ranges.assign(1, qel_app::SelectionRange{});
        b.view->scroll_to_primary();
        b.settle();
        Figures repaint, laid_out;
        b.pages(300, false, repaint, laid_out);
        print("page down after the sweep: repaint", repaint, 16);
        if (wrap) print("page down after the sweep: screen laid out", laid_out, 100);
    }
    return 0;
}
