#pragma once
// ripgrep run with the rules the find-in-files search uses, timed beside our own search.

#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/editor/OutsideTool.h"

namespace qel_bench {

struct RgTimes {
    double first_ms = -1;  // its first output
    double total_ms = 0;
    long long matches = 0;  // match lines, counted roughly in the JSON stream
};

// rg --json for the fixed string over `root`: hidden files searched, `ignore` as its ignore file,
// .gitignore files read only with `gitignore`, on `threads` threads.
inline RgTimes time_rg(const std::string& root, const std::string& ignore, const std::string& literal,
                       bool ignore_case, unsigned threads, bool gitignore) {
    const std::string command =
        std::string(
            "rg --json --no-config --hidden --no-require-git --no-ignore-global "
            "--no-ignore-dot --no-ignore-parent --ignore-file-case-insensitive ") +
        (gitignore ? "" : "--no-ignore-vcs ") + "--ignore-file " + editor::test::shell_quote(ignore) + " -j " +
        std::to_string(threads) + (ignore_case ? " -i" : " -s") + " -F -e " +
        editor::test::shell_quote(literal) + " " + editor::test::shell_quote(root);
    RgTimes t;
    QElapsedTimer timer;
    timer.start();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return t;
    std::vector<char> buffer(1 << 20);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        if (t.first_ms < 0) t.first_ms = double(timer.nsecsElapsed()) / 1e6;
        for (size_t i = 0; i + 14 < got; ++i)
            if (buffer[i] == '"' && std::memcmp(&buffer[i], "\"type\":\"match\"", 14) == 0)
                ++t.matches;
    }
    pclose(pipe);
    t.total_ms = double(timer.nsecsElapsed()) / 1e6;
    return t;
}

}  // namespace qel_bench
