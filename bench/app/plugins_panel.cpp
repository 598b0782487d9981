// The plug-ins panel at the side panel's width with 40 rows (35 native with switches, 5 web
// plug-ins with the badge): set_rows on the shown panel until its repaint has run, and the rebuild
// a theme change causes on the shown panel, from the theme's signal until the repaint (budget:
// 10 ms each). Median over 21 runs; offscreen platform unless another is chosen.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/PluginsPanel.h"

namespace {

QList<qel_app::PluginRowInfo> forty_rows() {
    QList<qel_app::PluginRowInfo> rows;
    for (int i = 0; i < 35; ++i) {
        qel_app::PluginRowInfo row;
        row.id = QStringLiteral("com.bench.plugin%1").arg(i);
        row.name = QStringLiteral("Bench plug-in number %1").arg(i);
        row.version = QStringLiteral("1.%1.0").arg(i);
        row.meta = i % 2 == 0 ? QStringLiteral(".csv .tsv") : QStringLiteral("syntax: c, cpp, h");
        row.description =
            QStringLiteral("A description long enough to be cut at the panel's width, number %1.")
                .arg(i);
        row.enabled = i % 3 != 0;
        rows << row;
    }
    for (int i = 0; i < 5; ++i)
        rows << qel_app::web_plugin_row(
            QJsonObject{{"id", QStringLiteral("org.bench.web%1").arg(i)},
                        {"name", QStringLiteral("Web %1").arg(i)},
                        {"version", "1.0.0"}});
    return rows;
}

// Runs the event loop until the probe saw a paint; false after 5 s without one.
bool wait_painted(const qel_bench::PaintProbe& probe) {
    QElapsedTimer timer;
    timer.start();
    while (!probe.painted && timer.elapsed() < 5000) QApplication::processEvents();
    return probe.painted;
}

// The rows a rebuild replaced, deleted as the program's event loop would between two runs.
void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char* what, const std::vector<double>& ms) {
    const double m = median(ms);
    std::printf("%-52s %8.2f ms   budget %5.1f ms   ratio %.2f (goal <= 1)   max %.2f ms\n", what,
                m, 10.0, m / 10.0, *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    theme.load_settings();

    // Connected before the panel's own reaction to the theme, so it runs first.
    QElapsedTimer since_theme;
    QObject::connect(&theme, &qel_app::ThemeManager::themeChanged,
                     [&since_theme] { since_theme.start(); });
    qel_app::PluginsPanel panel;
    panel.resize(270, 900);
    panel.show();
    QApplication::processEvents();
    const QList<qel_app::PluginRowInfo> rows = forty_rows();
    panel.set_rows(rows);
    QApplication::processEvents();

    qel_bench::PaintProbe probe;
    panel.installEventFilter(&probe);
    std::vector<double> set_rows_ms;
    for (int i = 0; i < 21; ++i) {
        settle();
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        panel.set_rows(rows);
        if (!wait_painted(probe)) {
            std::fprintf(stderr, "no repaint after set_rows\n");
            return 1;
        }
        set_rows_ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> theme_ms;
    for (int i = 0; i < 21; ++i) {
        settle();
        probe.painted = false;
        theme.set_kind(theme.is_light ? 0 : 1);
        if (!wait_painted(probe)) {
            std::fprintf(stderr, "no repaint after a theme change\n");
            return 1;
        }
        theme_ms.push_back(double(since_theme.nsecsElapsed()) / 1e6);
    }
    report("plug-ins panel: set_rows of 40 rows, to end of repaint", set_rows_ms);
    report("plug-ins panel: rebuild on a theme change, to repaint", theme_ms);
    return 0;
}
