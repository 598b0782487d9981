#pragma once

// Reading git's unified diff of one file: the file header, the hunks with their raw bytes (for
// applying one of them again) and their lines, and the change marks they make.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_status {

struct DiffLine {
    char sign = ' ';          // ' ', '+' or '-'
    std::string text;         // without the sign and the line feed; a carriage return stays
    bool no_newline = false;  // followed by "\ No newline at end of file"
};

struct DiffHunk {
    int32_t old_start = 0;
    int32_t old_count = 0;
    int32_t new_start = 0;
    int32_t new_count = 0;
    std::string header;  // the "@@" line without its line feed
    size_t raw_begin = 0;  // the hunk's bytes in the diff text, header included
    size_t raw_end = 0;
    std::vector<DiffLine> lines;
};

struct FileDiff {
    std::string file_header;  // everything before the first hunk
    std::vector<DiffHunk> hunks;
};

// The diff of the first file in `text`; a later file's header ends it.
FileDiff parse_file_diff(std::string_view text);

// "@@ -a[,b] +c[,d] @@": a missing count means 1.
std::optional<DiffHunk> parse_hunk_header(std::string_view line);

struct LineMark {
    int64_t kind = 0;  // 0 added, 1 changed, 2 removed
    int64_t first_line = 0;
    int64_t line_count = 0;
};

// The gutter's mark of a hunk of a diff without context.
LineMark mark_of(const DiffHunk& hunk);
// Whether the mark covers the 0-based line: a removal only its own line.
bool mark_covers(const LineMark& mark, int64_t line);

// The old lines of a hunk as they stood in the file, line endings included.
std::string old_text_of(const DiffHunk& hunk);

struct ByteSpan {
    int32_t start = 0;
    int32_t length = 0;
};
// The changed middle of a removed and an added line (between their common prefix and suffix),
// cut on UTF-8 boundaries; an empty span when the lines are equal.
std::pair<ByteSpan, ByteSpan> changed_spans(std::string_view removed, std::string_view added);

}  // namespace git_status
