/*
 * Reshapes the view's selections by syntax structure, line, bookmark or bracket, then has the view
 * refresh. Expanding takes a round trip: a numbered request goes out as a signal, the reply fills
 * the chain cache, and the steps counted in the meantime are applied together. A cached chain is
 * used only while the selections still equal what it last showed. Bracket matching reads the spans
 * and byte range stored by collect_bracket_exclusions, so that has to run again when the syntax
 * spans change.
 */
#include "app/view/ViewNavigation.h"

#include <QInputDialog>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <iterator>

#include "app/editing/EditController.h"
#include "app/view/TextView.h"

namespace qel_app {

namespace {

constexpr std::size_t kChainDepth = 64;
constexpr std::uint64_t kBracketScanBytes = 0x20000;
constexpr std::int32_t kCommentClass = 1;
constexpr std::int32_t kStringClass = 4;

void one_caret(SelectionSet& set, std::uint64_t offset) {
    set.ranges.assign(1, SelectionRange{offset, offset});
}

}  // namespace

// ---- Selection chains

void ViewNavigation::drop_chains() {
    chain_cache_.clear();
    // A request still open was made for the old carets. Marking it stale makes
    // apply_selection_chains discard the reply, while the untouched serial still lets that reply
    // end the wait.
    chains_stale_ = chain_request_serial_ != chain_applied_serial_;
}

void ViewNavigation::reset() {
    chain_cache_.clear();
    pending_expand_steps_ = 0;
    chain_applied_serial_ = chain_request_serial_;
    chains_stale_ = false;
    bookmarks_.clear();
}

// At level -1 a selection must equal the stored start, otherwise the chain range at its level with
// the anchor at the start and the caret at the end. The same range selected backwards does not
// match.
bool ViewNavigation::chains_match() const {
    if (chain_cache_.size() != view_.selections_.ranges.size()) return false;
    for (std::size_t i = 0; i < chain_cache_.size(); ++i) {
        const ChainCacheEntry& e = chain_cache_[i];
        const SelectionRange& r = view_.selections_.ranges[i];
        if (e.level < 0) {
            if (e.anchor != r.anchor || e.caret != r.caret) return false;
        } else {
            if (static_cast<std::size_t>(e.level) >= e.chain.size()) return false;
            const TextRange& shown = e.chain[static_cast<std::size_t>(e.level)];
            if (shown.start != r.anchor || shown.end != r.caret) return false;
        }
    }
    return true;
}

// Steps outwards for positive levels and inwards for negative ones, and returns whether anything
// moved. A mismatch empties the cache, which is how expand_selection tells an outdated chain from
// an exhausted one.
bool ViewNavigation::step_selection(int levels) {
    chain_stepping_ = true;
    bool changed = false;
    const int steps = levels > 0 ? levels : -levels;
    for (int n = 0; n < steps; ++n) {
        if (!chains_match()) {
            chain_cache_.clear();
            break;
        }
        for (std::size_t i = 0; i < chain_cache_.size(); ++i) {
            ChainCacheEntry& e = chain_cache_[i];
            SelectionRange& r = view_.selections_.ranges[i];
            if (levels > 0) {
                const std::uint64_t lo = std::min(r.anchor, r.caret);
                const std::uint64_t hi = std::max(r.anchor, r.caret);
                for (std::size_t k = static_cast<std::size_t>(e.level + 1); k < e.chain.size();
                     ++k) {
                    const TextRange& c = e.chain[k];
                    // The next range must hold the selection and be larger on at least one side,
                    // so equal ranges take no step. From a caret at 5 with the chain 5-5, 4-9,
                    // 0-20, the first step lands on 4-9 at level 1.
                    if (c.start <= lo && hi <= c.end && (c.start < lo || hi < c.end)) {
                        r.anchor = c.start;
                        r.caret = c.end;
                        r.preferred_column = -1;
                        r.preferred_x = -1.0f;
                        e.level = static_cast<std::int32_t>(k);
                        changed = true;
                        break;
                    }
                }
            } else if (e.level >= 0) {
                if (e.level == 0) {
                    r.anchor = e.anchor;
                    r.caret = e.caret;
                } else {
                    const TextRange& c = e.chain[static_cast<std::size_t>(e.level - 1)];
                    r.anchor = c.start;
                    r.caret = c.end;
                }
                --e.level;
                r.preferred_column = -1;
                r.preferred_x = -1.0f;
                changed = true;
            }
        }
    }
    if (changed) view_.refresh(true);
    chain_stepping_ = false;
    return changed;
}

void ViewNavigation::expand_selection() {
    if (view_.document_ == nullptr) return;
    if (!chain_cache_.empty()) {
        const bool changed = step_selection(1);
        // Chains that still match but have nothing larger end here; only an emptied cache goes on
        // to a new request.
        if (changed || !chain_cache_.empty()) return;
    }
    // One request is open at a time. Three calls before the reply send a single request and expand
    // up to three levels when it arrives.
    ++pending_expand_steps_;
    if (chain_request_serial_ != chain_applied_serial_) return;
    ++chain_request_serial_;
    std::vector<std::size_t> points;
    points.reserve(view_.selections_.ranges.size());
    for (const SelectionRange& r : view_.selections_.ranges) points.push_back(r.caret);
    emit view_.selectionChainsRequested(chain_request_serial_, std::move(points), kChainDepth);
}

void ViewNavigation::apply_selection_chains(std::uint64_t serial,
                                            std::vector<std::vector<TextRange>> chains,
                                            std::vector<std::uint64_t> points) {
    if (serial != chain_request_serial_) return;
    chain_applied_serial_ = serial;
    const int steps = pending_expand_steps_;
    const bool stale = chains_stale_;
    pending_expand_steps_ = 0;
    chains_stale_ = false;
    if (stale || chains.empty() || chains.size() != view_.selections_.ranges.size() ||
        points.size() != view_.selections_.ranges.size())
        return;
    // The chains belong to the carets that were sent, so one caret that has moved since rejects
    // the whole reply.
    for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i] != view_.selections_.ranges[i].caret) return;
    chain_cache_.clear();
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const SelectionRange& r = view_.selections_.ranges[i];
        chain_cache_.push_back(ChainCacheEntry{std::move(chains[i]), r.anchor, r.caret, -1});
    }
    step_selection(steps);
}

