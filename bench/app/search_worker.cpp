// The find-in-files worker end to end (search, conversion to MatchedFile records, batching)
// against `rg --json -j N` read through a pipe, with the same threads and rules, on /usr/include
// and on the linux-source-6.1 tree when scripts/fetch-test-data.sh has unpacked it: time to the
// first filesMatched (rg: its first line) and to scanFinished (rg: end of its output), and peak
// memory per match, for a rare and a common literal over the walked, table and indexed roads. The
// Debian kernel tree's top ".gitignore" ignores its whole top level, so there both sides leave
// .gitignore files unread.
// Then one 5,000-row window of the line loader from a warm 1 GiB file against awk printing the
// same lines. Goals: completion <= 1.25x rg without the index, 10x faster than rg with it for the
// rare literal, first batch no later than rg's first line + 100 ms; the window within 1.5x awk.
// Both sides use the core's default number of search threads.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RipgrepTimes.h"
#include "app/search/FindInFilesWorker.h"
#include "app/search/RuleFileIo.h"
#include "app/search/SearchLineLoader.h"
#include "editor/FolderScan.h"
#include "editor/cidx/Builder.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/platform/FileSystem.h"

namespace {

using qel_app::FindInFilesWorker;

// Prints median times of the worker and of rg over the same trees, then of the line loader and awk
// over one file. bench_tree prepares the exclude lines, rules, file table and index once; for each
// literal it then takes three rg runs and three run_worker runs on each of three roads. run_worker
// gathers its figures through two signal connections into a Times, whose first_ms stays -1 until a
// batch arrives. All worker runs of a tree share one worker, so each gets a new epoch.
struct Times {
    double first_ms = -1;
    double total_ms = 0;
    double peak_mib = 0;
    qlonglong matches = 0;
};

// Sorts a copy, so the caller's order stays. The vector must not be empty; three runs give the
// element at index 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Peak resident memory since the last reset, in MiB.
void reset_peak() {
    // Writing 5 here makes Linux set VmHWM back to the current resident size. Without it, the peak
    // of an earlier, larger run would be read again for a later one.
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
// The kernel gives the value in kB after the six characters of "VmHWM:"; atof skips the blanks and
// stops at the unit. 204800 kB becomes 200 MiB. If the line is not found the result is 0.
double peak_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}
// Resident size at this moment, read the same way as the peak; run_worker uses it as the baseline.
double current_mib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// Calls start directly and takes the total when it returns. The connections name no receiver
// object, so the lambdas run at once in the emitting thread and first_ms is the time of the
// emission itself.
Times run_worker(FindInFilesWorker& worker, const FindInFilesWorker::Root& root,
                 const QString& literal, bool ignore_case, quint64 epoch) {
    Times t;
    QList<QList<qel_app::MatchedFile>> kept;  // held as the result list would
    QElapsedTimer timer;
    // Taken before the run so that the table, the index and whatever else the process already
    // holds are left out of the peak.
    const double before = current_mib();
    reset_peak();
    auto a = QObject::connect(&worker, &FindInFilesWorker::filesMatched,
                              [&](qulonglong, const QList<qel_app::MatchedFile>& files) {
                                  // Only the first batch sets the time. A run without any batch
                                  // leaves -1, which then goes into the median.
                                  if (t.first_ms < 0)
                                      t.first_ms = double(timer.nsecsElapsed()) / 1e6;
                                  kept.append(files);
                              });
    auto b = QObject::connect(
        &worker, &FindInFilesWorker::scanFinished,
        [&](qulonglong, qlonglong, int, qlonglong matches, bool, QString) { t.matches = matches; });
    worker.set_wanted_epoch(epoch);
    timer.start();
    // The query helper is given case sensitivity, so the flag is inverted here.
    worker.start({root}, qel_app::make_search_query(literal, !ignore_case, false, false), epoch);
    t.total_ms = double(timer.nsecsElapsed()) / 1e6;
    // The baseline is read a moment before the reset, so the difference could come out slightly
    // negative.
    t.peak_mib = std::max(0.0, peak_mib() - before);
    // The worker outlives this call, while the lambdas refer to its locals. Left connected, they
    // would write into dead variables on the next run.
    QObject::disconnect(a);
    QObject::disconnect(b);
    return t;
}

void bench_tree(const std::string& root, const std::vector<std::pair<std::string, bool>>& literals,
                unsigned threads, bool gitignore) {
    // A tree that is not on this machine is skipped without output.
    if (!std::filesystem::is_directory(root)) return;
    std::printf("\n== %s (threads %u, .gitignore files %s) ==\n", root.c_str(), threads,
                gitignore ? "read" : "not read");
    const std::string ignore =
        (std::filesystem::temp_directory_path() / "qel-bench-excludes").string();
    {
        // The exclude lines reach rg as a file and the worker's rules as strings, so both sides
        // skip the same paths. The block closes the stream, which puts all lines on disk before rg
        // reads them.
        std::ofstream out(ignore);
        for (const QString& line : qel_app::factory_exclude_lines())
            out << line.toStdString() << "\n";
    }
    editor::RootRules::Inputs inputs;
    for (const QString& line : qel_app::factory_exclude_lines())
        inputs.exclude_lines.push_back(line.toStdString());
    inputs.use_gitignore = gitignore;
    inputs.case_insensitive = true;
    auto rules = std::make_shared<const editor::RootRules>(std::move(inputs));
    editor::ScanResult scanned = editor::scan_root(root, *rules, nullptr, 0, nullptr, nullptr);
    // The table is moved out of the scan result, which must not be used for it afterwards. The
    // shared pointer then serves both the index build and the table and indexed roads.
    auto table = std::make_shared<const editor::FileTable>(std::move(*scanned.table));
    QTemporaryDir index_dir;
    editor::cidx::BuildSettings settings;
    settings.index_dir = index_dir.path().toStdString();
    // Kept in the settings because build and load_index must be given the same identity.
    settings.identity = {"bench", 1, 4 * 1024 * 1024};
    settings.disk_reserve = 0;
    editor::cidx::build(editor::TableSnapshot{table, nullptr}, settings);
    auto index = std::make_shared<const editor::cidx::SearchIndex>(
        editor::cidx::load_index(settings.index_dir, settings.identity));

    // Declared before the worker that is constructed with it, so it is destroyed after the worker.
    editor::PluginManager plugins;
    FindInFilesWorker worker(plugins);
    // Runs on across literals and roads: two literals, three roads and three runs use 1 to 18,
    // with no number repeated.
    quint64 epoch = 0;
    for (const auto& [literal, ignore_case] : literals) {
        std::vector<double> rg_first, rg_total;
        qlonglong rg_matches = 0;
        for (int i = 0; i < 3; ++i) {
            const qel_bench::RgTimes t = qel_bench::time_rg(root, ignore, literal, ignore_case, threads, gitignore);
            rg_first.push_back(t.first_ms);
            rg_total.push_back(t.total_ms);
            rg_matches = t.matches;
        }
        const double rg_t = median(rg_total);
        const double rg_f = median(rg_first);
        std::printf("'%s'%s: rg --json first line %.1f ms, done %.1f ms (%lld match lines)\n",
                    literal.c_str(), ignore_case ? " -i" : "", rg_f, rg_t, rg_matches);
        for (int road = 0; road < 3; ++road) {
            FindInFilesWorker::Root r{QString::fromStdString(root)};
            // Road 0 has the rules alone, road 1 adds the table, and road 2 has both table and
            // index.
            r.rules = rules;
            if (road >= 1) r.table = table;
            if (road == 2) r.index = index;
            std::vector<double> first, total, peak;
            qlonglong matches = 0;
            for (int i = 0; i < 3; ++i) {
                const Times t =
                    run_worker(worker, r, QString::fromStdString(literal), ignore_case, ++epoch);
                first.push_back(t.first_ms);
                total.push_back(t.total_ms);
                peak.push_back(t.peak_mib);
                matches = t.matches;
            }
            const char* names[] = {"walked", "table", "indexed"};
            const double w_t = median(total);
            // Bytes per match divide the median peak by the last run's match count: 2 MiB for
            // 1,000 matches gives 2097 B. Zero matches print 0 instead of dividing.
            std::printf(
                "  %-8s first batch %8.1f ms  done %8.1f ms  ratio to rg %.2f  "
                "peak %.1f MiB (%.0f B/match, %lld matches)\n",
                names[road], median(first), w_t, w_t / rg_t, median(peak),
                matches ? median(peak) * 1048576.0 / double(matches) : 0.0, matches);
        }
    }
}

// Writes the big file once, then alternates the loader and awk for three runs over the same 5,000
// rows.
void bench_loader() {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/big.txt").toStdString();
    {
        std::ofstream out(path, std::ios::binary);
        std::string line;
        // Size is tested before each line, so the file passes 1 GiB by less than one line. At
        // about 62 bytes a row it holds some 17 million rows, so row 6,000,000 lies roughly a
        // third of the way in.
        for (uint64_t i = 0, size = 0; size < (1ull << 30); ++i) {
            line =
                "row " + std::to_string(i) + " some text to make the line longer foo bar baz qux\n";
            out << line;
            size += line.size();
        }
    }
    std::system(("cat " + editor::test::shell_quote(path) + " > /dev/null").c_str());  // warm
    const int first = 6'000'000;
    qel_app::LineRequest request;
    request.path = QString::fromStdString(path);
    if (const auto info = editor::platform::file_info(path)) {
        request.size = qint64(info->size);
        request.modified_ms = info->modified.unix_ms();
    }
    for (int i = 0; i < 5000; ++i) request.lines.append(first + i);
    std::vector<double> ours, theirs;
    for (int run = 0; run < 3; ++run) {
        // A new loader for each run, so no run can profit from what an earlier loader held.
        qel_app::SearchLineLoader loader;
        loader.set_query(1, editor::SearchQuery{"foo", {}});
        int lines = 0;
        QObject::connect(
            &loader, &qel_app::SearchLineLoader::linesLoaded,
            [&](qulonglong, const QList<qel_app::LoadedLine>& l) { lines += int(l.size()); });
        QElapsedTimer timer;
        timer.start();
        loader.load_window(1, 0, {request});
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        // awk counts from 1, so NR 6000001 to 6005000 are the rows whose text reads "row 6000000"
        // to "row 6004999". The exit keeps it from reading the rest of the file. Its time includes
        // starting the shell and awk.
        const std::string awk = "awk 'NR>" + std::to_string(first) +
                                "{print} NR>=" + std::to_string(first + 5000) + "{exit}' " +
                                editor::test::shell_quote(path) + " > /dev/null";
        std::system(awk.c_str());
        theirs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "\nloader: 5,000 rows from line %d of a warm 1 GiB file %.1f ms, awk %.1f ms, "
        "ratio %.2f (goal <= 1.5)\n",
        first, median(ours), median(theirs), median(ours) / median(theirs));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    editor::SearchOptions defaults;
    const unsigned threads = editor::search_worker_count(defaults);
    std::printf("find in files: worker end to end vs rg --json -j %u into a pipe\n", threads);
    // Each pair is a literal and whether to ignore case; the rare literal comes first, then the
    // common one.
    bench_tree("/usr/include", {{"__GLIBC_USE_DEPRECATED_GETS", false}, {"int", true}}, threads,
               true);
    const char* cache = std::getenv("QEL_TEST_DATA_CACHE");
    const std::string base =
        cache ? cache : std::string(std::getenv("HOME")) + "/.cache/qel-test-data";
    bench_tree(base + "/linux-source-6.1/tree/linux-source-6.1",
               {{"kvm_vcpu_ioctl", false}, {"mutex", true}}, threads, false);
    bench_loader();
    return 0;
}
