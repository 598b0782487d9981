#include "editor/RootRules.h"

namespace editor {

bool IgnoreChain::ignored(std::string_view path, bool is_dir) const {
    const size_t slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const IgnoreChain* node = this; node != nullptr; node = node->parent.get()) {
        for (const std::string& line : node->lines) {
            std::string_view l = line;
            const bool dir_only = !l.empty() && l.back() == '/';
            if (dir_only) l.remove_suffix(1);
            if (l == last && (is_dir || !dir_only)) return true;
        }
    }
    return false;
}

RootRules::RootRules(Inputs inputs) : use_gitignore(inputs.use_gitignore) {
    auto top = std::make_shared<IgnoreChain>();
    top->lines = std::move(inputs.exclude_lines);
    root_chain = std::move(top);
}

bool RootRules::name_allowed(std::string_view) const { return true; }

std::shared_ptr<const IgnoreChain> load_ignore_chain(std::shared_ptr<const IgnoreChain> parent, const RootRules&,
                                                     const std::filesystem::path&, std::string_view) {
    return parent;
}

const RootRules& default_root_rules() {
    static const RootRules rules([] {
        RootRules::Inputs in;
        in.case_insensitive = true;
        in.exclude_lines = {".git/", ".idea/", ".vs/", ".claude/", ".codex/", "build/", "build_log/",
                            "node_modules/", "cmake-build-debug/", "cmake-build-release/"};
        return in;
    }());
    return rules;
}

}  // namespace editor