// ---- Lines and bookmarks

void ViewNavigation::select_line() {
    if (view_.document_ == nullptr) return;
    const editor::PieceTable& t = view_.document_->table();
    SelectionRange r = view_.selections_.ranges[0];
    const std::uint32_t l = t.line_of(std::min(r.caret, t.size()));
    const std::uint64_t ls = t.line_start(l);
    const std::uint64_t anchor_line_start = t.line_start(t.line_of(std::min(r.anchor, t.size())));
    // A selection that already runs between line starts keeps its anchor, so repeated calls grow
    // it. With lines starting at 0, 10, 20 and 30, a caret at 13 gives 10 to 20, and the next call
    // 10 to 30.
    if (r.empty() || r.anchor != anchor_line_start || r.caret != ls) r.anchor = ls;
    r.caret = l + 1 < t.line_count() ? t.line_start(l + 1) : t.size();
    r.preferred_column = -1;
    r.preferred_x = -1.0f;
    view_.selections_.ranges.assign(1, r);
    view_.refresh(true);
}

void ViewNavigation::toggle_bookmark() {
    if (view_.document_ == nullptr) return;
    const std::uint32_t l = view_.primary_line();
    // The vector stays sorted and without duplicates, as the binary searches here and in
    // goto_bookmark need.
    const auto it = std::lower_bound(bookmarks_.begin(), bookmarks_.end(), l);
    if (it != bookmarks_.end() && *it == l)
        bookmarks_.erase(it);
    else
        bookmarks_.insert(it, l);
}

void ViewNavigation::goto_bookmark(int direction) {
    if (view_.document_ == nullptr || bookmarks_.empty()) return;
    const std::uint32_t l = view_.primary_line();
    std::uint32_t target = 0;
    // Both directions skip a bookmark on the current line and wrap round. With bookmarks on 3, 8
    // and 20, going back from 8 gives 3, and from 3 gives 20.
    if (direction <= 0) {
        const auto it = std::lower_bound(bookmarks_.begin(), bookmarks_.end(), l);
        target = it == bookmarks_.begin() ? bookmarks_.back() : *std::prev(it);
    } else {
        const auto it = std::upper_bound(bookmarks_.begin(), bookmarks_.end(), l);
        target = it == bookmarks_.end() ? bookmarks_.front() : *it;
    }
    const editor::PieceTable& t = view_.document_->table();
    // Bookmarks do not follow edits: one past the end goes to the last line.
    target = std::min(target, std::max<std::uint32_t>(t.line_count(), 1) - 1);
    one_caret(view_.selections_, t.line_start(target));
    view_.refresh(true);
}

// ---- Brackets

