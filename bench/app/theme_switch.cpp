// Switching the colour scheme on a shown window of 500 widgets (labels, line edits, buttons,
// check boxes), from the call until the window's repaint has run: the palette, the style sheet on
// every widget and the token theme (budget: 100 ms per switch). Median over 21 switches,
// alternating dark and light; offscreen platform unless another is chosen.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/AppInfo.h"
#include "app/frame/ThemeManager.h"

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);

    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    theme.load_settings();

    QWidget window;
    auto* grid = new QGridLayout(&window);
    constexpr int kWidgets = 500, kColumns = 20;
    for (int i = 0; i < kWidgets; ++i) {
        QWidget* w = nullptr;
        switch (i % 4) {
            case 0:
                w = new QLabel(QStringLiteral("Label %1").arg(i));
                break;
            case 1:
                w = new QLineEdit(QStringLiteral("text %1").arg(i));
                break;
            case 2:
                w = new QPushButton(QStringLiteral("Button"));
                break;
            default:
                w = new QCheckBox(QStringLiteral("Check"));
                break;
        }
        grid->addWidget(w, i / kColumns, i % kColumns);
    }
    window.resize(1600, 900);
    window.show();
    QApplication::processEvents();

    qel_bench::PaintProbe probe;
    window.installEventFilter(&probe);
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        theme.set_kind(theme.is_light ? 0 : 1);
        while (!probe.painted && timer.elapsed() < 5000) QApplication::processEvents();
        if (!probe.painted) {
            std::fprintf(stderr, "no repaint after a scheme switch\n");
            return 1;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-52s %8.2f ms   budget %5.1f ms   ratio %.2f (goal <= 1)   max %.2f ms\n",
                "scheme switch, 500 widgets, to end of repaint", median, 100.0, median / 100.0,
                ms.back());
    return 0;
}
