/*
 * Spawns git with its three standard streams redirected, then feeds its input and drains its
 * output from one poll loop, so that neither side blocks on a full pipe. run_git builds the
 * arguments and environment, starts the child in its own process group, and closes its copies of
 * the child's ends. The loop runs until the output streams have ended and the input is closed;
 * after that the child is reaped and its exit code taken. The deadline is checked in both phases,
 * and passing it kills the group. Descriptors belong to Fd objects, so an early return closes
 * them.
 */
#include "git_status/GitRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace git_status {
namespace {

// Variables every run sets itself; inherited values of these are dropped.
constexpr std::string_view kOwnVariables[] = {
    "LC_ALL",          "LANGUAGE",        "GIT_TERMINAL_PROMPT", "GIT_PAGER",
    "PAGER",           "GIT_EDITOR",      "GIT_OPTIONAL_LOCKS",  "GIT_ASKPASS",
    "SSH_ASKPASS",     "GIT_LITERAL_PATHSPECS", "GIT_EXTERNAL_DIFF"};

// Compares the part before "=" only; an entry without "=" is compared whole.
bool is_own(const char* entry) {
    const std::string_view e(entry);
    const size_t eq = e.find('=');
    const std::string_view key = e.substr(0, eq);
    return std::find(std::begin(kOwnVariables), std::end(kOwnVariables), key) != std::end(kOwnVariables);
}

// Inherited copies are dropped first, so a variable set below occurs once in the list. Names in
// kOwnVariables that are not set again here, such as GIT_ASKPASS and GIT_EXTERNAL_DIFF, are absent
// for the child.
std::vector<std::string> child_environment(bool read_only) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!is_own(*e)) env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.emplace_back("GIT_PAGER=cat");
    env.emplace_back("PAGER=cat");
    env.emplace_back("GIT_EDITOR=true");
    env.emplace_back("GIT_LITERAL_PATHSPECS=1");
    if (read_only) env.emplace_back("GIT_OPTIONAL_LOCKS=0");
    return env;
}

// Owns one descriptor, with -1 for none. It cannot be copied, since two owners would close the
// same number twice.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads until the descriptor would block, which is why it must be non-blocking. True means more
// may come; false means the caller can close it.
bool read_some(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of stream or error
    }
}

// The negative pid addresses the whole process group. The blocking waitpid afterwards collects the
// child, so no zombie stays; it is repeated when a signal interrupts it.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

RunResult run_git(const std::vector<std::string>& args, const RunOptions& options) {
    RunResult result;
    std::vector<std::string> argv_text = {"git", "--no-pager", "-c", "core.quotepath=false",
                                          "-c", "color.ui=false", "-C", options.folder};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of argv_text, so that vector must not change from here
    // until the spawn. The same holds for env_text and envp.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(options.read_only);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
    Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) return result;
    Fd err_read(err_pipe[0]), err_write(err_pipe[1]);
    // A socket, not a pipe, for the input: a child that exits early must not raise SIGPIPE here.
    Fd in_write, in_read;
    if (options.input != nullptr) {
        int in_pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return result;
        in_write.reset(in_pair[0]);
        in_read.reset(in_pair[1]);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves close-on-exec clear on the new descriptor, so the child keeps 0, 1 and 2 while
    // the pipe ends opened with O_CLOEXEC vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // A signal mask and ignored signals survive exec, so the child gets an empty mask and the
    // default SIGPIPE whatever the host has set.
    posix_spawnattr_setsigmask(&attr, &no_signals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group, so that a time-out ends whatever git started too.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "git", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) return result;
    result.started = true;
    // The parent must drop its copies of the child's ends: while it held a write end, the matching
    // read end would never report end of stream.
    out_write.reset();
    err_write.reset();
    in_read.reset();
    set_nonblocking(out_read.get());
    set_nonblocking(err_read.get());
    size_t written = 0;
    if (options.input != nullptr) {
        set_nonblocking(in_write.get());
        // With nothing to send, closing at once gives the child its end of input.
        if (options.input->empty()) in_write.reset();
    }

    while (out_read.get() >= 0 || err_read.get() >= 0 || in_write.get() >= 0) {
        const auto now = Clock::now();
        if (now >= options.deadline) {
            result.timed_out = true;
            kill_and_reap(pid);
            return result;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(options.deadline - now);
        pollfd fds[3];
        nfds_t n = 0;
        if (out_read.get() >= 0) fds[n++] = {out_read.get(), POLLIN, 0};
        if (err_read.get() >= 0) fds[n++] = {err_read.get(), POLLIN, 0};
        if (in_write.get() >= 0) fds[n++] = {in_write.get(), POLLOUT, 0};
        // The cast to milliseconds rounds down, so 0.4 ms left would poll with 0 and spin; the
        // added 1 prevents that. A wait lasts at most a second before the deadline is looked at
        // again.
        const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        if (ready < 0 && errno != EINTR) {
            kill_and_reap(pid);
            result.started = false;
            return result;
        }
        if (ready <= 0) continue;
        for (nfds_t i = 0; i < n; ++i) {
            // Any event counts, not just the one asked for: a hang-up or an error is then found by
            // the read or send itself.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == out_read.get()) {
                if (!read_some(out_read.get(), result.out)) out_read.reset();
            } else if (fds[i].fd == err_read.get()) {
                if (!read_some(err_read.get(), result.err)) err_read.reset();
            } else if (fds[i].fd == in_write.get()) {
                const std::string& input = *options.input;
                const ssize_t w = ::send(in_write.get(), input.data() + written, input.size() - written,
                                         MSG_NOSIGNAL);
                if (w > 0) written += static_cast<size_t>(w);
                // A full buffer or an interrupted send is tried again on a later round. Any other
                // error ends the input without failing the run, whose outcome is left to git's
                // exit code.
                if ((w < 0 && errno != EAGAIN && errno != EINTR) || written >= input.size()) in_write.reset();
            }
        }
    }

    int status = 0;
    for (;;) {
        // The streams can end before the process does, so the wait polls every millisecond and
        // stays bound by the deadline.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            result.started = false;
            return result;
        }
        if (Clock::now() >= options.deadline) {
            result.timed_out = true;
            kill_and_reap(pid);
            return result;
        }
        ::usleep(1000);
    }
    // A child ended by a signal keeps exit_code at -1, so exited() is false for the codes git
    // returns.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace git_status
