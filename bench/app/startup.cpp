// Start-up of the real program, offscreen, in a home of its own: from the start of the process to
// its first shown window (warm: the runs before it filled the caches), and the hand-off of a
// second instance from its start to its exit with the path delivered to the first.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

constexpr int kTimeoutMs = 20000;

class Home {
  public:
    Home() {
        for (const char* sub : {"home", "config", "data", "cache", "tmp"}) QDir().mkpath(dir(sub));
        QDir().mkpath(dir("runtime"));
        QFile::setPermissions(dir("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString dir(const char* sub) const { return root_.path() + "/" + sub; }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir("home"));
        env.insert("XDG_CONFIG_HOME", dir("config"));
        env.insert("XDG_DATA_HOME", dir("data"));
        env.insert("XDG_CACHE_HOME", dir("cache"));
        env.insert("XDG_RUNTIME_DIR", dir("runtime"));
        env.insert("TMPDIR", dir("tmp"));
        env.insert("USER", "qelbench");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

  private:
    QTemporaryDir root_;
};

// Waits until the process's standard error, read into `err`, holds the text.
bool wait_for(QProcess& process, QString& err, const QString& text) {
    process.setReadChannel(QProcess::StandardError);  // what waitForReadyRead waits on
    QElapsedTimer timer;
    timer.start();
    while (!err.contains(text) && timer.elapsed() < kTimeoutMs) {
        if (process.state() == QProcess::NotRunning) return false;
        process.waitForReadyRead(50);
        err += QString::fromUtf8(process.readAllStandardError());
    }
    return err.contains(text);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Seconds from the start to the window being shown with the event loop running.
double time_to_window(const Home& home) {
    QProcess qel;
    qel.setProcessEnvironment(home.environment());
    QString err;
    QElapsedTimer timer;
    timer.start();
    qel.start(QStringLiteral(QEL_BINARY), {});
    const bool shown = wait_for(qel, err, "MainWindow::restore_session");
    const double seconds = timer.nsecsElapsed() / 1e9;
    qel.kill();
    qel.waitForFinished(kTimeoutMs);
    return shown ? seconds : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = static_cast<int>(bench::env_size("QEL_BENCH_RUNS", 15));

    Home home;
    time_to_window(home);  // cold run: caches, fonts, the settings file
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) starts.push_back(time_to_window(home));
    std::printf("%-44s median %7.1f ms   budget 400 ms   ratio %.2f (goal <= 1)\n",
                "start to first shown window (warm)", median(starts) * 1e3,
                median(starts) * 1e3 / 400.0);

    QProcess first;
    first.setProcessEnvironment(home.environment());
    QString first_err;
    first.start(QStringLiteral(QEL_BINARY), {});
    if (!wait_for(first, first_err, "MainWindow::restore_session")) {
        std::fprintf(stderr, "first instance did not start\n");
        return 1;
    }
    std::vector<double> handoffs;
    for (int i = 0; i < runs; ++i) {
        const QString path = QStringLiteral("/bench/file-%1.txt").arg(i);
        QProcess second;
        second.setProcessEnvironment(home.environment());
        QElapsedTimer timer;
        timer.start();
        second.start(QStringLiteral(QEL_BINARY), {path});
        const bool exited = second.waitForFinished(kTimeoutMs) && second.exitCode() == 0;
        const bool delivered = wait_for(first, first_err, path);
        handoffs.push_back(exited && delivered ? timer.nsecsElapsed() / 1e9 : -1.0);
    }
    first.kill();
    first.waitForFinished(kTimeoutMs);
    std::printf("%-44s median %7.1f ms   budget 150 ms   ratio %.2f (goal <= 1)\n",
                "second-instance hand-off", median(handoffs) * 1e3, median(handoffs) * 1e3 / 150.0);
    return 0;
}
