#include "editor/DocumentFind.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <re2/re2.h>

#include "editor/CaseFolding.h"
#include "editor/Document.h"

namespace editor {
namespace {

bool whole_word_in(const PieceTable& table, uint64_t begin, uint64_t end) {
    if (begin > 0 && is_word_byte(table.at(begin - 1))) return false;
    if (end < table.size() && is_word_byte(table.at(end))) return false;
    return true;
}

// Calls on_match(begin) for every occurrence of the matcher's pattern that begins in
// [from, begin_limit), overlapping ones included, in order, until it returns false. Each chunk is
// searched in place; only a carry (the last bytes seen) and as many bytes of the next chunk are
// copied, to find the occurrences that straddle a piece border.
//
// A case-blind comparison decodes whole characters and may read up to 3 bytes past a match's
// end. An occurrence is therefore decided only where those bytes are in view (or the text ends
// there); one nearer to the end of a chunk is left to the next window, which starts in the carry.
template <typename OnMatch>
void scan_literal(const PieceTable& table, const PieceTable::NodePtr& root, uint64_t size,
                  const LiteralMatcher& matcher, uint64_t from, uint64_t begin_limit,
                  OnMatch&& on_match) {
    const uint64_t n = matcher.pattern().size();
    begin_limit = std::min(begin_limit, size);
    if (n == 0 || from >= begin_limit) return;
    const uint64_t lookahead = matcher.case_sensitive() ? 0 : 3;
    const uint64_t keep = n - 1 + lookahead;
    const uint64_t visit_end = std::min(size, begin_limit + keep);
    std::string carry;
    std::string joint;
    uint64_t chunk_pos = from;
    uint64_t decided_until = from;  // every begin below it was reported or rejected
    // Searches one window at document offset `base`; false when on_match asked to stop.
    auto search = [&](std::string_view window, uint64_t base) {
        const uint64_t window_end = base + window.size();
        const bool at_end = window_end >= visit_end;
        uint64_t p = decided_until > base ? decided_until - base : 0;
        while (auto hit = matcher.find(window, p)) {
            const uint64_t begin = base + *hit;
            if (begin >= begin_limit) return false;
            if (!at_end && begin + n + lookahead > window_end) break;
            decided_until = begin + 1;
            if (!on_match(begin)) return false;
            p = *hit + 1;
        }
        return true;
    };
    table.for_each_chunk(root, from, visit_end - from, [&](std::string_view chunk) {
        if (!carry.empty()) {
            joint.assign(carry);
            joint.append(chunk.substr(0, std::min<uint64_t>(keep, chunk.size())));
            if (!search(joint, chunk_pos - carry.size())) return false;
        }
        if (!search(chunk, chunk_pos)) return false;
        if (keep > 0) {
            if (chunk.size() >= keep) {
                carry.assign(chunk.substr(chunk.size() - keep));
            } else {
                carry.append(chunk);
                if (carry.size() > keep) carry.erase(0, carry.size() - keep);
            }
        }
        chunk_pos += chunk.size();
        return true;
    });
}

// Offset of the first byte of the line holding `offset`: one past the last LF before it. Read
// backwards in growing windows, so no estimated line start is ever used.
uint64_t line_begin_before(const PieceTable& table, uint64_t offset) {
    offset = std::min(offset, table.size());
    uint64_t window = 64 * 1024;
    uint64_t end = offset;
    while (end > 0) {
        const uint64_t begin = end > window ? end - window : 0;
        const std::string bytes = table.text(begin, end - begin);
        const void* lf = ::memrchr(bytes.data(), '\n', bytes.size());
        if (lf != nullptr) {
            return begin + static_cast<uint64_t>(static_cast<const char*>(lf) - bytes.data()) + 1;
        }
        end = begin;
        window = std::min<uint64_t>(window * 2, 16 * 1024 * 1024);
    }
    return 0;
}

// Hands every line from `from` (a line start) to the end to on_line(line, line_offset), each
// without its LF, until it returns false. A line inside one chunk is handed in place; only a line
// that crosses a piece border is copied, and never more than that line.
template <typename OnLine>
void walk_lines(const PieceTable& table, uint64_t from, OnLine&& on_line) {
    const uint64_t size = table.size();
    if (from > size) return;
    std::string pending;  // start of a line cut by a chunk end
    uint64_t line_offset = from;
    uint64_t chunk_pos = from;
    bool going = true;
    table.for_each_chunk(table.root(), from, size - from, [&](std::string_view chunk) {
        size_t at = 0;
        while (at < chunk.size()) {
            const void* hit = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
            if (hit == nullptr) {
                pending.append(chunk.substr(at));
                break;
            }
            const size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
            std::string_view line = chunk.substr(at, lf - at);
            if (!pending.empty()) {
                pending.append(line);
                line = pending;
            }
            if (!on_line(line, line_offset)) {
                going = false;
                return false;
            }
            pending.clear();
            line_offset = chunk_pos + lf + 1;
            at = lf + 1;
        }
        chunk_pos += chunk.size();
        return true;
    });
    // The last line, after the final LF (possibly empty).
    if (going) on_line(std::string_view(pending), line_offset);
}

}  // namespace

std::vector<MatchSpan> find_all(const Document& document, std::string_view pattern, uint64_t start,
                                uint64_t end, QueryFlags flags) {
    std::vector<MatchSpan> out;
    const PieceTable& table = document.table();
    if (pattern.empty() || start >= std::min(end, table.size())) return out;
    const LiteralMatcher matcher(pattern, flags.match_case != 0);
    const uint64_t n = pattern.size();
    scan_literal(table, table.root(), table.size(), matcher, start, end, [&](uint64_t begin) {
        if (flags.whole_word == 0 || whole_word_in(table, begin, begin + n)) {
            out.push_back({begin, begin + n});
        }
        return true;
    });
    return out;
}

std::optional<MatchSpan> find_next(const Document& document, std::string_view pattern,
                                   uint64_t start, QueryFlags flags) {
    const PieceTable& table = document.table();
    if (pattern.empty()) return std::nullopt;
    std::optional<MatchSpan> found;
    if (flags.regex == 0) {
        if (start >= table.size()) return std::nullopt;
        const LiteralMatcher matcher(pattern, flags.match_case != 0);
        const uint64_t n = pattern.size();
        scan_literal(table, table.root(), table.size(), matcher, start, table.size(),
                     [&](uint64_t begin) {
            if (flags.whole_word != 0 && !whole_word_in(table, begin, begin + n)) return true;
            found = MatchSpan{begin, begin + n};
            return false;
        });
        return found;
    }
    const auto program = compile_regex(pattern, flags.match_case != 0);
    if (!program->ok() || start > table.size()) return std::nullopt;
    const uint64_t first_line = line_begin_before(table, start);
    walk_lines(table, first_line, [&](std::string_view line, uint64_t line_offset) {
        const uint64_t column = line_offset < start ? start - line_offset : 0;
        if (column > line.size()) return true;
        if (auto hit = next_regex_match(*program, line, column)) {
            found = MatchSpan{line_offset + hit->begin, line_offset + hit->end};
            return false;
        }
        return true;
    });
    return found;
}

std::vector<MatchSpan> find_matches(const Document& document, std::string_view pattern,
                                    QueryFlags flags, const std::function<bool()>& stop) {
    std::vector<MatchSpan> out;
    const PieceTable& table = document.table();
    if (pattern.empty()) return out;
    if (flags.regex == 0) {
        uint64_t offset = 0;
        while (offset < table.size()) {
            if (stop && stop()) break;
            const auto hit = find_next(document, pattern, offset, flags);
            if (!hit) break;
            out.push_back(*hit);
            offset = hit->end > hit->begin ? hit->end : hit->begin + 1;
        }
        return out;
    }
    const auto program = compile_regex(pattern, flags.match_case != 0);
    if (!program->ok()) return out;
    walk_lines(table, 0, [&](std::string_view line, uint64_t line_offset) {
        uint64_t column = 0;
        while (auto hit = next_regex_match(*program, line, column)) {
            if (stop && stop()) return false;
            out.push_back({line_offset + hit->begin, line_offset + hit->end});
            column = hit->end;
        }
        return true;
    });
    return out;
}

std::vector<MatchSpan> find_all_in_snapshot(const PieceTable& table,
                                            const PieceTable::Snapshot& snapshot,
                                            std::string_view pattern, uint64_t start, uint64_t end,
                                            QueryFlags flags, const std::function<bool()>& stop,
                                            const std::function<bool()>& cancelled) {
    std::vector<MatchSpan> out;
    const uint64_t size = snapshot.bytes;
    end = std::min(end, size);
    if (pattern.empty() || start >= end) return out;
    const LiteralMatcher matcher(pattern, flags.match_case != 0);
    const uint64_t n = pattern.size();
    auto word_byte_at = [&](uint64_t offset) {
        const std::string byte = table.text_of(snapshot, offset, 1);
        return !byte.empty() && is_word_byte(static_cast<unsigned char>(byte[0]));
    };
    uint64_t kept_end = 0;
    bool going = true;
    // In slices, so that a search with few matches still hears a cancellation soon.
    constexpr uint64_t kSlice = 8 * 1024 * 1024;
    for (uint64_t from = start; going && from < end; from += kSlice) {
        if (cancelled && cancelled()) break;
        const uint64_t to = std::min(end, from + kSlice);
        scan_literal(table, snapshot.root, size, matcher, from, to, [&](uint64_t begin) {
            if (begin < kept_end || begin + n > end) return true;
            if (flags.whole_word != 0 && ((begin > 0 && word_byte_at(begin - 1)) ||
                                          (begin + n < size && word_byte_at(begin + n))))
                return true;
            if (stop && stop()) {
                going = false;
                return false;
            }
            out.push_back({begin, begin + n});
            kept_end = begin + n;
            return true;
        });
    }
    return out;
}

}  // namespace editor
