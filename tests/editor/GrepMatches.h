#pragma once

// Matches as grep reports them (`grep -b -o`, one "offset:match" a line, in the C locale), to
// compare the core's search with on real text.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "editor/TextQuery.h"
#include "tests/editor/OutsideTool.h"

namespace editor::test {

inline bool have_grep() {
    return have_tool("grep");
}

inline bool grep_has_perl() {
    return have_grep() && run_tool("grep -P a", "a\n").exit_code == 0;
}

// Nothing when grep failed (exit status above 1, which only means no match).
inline std::optional<std::vector<MatchSpan>> grep_matches(const std::string& options,
                                                          const std::string& pattern,
                                                          std::string_view text) {
    const ToolRun run =
        run_tool("LC_ALL=C grep -b -o " + options + " -e " + shell_quote(pattern), text);
    if (run.exit_code < 0 || run.exit_code > 1) return std::nullopt;
    std::vector<MatchSpan> spans;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        const uint64_t at = std::stoull(line.substr(0, colon));
        spans.push_back({at, at + (line.size() - colon - 1)});
    }
    return spans;
}

// Real text of the system for the comparisons; empty when none is there.
inline std::string real_text() {
    return read_all("/usr/share/common-licenses/GPL-3");
}

}  // namespace editor::test
