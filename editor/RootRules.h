#pragma once

// INTERIM stand-in until the rule engine lands: the calls the folder scan makes, with exclusion
// lines matched as exact last path components ("name" or "name/" for folders only) and no
// ".gitignore" reading. Replaced wholesale by the real rules.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

struct IgnoreChain {
    std::shared_ptr<const IgnoreChain> parent;
    std::vector<std::string> lines;
    bool ignored(std::string_view path, bool is_dir) const;
};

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
    explicit RootRules(Inputs inputs);
    bool name_allowed(std::string_view name) const;

    std::shared_ptr<const IgnoreChain> root_chain;
    bool use_gitignore = false;
    uint64_t fingerprint = 0;
};

std::shared_ptr<const IgnoreChain> load_ignore_chain(std::shared_ptr<const IgnoreChain> parent,
                                                     const RootRules& rules, const std::filesystem::path& root,
                                                     std::string_view folder);

const RootRules& default_root_rules();

}  // namespace editor
