/*
 * Decides whether a path is excluded by asking each folder's rules in turn, nearest first, and
 * then the override lists. Two small helpers recognise the whole-path names of Git's own rule
 * files.
 */
#include "editor/IgnoreChain.h"

namespace editor {
namespace {

bool equals_folded(std::string_view a, std::string_view b, bool ci) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (ci) {
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + ('a' - 'A'));
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + ('a' - 'A'));
        }
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool IgnoreChain::ignored(std::string_view path, bool is_dir) const {
    bool excluded = false;
    for (const IgnoreChain* node = this; node != nullptr; node = node->parent.get()) {
        std::string_view sub = path;
        if (!node->base.empty()) {
            const std::string& b = node->base;
            // The size test keeps the index in range, and the slash test keeps base "src" from
            // claiming "src2/a". The base folder itself is not below its own rules, so "src" goes
            // on to the parent node.
            if (path.size() <= b.size() || path[b.size()] != '/' ||
                path.compare(0, b.size(), b) != 0) {
                continue;
            }
            sub = path.substr(b.size() + 1);
        }
        IgnoreList::Verdict verdict = node->list.match(sub, is_dir);
        if (verdict != IgnoreList::kNoMatch) {
            excluded = verdict == IgnoreList::kExcluded;
            break;
        }
    }
    if (!overrides) return excluded;
    // An excluded path stays included only if each list re-includes it: one list without a match
    // returns true. One excluding list is enough for a path the chain let through.
    for (const IgnoreList& list : *overrides) {
        IgnoreList::Verdict verdict = list.match(path, is_dir);
        if (verdict == IgnoreList::kExcluded) return true;
        if (verdict == IgnoreList::kNoMatch && excluded) return true;
    }
    return false;
}

bool is_git_info_exclude(std::string_view path, bool ci) {
    return equals_folded(path, ".git/info/exclude", ci);
}

bool is_gitignore_path(std::string_view path, bool ci) {
    return equals_folded(path, ".gitignore", ci);
}

}  // namespace editor
