// Opening files through the window, offscreen, with the silent neighbours:
// - open_path of a large generated text file (QEL_BENCH_OPEN_BIG_MIB, default 8192; 0 skips it)
//   to the first painted frame of its tab, with QEL_BENCH_OPEN_TABS (default 500) small files
//   already open, budget 100 ms;
// - the window's share of an open over those tabs: the quarantine lookup, the pending-open marker
//   set and cleared, the binary sniff, and the reuse scan (a hit on the last tab), budget 5 ms;
// - resident memory per open 1 MiB text tab over QEL_BENCH_MEM_TABS (default 100) tabs, budget
//   4 MiB.
// Files go to a scratch folder under TMPDIR (point it at a disk with room for the large file);
// the folder is removed at the end.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/AppInfo.h"
#include "app/frame/ThemeManager.h"
#include "app/view/TextView.h"
#include "app/window/MainWindow.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/QuarantineList.h"
#include "bench/BenchSupport.h"

namespace {

namespace fs = std::filesystem;

// Resident memory of the process in KiB ("VmRSS:" or "RssAnon:" of /proc/self/status).
long status_kib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

void make_text_file(const fs::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < (4u << 20); ++i)
        block += "line " + std::to_string(i) + " of a generated text for the window benchmark\n";
    for (uint64_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), bytes - written)));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_ms(const char* what, double ms, double budget_ms) {
    std::printf("%-56s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n", what, ms, budget_ms,
                ms / budget_ms);
}

// Milliseconds from open_path to the end of the first paint of the new tab's text.
double open_to_first_frame(qel_app::MainWindow& window, const QString& path) {
    QElapsedTimer timer;
    timer.start();
    if (!window.open_path(path)) return -1;
    auto* tab = qobject_cast<qel_app::EditorWidget*>(window.current_tab());
    if (tab == nullptr) return -1;
    qel_bench::PaintProbe probe;
    QWidget* viewport = tab->view()->viewport();
    viewport->installEventFilter(&probe);
    QElapsedTimer waited;
    waited.start();
    while (!probe.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (waited.elapsed() > 10000) viewport->repaint();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    viewport->removeEventFilter(&probe);
    return ms;
}

void close_current(qel_app::MainWindow& window) {
    delete window.tabs()->currentWidget();
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager::instance().load_settings();
    bench::ScratchDir scratch;
    const uint64_t big_mib = bench::env_size("QEL_BENCH_OPEN_BIG_MIB", 8192);
    const int tab_count = int(bench::env_size("QEL_BENCH_OPEN_TABS", 500));
    const int mem_tabs = int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_MEM_TABS", 100)));

    auto window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();

    std::vector<QString> small;
    for (int i = 0; i < tab_count; ++i) {
        const fs::path p = scratch.path() / ("small" + std::to_string(i) + ".txt");
        std::ofstream(p) << "small file " << i << "\n";
        small.push_back(QString::fromStdString(p.string()));
    }
    QElapsedTimer opening;
    opening.start();
    for (const QString& p : small) window->open_path(p);
    QApplication::processEvents();
    std::printf("%d small tabs opened in %.0f ms\n", window->tabs()->count(),
                double(opening.nsecsElapsed()) / 1e6);

    if (big_mib > 0) {
        const fs::path big = scratch.path() / "big.txt";
        make_text_file(big, big_mib << 20);
        ::sync();  // gigabytes still being written back would be timed with the open
        const QString path = QString::fromStdString(big.string());
        std::vector<double> ms;
        for (int run = 0; run < 5; ++run) {
            ms.push_back(open_to_first_frame(*window, path));
            close_current(*window);
        }
        char what[96];
        std::snprintf(what, sizeof what, "open_path %llu MiB to first frame, %d tabs open (median of 5)",
                      (unsigned long long)big_mib, tab_count);
        print_ms(what, median(ms), 100.0);
        std::printf("  runs:");
        for (double m : ms) std::printf(" %.1f", m);
        std::printf(" ms\n");
        fs::remove(big);
    }

    // The window's share, each step alone over the open tabs; the sniff reads a small file.
    if (tab_count > 0) {
        const QString last = small.back();
        const double quarantine = qel_bench::median_us(9, 50, [&] {
            volatile bool q = qel_app::is_quarantined(last);
            (void)q;
        });
        // The guard's marker is inside the reuse hit below; the text road sets it once more.
        const double marker = qel_bench::median_us(9, 50, [&] { qel_app::set_pending_open(last); });
        qel_app::clear_pending_open();
        const double sniff = qel_bench::median_us(9, 50, [&] {
            volatile bool ok = window->confirm_binary(last, QStringLiteral("txt"), false);
            (void)ok;
        });
        // A hit on the last tab, already current so that no page switch is timed: the
        // quarantine lookup, the marker and the whole scan.
        window->tabs()->setCurrentIndex(window->tabs()->count() - 1);
        const double reuse = qel_bench::median_us(9, 20, [&] {
            window->open_file(last, false, std::nullopt);
        });
        std::printf("  quarantine lookup %.1f us, marker set again %.1f us, sniff %.1f us\n",
                    quarantine, marker, sniff);
        std::printf("  reuse hit on the last of %d tabs (lookup, marker, scan) %.1f us\n", tab_count,
                    reuse);
        print_ms("window's share of an open (reuse hit, marker again, sniff)",
                 (reuse + marker + sniff) / 1000.0, 5.0);
    }
    window.reset();
    QApplication::processEvents();

    // Resident memory per 1 MiB text tab, in a fresh window.
    std::vector<QString> mib_files;
    for (int i = 0; i < mem_tabs; ++i) {
        const fs::path p = scratch.path() / ("mib" + std::to_string(i) + ".txt");
        make_text_file(p, 1u << 20);
        mib_files.push_back(QString::fromStdString(p.string()));
    }
    window = std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
    window->resize(1280, 800);
    window->show();
    QApplication::processEvents();
    const long rss_before = status_kib("VmRSS:"), anon_before = status_kib("RssAnon:");
    for (const QString& p : mib_files) {
        window->open_path(p);
        QApplication::processEvents();
    }
    const long rss_after = status_kib("VmRSS:"), anon_after = status_kib("RssAnon:");
    const double per_tab = double(rss_after - rss_before) / 1024.0 / mem_tabs;
    std::printf("%-56s %8.2f MiB  budget %6.1f MiB  ratio %.2f (goal <= 1)\n",
                "resident memory per open 1 MiB text tab", per_tab, 4.0, per_tab / 4.0);
    std::printf("  over %d tabs: VmRSS +%ld KiB, RssAnon +%ld KiB\n", window->tabs()->count(),
                rss_after - rss_before, anon_after - anon_before);
    window.reset();
    return 0;
}
