// Building the fourteen bar icons at 16 px, as the find bar and the find-in-files panel do on
// every theme change (budget: 10 ms for all fourteen). Median over 51 rebuilds, each in a new
// colour; offscreen platform (pixel ratio 1, so icons render at 2x).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/Icons.h"

int main(int argc, char** argv) {
    const qel_bench::OffscreenRuntime runtime;
    QApplication app(argc, argv);
    std::vector<double> ms;
    int null_icons = 0;
    for (int run = 0; run < 51; ++run) {
        const QColor color = QColor::fromHsv(run * 7 % 360, 200, 220);
        QElapsedTimer timer;
        timer.start();
        QList<QIcon> icons;
        for (int i = 0; i < qel_app::kBarIconCount; ++i)
            icons.append(qel_app::bar_icon(i, color, 16));
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        for (const QIcon& icon : icons) null_icons += icon.isNull();
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-52s %8.3f ms   budget %5.1f ms   ratio %.2f (goal <= 1)\n",
                "14 bar icons at 16 px", median, 10.0, median / 10.0);
    return null_icons == 0 ? 0 : 1;
}
