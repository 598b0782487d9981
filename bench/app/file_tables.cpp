// The file-table service on large trees, against outside tools on the same warm tree:
//   open      set_roots until snapshot holds a table, with no stored table (cold: the whole
//             listing) and with the stored one, against `rg --files` and `find -printf '%P %s
//             %T@'` of the same tree in the same run (goal: the stored table in use 10x sooner
//             than rg lists the tree). Trees: the Linux 6.1 sources (QEL_BENCH_TABLES_LINUX, an
//             unpacked tree; else /usr/src/linux-source-6.1.tar.xz unpacked once into the temporary
//             folder; else skipped, and said so) and a generated tree of 10^6 files;
//   apply     the incremental pass of 1, 100 and 10,000 changed files (reconcile_root, as an
//             ApplyChanges job runs it) against a full Reconcile (scan_root from the previous
//             table) of the generated tree (goal: cost follows the changes);
//   wait      the longest mutex wait of a GUI query (snapshot, progress, flags, changed_files,
//             root_spec_for_path) while the kernel tree, then the generated one, is scanned cold
//             and again from its stored table (goal under 1 ms), beside the longest query time
//             with preemption;
//   shutdown  shutdown with 20 dirty roots, the 20 top folders of the generated tree, 50,000
//             files each (goal within 3 s).
// The generated tree (20 x 50 x 10 folders of 100 empty files) is kept in
// QEL_BENCH_TABLES_TREE (default <tmp>/qel-bench-million) for later runs.
// QEL_BENCH_TABLES_ONLY runs one part; QEL_BENCH_TABLES_RUNS (default 3) the runs per figure.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/services/FileTableService.h"
#include "app/services/FileTableStorage.h"
#include "bench/BenchSupport.h"
#include "editor/FolderScan.h"
#include "editor/Reconcile.h"

namespace fs = std::filesystem;
using namespace qel_app;

