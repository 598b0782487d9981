#pragma once

// The include and exclude file-name patterns of one search, in the rule syntax of ignore files.
// Immutable; shared by all search workers as a pointer to const.

#include <string>
#include <string_view>
#include <vector>

#include "editor/IgnoreRule.h"

namespace editor {

class QueryFilter {
  public:
    // Each text is split on blanks (space, tab, CR, LF) into patterns; a leading "#" or "!" is
    // escaped so it names files instead of starting a comment or a negation.
    QueryFilter(const std::vector<std::string>& include, const std::vector<std::string>& exclude,
                bool ignore_case);

    // `path` is relative to the searched root. A pattern matches a file by its path or by any of
    // its folders.
    bool matches(std::string_view path) const;

    // Compares the texts and the flag, not the compiled rules.
    bool operator==(const QueryFilter& other) const;

    std::vector<std::string> include_texts;
    std::vector<std::string> exclude_texts;
    std::vector<IgnoreRule> include_rules;
    std::vector<IgnoreRule> exclude_rules;
    bool ignore_case = false;
};

}  // namespace editor
