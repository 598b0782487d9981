#pragma once

// Runs a shell command for comparison with an outside tool and returns what it printed.

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace editor::test {

// Standard output of `command`, or nothing when it could not run or exited with a status above
// `max_status` (grep exits with 1 when nothing matched).
inline std::optional<std::string> command_output(const std::string& command, int max_status = 0) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    std::array<char, 65536> buffer;
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
    const int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > max_status) return std::nullopt;
    return out;
}

inline bool have_command(const std::string& probe) {
    return command_output(probe + " >/dev/null 2>&1").has_value();
}

// Single-quotes a value for the shell.
inline std::string shell_quote(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace editor::test
