#pragma once

// Runs an outside tool that a test compares against, through the shell, on bytes in a file.

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "tests/editor/TempDir.h"

namespace editor::test {

// Under CI the real inputs of the data script must be there: a test fails instead of skipping.
inline bool need_data() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct ToolRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Single-quotes a value for the shell.
inline std::string shell_quote(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

inline std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `command` reads standard input; `input` is fed to it through a file.
inline ToolRun run_tool(const std::string& command, std::string_view input) {
    TempDir dir;
    const auto in = dir.write("in", input);
    const auto out = dir.path() / "out";
    const auto err = dir.path() / "err";
    const std::string line =
        command + " < '" + in.string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
    const int status = std::system(line.c_str());
    ToolRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
}

}  // namespace editor::test
