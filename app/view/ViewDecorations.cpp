/*
 * Holds what is drawn over the text: syntax spans, search matches, diff hunks, breakpoints,
 * diagnostics, occurrences and a marked line. Each setter replaces its stored state and then asks
 * the viewport for a repaint. Syntax spans alone are reshaped on arrival, from document offsets
 * into per-line lists that spans_of_line looks up by line number.
 */
#include "app/view/ViewDecorations.h"

#include <QWidget>

#include <algorithm>

#include "app/view/TextView.h"

namespace qel_app {

void ViewDecorations::set_syntax_spans(std::vector<SyntaxSpan> spans) {
    line_spans_.clear();
    view_.layout_cache_.new_highlight();
    if (!spans.empty() && view_.document_ != nullptr) {
        const editor::PieceTable& table = view_.document_->table();
        // Sorting puts the lowest start in front, which fixes the first line a, and leaves each
        // line's pieces in ascending order.
        std::sort(spans.begin(), spans.end(),
                  [](const SyntaxSpan& a, const SyntaxSpan& b) { return a.start < b.start; });
        std::uint64_t e = 0;
        for (const SyntaxSpan& s : spans) e = std::max(e, s.start + s.length);
        const std::uint64_t limit = std::min(e, table.size());
        const std::uint32_t a = table.line_of(spans.front().start);
        // The last covered offset is limit - 1, so a span ending exactly where a line starts does
        // not pull in that line.
        const std::uint32_t b = limit == 0 ? 0 : table.line_of(limit - 1);
        if (b >= a) {
            line_spans_.resize(std::size_t{b} - a + 1);
            // Cuts each span at line starts and stores pieces relative to their line. With lines
            // starting at 0 and 10, a span at 8 of length 5 becomes {8, 2} on the first and {0, 3}
            // on the second.
            for (const SyntaxSpan& s : spans) {
                std::uint64_t start = std::min(s.start, table.size());
                const std::uint64_t end = std::min(s.start + s.length, limit);
                std::uint32_t line = table.line_of(start);
                while (start < end && line <= b) {
                    const std::uint64_t line_begin = table.line_start(line);
                    const std::uint64_t next =
                        line + 1 <= b ? table.line_start(line + 1) : table.size();
                    const std::uint64_t piece_end = std::min(end, next);
                    if (piece_end > start && line >= a) {
                        line_spans_[line - a].push_back(
                            SyntaxSpan{start - line_begin, piece_end - start, s.syntax_class});
                    }
                    start = piece_end;
                    ++line;
                }
            }
            line_spans_first_ = a;
        }
    }
    // Runs after the rebuild, and also when the spans were only cleared.
    view_.nav_.collect_bracket_exclusions();
    view_.viewport()->update();
}

void ViewDecorations::set_search_matches(std::vector<TextRange> matches,
                                         std::optional<std::size_t> current) {
    search_matches_ = std::move(matches);
    // The index is checked against the new list: 3 with three matches becomes nullopt.
    current_match_ = current && *current < search_matches_.size() ? current : std::nullopt;
    view_.viewport()->update();
}

void ViewDecorations::set_diff_hunks(std::vector<DiffHunk> hunks) {
    diff_hunks_ = std::move(hunks);
    view_.viewport()->update();
}

void ViewDecorations::set_breakpoints(std::vector<std::uint32_t> lines) {
    breakpoints_ = std::move(lines);
    view_.viewport()->update();
}

void ViewDecorations::set_diagnostics(std::vector<EditorDiagnostic> diagnostics) {
    diagnostics_ = std::move(diagnostics);
    view_.viewport()->update();
}

void ViewDecorations::set_occurrence_highlights(std::vector<TextRange> ranges) {
    occurrences_ = std::move(ranges);
    view_.viewport()->update();
}

void ViewDecorations::set_marked_line(std::int32_t line) {
    if (line == marked_line_) return;
    marked_line_ = line;
    view_.viewport()->update();
}

void ViewDecorations::set_theme_match_colors(bool on) {
    if (on == theme_match_colors_) return;
    theme_match_colors_ = on;
    view_.viewport()->update();
}

// The pointer refers into line_spans_, so it must not be kept across set_syntax_spans. A line
// inside the range without spans yields an empty vector, not null.
const std::vector<SyntaxSpan>* ViewDecorations::spans_of_line(std::uint32_t line) const {
    // Must precede the unsigned subtraction, which would wrap for earlier lines.
    if (line < line_spans_first_) return nullptr;
    const std::size_t i = line - line_spans_first_;
    return i < line_spans_.size() ? &line_spans_[i] : nullptr;
}

}  // namespace qel_app
