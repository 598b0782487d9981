#pragma once
// Shared set-up and timing of the application benchmarks.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "app/frame/AppInfo.h"

namespace qel_bench {

// Notes when the watched widget has been painted.
class PaintProbe : public QObject {
  public:
    bool painted = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

// The longest stall of the GUI thread while it runs: the widest gap between ticks of a 1 ms
// timer, less the millisecond itself.
class GuiStallMeter {
  public:
    GuiStallMeter() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, &tick_, [this] {
            longest_ms_ = std::max(longest_ms_, double(gap_.nsecsElapsed()) / 1e6 - 1.0);
            gap_.restart();
        });
    }
    void start() {
        gap_.start();
        tick_.start();
    }
    void stop() { tick_.stop(); }
    double longest_ms() const { return longest_ms_; }

  private:
    QTimer tick_;
    QElapsedTimer gap_;
    double longest_ms_ = 0;
};

// Set before the application object exists: offscreen unless asked otherwise, and the private
// runtime folder the platform wants.
class OffscreenRuntime {
  public:
    OffscreenRuntime() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QFile::setPermissions(runtime_.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    }

  private:
    QTemporaryDir runtime_;
};

// Settings in a fresh folder of their own, so a run never reads or writes the user's.
class PrivateSettings {
  public:
    PrivateSettings() {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path());
    }
    QString path() const { return home_.path(); }

  private:
    QTemporaryDir home_;
};

// The application object of a window benchmark: offscreen, with the program's names and settings
// in a private folder.
class BenchApplication {
  public:
    BenchApplication(int& argc, char** argv) : app_(argc, argv) {
        QApplication::setOrganizationName(qel_app::kOrganizationName);
        QApplication::setApplicationName(qel_app::kApplicationName);
    }
    QString settings_path() const { return home_.path(); }

  private:
    OffscreenRuntime runtime_;
    QApplication app_;
    PrivateSettings home_;
};

// Median microseconds per call over `batches` batches of `calls` calls.
inline double median_us(int batches, int calls, const std::function<void()>& call) {
    std::vector<double> per_call;
    for (int b = 0; b < batches; ++b) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < calls; ++i) call();
        per_call.push_back(double(timer.nsecsElapsed()) / 1000.0 / calls);
    }
    std::sort(per_call.begin(), per_call.end());
    return per_call[per_call.size() / 2];
}

// The fastest of `runs` runs in milliseconds; -1 when a run fails.
inline double best_ms(int runs, const std::function<bool()>& run) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!run()) return -1;
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (best < 0 || ms < best) best = ms;
    }
    return best;
}

inline void report_budget(const char* what, double us, double budget_us) {
    std::printf("%-52s %8.2f us   budget %6.1f us   ratio %.2f (goal <= 1)\n", what, us, budget_us,
                us / budget_us);
}

}  // namespace qel_bench
