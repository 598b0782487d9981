// The result list under load: the store and model fed 10^6 and 5·10^6 synthetic matches (two per
// line) in 10^4 and 10^5 files, with the Search page's result view set up as the page sets it,
// attached and shown offscreen (--qt-tree: Qt's tree view in its place, to compare). Files
// arrive as the find-in-files worker sends them (batches of kMatchBatchSize files) at a steady
// worker rate (default 10^6 matches/s, --rate N to change), and each flush takes what
// the model's own flush interval gathers at that rate. Reported: heap bytes (capacity included)
// and resident bytes per match and per row after the last flush, split into store, view and the
// rest (against 16 B per match + 16 B per line + 256 B per file for the store, and 80 B per row
// for store, model and view), the GUI time per flush with the view's reaction (goal < 100 ms),
// one viewport paint (goal < 16 ms) and a jump to the last row until its texts are asked for
// (goal < 16 ms).

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "AppBenchSupport.h"
#include "app/search/FindInFilesWorker.h"
#include "app/search/SearchResultDelegate.h"
#include "app/search/SearchResultModel.h"
#include "app/search/SearchResultView.h"

namespace {

using qel_app::LineRequest;
using qel_app::LoadedLine;
using qel_app::MatchedFile;
using qel_app::SearchResultModel;

size_t heap_in_use() {
    malloc_trim(0);
    const auto info = mallinfo2();
    // Large vectors live in their own mappings, outside the arena's count.
    return info.uordblks + info.hblkhd;
}

// Resident set after giving free pages back, in bytes.
size_t resident() {
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, rss = 0;
    statm >> pages >> rss;
    return rss * size_t(sysconf(_SC_PAGESIZE));
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

MatchedFile make_file(int index, int lines) {
    MatchedFile file;
    file.path = QStringLiteral("/bench/tree/dir%1/file%2.cpp").arg(index / 100).arg(index);
    file.folder = QStringLiteral("tree/dir%1").arg(index / 100);
    file.size = 4096;
    file.modified_ms = 1;
    file.lines.reserve(lines);
    file.line_match_counts.reserve(lines);
    file.ranges.reserve(qsizetype(lines) * 2);
    for (int i = 0; i < lines; ++i) {
        file.lines.append(i * 3);
        file.line_match_counts.append(2);
        file.ranges.append({4, 5});
        file.ranges.append({20, 5});
    }
    return file;
}

void run(qint64 matches, int files, double rate, bool qt_tree) {
    const int lines_per_file = int(matches / 2 / files);
    SearchResultModel model;
    qel_app::SearchResultDelegate delegate;
    std::unique_ptr<QTreeView> view_owner;
    if (qt_tree)
        view_owner = std::make_unique<QTreeView>();
    else
        view_owner = std::make_unique<qel_app::SearchResultView>();
    QTreeView& view = *view_owner;
    view.setHeaderHidden(true);
    view.setRootIsDecorated(false);
    view.setIndentation(0);
    view.setItemsExpandable(false);
    view.setUniformRowHeights(false);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view.setItemDelegate(&delegate);
    view.setModel(&model);
    view.resize(900, 700);
    view.show();
    // A loader that answers at once, so rows paint with their texts.
    QList<LineRequest> last;
    bool asked = false;
    QObject::connect(&model, &SearchResultModel::windowRequested,
                     [&](qulonglong, qulonglong, const QList<LineRequest>& requests) {
                         last = requests;
                         asked = true;
                     });
    const auto answer = [&] {
        for (const LineRequest& r : last) {
            QList<LoadedLine> lines;
            for (int n : r.lines)
                lines.append(LoadedLine{r.file,
                                        n,
                                        QStringLiteral("    auto value = match(match);"),
                                        0,
                                        {4, 20},
                                        {5, 5}});
            model.on_lines_loaded(model.epoch(), lines);
        }
        last.clear();
    };
    QObject::connect(view.verticalScrollBar(), &QScrollBar::valueChanged, [&] {
        const QModelIndex centre = view.indexAt(QPoint(10, view.viewport()->height() / 2));
        model.set_center_row(centre.isValid() ? centre.row() : view.verticalScrollBar()->value());
    });
    model.reset(1);
    QApplication::processEvents();
    const size_t before = heap_in_use();
    const size_t rss_before = resident();

    // The worker's batches at `rate` matches a second; a flush takes what arrived during the
    // interval its timer was started with.
    const double files_per_ms = rate / 1000.0 / double(lines_per_file * 2);
    std::vector<double> flushes;
    std::vector<double> flush_cpu;    // the GUI thread's own time, less sensitive to a busy machine
    std::vector<double> model_parts;  // the store's and model's share of each flush
    std::vector<int> batch_files;
    std::vector<double> arrivals;  // GUI time taking in one worker batch (files are stored then)
    const auto arrive = [&](int from, int to) {
        QList<MatchedFile> batch;
        for (int i = from; i < to; ++i) batch.append(make_file(i, lines_per_file));
        QElapsedTimer timer;
        timer.start();
        for (const MatchedFile& file : batch) model.add_file(1, file);
        arrivals.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    int f = 0;
    while (f < files) {
        const int first = f;
        arrive(f, f + 1);
        ++f;
        const int interval = model.flush_interval();
        const int gathered = std::max(1, int(files_per_ms * interval));
        const int worker_batches =
            (gathered + qel_app::kMatchBatchSize - 1) / qel_app::kMatchBatchSize;
        const int target = std::min(files, f - 1 + worker_batches * qel_app::kMatchBatchSize);
        while (f < target) {
            const int to = std::min(target, f + qel_app::kMatchBatchSize);
            arrive(f, to);
            f = to;
        }
        batch_files.push_back(f - first);
        QElapsedTimer timer;
        timer.start();
        const double cpu_start = thread_cpu_ms();
        model.flush_pending();
        model_parts.push_back(double(timer.nsecsElapsed()) / 1e6);
        QApplication::processEvents();
        flushes.push_back(double(timer.nsecsElapsed()) / 1e6);
        flush_cpu.push_back(thread_cpu_ms() - cpu_start);
        answer();
    }
    QApplication::processEvents();
    const size_t after = heap_in_use();
    const size_t rss_after = resident();
    const double grown = double(after - std::min(after, before));
    const double rss_grown = double(rss_after - std::min(rss_after, rss_before));
    const qint64 lines = qint64(files) * lines_per_file;
    const qint64 rows = model.rowCount();
    const double store_budget =
        16.0 * double(model.match_count()) + 16.0 * double(lines) + 256.0 * files;
    std::printf("%lld matches, %d files, %lld rows; %zu flushes at %.3g matches/s (%s)\n",
                static_cast<long long>(model.match_count()), files, static_cast<long long>(rows),
                flushes.size(), rate, qt_tree ? "QTreeView" : "the page's view");
    std::printf(
        "  store columns           %8.2f B/match %8.2f B/row (capacity; store budget %.2f "
        "B/match)\n",
        double(model.store().column_bytes()) / double(model.match_count()),
        double(model.store().column_bytes()) / double(rows),
        store_budget / double(model.match_count()));
    std::printf("  heap growth, whole list %8.2f B/match  %8.2f B/row (budget 80 B/row)\n",
                grown / double(model.match_count()), grown / double(rows));
    std::printf("  resident growth         %8.2f B/match  %8.2f B/row (budget 80 B/row)\n",
                rss_grown / double(model.match_count()), rss_grown / double(rows));
    std::vector<double> sizes(batch_files.begin(), batch_files.end());
    std::printf(
        "  GUI time per flush      median %.2f ms, max %.2f ms (goal < 100 ms); "
        "median %.0f files (%.0f rows) a flush, largest %.0f files\n",
        median(flushes), *std::max_element(flushes.begin(), flushes.end()), median(sizes),
        median(sizes) * (lines_per_file + 1), *std::max_element(sizes.begin(), sizes.end()));
    std::printf(
        "  of which model          median %.2f ms, max %.2f ms (the rest is the view's layout)\n",
        median(model_parts), *std::max_element(model_parts.begin(), model_parts.end()));
    std::printf("  GUI thread CPU a flush  median %.2f ms, max %.2f ms\n", median(flush_cpu),
                *std::max_element(flush_cpu.begin(), flush_cpu.end()));
    std::printf("  a worker batch arriving median %.2f ms, max %.2f ms (%d files a batch)\n",
                median(arrivals), *std::max_element(arrivals.begin(), arrivals.end()),
                qel_app::kMatchBatchSize);

    std::vector<double> paints;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer timer;
        timer.start();
        view.viewport()->repaint();
        paints.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("  one viewport paint      median %.2f ms (goal < 16 ms)\n", median(paints));

    asked = false;
    QElapsedTimer jump;
    jump.start();
    view.scrollToBottom();
    const double jump_ms = double(jump.nsecsElapsed()) / 1e6;
    std::printf(
        "  jump to the last row    %.2f ms until its texts were asked for (%s; goal < 16 ms)\n",
        jump_ms, asked ? "asked" : "NOT asked");
    answer();
    QElapsedTimer paint;
    paint.start();
    view.viewport()->repaint();
    std::printf("  paint after the jump    %.2f ms\n", double(paint.nsecsElapsed()) / 1e6);

    // Where the bytes are: the view's share is what its destruction gives back.
    const size_t with_view = heap_in_use();
    const size_t rss_with_view = resident();
    view_owner.reset();
    const size_t without_view = heap_in_use();
    const size_t rss_without_view = resident();
    const double view_heap = double(with_view - std::min(with_view, without_view));
    const double view_rss = double(rss_with_view - std::min(rss_with_view, rss_without_view));
    const double store_heap = double(model.store().column_bytes());
    std::printf("  split per row, heap     store %.2f, view %.2f, model and rest %.2f B\n",
                store_heap / double(rows), view_heap / double(rows),
                (double(with_view) - double(before) - view_heap - store_heap) / double(rows));
    std::printf("  view per row, resident  %.2f B\n", view_rss / double(rows));
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    bool quick = false;
    bool qt_tree = false;  // --qt-tree: Qt's own tree view instead of the page's
    double rate = 1e6;
    qint64 only_matches = 0;
    int only_files = 0;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--quick") quick = true;
        if (QByteArray(argv[i]) == "--qt-tree") qt_tree = true;
        if (QByteArray(argv[i]) == "--rate" && i + 1 < argc) rate = std::atof(argv[++i]);
        // --case MATCHES FILES runs that case alone.
        if (QByteArray(argv[i]) == "--case" && i + 2 < argc) {
            only_matches = std::atoll(argv[++i]);
            only_files = std::atoi(argv[++i]);
        }
    }
    if (only_matches > 0 && only_files > 0) {
        run(only_matches, only_files, rate, qt_tree);
        return 0;
    }
    run(1'000'000, 10'000, rate, qt_tree);
    run(1'000'000, 100'000, rate, qt_tree);
    if (!quick) {
        run(5'000'000, 10'000, rate, qt_tree);
        run(5'000'000, 100'000, rate, qt_tree);
    }
    return 0;
}
