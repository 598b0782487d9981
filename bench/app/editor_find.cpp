// Find in the text tab, offscreen: find-all of a rare literal in a selection of the whole of a
// large file (request to count shown, beside grep -c -F and rg -c, with the longest stall of the
// GUI thread by a 1 ms timer), Find Next scanning its full 8 MiB in a HugeSlice document, a live
// search keystroke there, and 100,000 matches found and handed to the view in a Normal document.
// Size: QEL_BENCH_FIND_MIB (default 1024).
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/editor/EditorWidget.h"
#include "app/editor/FindBar.h"
#include "app/view/TextView.h"
#include "bench/BenchSupport.h"
#include "editor/PluginManager.h"

using namespace qel_app;

namespace {

// Generated lines with "RAREWORD" once every 16 MiB, not within the first 9 MiB.
void make_file(const std::filesystem::path& path, uint64_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block;
    for (int i = 0; block.size() < (16u << 20); ++i)
        block += "line " + std::to_string(i) + " of a generated text for the find benchmark\n";
    uint64_t written = 0;
    for (int n = 0; written < bytes; ++n) {
        std::string part = block;
        if (n > 0) part.replace(part.size() / 2, 8, "RAREWORD");
        const uint64_t take = std::min<uint64_t>(part.size(), bytes - written);
        out.write(part.data(), std::streamsize(take));
        written += take;
    }
}

void set_toggle(FindBar* bar, const char* role, bool on) {
    for (QToolButton* b : bar->findChildren<QToolButton*>())
        if (b->property("role").toString() == QLatin1String(role) && b->isChecked() != on)
            b->click();
}

void set_needle(FindBar* bar, const QString& needle) {
    for (QLineEdit* e : bar->findChildren<QLineEdit*>())
        if (e->property("role").toString() == QLatin1String("find")) e->setText(needle);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ScratchDir dir;
    editor::PluginManager plugins;
    const uint64_t mib = bench::env_size("QEL_BENCH_FIND_MIB", 1024);
    const std::filesystem::path file = dir.path() / "big.txt";
    make_file(file, mib << 20);

    {
        EditorWidget tab(plugins, nullptr);
        tab.resize(900, 600);
        tab.show();
        if (tab.load_file(file.wstring(), std::nullopt) != 0) {
            std::printf("cannot open %s\n", file.string().c_str());
            return 1;
        }
        QApplication::processEvents();
        const uint64_t size = tab.document()->table().size();
        FindBar* bar = tab.find_bar();

        // Find Next over the full 8 MiB with nothing there, and a live keystroke.
        tab.view()->selections().set_primary(0, 0);
        tab.show_find_bar();
        set_toggle(bar, "wrap", false);
        set_needle(bar, QStringLiteral("RAREWORD"));
        tab.perform_search(false);
        double next_ms = 1e9;
        for (int i = 0; i < 5; ++i) {
            tab.view()->selections().set_primary(0, 0);
            QElapsedTimer t;
            t.start();
            tab.find_in_direction(1);
            next_ms = std::min(next_ms, double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("find next scanning 8 MiB (%s mode): %.2f ms (budget 10 ms)\n",
                    tab.document()->mode() == editor::DocumentMode::HugeSlice ? "HugeSlice"
                                                                                : "other",
                    next_ms);
        double live_ms = 1e9;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            tab.perform_search(false);
            live_ms = std::min(live_ms, double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("live search keystroke (lines around the view): %.3f ms (budget 2 ms)\n",
                    live_ms);

        // The whole text as the selection scope.
        tab.view()->selections().set_primary(0, size);
        set_toggle(bar, "inSelection", true);
        // The toggle's own debounced search runs first, so that it does not restart ours.
        QElapsedTimer settle;
        settle.start();
        // The view's own indexing also runs on this thread: let it finish first.
        while (settle.elapsed() < 400 || tab.scope_search_running() ||
               (!tab.document()->table().line_index().is_complete() && settle.elapsed() < 120000))
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        qint64 longest_gap_ns = 0;
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest_gap_ns = std::max(longest_gap_ns, gap.nsecsElapsed());
            gap.restart();
        });
        gap.start();
        tick.start();
        QElapsedTimer total;
        total.start();
        tab.perform_search(false);
        const double request_ms = double(total.nsecsElapsed()) / 1e6;
        double landing_ms = 0;
        while (tab.scope_search_running()) {
            QElapsedTimer turn;
            turn.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            landing_ms = std::max(landing_ms, double(turn.nsecsElapsed()) / 1e6);
        }
        QApplication::processEvents();
        std::printf("  request on the GUI thread %.2f ms; longest event turn %.2f ms\n", request_ms,
                    landing_ms);
        const double ours = double(total.nsecsElapsed()) / 1e9;
        longest_gap_ns = std::max(longest_gap_ns, gap.nsecsElapsed());
        tick.stop();
        std::printf("find all in the selection of %llu MiB: %zu matches, %.3f s; count \"%s\"; "
                    "longest GUI stall %.1f ms (budget 16 ms)\n",
                    static_cast<unsigned long long>(mib), tab.matches().size(), ours,
                    bar->findChild<QLabel*>(QStringLiteral("findCount"))->text().toUtf8().constData(),
                    double(longest_gap_ns) / 1e6);
        // Counted into a file: grep stops at the first match when its output is /dev/null.
        const std::string counts = (dir.path() / "counts").string();
        const double grep_s = bench::seconds_of_command("LC_ALL=C grep -c -F RAREWORD '" +
                                                        file.string() + "' > '" + counts + "'");
        bench::report_time_ratio("find all", ours, "grep -c -F", grep_s);
        if (bench::have_tool("rg")) {
            const double rg_s =
                bench::seconds_of_command("rg -c RAREWORD '" + file.string() + "' > '" + counts + "'");
            bench::report_time_ratio("find all", ours, "rg -c", rg_s);
        }
    }

    {
        // 100,000 matches in a Normal document.
        const std::filesystem::path small = dir.path() / "many.txt";
        std::string text;
        for (int i = 0; i < 100'000; ++i) text += "ab cd\n";
        std::ofstream(small, std::ios::binary) << text;
        EditorWidget tab(plugins, nullptr);
        tab.resize(900, 600);
        tab.show();
        tab.load_file(small.wstring(), std::nullopt);
        QApplication::processEvents();
        tab.show_find_bar();
        set_needle(tab.find_bar(), QStringLiteral("ab"));
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            tab.perform_search(false);
            best = std::min(best, double(t.nsecsElapsed()) / 1e6);
        }
        std::printf("100,000 matches found and handed to the view: %zu in %.1f ms (budget 100 ms)\n",
                    tab.matches().size(), best);
    }
    return 0;
}
