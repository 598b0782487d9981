// The text tab on large files, offscreen: key event to the end of the repaint (1 and 100 carets),
// open to the first painted frame (beside vim), save after one edit (beside cp + sync), a tab's
// anonymous memory, and the recovery snapshot after a small edit.
// Sizes: QEL_BENCH_TAB_MIB (default 1024) and QEL_BENCH_TAB_BIG_MIB (default 8192, 0 skips it).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "bench/BenchSupport.h"
#include "editor/PluginManager.h"

using namespace qel_app;

namespace {

// Reads the process's anonymous resident memory from /proc/self/status, in KiB. Pages that belong
// to a mapped file are not in this field. A missing file or field gives 0. The memory figures in
// main are the difference between two of these readings.
uint64_t rss_anon_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        uint64_t value = 0;
        if (key == "RssAnon:" && status >> value) return value;
        // Drops the rest of a line that is not wanted, so that the next read starts at the
        // following line's key and not at a value.
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

// Fills the file with copies of one block of a little over 4 MiB, to exactly the given size. Line
// numbers start again in each copy, and the last copy is cut, so the file may end in the middle of
// a line.
void make_file(const std::filesystem::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < (4u << 20); ++i)
        block += "line " + std::to_string(i) + " of a generated text for the editor benchmark\n";
    // The counter moves on by a whole block even when the last write is shorter, which just ends
    // the loop. For 1 MiB a single pass writes the first 1048576 bytes of the block.
    for (uint64_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), std::streamsize(std::min<uint64_t>(block.size(), bytes - written)));
    // Closed by hand because the destructor would flush the stream's buffer only after the sync
    // below.
    out.close();
    // Gigabytes still being written back would be timed with whatever runs next.
    ::sync();
}

// Takes a copy, since it sorts. The index is p times the count, held to the last element: of 1000
// values, 0.5 picks index 500 and 0.99 picks index 990. There must be at least one value.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Times 1000 key presses with one caret at the start of each of the first lines of the document,
// which therefore needs at least that many lines.
void typing(EditorWidget& tab, int carets) {
    TextView* view = tab.view();
    SelectionSet& set = view->selections();
    set.ranges.clear();
    const editor::PieceTable& text = tab.document()->table();
    for (int i = 0; i < carets; ++i) {
        const uint64_t at = text.line_start(uint32_t(i));
        // Both ends are equal, so each range is a bare caret with nothing selected.
        set.ranges.push_back({at, at});
    }
    std::vector<double> ms;
    for (int i = 0; i < 1000; ++i) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // sendEvent returns only when the view has handled the key, and repaint paints at once and
        // does not queue an update, so the timer spans both.
        QApplication::sendEvent(view, &press);
        view->viewport()->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("typing, %3d caret(s): p50 %.2f ms  p99 %.2f ms  (budget p99 < 16 ms)\n", carets,
                percentile(ms, 0.5), percentile(ms, 0.99));
}

