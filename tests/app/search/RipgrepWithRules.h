#pragma once

// ripgrep run as find in files runs: its own excludes file, hidden files, .gitignore read
// without a repository, no global or parent rules; the match records of its --json output.

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/editor/OutsideTool.h"
#include "tests/editor/RipgrepMatches.h"

namespace qel_app::test {

struct RgLine {
    std::string path;
    int line = 0;  // 0-based
    std::vector<std::pair<uint64_t, uint64_t>> submatches;  // byte start and end in the line
};

// Nothing when ripgrep fails or a match record cannot be read; records without a UTF-8 path
// are left out.
inline std::optional<std::vector<RgLine>> rg_with_rules(const std::string& root,
                                                        const std::string& ignore_file,
                                                        const std::string& flags,
                                                        const std::string& query) {
    const std::string command =
        "rg --json --no-config --hidden --no-require-git --no-ignore-global --no-ignore-dot "
        "--no-ignore-parent --ignore-file-case-insensitive --ignore-file " +
        editor::test::shell_quote(ignore_file) + " " + flags + " -e " +
        editor::test::shell_quote(query) + " " + editor::test::shell_quote(root);
    const editor::test::ToolRun run = editor::test::run_tool(command, "");
    if (run.exit_code > 1) return std::nullopt;
    std::vector<RgLine> out;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("\"type\":\"match\"") == std::string::npos) continue;
        auto record = editor::test::JsonReader(line).read();
        if (!record) return std::nullopt;
        const auto* data = record->get("data");
        const auto* path = data ? data->get("path") : nullptr;
        const auto* number = data ? data->get("line_number") : nullptr;
        const auto* subs = data ? data->get("submatches") : nullptr;
        if (!path || !path->get("text") || !number || !subs) continue;  // non-UTF-8 path
        RgLine& l = out.emplace_back();
        l.path = path->get("text")->text;
        l.line = int(number->number) - 1;
        for (const auto& sub : subs->items)
            l.submatches.emplace_back(uint64_t(sub.get("start")->number),
                                      uint64_t(sub.get("end")->number));
    }
    return out;
}

}  // namespace qel_app::test