void ViewNavigation::collect_bracket_exclusions() {
    bracket_exclusions_.clear();
    // The empty range 0 to 0 tells bracket_pair that no spans are known, so it searches with the
    // byte limit alone.
    span_range_start_ = 0;
    span_range_end_ = 0;
    if (view_.document_ == nullptr || view_.decorations_.line_spans().empty()) return;
    const editor::PieceTable& t = view_.document_->table();
    const std::uint32_t n = t.line_count();
    if (view_.decorations_.line_spans_first() >= n) return;
    span_range_start_ = t.line_start(view_.decorations_.line_spans_first());
    const std::uint64_t last =
        std::min<std::uint64_t>(std::uint64_t{view_.decorations_.line_spans_first()} +
                                    view_.decorations_.line_spans().size(),
                                n);
    span_range_end_ = last == n ? t.size() : t.line_start(static_cast<std::uint32_t>(last));
    for (std::size_t i = 0; i < view_.decorations_.line_spans().size() &&
                            view_.decorations_.line_spans_first() + i < n;
         ++i) {
        const std::uint64_t ls =
            t.line_start(static_cast<std::uint32_t>(view_.decorations_.line_spans_first() + i));
        for (const SyntaxSpan& s : view_.decorations_.line_spans()[i]) {
            if (s.syntax_class == kCommentClass || s.syntax_class == kStringClass)
                bracket_exclusions_.push_back(editor::ExcludedSpan{ls + s.start, s.length});
        }
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ViewNavigation::bracket_pair() const {
    if (view_.document_ == nullptr || view_.selections_.ranges.empty()) return std::nullopt;
    const std::uint64_t c = view_.selections_.ranges[0].caret;
    const bool ranged = span_range_start_ < span_range_end_;
    // Comments and strings are known only inside the spans' range, so a caret outside it gets no
    // pair, and neither does a match with a bracket outside. A caret at the range's very end is
    // still accepted.
    if (ranged && (c < span_range_start_ || c > span_range_end_)) return std::nullopt;
    const std::uint64_t limit =
        ranged ? std::min(span_range_end_ - span_range_start_, kBracketScanBytes)
               : kBracketScanBytes;
    const editor::BracketMatch m = editor::match_bracket(
        *view_.document_, c, bracket_exclusions_.data(), bracket_exclusions_.size(), limit);
    if (!m.found) return std::nullopt;
    if (ranged && !(m.open >= span_range_start_ && m.close < span_range_end_)) return std::nullopt;
    return std::make_pair(m.open, m.close);
}

void ViewNavigation::goto_matching_bracket() {
    const auto pair = bracket_pair();
    if (!pair) return;
    const std::uint64_t c = view_.selections_.ranges[0].caret;
    // On or just after the closing bracket the caret goes to the opening one, otherwise to the
    // closing one. With brackets at 10 and 20, carets 20 and 21 go to 10, and 10 and 11 go to 20.
    const std::uint64_t target =
        c == pair->second || c == pair->second + 1 ? pair->first : pair->second;
    one_caret(view_.selections_, target);
    if (view_.controller_ != nullptr) view_.controller_->close_undo_group();
    view_.refresh(true);
}

// ---- Go To Line

void ViewNavigation::go_to_line() {
    if (view_.document_ == nullptr) return;
    // Worked out at each use, because the dialog runs an event loop in which the document can
    // change or go away; hence also the second null check.
    const auto highest = [this] {
        return static_cast<int>(std::min<std::uint64_t>(
            std::max<std::uint32_t>(1, view_.document_->table().line_count()), INT_MAX));
    };
    const QString title = TextView::tr("Go To Line");
    const QString label = TextView::tr("Line:");
    std::optional<int> answer;
    if (line_asker_) {
        answer = line_asker_(&view_, title, label, 1, 1, highest());
    } else {
        bool ok = false;
        const int value = QInputDialog::getInt(&view_, title, label, 1, 1, highest(), 1, &ok);
        if (ok) answer = value;
    }
    if (!answer || view_.document_ == nullptr) return;
    const editor::PieceTable& t = view_.document_->table();
    const auto line = static_cast<std::uint32_t>(std::clamp(*answer, 1, highest()) - 1);
    const std::uint64_t start = t.line_start(line);
    one_caret(view_.selections_, start);
    view_.refresh(true);
    // Without a row map, line numbers serve as rows. The value passed on is relative to the scroll
    // bar: first row 500 at a scroll value of 480 gives 20.
    const std::int64_t first =
        view_.row_map_ != nullptr ? view_.row_map_->first_row_of_line(line) : line;
    view_.set_pending_top(static_cast<int>(first - view_.verticalScrollBar()->value()));
    if (t.huge_mode()) view_.restart_line_index_at(start);
}

}  // namespace qel_app
