/*
 * Keeps the user's collapsed line ranges valid across edits and turns them into the fold set the
 * row map hides lines by. An edit just shifts line numbers and sets a dirty flag; build() later
 * matches the shifted folds against the regions, so matching costs nothing until a fold set is
 * needed. Code here that changes the folds and shows the result follows one order: alter the list,
 * apply(), update the scroll ranges, then repaint.
 */
#include "app/view/ViewFolds.h"

#include <algorithm>
#include <limits>

#include "app/editing/EditController.h"
#include "app/view/TextView.h"
#include "editor/layout/PieceTableLineSource.h"

namespace qel_app {

namespace {

using editor::Document;
using editor::layout::FoldRanges;
using editor::layout::FoldSet;

// Fold regions are found with indentation in steps of four, whatever the view's tab width.
constexpr std::int32_t kFoldTabWidth = 4;

}  // namespace

void ViewFolds::reset() {
    collapsed_folds_.clear();
    folds_dirty_ = true;
    fold_ranges_ = FoldRanges();
    explicit_folds_stale_ = false;
}

// The shift comes first so that the next build() looks the folds up by their new start lines.
// Regions that came from outside still carry the old line numbers, hence the stale flag.
void ViewFolds::on_change(const Document::Change& change) {
    shift(change);
    folds_dirty_ = true;
    explicit_folds_stale_ = true;
}

bool ViewFolds::clear_collapsed() {
    if (collapsed_folds_.empty()) return false;
    collapsed_folds_.clear();
    return true;
}

bool ViewFolds::open_around(std::uint32_t line) {
    if (!folding_enabled() || collapsed_folds_.empty()) return false;
    const auto before = collapsed_folds_.size();
    std::erase_if(collapsed_folds_,
                  [line](const FoldLines& f) { return f.first < line && line <= f.second; });
    return collapsed_folds_.size() != before;
}

void ViewFolds::shift(const Document::Change& change) {
    if (change.kind == Document::Change::Replaced) {
        collapsed_folds_.clear();
        return;
    }
    if (change.kind != Document::Change::Inserted && change.kind != Document::Change::Erased)
        return;
    const std::uint64_t n = change.kind == Document::Change::Inserted ? change.newlines_inserted
                                                                      : change.newlines_removed;
    if (n == 0 || collapsed_folds_.empty()) return;
    const std::uint64_t l = change.first_line;
    const std::uint64_t big = std::numeric_limits<std::uint32_t>::max();
    for (FoldLines& fold : collapsed_folds_) {
        if (change.kind == Document::Change::Inserted) {
            if (fold.first > l)
                fold.first = static_cast<std::uint32_t>(std::min(big, fold.first + n));
            if (fold.second >= l)
                fold.second = static_cast<std::uint32_t>(std::min(big, fold.second + n));
        } else {
            // Lines inside the erased text land on the line the erase began in.
            const auto map = [&](std::uint64_t x) -> std::uint32_t {
                if (x <= l) return static_cast<std::uint32_t>(x);
                if (x <= l + n) return static_cast<std::uint32_t>(l);
                return static_cast<std::uint32_t>(x - n);
            };
            fold.first = map(fold.first);
            fold.second = map(fold.second);
        }
        fold.second = std::max(fold.second, fold.first);
    }
}

bool ViewFolds::folding_enabled() const {
    return view_.document_ != nullptr && view_.document_->features().folding;
}

// With folding off the dirty flag stays set, so matching waits until folding is on again.
FoldSet ViewFolds::build() {
    if (view_.document_ == nullptr) return FoldSet();
    const editor::layout::PieceTableLineSource source(view_.document_->table());
    if (folding_enabled() && folds_dirty_) {
        // While explicit regions lag behind an edit, a fold without a region is kept, as its
        // region may merely sit on an old line. Otherwise such a fold is dropped.
        const bool keep_unmatched = fold_ranges_.explicit_ranges() && explicit_folds_stale_;
        std::vector<FoldLines> kept;
        for (const FoldLines& fold : collapsed_folds_) {
            if (const auto region = fold_ranges_.end_of(source, fold.first, kFoldTabWidth)) {
                // The end is taken from the region again, so a fold grows or shrinks with the text
                // it covers.
                kept.emplace_back(fold.first, region->second);
            } else if (keep_unmatched) {
                kept.push_back(fold);
            }
        }
        collapsed_folds_ = std::move(kept);
        folds_dirty_ = false;
    }
    // With folding disabled the row map gets an empty set, but the collapsed list survives for
    // later.
    return FoldSet(folding_enabled() ? collapsed_folds_ : std::vector<FoldLines>{},
                   view_.document_->table().line_count());
}

void ViewFolds::apply() {
    if (view_.row_map_ == nullptr) return;
    if (view_.row_map_->set_folds(build()) && view_.scheduler_ != nullptr)
        view_.scheduler_->request_tick();
}

void ViewFolds::set_fold_ranges(std::vector<FoldLines> ranges,
                                std::uint64_t change_count_at_request) {
    const bool had = fold_ranges_.explicit_ranges();
    fold_ranges_ = FoldRanges(std::move(ranges));
    // The first explicit list replaces regions found by indentation, and folds collapsed on those
    // are dropped. Later lists leave the collapsed folds to build().
    if (!had) collapsed_folds_.clear();
    // If the text changed between request and arrival, the ranges are already old: requested at
    // count 41 and delivered at 42, they are stale.
    explicit_folds_stale_ = change_count_at_request != view_.change_count_;
    folds_dirty_ = true;
    apply();
    view_.update_scroll_ranges();
    view_.viewport()->update();
}

void ViewFolds::clear_fold_ranges() {
    if (!fold_ranges_.explicit_ranges()) return;
    fold_ranges_ = FoldRanges();
    collapsed_folds_.clear();
    folds_dirty_ = true;
    apply();
    view_.update_scroll_ranges();
    view_.viewport()->update();
}

void ViewFolds::toggle_fold() {
    if (!folding_enabled()) return;
    const FoldSet set = build();
    const editor::layout::PieceTableLineSource source(view_.document_->table());
    const std::uint32_t l = view_.primary_line();
    // A region starting on the caret's line wins over one around it. Failing that, a collapsed
    // fold found for the line is tried before the surrounding open region.
    if (fold_ranges_.is_fold_start(source, l, kFoldTabWidth)) {
        toggle_fold_at(l, false);
        return;
    }
    std::optional<std::uint32_t> start;
    if (const auto fold = set.fold_start_of(l)) {
        start = fold->first;
    } else if (const auto region = fold_ranges_.region_at(source, l, kFoldTabWidth)) {
        start = region->first;
    }
    if (start) toggle_fold_at(*start, false);
}

void ViewFolds::toggle_fold_at(std::uint32_t line, bool keep_scroll) {
    if (!folding_enabled()) return;
    // Called for its effect on collapsed_folds_, so that the search below compares current start
    // lines.
    build();
    const auto it = std::find_if(collapsed_folds_.begin(), collapsed_folds_.end(),
                                 [line](const FoldLines& f) { return f.first == line; });
    if (it != collapsed_folds_.end()) {
        collapsed_folds_.erase(it);
    } else {
        const editor::layout::PieceTableLineSource source(view_.document_->table());
        if (const auto region = fold_ranges_.end_of(source, line, kFoldTabWidth)) {
            const std::uint32_t end = region->second;
            collapsed_folds_.emplace_back(line, end);
            const editor::PieceTable& table = view_.document_->table();
            std::sort(
                view_.selections_.ranges.begin(), view_.selections_.ranges.end(),
                [](const SelectionRange& a, const SelectionRange& b) { return a.caret < b.caret; });
            const std::uint64_t folded_start = table.line_start(line);
            for (SelectionRange& r : view_.selections_.ranges) {
                const std::uint32_t c = table.line_of(r.caret);
                if (line < c && c <= end) {
                    r.anchor = folded_start;
                    r.caret = folded_start;
                    r.preferred_column = -1;
                }
            }
            view_.selections_.normalize();
            if (view_.controller_ != nullptr) view_.controller_->close_undo_group();
        }
    }
    apply();
    view_.update_scroll_ranges();
    view_.refresh(!keep_scroll);
}

}  // namespace qel_app
