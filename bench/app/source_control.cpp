// Source control on generated repositories, offscreen:
// - `vcs_status` of a tree of 50,000 files with 10,000 changed, beside
//   `git status --porcelain=v1 -z -uall` there (goal: within 1.2x);
// - `vcs_diff` plus `build_diff_model` of a 16 MiB file with 20,000 hunks, beside `git diff` of it
//   (goal: within 1.5x);
// - the panel's `set_changes` of 20,000 items to the end of its repaint (budget 20 ms).
// Sizes: QEL_BENCH_SCM_FILES (default 50000), QEL_BENCH_SCM_CHANGED (10000), QEL_BENCH_SCM_MIB (16),
// QEL_BENCH_SCM_HUNKS (20000), QEL_BENCH_SCM_ITEMS (20000); rounds: QEL_BENCH_SCM_ROUNDS (7).
// The repositories are made in a scratch folder and removed at the end.
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame/ThemeManager.h"
#include "app/viewers/DiffModel.h"
#include "app/viewers/SourceControlPanel.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "bench/app/ScmBenchSupport.h"
#include "editor/PluginManager.h"

using namespace qel_app;
namespace fs = std::filesystem;

namespace {

// Does not create folders, so the callers make the parent first. An existing file is truncated,
// which is how a committed file gets its edited text.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// No garbage collection in the background: it would still be writing when the folder is removed.
const std::string kNoGc = "config gc.auto 0";
// The identity is passed on the command line because main points git away from the global and
// system configuration, where a user name would otherwise come from; without one the commit can
// fail.
const std::string kCommit = "-c user.name=Bench -c user.email=bench@example.org commit -q -m base";

// Commits a clean tree, changes part of it, then times the plug-in and git on the same state.
// Returns false only if a git set-up command fails; a failing vcs_status still counts as a timed
// round.
bool status_bench(const EditorPluginInfo& p, const fs::path& repo, uint64_t files, uint64_t changed, int rounds) {
    // 100 files a folder; every changed one is modified, deleted or new, in the ratio 3 : 1 : 1.
    for (uint64_t i = 0; i < files; ++i) {
        const fs::path dir = repo / ("d" + std::to_string(i / 100));
        // The folder is made once, at its first file: file 250 goes to d2, which was created at i
        // = 200.
        if (i % 100 == 0) fs::create_directories(dir);
        write_file(dir / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i) + "\n");
    }
    const std::string git = "git -C " + bench::quoted(repo.string()) + " ";
    if (!bench::shell_ok(git + "init -q -b main") || !bench::shell_ok(git + kNoGc) ||
        !bench::shell_ok(git + "add -A") || !bench::shell_ok(git + kCommit))
        return false;
    // Spreads the changes over the whole tree: 50000 / 10000 gives a step of 5, so files 0, 5, 10
    // and so on, 20 in each folder. The inner max avoids a division by zero; the outer one keeps
    // the step from being 0 when more changes are asked for than there are files, which would stop
    // the loop from advancing.
    const uint64_t step = std::max<uint64_t>(1, files / std::max<uint64_t>(1, changed));
    uint64_t done = 0;
    for (uint64_t i = 0; i < files && done < changed; i += step, ++done) {
        const fs::path dir = repo / ("d" + std::to_string(i / 100));
        const fs::path file = dir / ("f" + std::to_string(i) + ".txt");
        // Remainders 0 to 2 modify, 3 deletes, 4 adds a file and leaves the tracked one alone.
        // 10,000 changes thus make 6,000 modified, 2,000 deleted and 2,000 new.
        if (done % 5 == 3)
            fs::remove(file);
        else if (done % 5 == 4)
            write_file(dir / ("new" + std::to_string(i) + ".txt"), "new\n");
        else
            write_file(file, "changed " + std::to_string(i) + "\n");
    }
    // git's own status first, so the index holds fresh file times for both (ours writes nothing).
    bench::shell_ok(git + "status -s > /dev/null");

