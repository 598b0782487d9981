#pragma once

// Interim stand-in for the compiled rules of a root, reduced to what the folder watcher asks of
// them. Replaced by the full rule language when it lands; keep the names and signatures in step.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

namespace rules_detail {
inline bool same_text(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (fold) {
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        }
        if (x != y) return false;
    }
    return true;
}
}  // namespace rules_detail

class IgnoreChain {
public:
    struct Line {
        std::string pattern;
        bool negated = false;
        bool dir_only = false;
        bool anchored = false;
    };
    std::vector<Line> lines;
    bool case_insensitive = false;

    // Exact names and anchored paths only; the last matching line decides.
    bool ignored(std::string_view path, bool is_dir) const {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (it->dir_only && !is_dir) continue;
            std::string_view subject = path;
            if (!it->anchored) {
                auto slash = path.rfind('/');
                if (slash != std::string_view::npos) subject = path.substr(slash + 1);
            }
            if (rules_detail::same_text(subject, it->pattern, case_insensitive)) return !it->negated;
        }
        return false;
    }
};

inline bool is_git_info_exclude(std::string_view path, bool case_insensitive) {
    return rules_detail::same_text(path, ".git/info/exclude", case_insensitive);
}

class RootRules {
public:
    struct Inputs {
        std::vector<std::string> exclude_lines;
        std::vector<std::vector<std::string>> override_lines;
        bool only = false;
        std::vector<std::string> only_patterns;
        bool no_extension = false;
        bool use_gitignore = false;
        bool case_insensitive = false;
    };

    explicit RootRules(Inputs inputs)
        : use_gitignore(inputs.use_gitignore), case_insensitive(inputs.case_insensitive) {
        auto chain = std::make_shared<IgnoreChain>();
        chain->case_insensitive = case_insensitive;
        for (std::string line : inputs.exclude_lines) {
            IgnoreChain::Line l;
            if (!line.empty() && line[0] == '!') {
                l.negated = true;
                line.erase(0, 1);
            }
            if (!line.empty() && line.back() == '/') {
                l.dir_only = true;
                line.pop_back();
            }
            if (!line.empty() && line[0] == '/') {
                l.anchored = true;
                line.erase(0, 1);
            }
            if (line.find('/') != std::string::npos) l.anchored = true;
            if (line.empty()) continue;
            l.pattern = line;
            chain->lines.push_back(std::move(l));
        }
        root_chain = std::move(chain);
    }

    std::shared_ptr<const IgnoreChain> root_chain;
    bool use_gitignore = false;
    bool case_insensitive = false;
};

inline const RootRules& default_root_rules() {
    static const RootRules rules([] {
        RootRules::Inputs in;
        in.case_insensitive = true;
        in.exclude_lines = {".git/",        ".idea/",      ".vs/",         ".claude/",
                            ".codex/",      "build/",      "build_log/",   "node_modules/",
                            "cmake-build-debug/", "cmake-build-release/"};
        return in;
    }());
    return rules;
}

}  // namespace editor