namespace {

int runs() {
    return int(std::max<uint64_t>(1, bench::env_size("QEL_BENCH_TABLES_RUNS", 3)));
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool wait_until(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

QString q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

fs::path generated_tree() {
    const char* env = std::getenv("QEL_BENCH_TABLES_TREE");
    const fs::path root = env != nullptr && *env ? fs::path(env)
                                                 : fs::temp_directory_path() / "qel-bench-million";
    const fs::path done = root.string() + ".done";
    if (fs::exists(done)) return root;
    std::printf("generating 10^6 files in %s ...\n", root.c_str());
    for (int t = 0; t < 20; ++t) {
        for (int m = 0; m < 50; ++m) {
            for (int l = 0; l < 10; ++l) {
                const fs::path folder = root / ("t" + std::to_string(t)) /
                                        ("m" + std::to_string(m)) / ("l" + std::to_string(l));
                fs::create_directories(folder);
                for (int f = 0; f < 100; ++f) {
                    const std::string file = (folder / ("f" + std::to_string(f) + ".txt")).string();
                    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
                    if (fd >= 0) ::close(fd);
                }
            }
        }
    }
    std::FILE* mark = std::fopen(done.c_str(), "w");
    if (mark != nullptr) std::fclose(mark);
    return root;
}

fs::path linux_tree() {
    const char* env = std::getenv("QEL_BENCH_TABLES_LINUX");
    if (env != nullptr && *env) return env;
    const fs::path tarball = "/usr/src/linux-source-6.1.tar.xz";
    const fs::path unpacked = fs::temp_directory_path() / "qel-bench-linux";
    if (fs::exists(unpacked / "linux-source-6.1")) return unpacked / "linux-source-6.1";
    if (!fs::exists(tarball)) {
        std::printf("%s is absent: the Linux tree is skipped (set QEL_BENCH_TABLES_LINUX)\n",
                    tarball.c_str());
        return {};
    }
    fs::create_directories(unpacked);
    if (std::system(("tar -xJf " + tarball.string() + " -C " + unpacked.string()).c_str()) != 0)
        return {};
    return unpacked / "linux-source-6.1";
}

// Attaches `roots` to a fresh service and returns seconds until every one has a table.
double until_tables(FileTableService& service, const QList<RootSpec>& specs, int owner_key) {
    static int owners[64];
    QElapsedTimer timer;
    timer.start();
    service.set_roots(&owners[owner_key], specs);
    wait_until(
        [&] {
            return std::all_of(specs.begin(), specs.end(),
                               [&](const RootSpec& s) { return bool(service.snapshot(s.root).table); });
        },
        3'600'000);
    return timer.nsecsElapsed() / 1e9;
}

void open_against_rg(const fs::path& tree) {
    const RootSpec spec{q(tree), "", nullptr};
    std::vector<double> cold, stored, rg, find;
    uint64_t files = 0;
    for (int run = 0; run < runs(); ++run) {
        QFile::remove(table_path(spec));
        {
            FileTableService service;
            bool finished = false;
            QObject::connect(&service, &FileTableService::reconcileFinished, &service,
                             [&] { finished = true; });
            cold.push_back(until_tables(service, {spec}, 0));
            wait_until([&] { return finished && QFile::exists(table_path(spec)); }, 3'600'000);
            files = service.snapshot(spec.root).table->file_count();
            service.shutdown();
        }
        {
            FileTableService service;
            stored.push_back(until_tables(service, {spec}, 0));
            // The reconcile that follows is not part of the figure.
            service.shutdown();
        }
        if (bench::have_tool("rg"))
            rg.push_back(bench::seconds_of_command("rg --files '" + tree.string() + "' >/dev/null"));
        find.push_back(bench::seconds_of_command("find '" + tree.string() +
                                                 "' -printf '%P %s %T@\\n' >/dev/null"));
    }
    const double s = median(stored), r = median(rg);
    std::printf("open %-44s %8llu files: cold %7.3f s, stored %7.4f s, rg --files %7.3f s, "
                "find -printf %7.3f s; rg/stored %.1f (goal >= 10)\n",
                tree.c_str(), (unsigned long long)files, median(cold), s, r, median(find),
                s > 0 && r > 0 ? r / s : 0.0);
}

void apply_against_reconcile(const fs::path& tree) {
    const auto& rules = editor::default_root_rules();
    auto scanned = editor::scan_root(tree, rules, nullptr, 0, nullptr, nullptr);
    if (scanned.status != editor::ScanStatus::kDone) return;
    const auto table = std::make_shared<const editor::FileTable>(std::move(*scanned.table));
    std::vector<double> full;
    for (int run = 0; run < runs(); ++run) {
        full.push_back(bench::seconds_of(
            [&] { editor::scan_root(tree, rules, table.get(), 0, nullptr, nullptr); }));
    }
    const double f = median(full);
    std::printf("apply %-12s full Reconcile (from the previous table) %8.3f s\n", "", f);
    std::string path;
    for (const uint64_t n : {uint64_t(1), uint64_t(100), uint64_t(10000)}) {
        // Changed files spread one per leaf folder, as far as the leaves go (10,000 of them).
        std::vector<std::string> changed;
        const uint64_t stride = std::max<uint64_t>(1, table->file_count() / n);
        for (uint64_t i = 0; i < n; ++i) {
            table->relative_path(i * stride, path);
            changed.push_back(path);
            (void)::utimensat(AT_FDCWD, (tree / path).c_str(), nullptr, 0);
        }
        std::vector<double> times;
        bool applied = true;
        for (int run = 0; run < runs(); ++run) {
            times.push_back(bench::seconds_of([&] {
                const auto result =
                    editor::reconcile_root({table, nullptr}, rules, changed, {}, nullptr);
                applied = applied && result.status == editor::ReconcileStatus::kDone;
            }));
        }
        const double t = median(times);
        std::printf("apply %6llu changes %s %10.4f s = %6.2f %% of the full Reconcile, %8.1f us per "
                    "change\n",
                    (unsigned long long)n, applied ? "applied" : "NOT APPLIED", t,
                    100.0 * t / std::max(f, 1e-9), 1e6 * t / double(n));
    }
}

// The GUI queries of one scan of `tree`: cold (no stored table) or from the stored table, whose
// reconcile replaces a table of the whole tree. The service measures how long queries waited for
// its mutex; the query times beside it include the scheduler's preemptions, which the shared
// machine deals out every few milliseconds, and sleeps (voluntary context switches).
void query_waits_during_scan(const fs::path& tree, bool stored) {
    const RootSpec spec{q(tree), "", nullptr};
    if (!stored) QFile::remove(table_path(spec));
    FileTableService service;
    bool finished = false;
    QObject::connect(&service, &FileTableService::reconcileFinished, &service,
                     [&] { finished = true; });
    static int owner = 0;
    service.set_roots(&owner, {spec});
    const QString inside = q(tree / "t3/m7/l2/f5.txt");
    int64_t longest = 0, longest_wait = 0, longest_own = 0;
    uint64_t calls = 0, waits = 0, preempted = 0;
    std::vector<int64_t> all;
    QElapsedTimer overall;
    overall.start();
    while (!finished) {
        const auto timed = [&](const std::function<void()>& query) {
            struct rusage before {}, after {};
            ::getrusage(RUSAGE_THREAD, &before);
            QElapsedTimer t;
            t.start();
            query();
            const int64_t ns = t.nsecsElapsed();
            ::getrusage(RUSAGE_THREAD, &after);
            longest = std::max(longest, ns);
            if (after.ru_nvcsw != before.ru_nvcsw) {
                ++waits;
                longest_wait = std::max(longest_wait, ns);
            } else if (after.ru_nivcsw != before.ru_nivcsw) {
                ++preempted;
            } else {
                longest_own = std::max(longest_own, ns);
            }
            all.push_back(ns);
            ++calls;
        };
        timed([&] { (void)service.snapshot(spec.root); });
        timed([&] { (void)service.progress(); });
        timed([&] { (void)service.is_dirty(spec.root); });
        timed([&] { (void)service.is_being_checked(spec.root); });
        timed([&] { (void)service.changed_files(spec.root); });
        timed([&] { (void)service.root_spec_for_path(inside); });
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::sort(all.begin(), all.end());
    const int64_t p999 = all.empty() ? 0 : all[all.size() * 999 / 1000];
    std::printf("wait  %llu GUI queries during a %.2f s %s scan of %s: longest mutex wait %.3f "
                "ms (goal < 1), longest query %.3f ms (%llu preempted; %llu slept, longest %.3f "
                "ms), longest neither preempted nor asleep %.3f ms, 99.9th %.3f ms\n",
                (unsigned long long)calls, overall.nsecsElapsed() / 1e9,
                stored ? "stored-table" : "cold", tree.c_str(),
                service.longest_query_wait_ns() / 1e6, longest / 1e6,
                (unsigned long long)preempted, (unsigned long long)waits, longest_wait / 1e6,
                longest_own / 1e6, p999 / 1e6);
    service.shutdown();
}

void shutdown_with_dirty_roots(const fs::path& tree) {
    QList<RootSpec> specs;
    for (int t = 0; t < 20; ++t) specs.append({q(tree / ("t" + std::to_string(t))), "", nullptr});
    // 20 tables of 50,000 files fit the cache only with a larger limit than the default.
    QSettings().setValue("settings/file/freeTableCacheLimitMb", 4096);
    std::vector<double> times;
    int written = 0;
    for (int run = 0; run < runs(); ++run) {
        FileTableService service;
        int finished = 0;
        QObject::connect(&service, &FileTableService::reconcileFinished, &service,
                         [&] { ++finished; });
        until_tables(service, specs, 1);
        wait_until([&] { return finished >= 20; }, 3'600'000);
        wait_until([&] { return !service.progress().busy; }, 3'600'000);
        for (const RootSpec& spec : specs) {
            // A learned verdict per root: each needs writing.
            const auto table = service.snapshot(spec.root).table;
            for (uint64_t row = 0; row < table->file_count(); ++row) {
                if (table->verdict(row) == editor::FileVerdict::kVerdictUnknown) {
                    table->set_verdict(row, editor::FileVerdict::kVerdictText);
                    break;
                }
            }
            QFile::remove(table_path(spec));
        }
        times.push_back(bench::seconds_of([&] { service.shutdown(); }));
        written = int(std::count_if(specs.begin(), specs.end(), [](const RootSpec& s) {
            return QFile::exists(table_path(s));
        }));
    }
    std::printf("shutdown with 20 dirty roots of 50,000 files: %.3f s (goal <= 3), %d of 20 "
                "tables written\n",
                median(times), written);
}

}  // namespace

int main(int argc, char** argv) {
    bench::ScratchDir home;
    qputenv("HOME", home.path().c_str());
    QCoreApplication app(argc, argv);
    qel_bench::PrivateSettings settings;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Machine shared with other builds: figures are noisy.\n");
    const char* only_env = std::getenv("QEL_BENCH_TABLES_ONLY");
    const std::string only = only_env != nullptr ? only_env : "";
    const auto wanted = [&](const char* part) { return only.empty() || only == part; };
    const fs::path million = generated_tree();
    if (wanted("open")) {
        const fs::path kernel = linux_tree();
        if (!kernel.empty()) open_against_rg(kernel);
        open_against_rg(million);
    }
    if (wanted("apply")) apply_against_reconcile(million);
    if (wanted("wait")) {
        // The budget names the kernel tree; the generated one is twelve times its size.
        if (const fs::path kernel = linux_tree(); !kernel.empty()) {
            query_waits_during_scan(kernel, false);
            query_waits_during_scan(kernel, true);
        }
        query_waits_during_scan(million, false);
        query_waits_during_scan(million, true);
    }
    if (wanted("shutdown")) shutdown_with_dirty_roots(million);
    return 0;
}