    std::vector<double> ours, theirs;
    // Keeps the count of the last successful call, and stays 0 if none succeeds; printed beside
    // the number of changes made, it shows whether the timed call found them.
    uint64_t listed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Freeing the list is part of the measured time. The list starts as null, so the free call
        // gets a defined pointer even when vcs_status sets nothing.
        const double s = bench::seconds_of([&] {
            EditorVcsStatusList* list = nullptr;
            if (p.vcs_status(repo.c_str(), &list) == 0 && list != nullptr) listed = list->count;
            p.vcs_free_status(list);
        });
        ours.push_back(s * 1000);
        const double t = bench::seconds_of([&] { (void)bench::shell(git + "status --porcelain=v1 -z -uall"); });
        theirs.push_back(t * 1000);
    }
    std::printf("vcs_status, %llu files, %llu changed (%llu listed), %d rounds, medians\n",
                static_cast<unsigned long long>(files), static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(listed), rounds);
    std::printf("  vcs_status                               %9.2f ms\n", bench::median(ours));
    std::printf("  git status --porcelain=v1 -z -uall (pipe) %8.2f ms\n", bench::median(theirs));
    // This is the ratio of the two medians, not the median of the ratios per round.
    std::printf("  ratio %.2f (goal <= 1.2)\n", bench::median(ours) / bench::median(theirs));
    return true;
}

// Commits the base text and leaves the edited text unstaged in the working tree, so the diff lies
// between the two. Returns false only when the repository cannot be set up.
bool diff_bench(const EditorPluginInfo& p, const fs::path& repo, uint64_t bytes, uint64_t hunks, int rounds) {
    fs::create_directories(repo);
    // Lines of equal length; every k-th line changed, k chosen for the hunk count (at least 8
    // lines apart, so -U3 keeps the hunks apart).
    const std::string line_tail(72, 'x');
    // The 9 is the seven-digit number, its space and the newline, so a line takes 81 bytes and 16
    // MiB holds 207,126 lines.
    const uint64_t line_bytes = line_tail.size() + 9;
    const uint64_t lines = bytes / line_bytes;
    // With the defaults 207126 / 20000 gives 10. The floor of 8 leaves 7 unchanged lines between
    // changes, one more than the 3 + 3 context lines at which git would join two hunks; asking for
    // more hunks than that allows yields fewer.
    const uint64_t every = std::max<uint64_t>(8, lines / std::max<uint64_t>(1, hunks));
    std::string base, edited;
    base.reserve(bytes + line_bytes);
    edited.reserve(bytes + line_bytes);
    char number[16];
    for (uint64_t i = 0; i < lines; ++i) {
        // The modulo holds the number to seven digits, which keeps the line length fixed and the
        // text within the buffer.
        std::snprintf(number, sizeof number, "%07llu ", static_cast<unsigned long long>(i % 10000000));
        const std::string line = number + line_tail + "\n";
        base += line;
        if (i % every == every / 2)
            edited += std::string(number) + "changed " + line_tail.substr(8) + "\n";
        else
            edited += line;
    }
    const fs::path file = repo / "big.txt";
    write_file(file, base);
    const std::string git = "git -C " + bench::quoted(repo.string()) + " ";
    if (!bench::shell_ok(git + "init -q -b main") || !bench::shell_ok(git + kNoGc) ||
        !bench::shell_ok(git + "add big.txt") || !bench::shell_ok(git + kCommit))
        return false;
    write_file(file, edited);
    bench::shell_ok(git + "status -s > /dev/null");

    std::vector<double> ours, theirs;
    qsizetype model_hunks = 0, model_lines = 0;
    for (int round = 0; round < rounds; ++round) {
        const double s = bench::seconds_of([&] {
            EditorVcsDiff* diff = nullptr;
            EditorVcsHunkList* list = nullptr;
            if (p.vcs_diff(file.c_str(), 0, &diff, &list) == 0) {
                // The model lives only in this block, so it is destroyed before the diff and hunk
                // list it was built from are freed, and its destruction is timed too.
                const DiffModel model = build_diff_model(diff, list, QString::fromStdString(file.string()), 0);
                model_hunks = model.hunks.size();
                model_lines = model.lines.size();
            }
            p.vcs_free_diff(diff);
            p.vcs_free_text(list);
        });
        ours.push_back(s * 1000);
        const double t = bench::seconds_of([&] { (void)bench::shell(git + "diff -- big.txt"); });
        theirs.push_back(t * 1000);
    }
    std::printf("vcs_diff + build_diff_model, %.1f MiB, %lld hunks, %lld lines, %d rounds, medians\n",
                double(edited.size()) / (1 << 20), static_cast<long long>(model_hunks),
                static_cast<long long>(model_lines), rounds);
    std::printf("  vcs_diff + build_diff_model              %9.2f ms\n", bench::median(ours));
    std::printf("  git diff (read through a pipe)           %9.2f ms\n", bench::median(theirs));
    std::printf("  ratio %.2f (goal <= 1.5)\n", bench::median(ours) / bench::median(theirs));
    return true;
}

