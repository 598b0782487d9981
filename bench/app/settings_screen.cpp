// The settings screen at 1100 by 760 pixels: each page from the click on its rail entry to the
// end of the repaint (budget 16 ms); the shown screen rebuilt on a theme switch, from the switch
// to the end of the repaint (budget 40 ms); and a drag of the reading page's zoom slider over
// 100 moves, each move writing its key to the settings store and repainting (budget 4 ms per
// move; the store takes fast rewrites of a key to the file a moment later, which the run checks).
// Median and 99th percentile; offscreen platform unless another is chosen.

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "AppBenchSupport.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/settings/SettingsView.h"
#include "app/settings/Slider.h"

namespace {

constexpr int kRuns = 41;

qint64 thread_cpu_ns() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return qint64(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

bool wait_painted(const qel_bench::PaintProbe& probe) {
    QElapsedTimer timer;
    timer.start();
    while (!probe.painted && timer.elapsed() < 5000) QApplication::processEvents();
    return probe.painted;
}

void settle() {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool report(const char* what, std::vector<double> ms, std::vector<double> cpu, double budget) {
    std::sort(ms.begin(), ms.end());
    std::sort(cpu.begin(), cpu.end());
    const double m = ms[ms.size() / 2];
    const double p99 = ms[(ms.size() * 99 + 99) / 100 - 1];
    std::printf("%-54s %7.2f ms  p99 %6.2f  max %6.2f  (GUI thread CPU %5.2f)  budget %4.1f ms  "
                "ratio %.2f (goal <= 1)\n",
                what, m, p99, ms.back(), cpu[cpu.size() / 2], budget, m / budget);
    return true;
}

void send_mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// A left click at the widget's centre, pressed and released as the platform delivers it.
void click(QWidget* widget) {
    const QPoint at = widget->rect().center();
    send_mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton);
    send_mouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

QWidget* rail_item(qel_app::SettingsView& view, const QString& id) {
    for (QWidget* w : view.rail()->findChildren<QWidget*>())
        if (w->property("catId").toString() == id) return w;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const qel_bench::BenchApplication bench_app(argc, argv);
    qel_app::ThemeManager& theme = qel_app::ThemeManager::instance();
    theme.load_settings();

    qel_app::SettingsView view;
    view.resize(1100, 760);
    view.show();
    settle();
    // Each build puts new content into the scroll area; the content's paint ends the run.
    qel_bench::PaintProbe probe;
    const auto watch_content = [&view, &probe] { view.scroll()->widget()->installEventFilter(&probe); };

    const QStringList pages{"appearance", "fonts",  "editor",  "indent",
                            "files",      "search", "reading", "updates"};
    for (const QString& page : pages) {
        std::vector<double> ms, cpu;
        const QString other = page == "editor" ? "files" : "editor";
        for (int i = 0; i < kRuns; ++i) {
            click(rail_item(view, other));
            settle();
            probe.painted = false;
            QWidget* item = rail_item(view, page);
            QElapsedTimer timer;
            timer.start();
            const qint64 start_cpu = thread_cpu_ns();
            click(item);
            watch_content();
            if (!wait_painted(probe)) {
                std::fprintf(stderr, "no repaint after showing %s\n", qPrintable(page));
                return 1;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(double(thread_cpu_ns() - start_cpu) / 1e6);
        }
        report(qPrintable(QStringLiteral("page \"%1\": rail click to painted").arg(page)), ms, cpu,
               16.0);
    }

    // The theme switch on the shown screen, from the call to the end of the repaint.
    for (const QString& page : {QStringLiteral("appearance"), QStringLiteral("search")}) {
        click(rail_item(view, page));
        settle();
        std::vector<double> ms, cpu;
        for (int i = 0; i < kRuns; ++i) {
            settle();
            probe.painted = false;
            QElapsedTimer timer;
            timer.start();
            const qint64 start_cpu = thread_cpu_ns();
            theme.set_kind(theme.is_light ? 0 : 1);
            watch_content();
            if (!wait_painted(probe)) {
                std::fprintf(stderr, "no repaint after a theme switch\n");
                return 1;
            }
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            cpu.push_back(double(thread_cpu_ns() - start_cpu) / 1e6);
        }
        report(qPrintable(QStringLiteral("theme switch on \"%1\": to painted").arg(page)), ms, cpu,
               40.0);
    }

    // The zoom slider dragged over 100 positions; every move writes the key and repaints.
    click(rail_item(view, "reading"));
    settle();
    auto* slider = view.column()->findChild<qel_app::Slider*>();
    if (slider == nullptr) return 1;
    qel_bench::PaintProbe slider_probe;
    slider->installEventFilter(&slider_probe);
    std::vector<double> ms, cpu;
    const int y = slider->height() / 2;
    const int left = 7;
    const int span = slider->width() - 72;
    send_mouse(slider, QEvent::MouseButtonPress, QPoint(left, y), Qt::LeftButton);
    settle();
    int last_written = -1;
    int writes = 0;
    for (int i = 1; i <= 100; ++i) {
        const QPoint at(left + span * i / 100, y);
        QMouseEvent move(QEvent::MouseMove, at, slider->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        slider_probe.painted = false;
        QElapsedTimer timer;
        timer.start();
        const qint64 start_cpu = thread_cpu_ns();
        QApplication::sendEvent(slider, &move);
        if (!wait_painted(slider_probe)) {
            std::fprintf(stderr, "no repaint after move %d\n", i);
            return 1;
        }
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(double(thread_cpu_ns() - start_cpu) / 1e6);
        const int written =
            qel_app::SettingsStore::instance().value("settings/reading/zoomPct").toInt();
        if (written != last_written) ++writes;
        last_written = written;
    }
    send_mouse(slider, QEvent::MouseButtonRelease, QPoint(left + span, y), Qt::NoButton);
    report("zoom slider: one drag move, key written and painted", ms, cpu, 4.0);
    std::printf("zoom slider: %d of 100 moves wrote a new value to the settings store (last %d)\n",
                writes, last_written);
    // The store holds fast rewrites of a key for a moment; the file must get the last one.
    const QString file = QSettings().fileName();
    const auto in_file = [&file] {
        return QSettings(file, QSettings::IniFormat).value("settings/reading/zoomPct").toInt();
    };
    QElapsedTimer flush_wait;
    flush_wait.start();
    while (in_file() != last_written && flush_wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    std::printf("zoom slider: the settings file holds %d %.0f ms after the release\n", in_file(),
                double(flush_wait.elapsed()));
    return in_file() == last_written ? 0 : 1;
}
