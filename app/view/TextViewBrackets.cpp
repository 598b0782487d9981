// The bracket pair the view outlines around the primary caret.

#include <algorithm>

#include "editor/BracketMatch.h"
#include "view/TextView.h"

namespace qel_app {

namespace {

// 0x20000 is 131072 bytes. The same figure bounds how far from the caret spans are gathered and
// how far the matcher may search.
constexpr std::uint64_t kBracketScanBytes = 0x20000;
constexpr std::int32_t kCommentClass = 1;
constexpr std::int32_t kStringClass = 4;

}  // namespace

// Finds the pair by handing the matcher the caret, the comment and string spans near it and a byte
// limit. When syntax spans are held for some lines, the search and its result are confined to
// those lines; otherwise the plain scan limit applies and nothing is excluded.
std::optional<std::pair<std::uint64_t, std::uint64_t>> TextView::bracket_pair() const {
    if (document_ == nullptr || selections_.ranges.empty()) return std::nullopt;
    const editor::PieceTable& table = document_->table();
    const std::uint64_t c = selections_.ranges[0].caret;
    const std::uint32_t n = table.line_count();
    std::uint64_t range_start = 0;
    std::uint64_t range_end = 0;
    std::vector<editor::ExcludedSpan> excluded;
    if (!line_spans_.empty() && line_spans_first_ < n) {
        range_start = table.line_start(line_spans_first_);
        const std::uint64_t last =
            std::min<std::uint64_t>(std::uint64_t{line_spans_first_} + line_spans_.size(), n);
        range_end = last == n ? table.size() : table.line_start(static_cast<std::uint32_t>(last));
        // Only the spans the scan can reach are looked at.
        const std::uint64_t low = c > kBracketScanBytes ? c - kBracketScanBytes : 0;
        const std::uint64_t high = c + kBracketScanBytes;
        for (std::size_t i = 0; i < line_spans_.size(); ++i) {
            const auto line = static_cast<std::uint32_t>(line_spans_first_ + i);
            if (line >= n) break;
            const std::uint64_t start = table.line_start(line);
            if (start > high) break;
            // Line starts ascend, so a line past the window ends the loop, while one that ends
            // before it is merely skipped. The last line has no successor to compare with and is
            // kept.
            if (line + 1 < n && table.line_start(line + 1) < low) continue;
            for (const SyntaxSpan& s : line_spans_[i]) {
                if (s.syntax_class == kCommentClass || s.syntax_class == kStringClass)
                    excluded.push_back({start + s.start, s.length});
            }
        }
    }
    const bool ranged = range_start < range_end;
    // A caret exactly at the range's end is still accepted, since it may stand just after a
    // bracket that is the last byte inside.
    if (ranged && (c < range_start || c > range_end)) return std::nullopt;
    const std::uint64_t limit =
        ranged ? std::min(range_end - range_start, kBracketScanBytes) : kBracketScanBytes;
    std::sort(excluded.begin(), excluded.end(),
              [](const editor::ExcludedSpan& a, const editor::ExcludedSpan& b) {
                  return a.start < b.start;
              });
    const editor::BracketMatch match =
        editor::match_bracket(*document_, c, excluded.data(), excluded.size(), limit);
    if (!match.found) return std::nullopt;
    if (ranged && !(match.open >= range_start && match.close < range_end)) return std::nullopt;
    return std::make_pair(match.open, match.close);
}

}  // namespace qel_app
