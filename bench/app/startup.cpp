// Start-up of the real program, offscreen, in a home of its own:
//   1. from exec to the first painted frame of `qel FILE` (the text view's first rows, which the
//      program reports with QEL_REPORT_FIRST_PAINT set): a generated 100 KB C file with cold
//      settings (a fresh home each run) and a warm file cache (budget 400 ms), and an 8 GiB file
//      (budget 500 ms), written to the temporary folder when QEL_BENCH_BIG is set and the disk
//      has room, and removed after;
//   2. from the start of the process to its first shown window without a file (warm: the runs
//      before it filled the caches);
//   3. the hand-off of a second instance from its start to its exit with the path delivered to
//      the first.
#include <time.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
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

std::int64_t monotonic_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Milliseconds from exec to the first painted rows of `path`, in a fresh home; -1 on failure.
double time_to_first_paint(const QString& path) {
    const Home home;
    QProcessEnvironment env = home.environment();
    env.insert("QEL_REPORT_FIRST_PAINT", "1");
    QProcess qel;
    qel.setProcessEnvironment(env);
    QString err;
    const std::int64_t start = monotonic_ns();
    qel.start(QStringLiteral(QEL_BINARY), {path});
    const QString marker = QStringLiteral("TextView::first_paint ");
    const bool painted = wait_for(qel, err, marker);
    qel.kill();
    qel.waitForFinished(kTimeoutMs);
    if (!painted) return -1.0;
    const qsizetype at = err.indexOf(marker) + marker.size();
    const qsizetype end = err.indexOf(QLatin1Char('\n'), at);
    const std::int64_t paint = err.mid(at, end < 0 ? -1 : end - at).trimmed().toLongLong();
    return static_cast<double>(paint - start) / 1e6;
}

// About 100 KB of C: small functions with comments, loops and arithmetic.
QByteArray c_source(qint64 bytes) {
    QByteArray out;
    for (int i = 0; out.size() < bytes; ++i) {
        out += QStringLiteral(
                   "/* helper %1: sums a window of the buffer */\n"
                   "static int helper_%1(const int *buffer, int count, int offset)\n{\n"
                   "    int total = 0;\n"
                   "    for (int k = offset; k < count && k < offset + %2; ++k) {\n"
                   "        total += buffer[k] * %3 - (k >> %4);\n    }\n    return total;\n}\n\n")
                   .arg(i)
                   .arg(i % 97 + 3)
                   .arg(i % 13 + 1)
                   .arg(i % 5)
                   .toUtf8();
    }
    return out;
}

// Reads the file once so that the runs find it in the page cache.
void warm(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    while (!file.read(1 << 24).isEmpty()) {
    }
}

void report_first_paint(const char* what, const QString& path, int runs, double budget_ms) {
    warm(path);
    time_to_first_paint(path);  // fonts and libraries into the page cache
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) times.push_back(time_to_first_paint(path));
    const bool failed = std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
    std::printf("%-44s p50 %7.1f ms   p99 %7.1f ms   budget %.0f ms   %s (%d runs)\n", what,
                bench::percentile(times, 0.5), bench::percentile(times, 0.99), budget_ms,
                failed ? "FAILED" : (bench::percentile(times, 0.5) <= budget_ms ? "met" : "MISSED"),
                runs);
}

// The 8 GiB file: code lines repeated, written in 64 MiB blocks that each end a line.
bool write_big(const QString& path, qint64 bytes) {
    const QByteArray sample = c_source(100 * 1024);
    QByteArray block;
    block.reserve(64 << 20);
    while (block.size() + sample.size() <= (64 << 20)) block += sample;
    block += QByteArray((64 << 20) - block.size(), '\n');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (qint64 written = 0; written < bytes; written += block.size())
        if (file.write(block) != block.size()) return false;
    return true;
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

    QTemporaryDir files;
    const QString small = files.filePath("sample.c");
    {
        QFile out(small);
        if (!out.open(QIODevice::WriteOnly) || out.write(c_source(100 * 1024)) < 0) return 1;
    }
    report_first_paint("exec to first paint, 100 KB C file (cold home)", small, runs, 400);
    if (qEnvironmentVariableIsSet("QEL_BENCH_BIG")) {
        constexpr qint64 kBig = 8LL << 30;
        const QString big = files.filePath("big.c");
        const QStorageInfo disk(files.path());
        if (disk.bytesAvailable() < kBig + (4LL << 30)) {
            std::printf("8 GiB file: skipped, %lld MiB free\n",
                        static_cast<long long>(disk.bytesAvailable() >> 20));
        } else if (write_big(big, kBig)) {
            report_first_paint("exec to first paint, 8 GiB file (cold home)", big,
                               std::max(5, runs / 2), 500);
        }
        QFile::remove(big);
    }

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
