// The command palette and the menus: one refill per keystroke over a real window's menus (budget
// 1 ms) and over 10,000 synthetic commands (budget 16 ms), each refill filtering every harvested
// command from scratch and refilling the list; and the construction steps of a new window that
// build its side panel, activity bar and menus (budget 20 ms for the menus; the figure is an
// upper bound, since it holds the two other parts too). Offscreen unless another platform is set.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/AppInfo.h"
#include "app/frame/ThemeManager.h"
#include "app/window/CommandPalette.h"
#include "app/window/MainWindow.h"
#include "app/window/WindowNeighbours.h"

namespace {

// Times the construction steps of a window.
class TimedNeighbours : public qel_app::WindowNeighbours {
  public:
    QElapsedTimer clock;
    std::vector<std::pair<std::string, qint64>> steps;

    void step(const char* name) override { steps.emplace_back(name, clock.nsecsElapsed()); }
    void pending(const char*, const QStringList&) override {}

    double between_ms(const char* from, const char* to) const {
        qint64 a = -1, b = -1;
        for (const auto& [name, at] : steps) {
            if (name == from) a = at;
            if (name == to) b = at;
        }
        return a < 0 || b < 0 ? -1 : (b - a) / 1e6;
    }
};

// Microseconds per keystroke, median of the runs, typing `query` one letter at a time.
double per_keystroke_us(qel_app::CommandPalette& palette, const QString& query, int runs) {
    return qel_bench::median_us(runs, int(query.size()), [&, i = 0]() mutable {
        palette.refill(query.left(i % query.size() + 1));
        ++i;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager::instance().load_settings();

    auto neighbours = std::make_shared<TimedNeighbours>();
    qel_app::MainWindow::set_seams_for_new_windows({neighbours, nullptr});
    std::vector<double> build_ms;
    std::unique_ptr<qel_app::MainWindow> window;
    for (int i = 0; i < 11; ++i) {
        neighbours->steps.clear();
        neighbours->clock.start();
        window =
            std::make_unique<qel_app::MainWindow>(nullptr, qel_app::MainWindow::Folders::Empty);
        build_ms.push_back(
            neighbours->between_ms("tab connections", "side panel, activity bar, menus"));
        if (i < 10) window.reset();
    }
    std::sort(build_ms.begin(), build_ms.end());
    const double menus_ms = build_ms[build_ms.size() / 2];
    std::printf("%-52s %8.2f ms   budget %6.1f ms   ratio %.2f (goal <= 1)\n",
                "new window: side panel, activity bar and menus", menus_ms, 20.0, menus_ms / 20.0);

    window->show();
    qel_app::CommandPalette* palette = window->command_palette();
    palette->open(window->menuBar());
    std::printf("%-52s %8d\n", "  commands harvested from the window's menus",
                int(palette->entries().size()));
    const double window_us = per_keystroke_us(*palette, QStringLiteral("selectline"), 21);
    qel_bench::report_budget("refill per keystroke, the window's menus", window_us, 1000.0);

    // 10,000 commands in 20 menus of 500, labels in the style of the real ones.
    QMenuBar bar;
    const char* verbs[] = {"Open", "Close", "Toggle", "Select", "Find", "Go to", "Export", "Show"};
    const char* nouns[] = {"File",  "Folder",  "Line",    "Bracket", "Selection",
                           "Panel", "Preview", "Project", "Change",  "Occurrence"};
    for (int m = 0; m < 20; ++m) {
        QMenu* menu = bar.addMenu(QStringLiteral("Menu %1").arg(m));
        for (int i = 0; i < 500; ++i) {
            const int n = m * 500 + i;
            menu->addAction(
                QStringLiteral("%1 %2 %3")
                    .arg(QLatin1String(verbs[n % 8]), QLatin1String(nouns[(n / 8) % 10]))
                    .arg(n));
        }
    }
    palette->open(&bar);
    std::printf("%-52s %8d\n", "  synthetic commands harvested", int(palette->entries().size()));
    const double synthetic_us = per_keystroke_us(*palette, QStringLiteral("selectline"), 7);
    qel_bench::report_budget("refill per keystroke, 10,000 commands", synthetic_us, 16000.0);
    palette->dismiss();
    return 0;
}
