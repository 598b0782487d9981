#pragma once
// The real program on a virtual display, driven by a shell script with xdotool.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <initializer_list>

#include "../frame/FrameTestSupport.h"

namespace qel_app::test {

// The first of `tools` not on the PATH; empty when all are there.
inline QString missing_tool(std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return {};
}

// The script's first lines: start the program with `args` (its pid in $pid) and wait up to 15 s
// for a window whose name matches `name` (its id in $w); exit 3 when none shows.
inline QString start_and_find_window(const QString& args, const QString& name) {
    return QStringLiteral(
               "'%1' %2 & pid=$!\n"
               "for i in $(seq 1 150); do\n"
               "  w=$(xdotool search --name '%3' 2>/dev/null | head -1)\n"
               "  [ -n \"$w\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$w\" ] && { kill $pid; exit 3; }\n")
        .arg(QString::fromUtf8(QEL_BINARY), args, name);
}

// Waits up to 10 s for the program's visible window matching `name` again, into $w: the first web
// view in a window makes Qt draw it through OpenGL, for which the window is made afresh under a
// new id. Exit 3 when none shows.
inline QString find_window_again(const QString& name) {
    return QStringLiteral(
               "for i in $(seq 1 100); do\n"
               "  w=$(xdotool search --onlyvisible --pid $pid --name '%1' 2>/dev/null | head -1)\n"
               "  [ -n \"$w\" ] && break; sleep 0.1\n"
               "done\n"
               "[ -z \"$w\" ] && { kill $pid; exit 3; }\n")
        .arg(name);
}

// Writes `script` into the home's tmp folder and runs it, in the home's environment on the xcb
// platform, under a virtual X server of its own, taking display numbers from `first_display` on:
// servers started at once from the same number can end up sharing one, so each test has its own
// range. Standard output trimmed; the exit code in *status (-1 when the script was not written).
// start_on_display starts the same and returns at once (false when the script was not written).
inline bool start_on_display(const qel_test::QelHome& home, const QString& script,
                             const QString& workdir, int first_display, QProcess& shell,
                             bool web_preview = false) {
    const QString script_path = home.dir("tmp") + "/script.sh";
    QFile file(script_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(script.toUtf8()) < 0) {
        ADD_FAILURE() << "cannot write " << script_path.toStdString();
        return false;
    }
    file.close();
    QProcessEnvironment env = home.environment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    // A web preview is composited through the window's GL surface: with no GL integration (the
    // sanitized run turns it off) Qt 6.4's backing store follows a null context at its first flush.
    // With it, the GL driver is unloaded at exit and its globals' allocations are reported as
    // leaks of an unknown module that no suppression can name: such a run checks no leaks at exit.
    if (web_preview && env.contains("QT_XCB_GL_INTEGRATION")) {
        env.remove("QT_XCB_GL_INTEGRATION");
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    }
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(workdir);
    shell.start("sh", {"-c", QStringLiteral("xvfb-run -a -n %1 -s '-screen 0 1600x1000x24' sh '%2'")
                                 .arg(first_display)
                                 .arg(script_path)});
    return true;
}

inline QString run_on_display(const qel_test::QelHome& home, const QString& script,
                              const QString& workdir, int first_display, int* status,
                              bool web_preview = false) {
    *status = -1;
    QProcess shell;
    if (!start_on_display(home, script, workdir, first_display, shell, web_preview)) return {};
    shell.waitForFinished(90000);
    *status = shell.exitCode();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// A file of the outside test data (QEL_TEST_DATA_CACHE, else the build's cache folder).
inline QString cached_test_data(const QString& relative) {
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    return (env.isEmpty() ? QString(QEL_TEST_DATA_CACHE) : QString::fromLocal8Bit(env)) + "/" +
           relative;
}

// The home's settings with the appearance mode "light" or "dark".
inline void write_scheme_settings(const qel_test::QelHome& home, const char* scheme) {
    QDir().mkpath(home.config("Brenx"));
    QFile conf(home.config("Brenx/Qel.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(QByteArray("[appearance]\nmode=") + scheme + "\n");
}

}  // namespace qel_app::test

// Skips on a developer's machine and fails under CI when a tool the test drives is missing.
#define QEL_REQUIRE_TOOLS(...)                                                    \
    do {                                                                          \
        const QString qel_missing = ::qel_app::test::missing_tool({__VA_ARGS__}); \
        if (!qel_missing.isEmpty()) {                                             \
            if (qEnvironmentVariable("CI") == "true")                             \
                FAIL() << qel_missing.toStdString() << " missing";                \
            GTEST_SKIP() << qel_missing.toStdString() << " missing";              \
        }                                                                         \
    } while (0)
