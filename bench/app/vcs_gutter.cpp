// The text tab's version-control marks on a 3.9 MB file in a temporary git repository, offscreen:
// from a recompute after one edit to the marks shown, beside `git show HEAD:file` plus
// `git diff --no-index -U0` of the two texts run by hand (goal: within 1.5x); and the GUI
// thread's share of a recompute, the copy of the text included (budget 2 ms).
// Size: QEL_BENCH_VCS_KIB (default 3900); rounds: QEL_BENCH_VCS_ROUNDS (default 15).
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "bench/BenchSupport.h"
#include "bench/app/AppBenchSupport.h"
#include "editor/PluginManager.h"

using namespace qel_app;
namespace fs = std::filesystem;

// Commits a generated file, opens it in an editor tab with the git plugin loaded and measures how
// the marks follow edits. Each round inserts text, lets the tab settle, clears the marks and times
// recompute_vcs until hunks appear and are painted. The same round then writes the tab's text to
// disk and times git on it, so both sides compare the same pair of texts. Medians over the rounds
// give the ratio.
int main(int argc, char** argv) {
    qel_bench::OffscreenRuntime runtime;
    qel_bench::PrivateSettings settings;
    QApplication app(argc, argv);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    const uint64_t bytes = bench::env_size("QEL_BENCH_VCS_KIB", 3900) * 1024;
    // At least 3 rounds, which also keeps the result vectors from being empty when the median and
    // maximum are taken.
    const int rounds = int(std::max<uint64_t>(3, bench::env_size("QEL_BENCH_VCS_ROUNDS", 15)));

    bench::ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    fs::create_directories(repo);
    const fs::path file = repo / "big.txt";
    {
        std::ofstream out(file, std::ios::binary);
        std::string text;
        for (int i = 0; text.size() < bytes; ++i)
            text += "line " + std::to_string(i) + " of a generated text for the gutter benchmark\n";
        // Cut one byte short and closed with a newline, so the file has exactly the requested size
        // and its last line is terminated. The default gives 3900 * 1024 = 3,993,600 bytes.
        text.resize(bytes - 1);
        text += '\n';
        out << text;
    }
    const std::string git = "git -C " + bench::quoted(repo.string()) + " ";
    // The commit is the HEAD text that later edits are compared with. Name and address are passed
    // on the command line because the global and system git configuration are switched off above.
    if (!bench::shell_ok(git + "init -q -b main") || !bench::shell_ok(git + "add big.txt") ||
        !bench::shell_ok(git +
                         "-c user.name=Bench -c user.email=bench@example.org commit -q -m base")) {
        std::fprintf(stderr, "could not make the repository\n");
        return 1;
    }

    editor::PluginManager plugins;
    // The plugin is looked up relative to QEL_BINARY, in a plugins directory beside it, so it has
    // to be built before this runs.
    if (plugins.load(fs::path(QEL_BINARY).parent_path() / "plugins" / "libgit_status.so") == nullptr) {
        std::fprintf(stderr, "libgit_status.so did not load\n");
        return 1;
    }
    EditorWidget tab(plugins, nullptr, nullptr);
    tab.resize(1000, 700);
    tab.show();
    if (tab.load_file(file.wstring(), std::nullopt) != 0 || tab.document()->mode() != editor::DocumentMode::Normal) {
        std::fprintf(stderr, "the file did not open in Normal mode\n");
        return 1;
    }
    // Waits until no job runs, no timer is active and no recompute is pending; checking just one
    // could miss work handed from one to the next. The last call handles events still queued.
    const auto settle = [&] {
        while (tab.vcs_job_running() || tab.vcs_timer_active() || tab.vcs_recompute_pending())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        QApplication::processEvents();
    };
    settle();

    std::vector<double> ours_ms, gui_ms, tool_ms;
    const fs::path old_text = scratch.path() / "old";
    const fs::path new_text = scratch.path() / "new";
    for (int round = 0; round < rounds; ++round) {
        // One edit in the middle of the file, then the marks from nothing again.
        const editor::PieceTable& table = tab.document()->table();
        // Each round edits the line after the previous round's, and earlier edits stay: with the
        // default 15 rounds the last one compares 15 changed lines.
        tab.document()->insert(table.line_start(table.line_count() / 2 + uint32_t(round)), "edited ");
        // Inserting may start a recompute of its own; it has to finish first, or its marks could
        // end the timed wait below.
        settle();
        // Emptied so that the first non-empty list after recompute_vcs can only be the new result.
        tab.view()->set_diff_hunks({});
        QElapsedTimer timer;
        timer.start();
        tab.recompute_vcs();
        // The time until the call returns is the GUI thread's share; the same clock runs on for
        // the total.
        gui_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        while (tab.view()->diff_hunks().empty()) QApplication::processEvents(QEventLoop::AllEvents, 1);
        // repaint() paints before it returns, unlike update(), so the total includes drawing the
        // marks.
        tab.view()->viewport()->repaint();
        ours_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        settle();

        {
            // The inner scope closes the stream, so the whole text is on disk before git reads it.
            std::ofstream out(new_text, std::ios::binary | std::ios::trunc);
            out << tab.encoded_text();
        }
        // git diff --no-index exits with 1 when the texts differ, so the test accepts 0 and 1. If
        // git show fails, the diff is skipped and its higher exit code fails the test.
        const double s = bench::seconds_of_command(
            git + "show HEAD:big.txt > " + bench::quoted(old_text.string()) +
            " && git diff --no-index -U0 -- " + bench::quoted(old_text.string()) + " " +
            bench::quoted(new_text.string()) + " > /dev/null; test $? -le 1");
        if (s < 0) {
            std::fprintf(stderr, "git by hand failed\n");
            return 1;
        }
        tool_ms.push_back(s * 1000.0);
    }
    const double ours = bench::median(ours_ms);
    const double tool = bench::median(tool_ms);
    std::printf("marks of a %.1f MB file after one edit (%d rounds, medians)\n", double(bytes) / 1e6, rounds);
    std::printf("  recompute to marks shown      %8.2f ms\n", ours);
    std::printf("  git show + git diff by hand   %8.2f ms\n", tool);
    std::printf("  ratio %.2f (goal <= 1.5)\n", ours / tool);
    std::printf(
        "GUI thread per recompute, text copy included: median %.3f ms, max %.3f ms (budget 2 ms)\n",
        bench::median(gui_ms), *std::max_element(gui_ms.begin(), gui_ms.end()));
    return 0;
}
