// The updater's download and its check before the start. A 200 MiB installer from a loopback
// server, beside `curl … | sha256sum` of the same address in the same run (goal within 1.5x),
// with the growth of the resident memory (budget 16 MiB) and the longest stall of the GUI thread
// (budget 16 ms) meanwhile; then the check before the start (open, size, SHA-256 through the
// descriptor; budget 1 s on the GUI thread) beside `sha256sum`. Files go under
// $QEL_BENCH_SCRATCH (default /work/benchscratch/h94), removed at the end.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AppBenchSupport.h"
#include "app/settings/updates/ElevatedStart.h"
#include "app/settings/updates/UpdateService.h"

using namespace qel_app::updates;

namespace {

// Runs the real UpdateService against a local server and compares it with shell tools on the same
// bytes. main generates the installer and its hash, starts the server, writes a manifest holding
// the server's port and points the settings at it. The service then goes from Checking to
// Available, Downloading and Ready, driven by the event loop, while a 1 ms timer samples stalls
// and memory. The check before the start is timed last, because it needs the finished download.
constexpr qint64 kInstallerBytes = 200LL << 20;

QString scratch_root() {
    const QString env = qEnvironmentVariable("QEL_BENCH_SCRATCH");
    return env.isEmpty() ? QStringLiteral("/work/benchscratch/h94") : env;
}

// Picks the number out of a line such as "VmRSS:   12345 kB": the six-character label is dropped,
// the rest trimmed and its first field, 12345, returned. Gives 0 if the file or the line is not
// there.
long rss_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Wall time with the start of bash included, and no time limit on the command. out receives only
// the first space-separated field, which for sha256sum is the hash without the file name.
double shell_ms(const QString& command, QString* out = nullptr) {
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    shell.waitForFinished(-1);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (out != nullptr)
        *out = QString::fromLatin1(shell.readAllStandardOutput()).section(' ', 0, 0);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const QString root = scratch_root();
    // Deletes the whole tree here and again at the end, so QEL_BENCH_SCRATCH must name a directory
    // that holds nothing else.
    QDir(root).removeRecursively();
    QDir().mkpath(root + "/serve");
    QDir().mkpath(root + "/home");
    // Set before the application object exists, so that paths derived from HOME from then on fall
    // under root.
    qputenv("HOME", (root + "/home").toLocal8Bit());
    qel_bench::BenchApplication app(argc, argv);
    // Lower than the 2.0 offered in the manifest, so that there is an update to find.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    // The installer: bytes that do not repeat in short runs.
    const QString installer = root + "/serve/setup.bin";
    QCryptographicHash digest(QCryptographicHash::Sha256);
    {
        QFile f(installer);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The start value must not be zero: the shifts and XORs below would keep it zero and fill
        // the file with zeros. Being fixed, it gives the same installer and hash on every run.
        quint64 x = 0x9E3779B97F4A7C15ull;
        for (qint64 done = 0; done < kInstallerBytes; done += block.size()) {
            // Each step fills 8 bytes, and 1 MiB divides evenly by 8, so the uninitialized block
            // is overwritten completely before it is hashed and written.
            for (int i = 0; i < block.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(block.data() + i, &x, 8);
            }
            digest.addData(block);
            f.write(block);
        }
    }
    // Lower-case hex, the form sha256sum prints, so the two can be compared as strings after the
    // download.
    const QString sha = QString::fromLatin1(digest.result().toHex());

    QProcess server;
    // Only the server's error output is passed through; its standard output stays readable here
    // because the port arrives on it.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("python3"),
                 {QStringLiteral(QEL_SOURCE_DIR "/tests/app/settings/updates/update_server.py"),
                  QStringLiteral("--root"), root + "/serve"});
    server.waitForStarted();
    // Waits for a complete line, since part of one could yield a wrong port. If the server exits
    // or stays silent for 10 seconds the loop ends, and a missing line converts to 0, which is
    // rejected below.
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    const int port = server.readLine().trimmed().toInt();
    if (port <= 0) return 1;
    const QString url = QStringLiteral("http://127.0.0.1:%1/setup.bin").arg(port);
    // Built only now because the address contains the port the server has just reported. The size
    // and hash describe the generated file.
    const QJsonObject manifest{{"version", "2.0"},
                               {"assets", QJsonArray{QJsonObject{{"platform", platform_key()},
                                                                 {"file", "setup.bin"},
                                                                 {"url", url},
                                                                 {"sha256", sha},
                                                                 {"size", kInstallerBytes}}}}};
    {
        QFile f(root + "/serve/releases.json");
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(manifest).toJson());
    }
    QSettings().setValue(QStringLiteral("updates/manifestUrl"),
                         QStringLiteral("http://127.0.0.1:%1/releases.json").arg(port));

    QString curl_sha;
    const double curl_ms = shell_ms(QStringLiteral("curl -s %1 | sha256sum").arg(url), &curl_sha);

    UpdateService service;
    service.check(UpdateService::Manual);
    // Sleeps until an event arrives instead of spinning; the state changes while events are being
    // handled.
    while (service.state() == UpdateService::Checking)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (service.state() != UpdateService::Available) {
        std::printf("check failed: %s\n", qPrintable(service.error_text()));
        return 1;
    }
    // Taken after the check, so what the manifest request needed is not counted as growth of the
    // download.
    const long rss_before = rss_kib();
    long rss_peak = rss_before;
    QElapsedTimer since_tick;
    qint64 longest_stall_ns = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // The timer cannot fire while the GUI thread is busy, so the gap between two ticks shows
        // the stall: 20 ms of blocking gives a gap of at least 20 ms. An idle loop still shows the
        // timer's own interval of about 1 ms.
        longest_stall_ns = std::max(longest_stall_ns, since_tick.nsecsElapsed());
        since_tick.start();
        rss_peak = std::max(rss_peak, rss_kib());
    });
    QElapsedTimer timer;
    timer.start();
    // Started before the ticker, so the first tick already has a valid time to measure from.
    since_tick.start();
    ticker.start();
    service.download();
    while (service.state() == UpdateService::Downloading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double download_ms = timer.nsecsElapsed() / 1e6;
    ticker.stop();
    // The hash from curl is tested too, because its time is a fair comparison only if it fetched
    // the same bytes.
    if (service.state() != UpdateService::Ready || curl_sha != sha) {
        std::printf("download failed: %s (curl %s)\n", qPrintable(service.error_text()),
                    qPrintable(curl_sha));
        return 1;
    }
    std::printf("%-46s %9.1f ms   curl | sha256sum %9.1f ms   ratio %.2f (goal <= 1.5)\n",
                "download 200 MiB, loopback", download_ms, curl_ms, download_ms / curl_ms);
    std::printf("%-46s %9.1f MiB  budget 16 MiB\n", "memory growth during the download",
                (rss_peak - rss_before) / 1024.0);
    std::printf("%-46s %9.1f ms   budget 16 ms\n", "longest GUI stall during the download",
                longest_stall_ns / 1e6);

    // The check before the start, the start itself declined so the service stays Ready.
    ElevatedStart::set_start_for_tests([](int, const QString&, const QStringList&) {
        StartOutcome declined;
        declined.declined = true;
        return declined;
    });
    std::vector<double> checks;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        service.install_and_restart();
        // The time is taken as soon as the call returns, and the state must still be Ready, or the
        // next round would have nothing to check.
        checks.push_back(t.nsecsElapsed() / 1e6);
        if (service.state() != UpdateService::Ready) return 1;
    }
    std::sort(checks.begin(), checks.end());
    std::vector<double> sums;
    for (int i = 0; i < 5; ++i)
        sums.push_back(
            shell_ms(QStringLiteral("sha256sum '%1' > /dev/null").arg(service.downloaded_file())));
    // Sorted like the checks, so index 2 of 5 is the median in both; these times include starting
    // bash.
    std::sort(sums.begin(), sums.end());
    std::printf("%-46s %9.1f ms   sha256sum %9.1f ms   budget 1000 ms\n",
                "check before the start, 200 MiB (median of 5)", checks[2], sums[2]);

    server.kill();
    // Waits for the server to be gone before the directory it serves is removed.
    server.waitForFinished();
    QDir(root).removeRecursively();
    return 0;
}
