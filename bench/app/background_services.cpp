// The background file services against outside tools on the same input:
//   1. a content-index build through the service (file table, worker, statistics) of each tree
//      in QEL_BENCH_SERVICES_TREES (colon-separated; default /usr/include) against cindex of the
//      same tree in the same run (goal: faster), with the index size against the text size (goal:
//      at most 25 %);
//   2. rg over QEL_BENCH_SERVICES_RG_TREE (default /usr/share) while a forced rebuild runs,
//      against rg idle (goal: at most 1.5x slower);
//   3. a restart until search_index lends the stored index (goal under 100 ms, 0 files read) and
//      search_index of the cached index on the GUI thread (goal under 10 ms);
//   4. loading the document record of a generated file of QEL_BENCH_SERVICES_DOC_MB MiB (default
//      1024) against `wc -l` of it (goal: 10x faster);
//   5. an eviction walk over 10,000 records against `find -name '*.qeldoc*' -printf '%T@ %s\n'`
//      (goal: within 2x).
// Each figure is the median of QEL_BENCH_SERVICES_RUNS runs (default 3); cindex runs at the
// worker's background priority unless QEL_BENCH_SERVICES_CINDEX_NICE=0.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/services/ContentIndexService.h"
#include "app/services/DocumentCache.h"
#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "app/workspace/ProjectFile.h"
#include "bench/BenchSupport.h"
#include "editor/Crc32c.h"

namespace fs = std::filesystem;
using namespace qel_app;

namespace {

// A setting of 0 is raised to 1, so each loop over runs() measures at least once.
int runs() {
    return int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_SERVICES_RUNS", 3)));
}

// Takes a copy, so sorting leaves the caller's run order alone. With an even count it picks the
// upper of the two middle values: of 4 runs, index 2, the third smallest. No runs at all give -1,
// which can't be mistaken for a measured time.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Adds up the sizes of the regular files at every depth below `p`. The error-code overloads keep
// the walk from throwing: a folder that can't be opened gives 0, and a failed step ends the walk
// with the sum so far.
uint64_t folder_bytes(const fs::path& p) {
    uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::end(it);
         it.increment(ec))
        if (it->is_regular_file(ec)) total += it->file_size(ec);
    return total;
}

// Polls `done` on the calling thread and runs the event loop between polls, so that signals queued
// for this thread still arrive while it waits. The condition is tested before the clock, so one
// that already holds returns true without handling any event. False means the time ran out.
bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One start of the services over a project whose one root is `tree`.
struct Services {
    // Declared before `index`, which is given its address: members are built in this order and
    // destroyed in reverse, so the tables outlive the index that points to them.
    FileTableService tables;
    ContentIndexService index;
    // Only its address matters: it tells set_roots() who is asking, so it must stay the same for
    // all calls from one Services.
    int owner = 0;
    explicit Services(ContentIndexService::Seams seams = {}) : index(&tables, std::move(seams)) {}
    // The index stops first, since it works on the tables; only then are these shut down.
    ~Services() {
        index.stop();
        tables.shutdown();
    }
    // Brings the project up completely: sets its root, then waits until the file table has
    // reconciled and the index has nothing left to do. False means that this took more than an
    // hour.
    bool attach(const RootSpec& spec) {
        bool reconciled = false;
        // Connected before the roots are set, so that the signal can't be missed however soon the
        // scan ends.
        QObject::connect(&tables, &FileTableService::reconcileFinished, &tables,
                         [&] { reconciled = true; });
        tables.set_roots(&owner, {spec});
        return wait_until([&] { return reconciled && index.idle(); }, 3'600'000);
    }
};

