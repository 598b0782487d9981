#pragma once

// The text view's folding: the fold regions (from the highlighter, or found by indentation) and
// the folds the user collapsed, kept on their lines while edits move them. The row map gets the
// collapsed folds as a fold set and hides their lines.

#include <cstdint>
#include <utility>
#include <vector>

#include "editor/Document.h"
#include "editor/layout/FoldRanges.h"
#include "editor/layout/FoldSet.h"

namespace qel_app {

class TextView;

class ViewFolds {
  public:
    using FoldLines = std::pair<std::uint32_t, std::uint32_t>;

    explicit ViewFolds(TextView& view) : view_(view) {}

    bool folding_enabled() const;
    void set_fold_ranges(std::vector<FoldLines> ranges, std::uint64_t change_count_at_request);
    void clear_fold_ranges();
    // The fold around the caret's line.
    void toggle_fold();
    void toggle_fold_at(std::uint32_t line, bool keep_scroll);

    // A new document: no regions, nothing collapsed.
    void reset();
    // Moves the collapsed folds with an edit; regions are matched again on the next build.
    void on_change(const editor::Document::Change& change);
    // Whether any fold was collapsed.
    bool clear_collapsed();
    // Opens the collapsed folds that hide a line; whether any was.
    bool open_around(std::uint32_t line);
    // Hands the row map the current fold set.
    void apply();

    const std::vector<FoldLines>& collapsed() const { return collapsed_folds_; }
    const editor::layout::FoldRanges& ranges() const { return fold_ranges_; }

  private:
    // The collapsed folds matched against the regions again when an edit made them stale.
    editor::layout::FoldSet build();
    void shift(const editor::Document::Change& change);

    TextView& view_;
    std::vector<FoldLines> collapsed_folds_;
    bool folds_dirty_ = true;
    editor::layout::FoldRanges fold_ranges_;
    bool explicit_folds_stale_ = false;
};

}  // namespace qel_app
