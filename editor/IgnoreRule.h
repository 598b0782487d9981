#pragma once

// One compiled line of gitignore-style rule text, and the glob engine every rule, only-pattern and
// search filter shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor {

struct IgnoreRule {
    enum class Kind : uint32_t { Glob = 0, Exact = 1, Any = 2, Prefix = 3, Suffix = 4 };

    std::string text;     // the trimmed line, with its "!" and slashes; hashed into fingerprints
    std::string pattern;  // text without a leading "!", one trailing "/" and one leading "/"
    std::string literal;  // compared before any glob work: whole pattern, prefix or suffix by kind
    Kind kind = Kind::Glob;
    bool negated = false;   // a match re-includes
    bool dir_only = false;  // matches folders only
    bool anchored = false;  // matched against the whole path below the list's folder
    // For glob rules: the ordinary characters that end the pattern, which every matching subject
    // ends with; checked before the glob engine runs. Empty means no such check.
    std::string tail;

    // `path` is relative to the folder of the list that holds the rule.
    bool matches(std::string_view path, bool is_dir, bool case_insensitive) const;

    // The same test on a subject already chosen (whole path or last component).
    bool matches_subject(std::string_view subject, bool case_insensitive) const;
};

// Empty for blank lines, comments and lines that leave no pattern.
std::optional<IgnoreRule> parse_ignore_rule(std::string_view line);

// Glob results. Only kGlobMatch is a match; the other codes let enclosing stars stop early, which
// keeps matching linear in the text for every pattern.
enum class GlobResult : int {
    kGlobMatch = 0,
    kGlobNoMatch = 1,
    kGlobStoppedAtSlash = 2,
    kGlobStopped = 3,
};

GlobResult glob_match(std::string_view pattern, std::string_view text, bool case_insensitive);

}  // namespace editor
