// The diff tab and the window's share of a source-control refresh, offscreen:
// - `set_diff` of a 300,000-line diff with 20,000 hunks: GUI-thread time of the call, and to the end
//   of the repaint that follows (budget 50 ms);
// - one scroll frame there, a page at a time, to the end of its repaint (budget 16 ms median,
//   50 ms p99);
// - the window's GUI-thread share of a refresh answer with 20,000 change items: from the answer's
//   arrival to the end of the panel's repaint (budget 20 ms).
// Sizes: QEL_BENCH_DIFF_LINES (300000), QEL_BENCH_DIFF_HUNKS (20000), QEL_BENCH_DIFF_ITEMS
// (20000); rounds: QEL_BENCH_DIFF_ROUNDS (7), scroll frames QEL_BENCH_DIFF_FRAMES (400).
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/viewers/DiffBody.h"
#include "app/viewers/DiffView.h"
#include "app/viewers/SourceControlPanel.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowVcs.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "bench/app/ScmBenchSupport.h"

using namespace qel_app;

namespace {

// Hunks of equal length, each a third context, a third removed and a third added lines, with
// spans on the changed lines.
DiffModel big_diff(int lines, int hunks) {
    DiffModel m;
    m.path = QStringLiteral("/repo/src/big.cpp");
    m.file_name = QStringLiteral("big.cpp");
    m.folder_name = QStringLiteral("src");
    m.axis = 0;
    const int per = std::max(3, lines / hunks);
    m.lines.reserve(qsizetype(per) * hunks);
    int old_line = 1;
    int new_line = 1;
    for (int h = 0; h < hunks; ++h) {
        const int third = per / 3;
        DiffModelHunk hunk;
        hunk.old_start = old_line;
        hunk.new_start = new_line;
        hunk.old_count = 2 * third;
        hunk.new_count = per - third;
        hunk.header = QStringLiteral("@@ -%1,%2 +%3,%4 @@ void function_%5()")
                          .arg(hunk.old_start).arg(hunk.old_count).arg(hunk.new_start).arg(hunk.new_count).arg(h);
        m.hunks.append(hunk);
        for (int i = 0; i < third; ++i)
            m.lines.append({0, old_line++, new_line++, QStringLiteral("    int value_%1 = compute(%1);").arg(i), {}});
        for (int i = 0; i < third; ++i) {
            m.lines.append({2, old_line++, 0, QStringLiteral("    total += value_%1 * 2;").arg(i), {{13, 7}}});
            ++m.removed;
        }
        for (int i = 0; i < per - 2 * third; ++i) {
            m.lines.append({1, 0, new_line++, QStringLiteral("    total += value_%1 * 3;").arg(i), {{13, 7}}});
            ++m.added;
        }
    }
    return m;
}

double ms_since(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void diff_benches(int lines, int hunks, int rounds, int frames) {
    const DiffModel model = big_diff(lines, hunks);
    DiffView view(nullptr);
    view.resize(1400, 900);
    view.show();
    QApplication::processEvents();
    qel_bench::PaintProbe probe;
    view.body()->viewport()->installEventFilter(&probe);
    const DiffModel empty;
    std::vector<double> call_ms;
    std::vector<double> painted_ms;
    for (int round = 0; round < rounds; ++round) {
        view.set_diff(empty);
        QApplication::processEvents();
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        view.set_diff(model);
        call_ms.push_back(ms_since(timer));
        while (!probe.painted) QApplication::processEvents();
        painted_ms.push_back(ms_since(timer));
    }
    std::printf("set_diff of %lld lines, %lld hunks (%lld rows), %d rounds\n", (long long)model.lines.size(),
                (long long)model.hunks.size(), (long long)view.body()->rows().size(), rounds);
    std::printf("  the call                    median %7.2f ms, best %7.2f ms\n", bench::median(call_ms),
                *std::min_element(call_ms.begin(), call_ms.end()));
    std::printf("  to the end of the repaint   median %7.2f ms, best %7.2f ms (budget 50 ms)\n",
                bench::median(painted_ms), *std::min_element(painted_ms.begin(), painted_ms.end()));

    QScrollBar* bar = view.body()->verticalScrollBar();
    std::vector<double> frame_ms;
    const int step = bar->pageStep();
    for (int f = 0; f < frames; ++f) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        // Across the whole range and back, a page per frame, then jumps.
        const int value = f < frames / 2 ? (f * step) % std::max(1, bar->maximum()) : int((qint64(f) * 7919 * step) % std::max(1, bar->maximum()));
        bar->setValue(value);
        view.body()->viewport()->update();
        while (!probe.painted) QApplication::processEvents();
        frame_ms.push_back(ms_since(timer));
    }
    std::printf("scroll frame, %d frames: median %.2f ms, p99 %.2f ms (budget 16 ms median, 50 ms p99)\n", frames,
                bench::median(frame_ms), bench::percentile(frame_ms, 0.99));
}

void refresh_bench(int items_count, int rounds) {
    auto window = std::make_unique<MainWindow>(nullptr, MainWindow::Folders::Empty);
    window->resize(1280, 900);
    window->show();
    window->show_side_page(QStringLiteral("git"));
    QApplication::processEvents();
    SourceControlPanel* panel = window->vcs().panel();
    if (panel == nullptr) {
        std::fprintf(stderr, "the window has no source-control panel\n");
        return;
    }
    const QList<ChangeItem> items = qel_bench::sample_change_items(items_count);
    qel_bench::PaintProbe probe;
    panel->list_view()->viewport()->installEventFilter(&probe);
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        panel->show_message(QStringLiteral("No changes"));
        QApplication::processEvents();
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        window->vcs().on_source_control_refreshed(items, QStringLiteral("main"), window->vcs().epoch());
        while (!probe.painted) QApplication::processEvents();
        ms.push_back(ms_since(timer));
    }
    std::printf("refresh answer of %d items, window side to the end of the repaint: median %.2f ms, best %.2f ms "
                "(budget 20 ms)\n",
                items_count, bench::median(ms), *std::min_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::BenchApplication app(argc, argv);
    const int rounds = int(std::max<uint64_t>(3, bench::env_size("QEL_BENCH_DIFF_ROUNDS", 7)));
    diff_benches(int(bench::env_size("QEL_BENCH_DIFF_LINES", 300000)), int(bench::env_size("QEL_BENCH_DIFF_HUNKS", 20000)),
                 rounds, int(std::max<uint64_t>(10, bench::env_size("QEL_BENCH_DIFF_FRAMES", 400))));
    refresh_bench(int(bench::env_size("QEL_BENCH_DIFF_ITEMS", 20000)), rounds);
    return 0;
}