// The empty tab is built, shown and given its first events before the timer starts, so that only
// the load and the paint after it are counted. The tab is gone when the function returns and does
// not weigh on later memory readings.
double open_to_paint(editor::PluginManager& plugins, const std::filesystem::path& file) {
    EditorWidget tab(plugins, nullptr, nullptr);
    tab.resize(1000, 700);
    tab.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    tab.load_file(file.wstring(), std::nullopt);
    tab.view()->viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plug-in when it is built. A value
    // already in the environment wins, so the run can also use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends the QStandardPaths locations to test directories, away from the user's own settings
    // and data.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    bench::ScratchDir dir;
    editor::PluginManager plugins;
    const uint64_t mib = bench::env_size("QEL_BENCH_TAB_MIB", 1024);
    const uint64_t big_mib = bench::env_size("QEL_BENCH_TAB_BIG_MIB", 8192);
    const std::filesystem::path file = dir.path() / "big.txt";
    make_file(file, mib << 20);

    const uint64_t empty_before = rss_anon_kib();
    {
        // The first widget of the process, so what Qt sets up once on first use is counted in this
        // figure too.
        EditorWidget empty(plugins, nullptr, nullptr);
        empty.show();
        QApplication::processEvents();
        std::printf("memory: empty tab %llu KiB RssAnon\n",
                    (unsigned long long)(rss_anon_kib() - empty_before));
    }

    const double open_ms = open_to_paint(plugins, file);
    std::printf("open to first frame, %llu MiB: %.1f ms (budget < 100 ms)\n",
                (unsigned long long)mib, open_ms);
    if (bench::have_tool("vim")) {
        const double vim = bench::seconds_of_command("vim -u NONE -es +q '" + file.string() + "'");
        std::printf("  vim -u NONE -es +q on it: %.1f ms\n", vim * 1000);
    }
    if (big_mib > 0) {
        const std::filesystem::path big = dir.path() / "bigger.txt";
        make_file(big, big_mib << 20);
        std::printf("open to first frame, %llu MiB: %.1f ms (goal within 2x of the smaller)\n",
                    (unsigned long long)big_mib, open_to_paint(plugins, big));
        // Frees the disk space before the copy and the 900 MiB file further down are written.
        std::filesystem::remove(big);
    }

    const uint64_t before = rss_anon_kib();
    EditorWidget tab(plugins, nullptr, nullptr);
    tab.resize(1000, 700);
    tab.show();
    tab.load_file(file.wstring(), std::nullopt);
    QElapsedTimer indexing;
    indexing.start();
    // Events are run in turns of up to 50 ms until the line index is complete. After ten minutes
    // the loop gives up, and the figures below then describe a partly indexed file.
    while (!tab.document()->table().line_index().is_complete() && indexing.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const uint32_t lines = tab.document()->table().line_count();
    // The budget is 32 MiB plus 4 bytes per line: 16777216 lines give 32768 + 65536 = 98304 KiB.
    // The line count is widened first so that the product cannot overflow 32 bits.
    std::printf("memory: tab on %llu MiB after indexing (%u lines): %llu KiB RssAnon, budget %llu "
                "KiB; indexing took %lld ms\n",
                (unsigned long long)mib, lines, (unsigned long long)(rss_anon_kib() - before),
                (unsigned long long)(32 * 1024 + uint64_t(lines) * 4 / 1024),
                (long long)indexing.elapsed());

    typing(tab, 1);
    // Runs on the text as the single-caret run left it, and the save below follows both runs.
    typing(tab, 100);

    QElapsedTimer saving;
    saving.start();
    const bool saved = tab.save();
    const double save_s = double(saving.nsecsElapsed()) / 1e9;
    // The sync is part of the timed command, so the copy's time includes the wait for the disk.
    const double cp_s = bench::seconds_of_command("cp '" + file.string() + "' '" +
                                                  (dir.path() / "copy.txt").string() + "' && sync");
    std::printf("save after edits: %s %.3f s; cp + sync %.3f s; ratio %.2f (goal <= 1.3)\n",
                saved ? "ok" : "FAILED", save_s, cp_s, cp_s > 0 ? save_s / cp_s : 0.0);
    if (bench::have_tool("vim")) {
        // GNU time prints the peak, in KiB, to stderr, hence the redirection into the captured
        // output.
        const std::string out = bench::shell("/usr/bin/time -f %M vim -u NONE -es +q '" +
                                             file.string() + "' 2>&1");
        std::printf("  vim peak RSS: %s KiB\n", out.c_str());
    }

    {
        // Holds all 20 tabs alive until the memory is read; the figure printed is their sum, not a
        // share per tab.
        std::vector<std::unique_ptr<EditorWidget>> tabs;
        const std::filesystem::path small = dir.path() / "small.txt";
        make_file(small, 1 << 20);
        const uint64_t start = rss_anon_kib();
        for (int i = 0; i < 20; ++i) {
            tabs.push_back(std::make_unique<EditorWidget>(plugins, nullptr, nullptr));
            tabs.back()->load_file(small.wstring(), std::nullopt);
        }
        QApplication::processEvents();
        std::printf("memory: 20 tabs of 1 MiB files: %llu KiB RssAnon\n",
                    (unsigned long long)(rss_anon_kib() - start));
    }
    {
        const std::filesystem::path text900 = dir.path() / "t900.txt";
        make_file(text900, 900ull << 20);
        EditorWidget t(plugins, nullptr, nullptr);
        t.load_file(text900.wstring(), std::nullopt);
        // Waited for before the edit and outside the timer, so that this work is not charged to
        // the snapshot.
        t.wait_for_base_fingerprint(60000);
        // Goes straight to the document, 1 MiB into the text, without key events or the view.
        t.document()->insert(1 << 20, std::string(1024, 'x'), 0);
        QElapsedTimer snap;
        snap.start();
        const RecoverySnapshot s = t.recovery_snapshot();
        std::printf(
            "recovery snapshot of 900 MiB after a 1 KiB edit: %.2f ms (state %d, %zu "
            "patch bytes; budget 5 ms)\n",
            double(snap.nsecsElapsed()) / 1e6, static_cast<int>(s.state), s.patch.size());
    }
    return 0;
}
