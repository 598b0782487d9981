// Folder watcher costs: start time against the number of folders, latency from a change to its
// batch, and a burst of file creations. A small driver; sizes shrink through the environment:
//   QEL_BENCH_WATCH_MAX_FOLDERS  largest tree for the start time (default 100000)
//   QEL_BENCH_WATCH_BURST        files created in the burst (default 100000)
//   QEL_BENCH_WATCH_LATENCY      changes timed one by one (default 1000)
// Trees are made under a fresh temporary folder and removed afterwards.

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "editor/DirWatcher.h"
#include "editor/RootRules.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Makes its own trees, starts a watcher on each and times it from the main thread, while batches
// come in on another thread through the callback that into builds. The two threads meet in a Sink:
// the callback records a batch under the mutex and wakes the waiter, which checks whether the path
// it waits for came last. Every test stops its watcher before it deletes the tree, so the deletion
// is not watched.
std::size_t env_size(const char* name, std::size_t fallback) {
    const char* v = std::getenv(name);
    // The fallback serves only an unset variable; a set but empty or non-numeric value reads as 0.
    return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Bare open and close keep the cost of making a file low next to what is measured. A failure is
// not reported here; a test that waits for the path then runs into its timeout.
void create_empty(const fs::path& p) {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

std::shared_ptr<const editor::RootRules> no_rules() {
    return std::make_shared<const editor::RootRules>(editor::RootRules::Inputs{});
}

// The mutex guards all the other fields. The callback keeps a reference to this object, so it is
// declared before the watcher and thereby destroyed after it.
struct Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t paths = 0;
    std::size_t batches = 0;
    std::size_t overflows = 0;
    std::string last;
    // Call with the mutex held. It matches just the final path of the latest batch that had paths,
    // so a path in the middle of a batch is not found.
    bool seen(const std::string& path) const { return last == path; }
};

editor::DirWatcher::Callback into(Sink& sink) {
    return [&sink](editor::DirWatcher::Batch batch) {
        std::lock_guard lock(sink.mutex);
        sink.paths += batch.paths.size();
        ++sink.batches;
        if (batch.overflow) ++sink.overflows;
        if (!batch.paths.empty()) sink.last = batch.paths.back();
        sink.changed.notify_all();
    };
}

void start_times(const fs::path& base, std::size_t max_folders) {
    std::printf("start time against folders (two levels, 100 per folder)\n");
    // Sizes go up tenfold, 1000, 10000, 100000 by default; a maximum below 1000 measures nothing.
    for (std::size_t folders = 1000; folders <= max_folders; folders *= 10) {
        fs::path root = base / ("start" + std::to_string(folders));
        // Folder 1234 becomes 12/34. The parents are created along the way and are not in the
        // count that the time per folder divides by.
        for (std::size_t i = 0; i < folders; ++i)
            fs::create_directories(root / std::to_string(i / 100) / std::to_string(i % 100));
        Sink sink;
        std::string error;
        auto t = Clock::now();
        auto watcher = editor::DirWatcher::start(root, no_rules(), into(sink), &error);
        double took = ms_since(t);
        if (!watcher) {
            std::printf("  %zu folders: failed: %s\n", folders, error.c_str());
        } else {
            std::printf("  %7zu folders: %8.1f ms (%.2f us a folder)\n", folders, took,
                        took * 1000.0 / static_cast<double>(folders));
        }
        watcher.reset();
        fs::remove_all(root);
    }
}

void latency(const fs::path& base, std::size_t rounds) {
    fs::path root = base / "latency";
    fs::create_directories(root / "a/b/c");
    Sink sink;
    std::string error;
    auto watcher = editor::DirWatcher::start(root, no_rules(), into(sink), &error);
    if (!watcher) {
        std::printf("latency: start failed: %s\n", error.c_str());
        return;
    }
    std::vector<double> us;
    for (std::size_t i = 0; i < rounds; ++i) {
        std::string name = "f" + std::to_string(i);
        // The clock starts before the file is created, so the figure includes the open and close.
        auto t = Clock::now();
        create_empty(root / "a/b/c" / name);
        std::unique_lock lock(sink.mutex);
        // The condition is tested before sleeping, so a batch that came in before the lock was
        // taken is not missed. Waiting here before making the next file keeps changes from
        // queueing up and keeps the awaited path last.
        if (!sink.changed.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return sink.seen("a/b/c/" + name); })) {
            std::printf("latency: change %zu never arrived\n", i);
            return;
        }
        us.push_back(ms_since(t) * 1000.0);
    }
    std::sort(us.begin(), us.end());
    // Positions in the sorted times: for 1000 changes, the median is entry 500, p99 entry 990 and
    // the maximum entry 999. At least one round is needed, which main ensures.
    std::printf(
        "latency from a file creation to its batch over %zu changes: median %.1f us, "
        "p99 %.1f us, max %.1f us\n",
        rounds, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    watcher.reset();
    fs::remove_all(root);
}

void burst(const fs::path& base, std::size_t files) {
    fs::path root = base / "burst";
    fs::create_directories(root / "many");
    Sink sink;
    std::string error;
    auto watcher = editor::DirWatcher::start(root, no_rules(), into(sink), &error);
    if (!watcher) {
        std::printf("burst: start failed: %s\n", error.c_str());
        return;
    }
    auto t = Clock::now();
    for (std::size_t i = 0; i < files; ++i) create_empty(root / "many" / std::to_string(i));
    double made = ms_since(t);
    // A marker made after all the others: once it is reported, the burst counts as delivered. The
    // number of paths received is printed but not compared with the number of files.
    create_empty(root / "burst.done");
    std::unique_lock lock(sink.mutex);
    bool done = sink.changed.wait_for(lock, std::chrono::seconds(60),
                                      [&] { return sink.seen("burst.done"); });
    double all = ms_since(t);
    std::printf(
        "burst of %zu file creations: made in %.1f ms, %s after %.1f ms; %zu paths in "
        "%zu batches, %zu overflows\n",
        files, made, done ? "all delivered" : "NOT delivered", all, sink.paths, sink.batches,
        sink.overflows);
    // The lock was held so that the counters stayed still while printed. It must go before the
    // watcher is stopped, as a callback waiting for the mutex could not finish otherwise.
    lock.unlock();
    watcher.reset();
    fs::remove_all(root);
}

}  // namespace

int main() {
    // mkdtemp writes the final name over the X characters in place, so it needs a writable string,
    // and the base path is taken from that string only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "qel-bench-watch-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    fs::path base = tmpl;
    start_times(base, env_size("QEL_BENCH_WATCH_MAX_FOLDERS", 100000));
    // Zero rounds would leave no times to take a median from, so at least one is made.
    latency(base, std::max<std::size_t>(1, env_size("QEL_BENCH_WATCH_LATENCY", 1000)));
    burst(base, env_size("QEL_BENCH_WATCH_BURST", 100000));
    fs::remove_all(base);
    return 0;
}
