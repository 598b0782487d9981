/*
 * Starts a program from an open descriptor in a child process and tells the caller whether the
 * exec worked. ElevatedStart::start uses the test replacement when one is set and fork_and_exec
 * otherwise, which blocks until the child has replaced itself or sent back an errno. After a
 * successful start the child keeps running, and waiting for its pid is left to the caller.
 */
#include "app/settings/updates/ElevatedStart.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace qel_app::updates {

namespace {

std::function<StartOutcome(int, const QString&, const QStringList&)>& start_override() {
    static std::function<StartOutcome(int, const QString&, const QStringList&)> start;
    return start;
}

StartOutcome fork_and_exec(int fd, const QString& display_path, const QStringList& arguments) {
    StartOutcome outcome;
    // Everything the child needs is made before the fork: only async-signal-safe calls follow.
    std::vector<std::string> strings;
    strings.push_back(QFile::encodeName(display_path).toStdString());
    for (const QString& argument : arguments) strings.push_back(argument.toLocal8Bit().toStdString());
    std::vector<char*> argv;
    // argv points into strings, which must not change from here on.
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        outcome.error = errno;
        return outcome;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        outcome.error = errno;
        close(report[0]);
        close(report[1]);
        return outcome;
    }
    if (pid == 0) {
        close(report[0]);
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        setsid();
        fexecve(fd, argv.data(), environ);
        // fexecve returns only on failure, and errno is saved before write can change it.
        const int failure = errno;
        [[maybe_unused]] const ssize_t written = write(report[1], &failure, sizeof failure);
        // _exit skips the exit handlers and stdio buffers the child inherited from the parent.
        _exit(127);
    }
    // With the parent's copy of the write end still open, the read would never see end of file
    // after a successful exec.
    close(report[1]);
    int failure = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    // A whole int means the exec failed, and the child is reaped here; end of file means it
    // succeeded.
    if (got == static_cast<ssize_t>(sizeof failure)) {
        outcome.error = failure != 0 ? failure : ENOEXEC;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return outcome;
    }
    outcome.started = true;
    outcome.pid = pid;
    return outcome;
}

}  // namespace

StartOutcome ElevatedStart::start(int fd, const QString& display_path,
                                  const QStringList& arguments) {
    if (start_override()) return start_override()(fd, display_path, arguments);
    return fork_and_exec(fd, display_path, arguments);
}

void ElevatedStart::set_start_for_tests(
    std::function<StartOutcome(int, const QString&, const QStringList&)> start) {
    start_override() = std::move(start);
}

}  // namespace qel_app::updates
