#pragma once

// The rule lists that apply inside one folder, from the folder's own rule file up to the root's
// exclusion lines. Nodes are immutable and shared between folders, walks and threads.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editor/IgnoreList.h"

namespace editor {

struct IgnoreChain {
    std::shared_ptr<const IgnoreChain> parent;  // null for the top node
    std::string base;  // folder whose rule file gave `list`; empty at the root
    IgnoreList list;
    std::shared_ptr<const std::vector<IgnoreList>> overrides;  // null when there are none

    // `path` is relative to the root. The nearest node with a matching rule decides; override
    // lists then have the last word.
    bool ignored(std::string_view path, bool is_dir) const;
};

struct IgnoreChainKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Chains by relative folder path, for one walk on one thread.
using IgnoreChainCache = std::unordered_map<std::string, std::shared_ptr<const IgnoreChain>,
                                            IgnoreChainKeyHash, std::equal_to<>>;

// True when the whole path is ".git/info/exclude", respectively ".gitignore".
bool is_git_info_exclude(std::string_view path, bool case_insensitive);
bool is_gitignore_path(std::string_view path, bool case_insensitive);

}  // namespace editor
