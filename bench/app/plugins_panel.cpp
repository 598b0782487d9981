// The plug-ins panel at the side panel's width with 40 rows (35 native with switches, 5 web
// plug-ins with the badge): set_rows on the shown panel until its repaint has run (rows never
// shown before, then the same rows again), and the rebuild a theme change causes on the shown
// panel: the panel's reaction to the theme's signal and the repaint after it (budget: 10 ms
// each). Median and 99th percentile over 101 runs; offscreen platform unless another is chosen.
// All again with the panel inside a window that has the application's style sheet, as the
// program shows it.

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/PluginsPanel.h"

namespace {

// `set` > 0 gives texts no earlier set had, so nothing measured before is reused.
QList<qel_app::PluginRowInfo> forty_rows(int set = 0) {
    QList<qel_app::PluginRowInfo> rows;
    const QString suffix = set == 0 ? QString() : QStringLiteral(" (set %1)").arg(set);
    for (int i = 0; i < 35; ++i) {
        qel_app::PluginRowInfo row;
        row.id = QStringLiteral("com.bench.plugin%1").arg(i);
        row.name = QStringLiteral("Bench plug-in number %1").arg(i) + suffix;
        row.version = QStringLiteral("1.%1.0").arg(i);
        row.meta = i % 2 == 0 ? QStringLiteral(".csv .tsv") : QStringLiteral("syntax: c, cpp, h");
        row.description =
            QStringLiteral("A description long enough to be cut at the panel's width, number %1.")
                .arg(i) +
            suffix;
        row.enabled = i % 3 != 0;
        rows << row;
    }
    for (int i = 0; i < 5; ++i)
        rows << qel_app::web_plugin_row(
            QJsonObject{{"id", QStringLiteral("org.bench.web%1").arg(i)},
                        {"name", QStringLiteral("Web %1").arg(i) + suffix},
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

constexpr int kRuns = 101;
qint64 theme_started_cpu = 0;

// The GUI thread's processor time: on a shared machine the wall time is mostly waiting for a core.
qint64 thread_cpu_ns() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return qint64(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

double median_of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void report(const char* what, std::vector<double> ms, const std::vector<double>& cpu_ms) {
    std::sort(ms.begin(), ms.end());
    const double m = ms[ms.size() / 2];
    const double p99 = ms[(ms.size() * 99 + 99) / 100 - 1];
    std::printf("%-66s %7.2f ms  p99 %6.2f  max %6.2f  (GUI thread CPU %5.2f)  budget %4.1f ms  "
                "ratio %.2f (goal <= 1)\n",
                what, m, p99, ms.back(), median_of(cpu_ms), 10.0, m / 10.0);
}

// Times both on a panel shown in `window` (the panel itself or a window holding it).
bool measure(QWidget& window, qel_app::PluginsPanel& panel, QElapsedTimer& since_theme,
             const char* where, int& next_set) {
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    window.resize(270, 900);
    window.show();
    QApplication::processEvents();
    const QList<qel_app::PluginRowInfo> rows = forty_rows();
    panel.set_rows(rows);
    QApplication::processEvents();

    // The list of rows is what a rebuild repaints.
    qel_bench::PaintProbe probe;
    panel.findChild<QScrollArea*>(QStringLiteral("pluginScroll"))->widget()->installEventFilter(
        &probe);
    // Rows of texts never shown before: every text is measured and laid out anew.
    // One timed set_rows to the end of its repaint, wall and GUI-thread CPU in milliseconds.
    const auto timed_set_rows = [&](const QList<qel_app::PluginRowInfo>& given,
                                    std::vector<double>& ms, std::vector<double>& cpu_ms) {
        settle();
        probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = thread_cpu_ns();
        panel.set_rows(given);
        if (!wait_painted(probe)) {
            std::fprintf(stderr, "no repaint after set_rows\n");
            return false;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu_ms.push_back(double(thread_cpu_ns() - cpu) / 1e6);
        return true;
    };
    std::vector<double> new_rows_ms, new_rows_cpu;
    for (int i = 0; i < kRuns; ++i) {
        if (!timed_set_rows(forty_rows(next_set++), new_rows_ms, new_rows_cpu)) return false;
    }
    std::vector<double> set_rows_ms, set_rows_cpu;
    panel.set_rows(rows);
    for (int i = 0; i < kRuns; ++i) {
        if (!timed_set_rows(rows, set_rows_ms, set_rows_cpu)) return false;
    }
    // Connected after the panel, so it runs when the panel's reaction is done; the theme manager
    // then stores the choice in the settings file, which is its own work, not the rebuild's.
    qint64 panel_done_ns = 0;
    qint64 panel_done_cpu = 0;
    const QMetaObject::Connection after_panel =
        QObject::connect(&theme, &qel_app::ThemeManager::themeChanged, [&] {
            panel_done_ns = since_theme.nsecsElapsed();
            panel_done_cpu = thread_cpu_ns();
        });
    std::vector<double> theme_ms, theme_cpu;
    std::vector<double> rebuild_ms, rebuild_cpu;
    for (int i = 0; i < kRuns; ++i) {
        settle();
        probe.painted = false;
        const qint64 cpu = thread_cpu_ns();
        theme.set_kind(theme.is_light ? 0 : 1);
        QElapsedTimer paint;
        paint.start();
        const qint64 paint_cpu = thread_cpu_ns();
        if (!wait_painted(probe)) {
            std::fprintf(stderr, "no repaint after a theme change\n");
            return false;
        }
        theme_ms.push_back(double(since_theme.nsecsElapsed()) / 1e6);
        theme_cpu.push_back(double(thread_cpu_ns() - cpu) / 1e6);
        rebuild_ms.push_back(double(panel_done_ns + paint.nsecsElapsed()) / 1e6);
        rebuild_cpu.push_back(
            double(panel_done_cpu - theme_started_cpu + thread_cpu_ns() - paint_cpu) / 1e6);
    }
    QObject::disconnect(after_panel);
    window.hide();
    settle();
    const auto line = [where](const char* what) { return QByteArray(what) + where; };
    report(line("plug-ins panel: set_rows of 40 new rows, to end of repaint").constData(),
           new_rows_ms, new_rows_cpu);
    report(line("plug-ins panel: set_rows of the same 40 rows, to end of repaint").constData(),
           set_rows_ms, set_rows_cpu);
    report(line("plug-ins panel: rebuild on a theme change, to repaint").constData(), rebuild_ms,
           rebuild_cpu);
    report(line("  the same with the theme's settings write, signal to repaint").constData(),
           theme_ms, theme_cpu);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    theme.load_settings();

    // Connected before the panels' own reaction to the theme, so it runs first.
    QElapsedTimer since_theme;
    QObject::connect(&theme, &qel_app::ThemeManager::themeChanged, [&since_theme] {
        since_theme.start();
        theme_started_cpu = thread_cpu_ns();
    });
    int next_set = 1;
    {
        qel_app::PluginsPanel panel;
        if (!measure(panel, panel, since_theme, "", next_set)) return 1;
    }
    // As in the program: inside a window that carries the application's style sheet, which
    // every widget of the panel is matched against too.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* panel = new qel_app::PluginsPanel(&window);
    column->addWidget(panel);
    if (!measure(window, *panel, since_theme, " (in a styled window)", next_set)) return 1;
    return 0;
}
