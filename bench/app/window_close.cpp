// Closing a window and the autosave tick. Closing a window with 50 dirty untitled tabs of 1 MiB
// each, whose recovery records are current, writes every record once more and waits for the
// disk (budget 1 s), measured beside `dd conv=fsync` writing 50 files of the same sizes (goal
// within 1.5x of dd). An autosave tick over 200 clean tabs (budget 0.5 ms). The records go under
// $QEL_BENCH_SCRATCH (default /work/benchscratch/s39), removed at the end.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/AppInfo.h"
#include "app/frame/SettingsStore.h"
#include "app/window/MainWindow.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/Document.h"

namespace {

// The dd line prints "50 files" and the other labels name 50, 1 MiB and 200 as plain text, so a
// change to one of these constants needs the matching label changed by hand.
constexpr int kDirtyTabs = 50;
constexpr size_t kTabBytes = 1 << 20;
constexpr int kCleanTabs = 200;

QString scratch_root() {
    // An unset variable and one set to nothing both read as empty here, so both fall back to the
    // default folder.
    const QString env = qEnvironmentVariable("QEL_BENCH_SCRATCH");
    return env.isEmpty() ? QStringLiteral("/work/benchscratch/s39") : env;
}

// 1 MiB of lines that differ, so no two tabs' records are alike.
std::string tab_text(int seed) {
    std::string text;
    text.reserve(kTabBytes);
    // A line comes to at most 53 bytes with two-digit seeds and five-digit line numbers, less than
    // the 64 kept free. The loop therefore stops short of the full size, and the resize below only
    // pads the end with x and cuts no line.
    for (int line = 0; text.size() + 64 < kTabBytes; ++line)
        text += "tab " + std::to_string(seed) + " line " + std::to_string(line) +
                " some words to fill the row of text\n";
    text.resize(kTabBytes, 'x');
    return text;
}

// Times one close of a fresh window and hands back the sizes of its recovery records, which dd_ms
// then writes again. Filling the tabs, the first flush and the window's destruction all lie
// outside the timed part.
double close_ms(std::vector<qint64>& record_sizes) {
    auto window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->set_records_restored_at_start(true);
    for (int i = 0; i < kDirtyTabs; ++i) {
        window->on_action_new();
        auto* tab = qobject_cast<qel_app::EditorWidget*>(window->current_tab());
        tab->document()->insert(0, tab_text(i));
    }
    for (int i = 0; i < window->tabs()->count(); ++i)
        window->recovery_keeper()->flush(qobject_cast<qel_app::DocumentTab*>(window->tabs()->widget(i)));
    // The flushed records must be on disk before their sizes are read and before the clock starts,
    // or earlier writes would be charged to the close.
    window->recovery_keeper()->wait_for_writes();
    record_sizes.clear();
    for (int i = 0; i < window->tabs()->count(); ++i)
        record_sizes.push_back(
            QFileInfo(window->recovery_keeper()->recovery_path(
                          qobject_cast<qel_app::DocumentTab*>(window->tabs()->widget(i))))
                .size());
    QElapsedTimer timer;
    timer.start();
    const bool closed = window->close();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!closed || !window->closing()) std::fprintf(stderr, "the window did not close\n");
    return ms;
}

// Writes one file per size and waits for each dd to end, so the figure includes starting one
// process per file as well as the flush to disk. With count=1 the block size is the whole file
// size.
double dd_ms(const QString& folder, const std::vector<qint64>& sizes) {
    QDir().mkpath(folder);
    QElapsedTimer timer;
    timer.start();
    for (size_t i = 0; i < sizes.size(); ++i) {
        QProcess::execute(QStringLiteral("dd"),
                          {QStringLiteral("if=/dev/zero"),
                           QStringLiteral("of=%1/r%2.bin").arg(folder).arg(i),
                           QStringLiteral("bs=%1").arg(sizes[i]), QStringLiteral("count=1"),
                           QStringLiteral("conv=fsync"), QStringLiteral("status=none")});
    }
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const QString scratch = scratch_root() + QStringLiteral("/window_close");
    // Only the window_close folder under the root is emptied, so other content of a folder named
    // in QEL_BENCH_SCRATCH stays.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch + "/home");
    // HOME changes before the application object exists, so whatever looks up the home folder from
    // here on finds the empty one in the scratch folder.
    qputenv("HOME", (scratch + "/home").toLocal8Bit());
    const qel_bench::BenchApplication bench_app(argc, argv);
    // Windows are closed and new ones made in the same process, so closing the last one must not
    // count as the end of the application.
    QApplication::setQuitOnLastWindowClosed(false);

    std::vector<double> close_runs, dd_runs;
    std::vector<qint64> sizes;
    // close_ms must come first in each round, since it clears and refills the sizes dd_ms uses.
    // Taking turns also spreads a slow spell of the disk over both.
    for (int run = 0; run < 3; ++run) {
        close_runs.push_back(close_ms(sizes));
        dd_runs.push_back(dd_ms(scratch + QStringLiteral("/dd%1").arg(run), sizes));
    }
    std::sort(close_runs.begin(), close_runs.end());
    std::sort(dd_runs.begin(), dd_runs.end());
    qint64 total = 0;
    for (qint64 s : sizes) total += s;
    // Index 1 is the median of three sorted runs. The total above covers the last round alone.
    const double close_median = close_runs[1];
    const double dd_median = dd_runs[1];
    std::printf("%-52s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n",
                "close: 50 dirty 1 MiB tabs, records current", close_median, 1000.0,
                close_median / 1000.0);
    std::printf("%-52s %8.2f ms   (%lld bytes in 50 files)\n", "dd conv=fsync of the same sizes",
                dd_median, static_cast<long long>(total));
    // For example, a close of 600 ms against 500 ms for dd prints 1.20, within the goal.
    std::printf("%-52s %8.2f      goal <= 1.5\n", "close / dd", close_median / dd_median);

    qel_app::SettingsStore::instance().set_value(QStringLiteral("settings/autosave/enabled"), true);
    QDir().mkpath(scratch + "/clean");
    auto window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    for (int i = 0; i < kCleanTabs; ++i) {
        const QString path = scratch + QStringLiteral("/clean/f%1.txt").arg(i);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write("clean text\n");
        f.close();
        // The files are opened from disk and not edited, which is what keeps these tabs clean for
        // the tick.
        window->open_file(path, false, std::nullopt);
    }
    const double tick_us = qel_bench::median_us(21, 10, [&] { window->autosave_tick(); });
    qel_bench::report_budget("autosave tick over 200 clean tabs", tick_us, 500.0);
    // The window goes before the folder that holds its open files.
    window.reset();
    QDir(scratch).removeRecursively();
    return 0;
}
