// The window's session restore, offscreen, with the silent neighbours:
// - restoring a session of QEL_BENCH_RESTORE_TABS (default 200) tabs of 1 MiB files, against
//   opening the same files with open_file in a loop, side by side (goal within 1.1x), and the
//   longest event-loop stall during the restore (budget: the slowest single open plus 5 ms);
// - start to the painted current tab for a 3-tab session: the window built, shown, restored and
//   its current tab's text painted, budget 500 ms.
// Files go to a scratch folder under TMPDIR; the folder is removed at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/ThemeManager.h"
#include "app/view/TextView.h"
#include "app/window/MainWindow.h"
#include "app/workspace/SessionStore.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

void make_text_file(const fs::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < bytes; ++i)
        block += "line " + std::to_string(i) + " of a generated text for the session benchmark\n";
    out.write(block.data(), std::streamsize(bytes));
}

void print_ms(const char* what, double ms, double budget_ms) {
    std::printf("%-56s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n", what, ms, budget_ms,
                ms / budget_ms);
}

std::unique_ptr<qel_app::MainWindow> new_window() {
    auto window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->resize(1280, 800);
    return window;
}

void store_session(const std::vector<QString>& files) {
    qel_app::StoredSession session;
    for (const QString& f : files) {
        qel_app::SessionTab tab;
        tab.path = f;
        session.tabs.append(tab);
    }
    session.activeIndex = 0;
    qel_app::write_session(QString(), session);
}

// Runs the restore to its end; the longest gap between two turns of a zero-delay probe timer is
// the longest stall.
double restore_ms(qel_app::MainWindow& window, double* longest_stall_ms) {
    bool done = false;
    QObject::connect(&window, &qel_app::MainWindow::sessionRestoreFinished, &window,
                     [&done] { done = true; });
    QElapsedTimer total;
    QElapsedTimer since;
    double longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, double(since.nsecsElapsed()) / 1e6);
        since.restart();
    });
    total.start();
    since.start();
    probe.start();
    window.restore_session();
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    *longest_stall_ms = longest;
    return double(total.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager::instance().load_settings();
    bench::ScratchDir scratch;
    const int tab_count = int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_RESTORE_TABS", 200)));

    std::vector<QString> files;
    for (int i = 0; i < tab_count; ++i) {
        const fs::path p = scratch.path() / ("mib" + std::to_string(i) + ".txt");
        make_text_file(p, 1u << 20);
        files.push_back(QString::fromStdString(p.string()));
    }

    // Warm the page cache and the window's first-use costs once.
    {
        auto warm = new_window();
        for (int i = 0; i < std::min(tab_count, 10); ++i) warm->open_file(files[i], false, std::nullopt);
        QApplication::processEvents();
    }
    QApplication::processEvents();

    double loop_ms = 0;
    double slowest_open_ms = 0;
    {
        auto window = new_window();
        window->show();
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        for (const QString& f : files) {
            QElapsedTimer one;
            one.start();
            window->open_file(f, false, std::nullopt);
            slowest_open_ms = std::max(slowest_open_ms, double(one.nsecsElapsed()) / 1e6);
        }
        QApplication::processEvents();
        loop_ms = double(timer.nsecsElapsed()) / 1e6;
    }
    QApplication::processEvents();

    double restore_total = 0;
    double stall_ms = 0;
    {
        store_session(files);
        auto window = new_window();
        window->set_state_saving_for_test(true);
        window->show();
        QApplication::processEvents();
        restore_total = restore_ms(*window, &stall_ms);
        std::printf("%d tabs restored\n", window->tabs()->count());
    }
    QApplication::processEvents();

    char what[96];
    std::snprintf(what, sizeof what, "open_file loop over %d tabs of 1 MiB", tab_count);
    std::printf("%-56s %8.2f ms\n", what, loop_ms);
    std::snprintf(what, sizeof what, "session restore of the same %d tabs", tab_count);
    std::printf("%-56s %8.2f ms   ratio %.2f (goal <= 1.1)\n", what, restore_total,
                restore_total / loop_ms);
    print_ms("longest event-loop stall during the restore", stall_ms, slowest_open_ms + 5.0);
    std::printf("  slowest single open in the loop %.2f ms\n", slowest_open_ms);

    // Start to the painted current tab, 3-tab session.
    store_session({files[0], files[1], files[2]});
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto window = new_window();
        window->set_state_saving_for_test(true);
        window->show();
        bool done = false;
        QObject::connect(window.get(), &qel_app::MainWindow::sessionRestoreFinished, window.get(),
                         [&done] { done = true; });
        QTimer::singleShot(0, window.get(), &qel_app::MainWindow::restore_session);
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        auto* tab = qobject_cast<qel_app::EditorWidget*>(window->current_tab());
        if (tab == nullptr) return 1;
        qel_bench::PaintProbe probe;
        QWidget* viewport = tab->view()->viewport();
        viewport->installEventFilter(&probe);
        // It may have been painted already while the queue ran; the timing then ends with one
        // more paint, never earlier than the real first one.
        viewport->update();
        while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        viewport->removeEventFilter(&probe);
        window.reset();
        QApplication::processEvents();
    }
    std::sort(runs.begin(), runs.end());
    print_ms("start to painted current tab, 3-tab session (median of 5)", runs[runs.size() / 2],
             500.0);
    return 0;
}
