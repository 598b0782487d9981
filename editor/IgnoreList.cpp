/*
 * Turns rule text into an ordered rule list and answers which rule decides for a path. Reading a
 * file leads to parsing its text, which fills the rules and then builds the index, so a list is
 * ready for fast matching when it is returned. A match probes the hash tables first and tries glob
 * rules only while one could still beat the best index found. When the index does not fit the
 * list, a backward scan over the rules gives the answer instead.
 */
#include "editor/IgnoreList.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "editor/platform/FileSystem.h"

namespace editor {

// Lookup tables over a list's rules, so a verdict costs a few hash probes instead of one test per
// rule. Each table keeps, per key, the highest rule index that applies to any entry and to files
// (rules ending in "/" apply to folders only); the highest matching index over all tables is the
// last matching rule, which decides.
struct IgnoreListIndex {
    struct Best {
        int32_t any = -1;
        int32_t files = -1;
        // With "build" as rule 1 and "build/" as rule 3, `any` becomes 3 and `files` 1, so a
        // folder is decided by rule 3 and a file by rule 1.
        void add(int32_t index, bool dir_only) {
            any = std::max(any, index);
            if (!dir_only) files = std::max(files, index);
        }
        int32_t get(bool is_dir) const { return is_dir ? any : files; }
    };
    // Being transparent, together with std::equal_to<>, lets `find` take a string_view without
    // building a std::string for each probe.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using Map = std::unordered_map<std::string, Best, Hash, std::equal_to<>>;
    struct ByLength {
        size_t length = 0;
        Map map;
    };
    // Glob rules in falling index order, with the byte their subject must start with (-1: any).
    struct GlobEntry {
        int32_t index = 0;
        int16_t first = -1;
        int16_t last = -1;  // the byte the subject must end with (-1: any)
        bool anchored = false;
        bool dir_only = false;
    };

