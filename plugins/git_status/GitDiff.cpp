/*
 * Turns the diff text git prints for one file into hunks, and derives gutter marks, old text and
 * changed spans from them. parse_file_diff walks the text line by line: a line that
 * parse_hunk_header accepts opens a hunk, and the lines after it go to that hunk until another
 * header or a line that fits no hunk. The raw offsets index the text passed in, so a caller must
 * keep that text to cut a hunk out again. Nothing is shared between calls.
 */
#include "git_status/GitDiff.h"

#include <algorithm>
#include <charconv>

namespace git_status {
namespace {

// Takes the digits off the front of `s`. std::from_chars reports an overflow as an error and would
// accept a minus sign, hence the test for negative values.
bool parse_number(std::string_view& s, int32_t& value) {
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || value < 0) return false;
    s.remove_prefix(static_cast<size_t>(end - s.data()));
    return true;
}

// "a[,b]" after its sign.
bool parse_range(std::string_view& s, int32_t& start, int32_t& count) {
    if (!parse_number(s, start)) return false;
    count = 1;
    if (!s.empty() && s.front() == ',') {
        s.remove_prefix(1);
        if (!parse_number(s, count)) return false;
    }
    return true;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool is_continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

}  // namespace

std::optional<DiffHunk> parse_hunk_header(std::string_view line) {
    if (!starts_with(line, "@@ -")) return std::nullopt;
    std::string_view s = line.substr(4);
    DiffHunk hunk;
    if (!parse_range(s, hunk.old_start, hunk.old_count)) return std::nullopt;
    if (!starts_with(s, " +")) return std::nullopt;
    s.remove_prefix(2);
    if (!parse_range(s, hunk.new_start, hunk.new_count)) return std::nullopt;
    // Git may print the enclosing function after this mark, so the rest of the line is not
    // checked.
    if (!starts_with(s, " @@")) return std::nullopt;
    hunk.header = std::string(line);
    return hunk;
}

FileDiff parse_file_diff(std::string_view text) {
    FileDiff diff;
    DiffHunk* open = nullptr;
    size_t pos = 0;
    bool seen_file = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (starts_with(line, "diff ")) {
            if (seen_file) break;
            seen_file = true;
        }
        if (auto header = parse_hunk_header(line)) {
            // The previous hunk is closed before the push_back, which may move the vector's
            // elements; `open` is taken afresh right after it.
            if (open != nullptr) open->raw_end = pos;
            header->raw_begin = pos;
            diff.hunks.push_back(std::move(*header));
            open = &diff.hunks.back();
        } else if (open == nullptr) {
            diff.file_header.append(text.substr(pos, next - pos));
        } else if (!line.empty() && (line[0] == '+' || line[0] == '-' || line[0] == ' ')) {
            open->lines.push_back({line[0], std::string(line.substr(1)), false});
        } else if (!line.empty() && line[0] == '\\') {
            if (!open->lines.empty()) open->lines.back().no_newline = true;
        } else {
            break;
        }
        pos = next;
        if (open != nullptr) open->raw_end = pos;
    }
    return diff;
}

LineMark mark_of(const DiffHunk& hunk) {
    if (hunk.old_count == 0) return {0, std::max(0, hunk.new_start - 1), hunk.new_count};
    // With no new lines git names the line before the gap, so "+4,0" already is the 0-based index
    // of the line after it, 4.
    if (hunk.new_count == 0) return {2, hunk.new_start, 1};
    return {1, std::max(0, hunk.new_start - 1), hunk.new_count};
}

bool mark_covers(const LineMark& mark, int64_t line) {
    if (mark.kind == 2) return line == mark.first_line;
    return mark.first_line <= line && line < mark.first_line + mark.line_count;
}

std::string old_text_of(const DiffHunk& hunk) {
    std::string old;
    for (const DiffLine& line : hunk.lines) {
        if (line.sign != '-') continue;
        old += line.text;
        if (!line.no_newline) old += '\n';
    }
    return old;
}

std::pair<ByteSpan, ByteSpan> changed_spans(std::string_view removed, std::string_view added) {
    const size_t shorter = std::min(removed.size(), added.size());
    size_t prefix = 0;
    while (prefix < shorter && removed[prefix] == added[prefix]) ++prefix;
    // Steps back out of a split character: "é" (C3 A9) and "è" (C3 A8) share one byte, yet the
    // prefix becomes 0.
    while (prefix > 0 && ((prefix < removed.size() && is_continuation(static_cast<unsigned char>(removed[prefix]))) ||
                          (prefix < added.size() && is_continuation(static_cast<unsigned char>(added[prefix])))))
        --prefix;
    size_t suffix = 0;
    // Bytes in the prefix may not count again in the suffix: "aa" against "aaa" has prefix 2 and
    // suffix 0, so the spans are {2,0} and {2,1}.
    while (suffix < shorter - prefix &&
           removed[removed.size() - 1 - suffix] == added[added.size() - 1 - suffix])
        ++suffix;
    // The kept tail must start on a lead byte in both lines.
    while (suffix > 0 &&
           (is_continuation(static_cast<unsigned char>(removed[removed.size() - suffix])) ||
            is_continuation(static_cast<unsigned char>(added[added.size() - suffix]))))
        --suffix;
    const auto span = [&](std::string_view s) {
        return ByteSpan{static_cast<int32_t>(prefix), static_cast<int32_t>(s.size() - prefix - suffix)};
    };
    return {span(removed), span(added)};
}

}  // namespace git_status
