// The plug-ins panel at the side panel's width with 40 rows (35 native with switches, 5 web
// plug-ins with the badge): set_rows on the shown panel until its repaint has run, and the rebuild
// a theme change causes on the shown panel, from the theme's signal until the repaint (budget:
// 10 ms each). Median over 21 runs; offscreen platform unless another is chosen. Both again with
// the panel inside a window that has the application's style sheet, as the program shows it.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QVBoxLayout>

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
    std::printf("%-74s %8.2f ms   budget %5.1f ms   ratio %.2f (goal <= 1)   max %.2f ms\n", what,
                m, 10.0, m / 10.0, *std::max_element(ms.begin(), ms.end()));
}

// Times both on a panel shown in `window` (the panel itself or a window holding it).
bool measure(QWidget& window, qel_app::PluginsPanel& panel, QElapsedTimer& since_theme,
             const char* where) {
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    window.resize(270, 900);
    window.show();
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
            return false;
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
            return false;
        }
        theme_ms.push_back(double(since_theme.nsecsElapsed()) / 1e6);
    }
    window.hide();
    settle();
    const QByteArray first = QByteArray("plug-ins panel: set_rows of 40 rows, to end of repaint") + where;
    const QByteArray second = QByteArray("plug-ins panel: rebuild on a theme change, to repaint") + where;
    report(first.constData(), set_rows_ms);
    report(second.constData(), theme_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    theme.load_settings();

    // Connected before the panels' own reaction to the theme, so it runs first.
    QElapsedTimer since_theme;
    QObject::connect(&theme, &qel_app::ThemeManager::themeChanged,
                     [&since_theme] { since_theme.start(); });
    {
        qel_app::PluginsPanel panel;
        if (!measure(panel, panel, since_theme, "")) return 1;
    }
    // As in the program: inside a window that carries the application's style sheet, which
    // every widget of the panel is matched against too.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* panel = new qel_app::PluginsPanel(&window);
    column->addWidget(panel);
    if (!measure(window, *panel, since_theme, " (in a styled window)")) return 1;
    return 0;
}