    Map exact_names;  // unanchored exact rules, by the last path component
    Map exact_paths;  // anchored exact rules, by the whole path
    std::vector<ByLength> prefixes;
    std::vector<ByLength> suffixes;
    Best any;
    std::vector<GlobEntry> globs;
};

namespace {

inline char fold_char(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

std::string folded(std::string_view s, bool ci) {
    std::string out(s);
    if (ci) {
        for (char& c : out) c = fold_char(c);
    }
    return out;
}

// One table per literal length, so a match cuts its key once per length. Adding a length may move
// the earlier tables, so the returned reference must be used before the next call.
IgnoreListIndex::Map& map_for_length(std::vector<IgnoreListIndex::ByLength>& tables,
                                     size_t length) {
    for (auto& t : tables) {
        if (t.length == length) return t.map;
    }
    tables.push_back({length, {}});
    return tables.back().map;
}

inline int32_t probe(const IgnoreListIndex::Map& map, std::string_view key, bool is_dir) {
    auto it = map.find(key);
    return it == map.end() ? -1 : it->second.get(is_dir);
}

}  // namespace

IgnoreList::IgnoreList(const std::vector<std::string>& lines, bool ci) : case_insensitive(ci) {
    rules.reserve(lines.size());
    for (const std::string& line : lines) {
        // Dropped lines take no index: rule indices count the kept rules, and only their relative
        // order matters.
        if (auto rule = parse_ignore_rule(line)) rules.push_back(std::move(*rule));
    }
    reindex();
}

void IgnoreList::reindex() {
    auto index = std::make_shared<IgnoreListIndex>();
    const bool ci = case_insensitive;
    // Going backwards puts the glob entries in falling index order, which the early exit in
    // `match` depends on. The hash tables keep maxima and would come out the same in either order.
    for (size_t i = rules.size(); i-- > 0;) {
        const IgnoreRule& r = rules[i];
        const auto at = static_cast<int32_t>(i);
        switch (r.kind) {
            case IgnoreRule::Kind::Exact:
                (r.anchored ? index->exact_paths : index->exact_names)[folded(r.literal, ci)].add(
                    at, r.dir_only);
                break;
            case IgnoreRule::Kind::Any:
                index->any.add(at, r.dir_only);
                break;
            case IgnoreRule::Kind::Prefix:
                map_for_length(index->prefixes, r.literal.size())[folded(r.literal, ci)].add(
                    at, r.dir_only);
                break;
            case IgnoreRule::Kind::Suffix:
                map_for_length(index->suffixes, r.literal.size())[folded(r.literal, ci)].add(
                    at, r.dir_only);
                break;
            case IgnoreRule::Kind::Glob: {
                IgnoreListIndex::GlobEntry e;
                e.index = at;
                if (!r.literal.empty()) {
                    // For "a*b" the entry gets first 'a' and last 'b'. The cast through unsigned
                    // char keeps bytes from 0x80 up non-negative, so -1 stays free to mean any
                    // byte.
                    e.first = static_cast<int16_t>(
                        static_cast<unsigned char>(ci ? fold_char(r.literal[0]) : r.literal[0]));
                }
                if (!r.tail.empty()) {
                    e.last = static_cast<int16_t>(static_cast<unsigned char>(
                        ci ? fold_char(r.tail.back()) : r.tail.back()));
                }
                e.anchored = r.anchored;
                e.dir_only = r.dir_only;
                index->globs.push_back(e);
                break;
            }
        }
    }
    // Copies may still hold the old index, so a new object replaces it here and the old one is
    // left untouched.
    index_ = std::move(index);
    indexed_rules_ = rules.size();
    indexed_case_ = case_insensitive;
}

IgnoreList::Verdict IgnoreList::match(std::string_view path, bool is_dir) const {
    // A default-constructed list has no index, and a changed rule count or case flag makes the
    // stored one unusable. The scan needs neither.
    if (!index_ || indexed_rules_ != rules.size() || indexed_case_ != case_insensitive) {
        return match_by_scan(path, is_dir);
    }
    const IgnoreListIndex& ix = *index_;
    const bool ci = case_insensitive;
    // The buffer keeps its capacity between calls on a thread, which saves an allocation per path.
    // `key_path` and `key_last` point into it, so it must not change before the verdict is found.
    thread_local std::string folded_path;
    std::string_view key_path = path;
    if (ci) {
        folded_path.assign(path);
        for (char& c : folded_path) c = fold_char(c);
        key_path = folded_path;
    }
    std::string_view key_last = key_path;
    size_t slash = key_path.rfind('/');
    if (slash != std::string_view::npos) key_last = key_path.substr(slash + 1);

    int32_t best = ix.any.get(is_dir);
    if (!ix.exact_names.empty()) best = std::max(best, probe(ix.exact_names, key_last, is_dir));
    if (!ix.exact_paths.empty()) best = std::max(best, probe(ix.exact_paths, key_path, is_dir));
    // The parser makes prefix and suffix rules only from patterns without a slash, so the last
    // component is the right subject. For "build*" the length is 5, and "builder" is probed as
    // "build".
    for (const auto& t : ix.prefixes) {
        if (key_last.size() >= t.length) {
            best = std::max(best, probe(t.map, key_last.substr(0, t.length), is_dir));
        }
    }
    for (const auto& t : ix.suffixes) {
        if (key_last.size() >= t.length) {
            best =
                std::max(best, probe(t.map, key_last.substr(key_last.size() - t.length), is_dir));
        }
    }
    // Folding keeps the byte length, so the key's size also cuts the original path. Glob rules get
    // the original spelling because `matches_subject` folds for itself.
    std::string_view last = path.substr(path.size() - key_last.size());
    // -2 equals neither a byte nor the -1 of an open entry, so an empty subject fails each entry
    // that demands a certain byte.
    const int16_t first_last = key_last.empty() ? -2 : static_cast<unsigned char>(key_last[0]);
    const int16_t first_path = key_path.empty() ? -2 : static_cast<unsigned char>(key_path[0]);
    // Both subjects end where the path ends.
    const int16_t last_byte = key_path.empty() ? -2 : static_cast<unsigned char>(key_path.back());
    for (const auto& g : ix.globs) {
        // Later entries have lower indices still, so none can win. With "*.log", "a*b" and
        // "!keep.log" as rules 0 to 2, "keep.log" has best 2 from the exact names, the glob at 1
        // ends the loop, and the verdict is re-included.
        if (g.index <= best) break;
        if (g.dir_only && !is_dir) continue;
        if (g.first >= 0 && g.first != (g.anchored ? first_path : first_last)) continue;
        if (g.last >= 0 && g.last != last_byte) continue;
        if (rules[static_cast<size_t>(g.index)].matches_subject(g.anchored ? path : last, ci)) {
            best = g.index;
            break;
        }
    }
    if (best < 0) return kNoMatch;
    return rules[static_cast<size_t>(best)].negated ? kReincluded : kExcluded;
}

// Running from the last rule to the first makes the first hit the deciding one, the same rule the
// index would find.
IgnoreList::Verdict IgnoreList::match_by_scan(std::string_view path, bool is_dir) const {
    // The last component is found once for all unanchored rules.
    std::string_view last = path;
    size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) last = path.substr(slash + 1);
    for (size_t i = rules.size(); i-- > 0;) {
        const IgnoreRule& rule = rules[i];
        if (rule.dir_only && !is_dir) continue;
        if (rule.matches_subject(rule.anchored ? path : last, case_insensitive)) {
            return rule.negated ? kReincluded : kExcluded;
        }
    }
    return kNoMatch;
}

IgnoreList parse_ignore_text(std::string_view text, bool ci) {
    IgnoreList list;
    list.case_insensitive = ci;
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
    while (true) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (auto rule = parse_ignore_rule(line)) list.rules.push_back(std::move(*rule));
        // This must come before the prefix is removed: npos + 1 wraps to 0, so the text would
        // never shrink and the loop would not end.
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    // The rules were added directly, so without this call each match would fall back to the scan.
    list.reindex();
    return list;
}

IgnoreList read_ignore_file(const std::filesystem::path& file, bool ci) {
    IgnoreList empty;
    empty.case_insensitive = ci;
    auto info = platform::file_info(file);
    if (!info || info->size == 0) return empty;
    auto handle = platform::open_regular_for_read(file);
    if (!handle) return empty;
    // The limit caps the allocation whatever size the file reports. A line cut off at the limit is
    // parsed as it stands.
    std::string bytes(static_cast<size_t>(std::min(info->size, kIgnoreFileReadLimit)), '\0');
    int64_t got = platform::read_at(*handle, 0, bytes.data(), bytes.size());
    if (got <= 0) return empty;
    // The buffer starts out filled with NULs, so after a short read the unread rest must go before
    // the NUL test, or a plain text file would give an empty list.
    bytes.resize(static_cast<size_t>(got));
    if (bytes.find('\0') != std::string::npos) return empty;
    return parse_ignore_text(bytes, ci);
}

}  // namespace editor
