#pragma once

// The text view's structural navigation: selection chains the highlighter sends (expand and
// shrink the selection), whole lines, bookmarks, the matching bracket and Go To Line. It owns
// the chains and where each selection stands in its chain, the bookmarks, and the comment and
// string spans that bracket matching skips.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/view/ViewTypes.h"
#include "editor/BracketMatch.h"

class QWidget;

namespace qel_app {

class TextView;

class ViewNavigation {
  public:
    // Asks for a line (parent, title, label, value, minimum, maximum); nothing when cancelled.
    using LineAsker =
        std::function<std::optional<int>(QWidget*, const QString&, const QString&, int, int, int)>;

    explicit ViewNavigation(TextView& view) : view_(view) {}

    void expand_selection();
    bool step_selection(int levels);
    void apply_selection_chains(std::uint64_t serial, std::vector<std::vector<TextRange>> chains,
                                std::vector<std::uint64_t> points);
    void select_line();
    void toggle_bookmark();
    void goto_bookmark(int direction);
    void collect_bracket_exclusions();
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bracket_pair() const;
    void goto_matching_bracket();
    void go_to_line();
    void set_line_asker(LineAsker asker) { line_asker_ = std::move(asker); }

    // The chain cache after a caret move or an edit that is not a chain step.
    void drop_chains();
    // A new document: no chains, no bookmarks, no answer awaited.
    void reset();
    // Whether a chain step is moving the selections now.
    bool stepping() const { return chain_stepping_; }

    const std::vector<std::uint32_t>& bookmarks() const { return bookmarks_; }
    const std::vector<ChainCacheEntry>& chain_cache() const { return chain_cache_; }
    std::uint64_t chain_request_serial() const { return chain_request_serial_; }
    std::int32_t pending_expand_steps() const { return pending_expand_steps_; }
    const std::vector<editor::ExcludedSpan>& bracket_exclusions() const {
        return bracket_exclusions_;
    }

  private:
    bool chains_match() const;

    TextView& view_;
    std::vector<ChainCacheEntry> chain_cache_;
    std::uint64_t chain_request_serial_ = 0;
    std::uint64_t chain_applied_serial_ = 0;
    std::int32_t pending_expand_steps_ = 0;
    bool chains_stale_ = false;
    bool chain_stepping_ = false;
    std::vector<std::uint32_t> bookmarks_;
    std::vector<editor::ExcludedSpan> bracket_exclusions_;
    std::uint64_t span_range_start_ = 0;
    std::uint64_t span_range_end_ = 0;
    LineAsker line_asker_;
};

}  // namespace qel_app
