#pragma once

// Small helpers shared by the benchmark drivers: input sizes from the environment, a scratch
// folder, wall-clock timing of our code and of an outside tool on the same input.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A size from the environment variable `name` (in the unit the caller names), else `fallback`.
inline uint64_t env_size(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtoull(v, nullptr, 10);
}

class ScratchDir {
  public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "qel-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds the shell command takes, or a negative value when it failed.
inline double seconds_of_command(const std::string& command) {
    int status = 0;
    const double s = seconds_of([&] { status = std::system(command.c_str()); });
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1.0;
}

// An outside tool run once without a shell: its wall time and its own peak resident size.
struct ToolRun {
    double seconds = -1;  // negative when it could not run or failed
    double peak_mib = -1;
};

inline ToolRun run_tool(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) return {};
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {took.count(), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

inline bool have_tool(const std::string& name) {
    // Appended in place: GCC 12 warns falsely (array-bounds) on a literal joined to a temporary.
    std::string command = "command -v ";
    command.append(name).append(" >/dev/null 2>&1");
    return std::system(command.c_str()) == 0;
}

// A "key:" line of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when missing.
inline uint64_t status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    const std::string prefix(key);
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size()));
    return 0;
}

// Freed memory goes back to the system and the peak is reset to what is resident now, so a step
// does not look small for reusing what an earlier one left.
inline void reset_peak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

inline uint64_t peak_rss_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss);
}

// One result line: our time, the tool's, and how many times faster we are (tool / ours).
inline void report(const std::string& what, uint64_t bytes, double ours, double theirs,
                   const std::string& tool) {
    const double mib = static_cast<double>(bytes) / (1 << 20);
    std::printf("%-28s %8.0f MiB  ours %7.3f s (%7.1f MiB/s)", what.c_str(), mib, ours, mib / ours);
    if (theirs > 0)
        std::printf("  %s %7.3f s  ratio %.2fx\n", tool.c_str(), theirs, theirs / ours);
    else
        std::printf("  %s unavailable\n", tool.c_str());
}

// Best wall time in seconds of `runs` calls.
inline double best_seconds(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        best = std::min(best, took.count());
    }
    return best;
}

// A word for the shell: single-quoted, with any quote inside closed and escaped.
inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Whether the shell command ran and exited with 0.
inline bool shell_ok(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// The middle value (the upper of the two for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The value at fraction `p` of the sorted values, by the nearest index; 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// Runs a shell command, returning its standard output (the timing includes reading it).
inline std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// One result line with the ratio ours / tool (at most 1 means at least as fast as the tool).
inline void report_time_ratio(const char* what, double ours, const char* tool, double theirs) {
    std::printf("%-44s qel %8.3f s   %-28s %8.3f s   ratio %.2f (goal <= 1)\n", what, ours, tool,
                theirs, theirs > 0 ? ours / theirs : 0.0);
}

}  // namespace bench
