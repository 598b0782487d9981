// The main window: constructing, showing and painting a new window until its first paint has
// run (budget 150 ms), the memory a window adds above the bare application (budget 30 MiB), and
// switching among 200 open text tabs, each switch refreshing the title, the actions and the
// status bar (budget 2 ms per switch). Offscreen unless another platform is chosen; the window's
// neighbours are the silent stand-ins.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "AppBenchSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/AppInfo.h"
#include "app/frame/ThemeManager.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"

namespace {

// Resident memory of the process in KiB, from /proc/self/status.
long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds from the constructor's call to the end of the window's first paint.
double open_window_ms(std::unique_ptr<qel_app::MainWindow>& window) {
    QElapsedTimer timer;
    timer.start();
    window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    qel_bench::PaintProbe probe;
    window->installEventFilter(&probe);
    window->show();
    while (!probe.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = timer.nsecsElapsed() / 1e6;
    window->removeEventFilter(&probe);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager::instance().load_settings();
    QApplication::processEvents();

    const long bare_kib = resident_kib();
    std::unique_ptr<qel_app::MainWindow> first;
    const double first_ms = open_window_ms(first);
    const long with_window_kib = resident_kib();

    std::vector<double> ms;
    for (int i = 0; i < 11; ++i) {
        std::unique_ptr<qel_app::MainWindow> window;
        ms.push_back(open_window_ms(window));
        window.reset();
        QApplication::processEvents();
    }
    std::printf("%-52s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n",
                "first window: construct, show, first paint", first_ms, 150.0, first_ms / 150.0);
    const double later = median(ms);
    std::printf("%-52s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n",
                "next windows (median of 11)", later, 150.0, later / 150.0);
    const double mib = (with_window_kib - bare_kib) / 1024.0;
    std::printf("%-52s %8.2f MiB  budget %6.1f MiB  ratio %.2f (goal <= 1)\n",
                "first window above the bare application", mib, 30.0, mib / 30.0);

    // 200 tabs, each with a short text of its own; switching runs the window's refresh chain.
    constexpr int kTabs = 200;
    for (int i = 0; i < kTabs; ++i) first->on_action_new();
    QApplication::processEvents();
    qel_app::EditorTabWidget* tabs = first->tabs();
    const double per_switch_us = qel_bench::median_us(9, kTabs, [&, i = 0]() mutable {
        tabs->setCurrentIndex((i * 7 + 3) % kTabs);
        ++i;
    });
    qel_bench::report_budget("switch among 200 tabs (title, actions, status bar)", per_switch_us,
                             2000.0);
    // The window's own share: the refresh chain a switch runs, without the page change.
    const double chain_us = qel_bench::median_us(9, kTabs, [&] {
        first->update_title();
        first->update_preview_action();
        first->update_export_action();
        first->update_eol_actions();
        first->update_actions();
        first->update_status_bar();
    });
    std::printf("%-52s %8.2f us\n", "  of which the window's refresh chain", chain_us);
    return 0;
}
