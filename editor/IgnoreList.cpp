#include "editor/IgnoreList.h"

#include <cstring>

#include "editor/platform/FileSystem.h"

namespace editor {

IgnoreList::IgnoreList(const std::vector<std::string>& lines, bool ci) : case_insensitive(ci) {
    rules.reserve(lines.size());
    for (const std::string& line : lines) {
        if (auto rule = parse_ignore_rule(line)) rules.push_back(std::move(*rule));
    }
}

int IgnoreList::match(std::string_view path, bool is_dir) const {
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
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    return list;
}

IgnoreList read_ignore_file(const std::filesystem::path& file, bool ci) {
    IgnoreList empty;
    empty.case_insensitive = ci;
    auto info = platform::file_info(file);
    if (!info || info->size == 0) return empty;
    auto handle = platform::open_regular_for_read(file);
    if (!handle) return empty;
    std::string bytes(static_cast<size_t>(std::min(info->size, kIgnoreFileReadLimit)), '\0');
    int64_t got = platform::read_at(*handle, 0, bytes.data(), bytes.size());
    if (got <= 0) return empty;
    bytes.resize(static_cast<size_t>(got));
    if (bytes.find('\0') != std::string::npos) return empty;
    return parse_ignore_text(bytes, ci);
}

}  // namespace editor
