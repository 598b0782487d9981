// The line-index job alone over a warm mapping of generated files (default 1 and 8 GiB; sizes in
// GiB from QEL_INDEX_GIB, comma-separated), side by side with `wc -l` on the same file in the same
// run. Goal: at least wc's throughput. Beside it the whole road the view takes: a document opened
// on the file, the job reading it through the file's descriptor, and each block linked in on this
// thread from a queued signal until the index is complete; and last the road the program takes, a
// shown text view given the document, until the view reports the index complete. The job scans on
// all of the scheduler's threads but one: QEL_INDEX_THREADS sets the scheduler's thread count
// (default: the program's, one less than the core count, at most 8). Each figure is the best of
// three runs; the file is read once by both before timing, so the page cache is warm.

#include <QApplication>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "../BenchSupport.h"
#include "AppBenchSupport.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/LineIndexWorker.h"
#include "app/view/TextView.h"
#include "editor/Document.h"
#include "editor/SparseLineIndex.h"
#include "editor/platform/FileSystem.h"
#include "editor/platform/GuardedMapping.h"

namespace {

void write_lines(const std::string& path, std::uint64_t bytes) {
    std::string chunk;
    for (int n = 0; chunk.size() < (8u << 20); ++n)
        chunk += std::string(1 + static_cast<std::size_t>(n * 37 % 120), 'x') + '\n';
    chunk.resize(8u << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t done = 0; done < bytes; done += chunk.size())
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uint64_t>(chunk.size(), bytes - done)));
}

// Seconds of one whole index run and the line feeds it found.
double index_once(qel_app::BackgroundScheduler& scheduler, const unsigned char* data,
                  std::uint64_t size, std::uint64_t& newlines) {
    qel_app::LineIndexWorker worker;
    worker.set_scheduler(&scheduler);
    std::atomic<std::uint64_t> found{0};
    std::atomic<bool> done{false};
    QObject::connect(
        &worker, &qel_app::LineIndexWorker::block_ready, &worker,
        [&](const qel_app::LineIndexWorker::Result& r) {
            found += r.newlines.size();
            if (r.last) done = true;
        },
        Qt::DirectConnection);
    const std::uint64_t blocks = (size - 1) / editor::kDefaultLineBlockSize + 1;
    const double s = bench::seconds_of([&] {
        worker.start({1, data, size, editor::kDefaultLineBlockSize, blocks / 2});
        while (!done) QThread::yieldCurrentThread();
        worker.cancel();
    });
    newlines = found;
    return s;
}

// Seconds from the job's start to a complete index of a document opened on the file, or a
// negative figure when the file does not open in huge mode.
double index_document_once(qel_app::BackgroundScheduler& scheduler, const std::string& path) {
    editor::Document doc;
    if (doc.open(path) != 0 || !doc.table().huge_mode()) return -1;
    const editor::PieceTable& t = doc.table();
    qel_app::LineIndexWorker::Job job{t.version(), t.data(), t.base_size(), t.line_block_size(), 0,
                                      t.mapped()};
    job.file = t.mapped_file();
    qel_app::LineIndexWorker worker;
    worker.set_scheduler(&scheduler);
    bool complete = false;
    QObject context;
    QObject::connect(
        &worker, &qel_app::LineIndexWorker::block_ready, &context,
        [&](const qel_app::LineIndexWorker::Result& r) {
            if (!complete) complete = doc.add_line_block(r.newlines.scanned(), r.stamp);
        },
        Qt::QueuedConnection);
    const double s = bench::seconds_of([&] {
        worker.start(job);
        while (!complete) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        worker.cancel();
    });
    QCoreApplication::processEvents();  // results still queued
    return s;
}

// Seconds from giving a shown view a document opened on the file to the view's word that the
// index is complete, or a negative figure when the file does not open in huge mode.
double index_view_once(qel_app::BackgroundScheduler& scheduler, const std::string& path) {
    editor::Document doc;
    if (doc.open(path) != 0 || !doc.table().huge_mode()) return -1;
    qel_app::TextView view;
    view.set_scheduler(&scheduler);
    view.resize(1200, 800);
    view.show();
    QCoreApplication::processEvents();
    bool complete = false;
    QObject::connect(&view, &qel_app::TextView::index_finalized, &view, [&] { complete = true; });
    const double s = bench::seconds_of([&] {
        view.setDocument(&doc);
        while (!complete) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    scheduler.cancel_all();
    view.setDocument(nullptr);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    const char* env = std::getenv("QEL_INDEX_GIB");
    const QStringList sizes = QString(env != nullptr ? env : "1,8").split(',');
    if (!bench::have_tool("wc")) std::printf("wc is missing\n");
    bench::ScratchDir scratch;
    const char* threads = std::getenv("QEL_INDEX_THREADS");
    qel_app::BackgroundScheduler scheduler(threads != nullptr && *threads != '\0'
                                               ? std::atoi(threads)
                                               : qel_app::BackgroundScheduler::default_thread_count(
                                                     std::thread::hardware_concurrency()));
    std::printf("scheduler of %d threads, index scans on %d\n", scheduler.max_threads(),
                std::max(1, scheduler.max_threads() - 1));
    for (const QString& gib : sizes) {
        const std::uint64_t size = gib.toULongLong() << 30;
        if (size == 0) continue;
        const std::string path = (scratch.path() / ("lines-" + gib.toStdString())).string();
        write_lines(path, size);
        auto handle = editor::platform::open_regular_for_read(path);
        auto mapping = handle ? editor::platform::GuardedMapping::map(*handle, size)
                              : editor::platform::GuardedMapping{};
        if (!mapping.valid()) {
            std::printf("could not map %s\n", path.c_str());
            return 1;
        }
        const std::string wc = "wc -l '" + path + "' >/dev/null";
        std::uint64_t newlines = 0;
        bench::seconds_of_command(wc);
        index_once(scheduler, mapping.data(), size, newlines);  // warm the mapping
        double ours = 1e30, theirs = 1e30;
        for (int run = 0; run < 3; ++run) {
            ours = std::min(ours, index_once(scheduler, mapping.data(), size, newlines));
            theirs = std::min(theirs, bench::seconds_of_command(wc));
        }
        double whole = 1e30, viewed = 1e30;
        for (int run = 0; run < 3; ++run)
            whole = std::min(whole, index_document_once(scheduler, path));
        for (int run = 0; run < 3; ++run)
            viewed = std::min(viewed, index_view_once(scheduler, path));
        const std::string counted = bench::shell("wc -l < '" + path + "'");
        bench::report("line index job " + gib.toStdString() + " GiB", size, ours, theirs, "wc -l");
        if (whole >= 0) {
            bench::report("  into a document", size, whole, theirs, "wc -l");
            bench::report("  into a shown view", size, viewed, theirs, "wc -l");
        } else {
            std::printf("  the document did not open in huge mode\n");
        }
        std::printf("  line feeds: job %llu, wc %s", static_cast<unsigned long long>(newlines),
                    counted.c_str());
        mapping.reset();
        std::filesystem::remove(path);
    }
    return 0;
}
