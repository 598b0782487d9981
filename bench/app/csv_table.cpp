// The table tab over generated CSV files of quoted fields with line breaks in them
// (QEL_BENCH_CSV_GIB, default "1,8": one file per size, in GiB, under TMPDIR):
// - the row index of each warm file, MB/s, beside `wc -l` (the floor; goal within 1.5x; the
//   median of three turns each),
//   python3's csv.reader and `mlr --icsv count`, each run as its own process with its peak
//   resident size (the rusage figure GNU time -v prints); the outside readers run on files up to
//   QEL_BENCH_CSV_SLOW_GIB (default 1) only, as they take minutes a GiB;
// - open to the first paint that shows a screen of rows of the largest file, budget 100 ms (the
//   median of five opens, each in a fresh tab);
// - a Page Down repaint at row 10^3 and at row 10^8 (when the file has that many), budget 16 ms,
//   the two equal within noise.
// The files are removed at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewers/CsvModel.h"
#include "app/viewers/CsvTableView.h"
#include "app/viewers/CsvTableWidget.h"
#include "bench/BenchSupport.h"
#include "editor/CsvRowIndex.h"
#include "editor/Document.h"

namespace {

namespace fs = std::filesystem;

long status_kib(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    return -1;
}

// Rows of about 40 bytes; every eighth has a quoted field holding a line break and a comma. The
// file ends at the last whole row that fits in `bytes`, so every reader sees the same rows.
void make_csv(const fs::path& path, uint64_t bytes) {
    std::string block = "id,name,amount,note\n";
    std::vector<size_t> row_ends{block.size()};
    for (int i = 0; block.size() < (8u << 20); ++i) {
        block += std::to_string(i) + ",name" + std::to_string(i % 977) + "," +
                 std::to_string(i % 100'000) + ".25,";
        block += i % 8 == 0 ? "\"two, lines\nhere\"\n" : "plain text here\n";
        row_ends.push_back(block.size());
    }
    std::ofstream out(path, std::ios::binary);
    for (uint64_t written = 0; written < bytes;) {
        size_t len = block.size();
        if (bytes - written < len) {
            const auto fits = std::upper_bound(row_ends.begin(), row_ends.end(), bytes - written);
            if (fits == row_ends.begin()) break;
            len = *std::prev(fits);
        }
        out.write(block.data(), std::streamsize(len));
        written += len;
        if (len < block.size()) break;
    }
}

bench::ToolRun median_run(std::vector<bench::ToolRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const bench::ToolRun& a, const bench::ToolRun& b) {
        return a.seconds < b.seconds;
    });
    return runs[runs.size() / 2];
}

// The child: opens the file as the tab does and indexes its rows.
int index_only(const char* file) {
    editor::Document doc;
    if (doc.open(file) != 0) return 1;
    const long before = status_kib("RssAnon:");
    editor::CsvRowIndex index;
    editor::build_csv_row_index(doc.table(), doc.table().snapshot(), index);
    std::printf("rows %lld mapped %d anon +%ld KiB index %zu KiB\n",
                static_cast<long long>(index.rows()), doc.table().mapped() ? 1 : 0,
                status_kib("RssAnon:") - before, index.memory_bytes() / 1024);
    return 0;
}

// Notes the first paint that shows a screenful of rows.
struct PaintClock : QObject {
    const qel_app::CsvTableWidget* tab = nullptr;
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && tab->model() != nullptr &&
            tab->model()->row_count() > tab->view()->visible_rows())
            painted = true;
        return false;
    }
};