// Each run builds the same tree twice, first through the services and then with cindex, so both
// sides see much the same machine load. The times are medians over the runs; the sizes are those
// of the last run.
void build_against_cindex(const fs::path& tree) {
    const bool have_cindex = bench::have_tool("cindex");
    std::vector<double> ours, theirs;
    uint64_t index_bytes = 0, text_bytes = 0, cindex_bytes = 0;
    for (int run = 0; run < runs(); ++run) {
        // A new folder, and with it a new project file, for each run, removed again at the end of
        // the run.
        bench::ScratchDir scratch;
        const QString project =
            QString::fromStdString((scratch.path() / ".qel/.qelproject").string());
        const QString root = QString::fromStdString(tree.string());
        create_project_file(project, root);
        const RootSpec spec{root, project, nullptr};
        {
            // The services live only in this block, so their worker has stopped before cindex is
            // timed.
            Services services;
            const double s = bench::seconds_of([&] { services.attach(spec); });
            const auto stats =
                editor::cidx::read_build_stats(to_wide_path(content_index_path(spec)));
            // attach()'s result is dropped inside the timed call; the stored statistics decide
            // instead. A build that ran out of time or ended otherwise gives no figure, and the
            // whole tree is skipped.
            if (!stats || stats->outcome != "finished") {
                std::printf("%s: the build did not finish\n", tree.c_str());
                return;
            }
            ours.push_back(s);
            index_bytes = folder_bytes(to_wide_path(content_index_path(spec)));
            const auto table = services.tables.snapshot(root).table;
            // Reset in each run, or the sum would grow with the number of runs. Files judged
            // binary are left out, so the index is weighed against the text alone: 20 MB of index
            // for 100 MB of text is 20 %.
            text_bytes = 0;
            for (uint64_t row = 0; row < table->file_count(); ++row)
                if (table->verdict(row) != editor::FileVerdict::kVerdictBinary)
                    text_bytes += table->columns.file_size[row];
        }
        if (have_cindex) {
            // Kept in this run's scratch folder, so cindex finds no index from an earlier run to
            // build on.
            const fs::path index = scratch.path() / "csearchindex";
            // At the priority of our worker (nice 19, idle I/O), so a loaded machine treats both
            // alike; QEL_BENCH_SERVICES_CINDEX_NICE=0 runs it at normal priority.
            const bool nice = bench::env_size("QEL_BENCH_SERVICES_CINDEX_NICE", 1) != 0;
            theirs.push_back(bench::seconds_of_command(
                "CSEARCHINDEX='" + index.string() + "' " + (nice ? "nice -n 19 ionice -c 3 " : "") +
                "cindex '" + tree.string() + "' >/dev/null 2>&1"));
            std::error_code ec;
            cindex_bytes = fs::file_size(index, ec);
        }
    }
    const double o = median(ours);
    std::printf(
        "build %-40s ours %7.2f s (scan included), index %7.1f MB = %5.1f %% of %7.1f MB "
        "text (goal <= 25 %%)\n",
        tree.c_str(), o, index_bytes / 1e6, 100.0 * index_bytes / std::max<uint64_t>(1, text_bytes),
        text_bytes / 1e6);
    if (!have_cindex) {
        std::printf("build %-40s cindex not installed, no comparison\n", tree.c_str());
        return;
    }
    // Below 1 means ours is faster: 12 s against cindex's 20 s prints 0.60.
    const double t = median(theirs);
    std::printf("build %-40s cindex %7.2f s, index %7.1f MB; time ours/cindex %.2f (goal < 1)\n",
                tree.c_str(), t, cindex_bytes / 1e6, t > 0 ? o / t : 0.0);
}

// Times the same rg command twice in each run, once with the index at rest and once during a
// forced rebuild of `tree`, and compares the medians.
void rg_while_building(const fs::path& tree, const fs::path& rg_tree) {
    if (!bench::have_tool("rg")) {
        std::printf("rg not installed, no comparison\n");
        return;
    }
    // The pattern is one that files hardly hold, so the time goes into reading and searching
    // rather than into output.
    const std::string rg =
        "rg -c --no-messages zqxq_never_there '" + rg_tree.string() + "' >/dev/null";
    bench::ScratchDir scratch;
    const QString project = QString::fromStdString((scratch.path() / ".qel/.qelproject").string());
    create_project_file(project, QString::fromStdString(tree.string()));
    const RootSpec spec{QString::fromStdString(tree.string()), project, nullptr};
    Services services;
    // Builds the index once and waits for it, so the first idle figure isn't taken during that
    // build.
    services.attach(spec);
    std::vector<double> idle, busy;
    // Once unmeasured, so neither figure reads a cold file cache.
    std::system(rg.c_str());
    for (int run = 0; run < runs(); ++run) {
        idle.push_back(bench::seconds_of([&] { std::system(rg.c_str()); }));
        // Starts the rebuild, then waits up to a minute for it to report itself active, so that rg
        // doesn't start ahead of the work it should compete with.
        services.index.index_project(project);
        wait_until([&] { return services.index.progress().active; }, 60000);
        bool still_building = true;
        busy.push_back(bench::seconds_of([&] { std::system(rg.c_str()); }));
        // Asked straight after rg ends, before events are handled again.
        still_building = services.index.progress().active;
        if (!still_building) std::printf("rg: the build ended before rg did; the figure is low\n");
        // Lets the rebuild finish, so that the next run's idle figure is really idle.
        wait_until([&] { return services.index.idle(); }, 3'600'000);
    }
    const double i = median(idle), b = median(busy);
    std::printf("rg over %-30s idle %6.3f s, during a build %6.3f s, ratio %.2f (goal <= 1.5)\n",
                rg_tree.c_str(), i, b, i > 0 ? b / i : 0.0);
}

