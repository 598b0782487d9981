#pragma once

// The rules of one rule file or text, in line order; later lines override earlier ones.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/IgnoreRule.h"

namespace editor {

struct IgnoreListIndex;

struct IgnoreList {
    // Verdicts of `match`.
    enum class Verdict : int { kNoMatch = 0, kExcluded = 1, kReincluded = 2 };
    using enum Verdict;

    std::vector<IgnoreRule> rules;
    bool case_insensitive = false;  // ASCII letters fold

    IgnoreList() = default;
    // Lines that give no rule are dropped.
    IgnoreList(const std::vector<std::string>& lines, bool case_insensitive);

    // The last rule that matches decides.
    Verdict match(std::string_view path, bool is_dir) const;
    bool empty() const { return rules.empty(); }

    // Rebuilds the lookup tables after `rules` or `case_insensitive` changed; until then `match`
    // falls back to trying every rule.
    void reindex();

  private:
    Verdict match_by_scan(std::string_view path, bool is_dir) const;

    std::shared_ptr<const IgnoreListIndex> index_;  // shared by copies; never changes
    size_t indexed_rules_ = 0;
    bool indexed_case_ = false;
};

// A leading UTF-8 byte order mark is skipped; every line feed ends a line, and the piece after the
// last one is a line too.
IgnoreList parse_ignore_text(std::string_view text, bool case_insensitive);

// Only the first 1,048,576 bytes count. Missing, unreadable, empty or NUL-holding files give an
// empty list.
IgnoreList read_ignore_file(const std::filesystem::path& file, bool case_insensitive);

inline constexpr uint64_t kIgnoreFileReadLimit = 1'048'576;

}  // namespace editor
