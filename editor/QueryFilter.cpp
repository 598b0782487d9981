/*
 * Decides whether a file path passes the include and exclude patterns of a search. The constructor
 * splits the texts into patterns and compiles them into rules, and matches only reads those rules.
 * An exclude match outweighs an include match, and with no include rules a path counts as
 * included.
 */
#include "editor/QueryFilter.h"

namespace editor {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::vector<std::string> normalise(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && is_blank(text[i])) ++i;
            size_t start = i;
            while (i < text.size() && !is_blank(text[i])) ++i;
            if (i == start) continue;
            std::string piece = text.substr(start, i - start);
            if (piece.front() == '#' || piece.front() == '!') piece.insert(piece.begin(), '\\');
            out.push_back(std::move(piece));
        }
    }
    return out;
}

std::vector<IgnoreRule> compile(const std::vector<std::string>& texts) {
    std::vector<IgnoreRule> rules;
    for (const std::string& text : texts) {
        // A text that parse_ignore_rule turns down yields no rule, so there can be fewer rules
        // than texts.
        if (auto rule = parse_ignore_rule(text)) rules.push_back(std::move(*rule));
    }
    return rules;
}

bool any_matches(const std::vector<IgnoreRule>& rules, std::string_view path, bool ci) {
    for (const IgnoreRule& rule : rules) {
        // For "a/b/c.txt" this tries "a" and "a/b" as folders, then the whole path as a file, so a
        // rule that names a folder covers what lies below it.
        for (size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1)) {
            if (rule.matches(path.substr(0, slash), true, ci)) return true;
        }
        if (rule.matches(path, false, ci)) return true;
    }
    return false;
}

}  // namespace

// Members initialise in declaration order, so the texts must stay declared before the rules
// compiled from them.
QueryFilter::QueryFilter(const std::vector<std::string>& include,
                         const std::vector<std::string>& exclude, bool ignore_case_)
    : include_texts(normalise(include)),
      exclude_texts(normalise(exclude)),
      include_rules(compile(include_texts)),
      exclude_rules(compile(exclude_texts)),
      ignore_case(ignore_case_) {}

bool QueryFilter::matches(std::string_view path) const {
    if (!include_rules.empty() && !any_matches(include_rules, path, ignore_case)) return false;
    return !any_matches(exclude_rules, path, ignore_case);
}

bool QueryFilter::operator==(const QueryFilter& other) const {
    return ignore_case == other.ignore_case && include_texts == other.include_texts &&
           exclude_texts == other.exclude_texts;
}

}  // namespace editor
