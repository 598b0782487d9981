// Fuzzes the rule-file parser and the glob engine: the input is split at the first NUL into a rule
// text and a list of paths to judge; every rule line is also used as a raw glob over every path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "editor/IgnoreList.h"
#include "editor/IgnoreRule.h"
#include "editor/QueryFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    std::string_view rules_text = input.substr(0, nul);
    std::string_view paths_text = nul == std::string_view::npos ? "" : input.substr(nul + 1);

    std::vector<std::string_view> paths;
    while (!paths_text.empty()) {
        size_t lf = paths_text.find('\n');
        paths.push_back(paths_text.substr(0, lf));
        if (lf == std::string_view::npos) break;
        paths_text.remove_prefix(lf + 1);
    }
    if (paths.empty()) paths = {"a", "a/b", "x/y/z.log", ""};

    for (bool ci : {false, true}) {
        editor::IgnoreList list = editor::parse_ignore_text(rules_text, ci);
        for (const editor::IgnoreRule& rule : list.rules) {
            // Invariants of the parser: a rule always keeps a pattern, and the literal is a part of
            // it.
            if (rule.pattern.empty() || rule.text.empty()) std::abort();
            if (rule.kind != editor::IgnoreRule::Kind::Suffix &&
                rule.pattern.compare(0, rule.literal.size(), rule.literal) != 0) {
                std::abort();
            }
            for (std::string_view path : paths) {
                int code = static_cast<int>(editor::glob_match(rule.pattern, path, ci));
                if (code < 0 || code > 3) std::abort();
                (void)rule.matches(path, true, ci);
            }
        }
        // The lookup tables must agree with trying every rule in turn.
        editor::IgnoreList scanned;
        scanned.case_insensitive = ci;
        scanned.rules = list.rules;
        for (std::string_view path : paths) {
            for (bool is_dir : {false, true}) {
                if (list.match(path, is_dir) != scanned.match(path, is_dir)) std::abort();
            }
        }
    }
    editor::QueryFilter filter({std::string(rules_text)}, {std::string(rules_text.substr(0, 64))},
                               true);
    for (std::string_view path : paths) (void)filter.matches(path);
    return 0;
}
