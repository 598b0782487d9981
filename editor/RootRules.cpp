/*
 * Compiles a root's inputs into rule lists and builds, for each folder, a chain of ignore lists
 * linked to the chain of the folder above. The constructor computes the fingerprint last, because
 * the hashed text reads the flags and lists set before it. chain_for walks and caches the folders,
 * calling load_ignore_chain for one folder at a time. name_allowed is a separate test on bare file
 * names and does not look at the chains.
 */
#include "editor/RootRules.h"

#include <algorithm>

#include "editor/ByteFormat.h"

namespace editor {
namespace {

// The published FNV-1a offset basis: rule fingerprints are not record checksums.
constexpr uint64_t kFingerprintBasis = 0xcbf29ce484222325ULL;

bool is_trim_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the caller's text, which must outlive it. Text made only of spaces
// gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_trim_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trim_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

RootRules::RootRules(Inputs inputs)
    : excludes(inputs.exclude_lines, inputs.case_insensitive),
      only(inputs.only),
      no_extension(inputs.no_extension),
      use_gitignore(inputs.use_gitignore),
      case_insensitive(inputs.case_insensitive) {
    auto lists = std::make_shared<std::vector<IgnoreList>>();
    bool any_rule = false;
    for (const auto& group : inputs.override_lines) {
        lists->emplace_back(group, case_insensitive);
        any_rule = any_rule || !lists->back().empty();
    }
    // A group without rules keeps its slot as long as some other group has one, so positions still
    // match the input groups. Only when no group has a rule is the whole list emptied.
    if (!any_rule) lists->clear();
    overrides = std::move(lists);

    auto top = std::make_shared<IgnoreChain>();
    top->list = excludes;
    if (!overrides->empty()) top->overrides = overrides;
    root_chain = std::move(top);

    for (const std::string& raw : inputs.only_patterns) {
        std::string_view p = trim(raw);
        if (p.empty()) continue;
        only = true;
        if (p.find('/') != std::string_view::npos) continue;  // only names are tested
        std::string lowered(p);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
        only_patterns.push_back(std::move(lowered));
    }
    // std::unique drops only neighbouring duplicates, so the sort must come first. It also makes
    // the fingerprint independent of the order in which the patterns were given.
    std::sort(only_patterns.begin(), only_patterns.end());
    only_patterns.erase(std::unique(only_patterns.begin(), only_patterns.end()),
                        only_patterns.end());
    fingerprint = compute_fingerprint();
}

// `folder` is relative to the root with '/' between names, and empty for the root. With only "a"
// cached, "a/b/c" collects "a/b/c" and "a/b", then loads "a/b" on top of the chain of "a", and
// "a/b/c" on top of that. Cache keys hold neither root nor rules, so a cache serves one pair of
// them; it is changed here without a lock.
std::shared_ptr<const IgnoreChain> RootRules::chain_for(const std::filesystem::path& root,
                                                        std::string_view folder,
                                                        IgnoreChainCache& cache) const {
    if (auto it = cache.find(folder); it != cache.end()) return it->second;
    // Walk up to the nearest cached ancestor (or past the root), then load downwards.
    std::vector<std::string_view> missing{folder};
    std::shared_ptr<const IgnoreChain> chain;
    while (true) {
        std::string_view current = missing.back();
        if (current.empty()) {
            chain = root_chain;
            break;
        }
        size_t slash = current.rfind('/');
        std::string_view parent =
            slash == std::string_view::npos ? std::string_view{} : current.substr(0, slash);
        if (auto it = cache.find(parent); it != cache.end()) {
            chain = it->second;
            break;
        }
        missing.push_back(parent);
    }
    // Goes from the topmost missing folder down, since each load needs its parent's chain. The
    // entries are views into `folder`, so the cache key is made as an owned string.
    for (size_t i = missing.size(); i-- > 0;) {
        chain = load_ignore_chain(chain, *this, root, missing[i]);
        cache.emplace(std::string(missing[i]), chain);
    }
    return chain;
}

bool RootRules::name_allowed(std::string_view name) const {
    if (!only && !no_extension) return true;
    if (no_extension) {
        // The search starts at index 1, so a leading dot is no extension: ".gitignore" passes,
        // while "a.txt" must match a pattern.
        if (name.size() <= 1 || name.find('.', 1) == std::string_view::npos) return true;
    }
    for (const std::string& pattern : only_patterns) {
        if (glob_match(pattern, name, true) == GlobResult::kGlobMatch) return true;
    }
    return false;
}

// Any change to this layout changes the fingerprints. Rule files read from disk are not part of
// the text, so editing a .gitignore leaves the fingerprint as it is.
std::string RootRules::canonical_text() const {
    auto digit = [](bool b) { return b ? "1" : "0"; };
    std::string out = "qel-rules 1\n";
    out += "ci=";
    out += digit(case_insensitive);
    out += " gi=";
    out += digit(use_gitignore);
    out += " wl=";
    out += digit(only);
    out += " ne=";
    out += digit(no_extension);
    out += '\n';
    for (const IgnoreRule& rule : excludes.rules) out += "x " + rule.text + "\n";
    for (const std::string& pattern : only_patterns) out += "w " + pattern + "\n";
    if (overrides && !overrides->empty()) {
        // The count separates group layouts that the rule lines alone would not, such as one group
        // from the same group followed by an empty one.
        out += "ov n=" + std::to_string(overrides->size()) + "\n";
        for (size_t i = 0; i < overrides->size(); ++i) {
            for (const IgnoreRule& rule : (*overrides)[i].rules) {
                out += "ov" + std::to_string(i) + "=" + rule.text + "\n";
            }
        }
    }
    return out;
}

uint64_t RootRules::compute_fingerprint() const {
    uint64_t h = kFingerprintBasis;
    for (char c : canonical_text()) {
        // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits where
        // char is signed. The multiplication wraps modulo 2^64 by design.
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime64;
    }
    return h;
}

// A folder that adds no rules gets its parent's node back, so chains grow only where a rule file
// has content.
std::shared_ptr<const IgnoreChain> load_ignore_chain(std::shared_ptr<const IgnoreChain> parent,
                                                     const RootRules& rules,
                                                     const std::filesystem::path& root,
                                                     std::string_view folder) {
    if (!rules.use_gitignore) return parent;
    if (folder.empty()) {
        // Linked before the root's .gitignore, which makes this list the parent of that one.
        IgnoreList info =
            read_ignore_file(root / ".git" / "info" / "exclude", rules.case_insensitive);
        if (!info.empty()) {
            auto node = std::make_shared<IgnoreChain>();
            node->overrides = parent ? parent->overrides : nullptr;
            node->parent = std::move(parent);
            node->list = std::move(info);
            parent = std::move(node);
        }
    }
    std::filesystem::path dir = folder.empty() ? root : root / std::string(folder);
    IgnoreList own = read_ignore_file(dir / ".gitignore", rules.case_insensitive);
    if (own.empty()) return parent;
    auto node = std::make_shared<IgnoreChain>();
    // Must be read before the next line moves `parent` away and leaves it null. Copying the
    // pointer into each node carries the overrides down the chain.
    node->overrides = parent ? parent->overrides : nullptr;
    node->parent = std::move(parent);
    node->base = std::string(folder);
    node->list = std::move(own);
    return node;
}

// `use_gitignore` stays false, so chains built with these rules read no rule files from disk.
const RootRules& default_root_rules() {
    static const RootRules rules([] {
        RootRules::Inputs in;
        in.case_insensitive = true;
        in.exclude_lines = {
            ".git/",  ".idea/",     ".vs/",          ".claude/",           ".codex/",
            "build/", "build_log/", "node_modules/", "cmake-build-debug/", "cmake-build-release/"};
        return in;
    }());
    return rules;
}

}  // namespace editor
