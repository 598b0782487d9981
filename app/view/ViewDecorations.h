#pragma once

// What the text view paints over and beside the text besides the selections: the syntax spans
// (split by line once, so a row finds its own), search matches and the current one,
// occurrences of the word at the caret, the marked line, diagnostics, breakpoints and diff
// hunks. Each setter repaints the view.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/view/ViewTypes.h"
#include "editor/PluginAPI.h"

namespace qel_app {

class TextView;

class ViewDecorations {
  public:
    explicit ViewDecorations(TextView& view) : view_(view) {}

    void set_syntax_spans(std::vector<SyntaxSpan> spans);
    void set_search_matches(std::vector<TextRange> matches, std::optional<std::size_t> current);
    void set_diff_hunks(std::vector<DiffHunk> hunks);
    void set_breakpoints(std::vector<std::uint32_t> lines);
    void set_diagnostics(std::vector<EditorDiagnostic> diagnostics);
    void set_occurrence_highlights(std::vector<TextRange> ranges);
    void set_marked_line(std::int32_t line);
    void set_theme_match_colors(bool on);

    // A line's spans with offsets from the line's start; nullptr outside the highlighted lines.
    const std::vector<SyntaxSpan>* spans_of_line(std::uint32_t line) const;
    const std::vector<std::vector<SyntaxSpan>>& line_spans() const { return line_spans_; }
    std::uint32_t line_spans_first() const { return line_spans_first_; }
    const std::vector<TextRange>& search_matches() const { return search_matches_; }
    std::optional<std::size_t> current_match() const { return current_match_; }
    const std::vector<TextRange>& occurrences() const { return occurrences_; }
    const std::vector<DiffHunk>& diff_hunks() const { return diff_hunks_; }
    const std::vector<std::uint32_t>& breakpoints() const { return breakpoints_; }
    const std::vector<EditorDiagnostic>& diagnostics() const { return diagnostics_; }
    std::int32_t marked_line() const { return marked_line_; }
    bool theme_match_colors() const { return theme_match_colors_; }

  private:
    TextView& view_;
    std::vector<std::uint32_t> breakpoints_;
    std::vector<DiffHunk> diff_hunks_;
    std::vector<EditorDiagnostic> diagnostics_;
    std::vector<TextRange> search_matches_;
    std::optional<std::size_t> current_match_;
    std::vector<TextRange> occurrences_;
    std::int32_t marked_line_ = -1;
    bool theme_match_colors_ = false;
    std::vector<std::vector<SyntaxSpan>> line_spans_;
    std::uint32_t line_spans_first_ = 0;
};

}  // namespace qel_app
