#pragma once

// Runs git as a child process from an argument list (never through a shell) with a fixed,
// non-interactive environment, and collects its output until it ends or the deadline passes.

#include <chrono>
#include <string>
#include <vector>

namespace git_status {

using Clock = std::chrono::steady_clock;

struct RunResult {
    bool started = false;    // false: git could not be run at all
    bool timed_out = false;  // the child was killed at the deadline
    int exit_code = -1;      // -1 unless the child exited normally
    std::string out;
    std::string err;

    bool exited(int code) const { return started && !timed_out && exit_code == code; }
};

struct RunOptions {
    std::string folder;            // handed to git as -C
    bool read_only = true;         // reads take no optional locks
    const std::string* input = nullptr;  // written to the child's standard input
    Clock::time_point deadline;
};

RunResult run_git(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace git_status