// A first start builds and stores the index; every later start in the loop should find it there
// and lend it without reading the tree's files again.
void restart_and_lend(const fs::path& tree) {
    bench::ScratchDir scratch;
    const QString project = QString::fromStdString((scratch.path() / ".qel/.qelproject").string());
    const QString root = QString::fromStdString(tree.string());
    create_project_file(project, root);
    const RootSpec spec{root, project, nullptr};
    {
        Services first;
        first.attach(spec);
    }
    std::vector<double> restarts;
    // Atomic because the hook may be called on whichever thread the service reads files. It counts
    // over all runs together, so one read in any of them spoils the goal of 0.
    std::atomic<int> reads{0};
    double lend_us = -1;
    for (int run = 0; run < runs(); ++run) {
        ContentIndexService::Seams seams;
        seams.file_read = [&](const fs::path&) { ++reads; };
        QElapsedTimer timer;
        // Started before the services exist, so their construction counts as part of the restart.
        timer.start();
        Services services(seams);
        // Not attach(), which would also wait for the scan and for an idle index; here the clock
        // must stop at the first index lent.
        services.tables.set_roots(&services.owner, {spec});
        std::shared_ptr<const editor::cidx::SearchIndex> lent;
        wait_until([&] { return bool(lent = services.index.search_index(root)); }, 600000);
        restarts.push_back(timer.nsecsElapsed() / 1e6);
        // Nine rounds of 200 calls, as a single call is too short to time well. The figure printed
        // is that of the last restart.
        lend_us = qel_bench::median_us(9, 200, [&] { lent = services.index.search_index(root); });
        // Reads made after the index was lent still count, so the run goes on until the service is
        // idle.
        wait_until([&] { return services.index.idle(); }, 600000);
    }
    std::printf(
        "restart until search_index lends %-20s %7.1f ms (goal < 100), %d files read "
        "(goal 0)\n",
        tree.filename().c_str(), median(restarts), reads.load());
    std::printf("search_index of the cached index on the GUI thread %9.1f us (goal < 10000)\n",
                lend_us);
}

// Generates a text file, stores a record holding its line index, then times loading that record
// against `wc -l`, which has to read the whole file.
void record_against_wc() {
    const uint64_t mib = bench::env_size("QEL_BENCH_SERVICES_DOC_MB", 1024);
    bench::ScratchDir scratch;
    const fs::path file = scratch.path() / "big.txt";
    {
        std::ofstream out(file, std::ios::binary);
        std::string chunk;
        // Stops at the first whole line that reaches 1 MiB, so the chunk ends in a line break and
        // the file comes out slightly larger than `mib` MiB.
        for (int i = 0; chunk.size() < (1u << 20); ++i)
            chunk += "line " + std::to_string(i) + " of a generated document for the cache\n";
        for (uint64_t i = 0; i < mib; ++i) out.write(chunk.data(), std::streamsize(chunk.size()));
    }
    const QString path = QString::fromStdString(file.string());
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return;
    const uint64_t size = uint64_t(in.size());
    const uchar* bytes = in.map(0, qint64(size));
    if (bytes == nullptr) return;
    const editor::DocFingerprint fp = doc_fingerprint(path, bytes, size);
    editor::DocRecord record;
    record.line_index.emplace();
    record.line_index->reset(size, 0);
    record.line_index->index_all(std::span(bytes, size));
    store_doc_record(path, fp, std::move(record));
    // Lets work handed to the global pool finish, so a write still under way there can't overlap
    // the loads timed below.
    QThreadPool::globalInstance()->waitForDone();
    const QString stored = doc_cache_paths(path).path;
    std::vector<double> ours, theirs;
    bool loaded = true;
    // The load stands left of the `&&`, so it is carried out and timed even after an earlier one
    // failed; a single failure is enough to print NOT LOADED.
    for (int run = 0; run < runs(); ++run) {
        ours.push_back(
            bench::seconds_of([&] { loaded = load_doc_record(path, fp).has_value() && loaded; }));
        theirs.push_back(bench::seconds_of_command("wc -l '" + file.string() + "' >/dev/null"));
    }
    // The record's format ends in one checksum (CRC-32C) of every byte before it: the floor of
    // any load.
    std::vector<double> walks;
    QFile record_file(stored);
    if (record_file.open(QIODevice::ReadOnly))
        if (const uchar* mapped = record_file.map(0, record_file.size()))
            for (int run = 0; run < runs(); ++run)
                walks.push_back(bench::seconds_of([&] {
                    // Leaves out the last 4 bytes, which hold the checksum itself: of a 1,000-byte
                    // record 996 are read. `volatile` keeps the compiler from dropping a result
                    // that nothing uses.
                    volatile uint32_t h = editor::crc32c(
                        std::span(mapped, static_cast<size_t>(record_file.size()) - 4));
                    (void)h;
                }));
    // This ratio is the other way round, wc over ours, so larger is better: 400 ms against 20 ms
    // prints 20.0.
    const double o = median(ours), t = median(theirs);
    std::printf(
        "record of a %llu MiB file (%.1f MB record%s) %8.2f ms, wc -l %8.2f ms, ratio "
        "wc/ours %.1f (goal >= 10); its checksum walk alone %8.2f ms\n",
        (unsigned long long)mib, QFileInfo(stored).size() / 1e6, loaded ? "" : ", NOT LOADED",
        o * 1e3, t * 1e3, o > 0 ? t / o : 0.0, median(walks) * 1e3);
}

