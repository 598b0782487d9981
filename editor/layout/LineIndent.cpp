/*
 * Measures indentation and derives folds from it. line_indent reads a line up to its first byte
 * that is neither space nor tab, and indent_region calls it on the following lines until one is no
 * deeper than the first or too many are blank. Neither keeps state between calls.
 */
#include "editor/layout/LineIndent.h"

namespace editor::layout {

LineIndent line_indent(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) {
    LineIndent result;
    if (line >= text.line_count()) return result;
    const std::uint64_t tab = tab_width > 0 ? static_cast<std::uint64_t>(tab_width) : 4;
    const std::uint64_t begin = text.line_start(line);
    const std::uint64_t end = line + 1 < text.line_count() ? text.line_start(line + 1) : text.size();
    if (end <= begin) return result;
    std::uint64_t columns = 0;
    text.for_each_chunk(begin, end - begin, [&](std::string_view chunk) {
        for (char ch : chunk) {
            if (ch == ' ') {
                ++columns;
            } else if (ch == '\t') {
                // Goes to the next tab stop: with a tab of 4, column 2 moves to 4 and column 4 to
                // 8.
                columns += tab - columns % tab;
            } else {
                // The bytes read include the line ending, which stops the scan but leaves the line
                // blank.
                if (ch != '\r' && ch != '\n') result.blank = false;
                return false;
            }
        }
        return true;
    });
    result.columns = columns > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(columns);
    return result;
}

std::optional<LineRange> indent_region(const ILineSource& text, std::uint32_t line, std::int32_t tab_width) {
    const std::uint32_t count = text.line_count();
    if (line >= count) return std::nullopt;
    const LineIndent base = line_indent(text, line, tab_width);
    if (base.blank) return std::nullopt;
    std::uint32_t end = line;
    std::uint32_t blanks = 0;
    for (std::uint32_t j = line + 1; j < count; ++j) {
        const LineIndent li = line_indent(text, j, tab_width);
        if (li.blank) {
            if (++blanks > kMaxBlankRun) break;
            continue;
        }
        if (li.columns <= base.columns) break;
        // Only a deeper line moves end, so inner blanks belong to the fold and trailing ones do
        // not: columns 0, 4, blank, 4, blank, 0 give {0,3}.
        end = j;
        blanks = 0;
    }
    if (end == line) return std::nullopt;
    return LineRange{line, end};
}

}  // namespace editor::layout
