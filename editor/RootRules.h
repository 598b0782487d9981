#pragma once

// The compiled, immutable rules of one workspace root: exclusion lines, override lists, rule files
// read along the way, and the only-list of file-name patterns. Shared across threads as a pointer
// to const; the fingerprint stamps everything listed under these rules.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/IgnoreChain.h"
#include "editor/IgnoreList.h"

namespace editor {

class RootRules {
  public:
    struct Inputs {
        std::vector<std::string> exclude_lines;                // lowest precedence, everywhere
        std::vector<std::vector<std::string>> override_lines;  // one group per covering project
        bool only = false;
        std::vector<std::string> only_patterns;  // file-name patterns
        bool no_extension = false;               // names without an extension pass the only-list
        bool use_gitignore = false;              // read ".gitignore" and ".git/info/exclude"
        bool case_insensitive = false;           // ASCII folding in all matching
    };

    explicit RootRules(Inputs inputs);

    // The folder's chain, loading and caching every ancestor not yet in `cache`.
    std::shared_ptr<const IgnoreChain> chain_for(const std::filesystem::path& root,
                                                 std::string_view folder,
                                                 IgnoreChainCache& cache) const;

    // Asked for a file's bare name only.
    bool name_allowed(std::string_view name) const;

    uint64_t compute_fingerprint() const;

    // The text the fingerprint hashes; one line per flag set, rule and pattern.
    std::string canonical_text() const;

    IgnoreList excludes;
    std::shared_ptr<const std::vector<IgnoreList>> overrides;
    std::shared_ptr<const IgnoreChain> root_chain;
    std::vector<std::string> only_patterns;  // trimmed, lower-cased, sorted by bytes, unique
    bool only = false;
    bool no_extension = false;
    bool use_gitignore = false;
    bool case_insensitive = false;
    uint64_t fingerprint = 0;
};

// The chain inside `folder` given its parent folder's chain (for the root: `rules.root_chain`).
std::shared_ptr<const IgnoreChain> load_ignore_chain(std::shared_ptr<const IgnoreChain> parent,
                                                     const RootRules& rules,
                                                     const std::filesystem::path& root,
                                                     std::string_view folder);

// Built on the first call, thread-safely; lives until the program exits.
const RootRules& default_root_rules();

}  // namespace editor
