// The real program's whole self-test, offscreen, in a home of its own: from the start of the
// process to its exit with the report written (budget 20 s, which every CI run pays), and each
// check's time as the run's log gives it. The median run of QEL_BENCH_RUNS (default 3) is shown.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/BenchSupport.h"

namespace {

// main runs the program several times through self_test, sorts the runs by time and reports on the
// middle one. Each self_test call makes new folders, starts the program in them and returns a Run
// with the wall time, exit status and log text, from which main picks the check lines. The bench's
// own exit status depends on the median run exiting with 0; a missed budget is only printed.
constexpr int kTimeoutMs = 180000;
constexpr double kBudgetSeconds = 20.0;

// The -1 defaults mark a run that did not finish.
struct Run {
    double seconds = -1.0;
    int status = -1;
    QString log;
};

Run self_test() {
    QTemporaryDir root;
    for (const char* sub : {"home", "config", "data", "cache", "tmp", "runtime"})
        QDir().mkpath(root.filePath(sub));
    QFile::setPermissions(root.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    using Var = std::pair<const char*, const char*>;
    // Overrides a copy of the system environment, so other variables such as PATH remain while the
    // program's home, settings and temporary files land under root.
    for (const auto& [name, sub] :
         {Var{"HOME", "home"}, Var{"XDG_CONFIG_HOME", "config"}, Var{"XDG_DATA_HOME", "data"},
          Var{"XDG_CACHE_HOME", "cache"}, Var{"XDG_RUNTIME_DIR", "runtime"}, Var{"TMPDIR", "tmp"}})
        env.insert(name, root.filePath(sub));
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess qel;
    qel.setProcessEnvironment(env);
    qel.setStandardOutputFile(QProcess::nullDevice());
    qel.setStandardErrorFile(QProcess::nullDevice());
    Run run;
    QElapsedTimer timer;
    timer.start();
    qel.start(QStringLiteral(QEL_BINARY), {"--self-test", root.filePath("r.json")});
    // False on a timeout or a failed start. On return the QProcess, declared after root, is
    // destroyed first and kills a child still running before the folders are removed.
    if (!qel.waitForFinished(kTimeoutMs)) return run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    // A crash also gives -1, but keeps its measured time.
    run.status = qel.exitStatus() == QProcess::NormalExit ? qel.exitCode() : -1;
    QFile log(root.filePath("r.log"));
    // Must be read before returning, because root deletes its folder. Without a log the text stays
    // empty and no checks are listed.
    if (log.open(QIODevice::ReadOnly)) run.log = QString::fromUtf8(log.readAll());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Zero is raised to one, so there is always a median run.
    const int runs = std::max(1, static_cast<int>(bench::env_size("QEL_BENCH_RUNS", 3)));
    std::vector<Run> all;
    for (int i = 0; i < runs; ++i) {
        all.push_back(self_test());
        std::printf("run %d: %.2f s, exit status %d\n", i + 1, all.back().seconds,
                    all.back().status);
    }
    // Unfinished runs sort first: -1, 12 and 14 seconds give 12 as the median.
    std::sort(all.begin(), all.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& median = all[all.size() / 2];

    // "[INFO][self-test] <name> <status> (<ms> ms) <detail>"
    static const QRegularExpression line(
        QStringLiteral("^\\[INFO\\]\\[self-test\\] (\\S+) (\\S+) \\((\\d+) ms\\)(.*)$"),
        QRegularExpression::MultilineOption);
    std::printf("checks of the median run:\n");
    // The multiline option lets ^ and $ match at each log line. "[INFO][self-test] open ok (12 ms)
    // x" prints as open, 12 ms, ok, x.
    for (auto it = line.globalMatch(median.log); it.hasNext();) {
        const auto m = it.next();
        std::printf("  %-18s %8s ms  %-7s %s\n", qUtf8Printable(m.captured(1)),
                    qUtf8Printable(m.captured(3)), qUtf8Printable(m.captured(2)),
                    qUtf8Printable(m.captured(4).trimmed()));
    }
    // The test for seconds >= 0 matters because -1 would pass as under budget.
    const bool met = median.status == 0 && median.seconds >= 0 && median.seconds <= kBudgetSeconds;
    std::printf("%-44s median %7.2f s   budget %.0f s   %s\n", "whole self-test run (exit 0)",
                median.seconds, kBudgetSeconds, met ? "met" : "MISSED");
    return median.status == 0 ? 0 : 1;
}