double page_down_ms(qel_app::CsvTableWidget& tab, int row) {
    std::vector<double> runs;
    for (int k = 0; k < 9; ++k) {
        tab.view()->set_active_cell(row, 0);
        tab.view()->viewport()->repaint();
        QElapsedTimer t;
        t.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(tab.view(), &press);
        tab.view()->viewport()->repaint();
        runs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--index") return index_only(argv[2]);
    QApplication app(argc, argv);
    std::vector<uint64_t> sizes;
    {
        std::stringstream list(std::getenv("QEL_BENCH_CSV_GIB") ? std::getenv("QEL_BENCH_CSV_GIB")
                                                                : "1,8");
        for (std::string part; std::getline(list, part, ',');)
            if (!part.empty()) sizes.push_back(std::stoull(part));
    }
    const uint64_t slow_gib = bench::env_size("QEL_BENCH_CSV_SLOW_GIB", 1);
    bench::ScratchDir scratch;
    const bool have_mlr = bench::have_tool("mlr");
    fs::path largest;
    for (uint64_t gib : sizes) {
        const fs::path file = scratch.path() / ("gen-" + std::to_string(gib) + "g.csv");
        make_csv(file, gib << 30);
        largest = file;
        const uint64_t bytes = fs::file_size(file);
        const double mb = double(bytes) / 1e6;
        bench::shell("cat '" + file.string() + "' > /dev/null");  // warm
        std::printf("%llu GiB (%.0f MB):\n", static_cast<unsigned long long>(gib), mb);
        std::fflush(stdout);
        // Three turns of each, taken by turns so that a burst of load on the machine falls on
        // both alike; the median turn counts. The children print their row counts.
        std::vector<bench::ToolRun> wc_runs;
        std::vector<bench::ToolRun> our_runs;
        for (int k = 0; k < 3; ++k) {
            wc_runs.push_back(bench::run_tool({"wc", "-l", file.string()}));
            our_runs.push_back(bench::run_tool({argv[0], "--index", file.string()}));
        }
        const bench::ToolRun wc = median_run(wc_runs);
        const bench::ToolRun ours = median_run(our_runs);
        std::printf("  row index     %8.3f s %8.0f MB/s  peak %7.1f MiB\n", ours.seconds,
                    mb / ours.seconds, ours.peak_mib);
        std::printf(
            "  wc -l         %8.3f s %8.0f MB/s  peak %7.1f MiB  ours/wc %.2f (goal <= 1.5)\n",
            wc.seconds, mb / wc.seconds, wc.peak_mib, ours.seconds / wc.seconds);
        if (gib <= slow_gib) {
            const bench::ToolRun py =
                bench::run_tool({"python3", "-c",
                                 "import csv,sys\nn=0\nwith open(sys.argv[1],newline='') as f:\n"
                                 " for _ in csv.reader(f): n+=1\nprint(n)",
                                 file.string()});
            std::printf("  python3 csv   %8.3f s %8.0f MB/s  peak %7.1f MiB\n", py.seconds,
                        mb / py.seconds, py.peak_mib);
            if (have_mlr) {
                const bench::ToolRun mlr = bench::run_tool(
                    {"sh", "-c", "mlr --icsv --ojson count '" + file.string() + "' >/dev/null"});
                std::printf("  mlr count     %8.3f s %8.0f MB/s  peak %7.1f MiB\n", mlr.seconds,
                            mb / mlr.seconds, mlr.peak_mib);
            } else {
                std::printf("  mlr unavailable\n");
            }
        }
    }
    if (largest.empty()) return 0;

    // Open to the first painted rows of the largest file, each time in a fresh tab (the last
    // one is closed first, outside the clock); the first open is also measured for the memory
    // its index takes, the last stays for the rest.
    constexpr int kOpens = 5;
    std::vector<double> opens;
    double grown_mib = 0;
    PaintClock clock;
    std::unique_ptr<qel_app::CsvTableWidget> tab;
    for (int k = 0; k < kOpens; ++k) {
        tab.reset();
        tab = std::make_unique<qel_app::CsvTableWidget>(nullptr);
        tab->resize(1000, 700);
        tab->show();
        if (!QTest::qWaitForWindowExposed(tab.get())) std::printf("the window was not exposed\n");
        clock.tab = tab.get();
        clock.painted = false;
        tab->view()->viewport()->installEventFilter(&clock);
        const long anon_before = status_kib("RssAnon:");
        QElapsedTimer t;
        t.start();
        if (!tab->load_file(largest.wstring())) {
            std::printf("open failed\n");
            return 1;
        }
        while (!clock.painted) QApplication::processEvents();
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        if (k == 0) {
            tab->wait_for_index();
            grown_mib = double(status_kib("RssAnon:") - anon_before) / 1024.0;
        }
    }
    std::printf("%-48s", "open to first painted rows, each open (ms):");
    for (double ms : opens) std::printf(" %.2f", ms);
    std::printf("\n");
    std::sort(opens.begin(), opens.end());
    std::printf("%-48s %8.2f ms  budget 100 ms  (median of %d; max %.2f)\n",
                "open to first painted rows", opens[opens.size() / 2], kOpens, opens.back());
    tab->wait_for_index();
    const int rows = tab->model()->row_count();
    const double allowed_mib = 4.0 * rows / (1 << 20) + 64.0;
    std::printf("%-48s %8.1f MiB  budget %.1f MiB (4 B x %d rows + 64 MiB)  mapped %d\n",
                "RssAnon growth, first open and index", grown_mib, allowed_mib, rows,
                tab->model()->document().table().mapped() ? 1 : 0);
    std::printf("%-48s %8.2f ms  budget 16 ms\n", "Page Down repaint at row 10^3",
                page_down_ms(*tab, 1000));
    if (rows > 100'000'100)
        std::printf("%-48s %8.2f ms  budget 16 ms\n", "Page Down repaint at row 10^8",
                    page_down_ms(*tab, 100'000'000));
    else
        std::printf("  row 10^8 not reached (%d rows)\n", rows);
    return 0;
}