void eviction_against_find() {
    bench::ScratchDir scratch;
    const fs::path folder = scratch.path() / "doc-cache";
    std::string blob(2000, 'x');
    // Spreads the records over 40 folders of 250 each. The first 40 values of `i` meet every
    // folder once, so each folder exists before a file is written into it.
    for (int i = 0; i < 10000; ++i) {
        const fs::path dir = folder / ("r" + std::to_string(i % 40));
        if (i < 40) fs::create_directories(dir);
        std::ofstream(dir / (std::to_string(i) + ".qeldoc")) << blob;
    }
    const QString root = QString::fromStdString(folder.string());
    const QString keep = QString::fromStdString((folder / "r0/0.qeldoc").string());
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs(); ++run) {
        // The limit lets one record go: the whole walk, sort and one delete.
        const uint64_t limit = folder_bytes(folder) - 1;
        // The limit is worked out anew in each run because the folder shrinks. The first run has
        // 10,000 x 2,000 = 20,000,000 bytes and a limit of 19,999,999; with one record gone, the
        // next has 19,998,000 and 19,997,999. A fixed limit would leave later runs nothing to
        // evict.
        ours.push_back(bench::seconds_of([&] { evict_doc_cache(root, limit, keep); }));
        theirs.push_back(bench::seconds_of_command("find '" + folder.string() +
                                                   "' -name '*.qeldoc*' -printf '%T@ %s\\n' "
                                                   ">/dev/null"));
    }
    const double o = median(ours), t = median(theirs);
    std::printf("eviction over 10,000 records %8.2f ms, find %8.2f ms, ratio %.2f (goal <= 2)\n",
                o * 1e3, t * 1e3, t > 0 ? o / t : 0.0);
}

// Splits the list at its colons and skips empty parts: "/a::/b" gives /a and /b. A variable that
// is unset or empty means /usr/include.
std::vector<fs::path> trees() {
    const char* env = std::getenv("QEL_BENCH_SERVICES_TREES");
    const std::string list = env != nullptr && *env != '\0' ? env : "/usr/include";
    std::vector<fs::path> out;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start) out.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Stands before the QApplication, which chooses its platform when it is constructed.
    qel_bench::OffscreenRuntime runtime;
    QApplication app(argc, argv);
    qel_bench::PrivateSettings settings;
    // Line buffering makes each result appear as soon as it is printed, even into a pipe or a
    // file, where stdout would otherwise hold it back during the long runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Machine shared with other builds: figures are noisy.\n");
    // QEL_BENCH_SERVICES_ONLY: one of build, rg, restart, record, evict.
    const char* only_env = std::getenv("QEL_BENCH_SERVICES_ONLY");
    const std::string only = only_env != nullptr ? only_env : "";
    // With no name set every part runs; a name that matches none runs nothing.
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    // Only this part goes through all the trees; the rg and restart parts use the first one.
    if (wanted("build"))
        for (const fs::path& tree : trees()) build_against_cindex(tree);
    const char* rg_env = std::getenv("QEL_BENCH_SERVICES_RG_TREE");
    if (wanted("rg"))
        rg_while_building(trees().front(), rg_env != nullptr && *rg_env ? rg_env : "/usr/share");
    if (wanted("restart")) restart_and_lend(trees().front());
    if (wanted("record")) record_against_wc();
    if (wanted("evict")) eviction_against_find();
    // The goals are printed, not enforced: a missed one doesn't change the exit status.
    return 0;
}