// Needs at least one round, since the best time is read from the smallest element of the list;
// main passes 3 or more.
void panel_bench(int items_count, int rounds) {
    SourceControlPanel panel;
    panel.resize(300, 900);
    panel.show();
    QApplication::processEvents();
    const QList<ChangeItem> items = qel_bench::sample_change_items(items_count);
    qel_bench::PaintProbe probe;
    // A scroll area's content is painted on its viewport, so the paint events arrive there and not
    // at the list view itself.
    panel.list_view()->viewport()->installEventFilter(&probe);
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        // Takes the panel back to a message before each round, outside the timing. The events are
        // drained before the flag is reset, as a paint left over from the message would otherwise
        // end the wait too early.
        panel.show_message(QStringLiteral("No changes"));
        QApplication::processEvents();
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        panel.set_changes(items);
        while (!probe.painted) QApplication::processEvents();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf(
        "set_changes of %d items to the end of the repaint: median %.2f ms, best %.2f ms (budget "
        "20 ms)\n",
        items_count, bench::median(ms), *std::min_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    // The runtime and settings objects come before QApplication, which chooses its platform
    // plug-in while it is constructed.
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    // Fewer than three rounds are raised to three.
    const int rounds = int(std::max<uint64_t>(3, bench::env_size("QEL_BENCH_SCM_ROUNDS", 7)));

    editor::PluginManager plugins;
    const auto* loaded = plugins.load(fs::path(QEL_BINARY).parent_path() / "plugins" / "libgit_status.so");
    if (loaded == nullptr) {
        std::fprintf(stderr, "libgit_status.so did not load\n");
        return 1;
    }
    const EditorPluginInfo& p = *loaded->info;
    {
        // The scope ends the status folder's life before the diff repository is made.
        bench::ScratchDir scratch;
        if (!status_bench(p, scratch.path(), bench::env_size("QEL_BENCH_SCM_FILES", 50000),
                          bench::env_size("QEL_BENCH_SCM_CHANGED", 10000), rounds)) {
            std::fprintf(stderr, "could not make the status repository\n");
            return 1;
        }
    }
    {
        bench::ScratchDir scratch;
        // The shift turns MiB into bytes: 16 becomes 16,777,216.
        if (!diff_bench(p, scratch.path(), bench::env_size("QEL_BENCH_SCM_MIB", 16) << 20,
                        bench::env_size("QEL_BENCH_SCM_HUNKS", 20000), rounds)) {
            std::fprintf(stderr, "could not make the diff repository\n");
            return 1;
        }
    }
    panel_bench(int(bench::env_size("QEL_BENCH_SCM_ITEMS", 20000)), rounds);
    // A missed goal shows only in the printed figures; the exit status is 1 just for a plug-in
    // that does not load or a repository that cannot be made.
    return 0;
}
