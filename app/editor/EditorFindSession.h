#pragma once

// The find bar's session over the text tab's document: the match list behind the bar, the scope
// it searches in, moving between matches and replacing them. It hears the document only while
// the bar is shown and owns the timer that folds a burst of edits or keystrokes into one search;
// a large scope is searched on pool threads over a snapshot, so the list may arrive later.

#include <QFuture>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/view/TextView.h"
#include "editor/Document.h"
#include "editor/TextQuery.h"

class QTimer;

namespace qel_app {

class EditController;
class EditorWidget;
class FindBar;

class EditorFindSession : public QObject {
    Q_OBJECT

  public:
    // Window scans outside Normal mode: at most this much per direction and attempt.
    static constexpr uint64_t kNearbyFirstWindow = 65'536;
    static constexpr uint64_t kNearbyMaxWindow = 1'048'576;
    static constexpr uint64_t kNearbyScanBytes = 8'388'608;
    static constexpr int32_t kFindMarginLines = 200;
    // A scope larger than this is searched on a pool thread over a snapshot of the text.
    static constexpr uint64_t kScopeOnPoolBytes = 4'194'304;
    // Scopes of at least two of these are split among pool threads.
    static constexpr uint64_t kScopePartBytes = 32 * 1024 * 1024;

    // Connects itself to the tab's find bar and view, which must exist.
    explicit EditorFindSession(EditorWidget& tab);
    ~EditorFindSession() override;

    void show_find_bar();
    void start_replace();
    void find_next();
    void find_prev();
    void find_in_direction(int direction);
    void perform_search(bool full);
    void replace_current(const QString& replacement);
    void replace_all(const QString& replacement);
    void close_find_bar();
    void set_match_highlights(std::vector<TextRange> ranges, std::optional<size_t> current);

    // Another text goes into the tab: the scope, the list and a running search were the old one's.
    void detach();
    // Hears the new document, while the bar is shown.
    void attach();
    // Waits for a scoped search still reading the text on the pool.
    void cancel_scope_search();

    const std::vector<editor::MatchSpan>& matches() const { return matches_; }
    std::optional<size_t> current_match() const { return current_match_; }
    bool matches_whole() const { return matches_whole_; }
    bool matches_truncated() const { return matches_truncated_; }
    std::optional<editor::MatchSpan> find_scope() const { return find_scope_; }
    bool scope_search_running() const { return scope_searching_; }

    // The view's lines with kFindMarginLines above and below, as bytes.
    static std::pair<uint64_t, uint64_t> lines_around_view(const editor::Document& document,
                                                           const TextView& view);
    // Left to right, a match that starts inside the one kept before it is dropped.
    static void drop_overlaps(std::vector<editor::MatchSpan>& matches);

  private:
    editor::Document& doc() const;
    TextView& view() const;
    FindBar& bar() const;
    EditController& controller() const;

    void on_find_change(const editor::Document::Change& change);
    void on_find_options();
    void restart_search_timer();
    void flush_search();
    editor::QueryFlags find_flags() const;
    std::vector<editor::MatchSpan> window_matches(std::string_view needle, editor::QueryFlags flags,
                                                  uint64_t from, uint64_t to, uint64_t limit) const;
    std::optional<editor::MatchSpan> find_nearby(std::string_view needle, editor::QueryFlags flags,
                                                 uint64_t from, bool forward) const;
    void find_in_large_document(int direction, std::string_view needle, editor::QueryFlags flags);
    void select_match(const editor::MatchSpan& match);
    void update_match_highlights();
    void show_count();
    void adopt_matches(std::vector<editor::MatchSpan> found, bool whole);
    void start_scope_search(const std::string& needle, editor::QueryFlags flags,
                            editor::MatchSpan scope, uint64_t limit);
    void drop_scope_search();

    EditorWidget& tab_;
    QTimer* search_timer_ = nullptr;
    editor::Document::Subscription subscription_;

    std::vector<editor::MatchSpan> matches_;
    std::optional<size_t> current_match_;
    bool matches_whole_ = false;
    bool matches_truncated_ = false;
    std::optional<editor::MatchSpan> find_scope_;
    // Bumped by every change the find listener sees; the list is stale when it differs.
    uint64_t find_edits_ = 0;
    uint64_t matches_edits_ = 0;
    bool matches_valid_ = false;
    // The scoped search on the pool: results of an older generation are dropped.
    QFuture<std::vector<editor::MatchSpan>> scope_future_;
    std::shared_ptr<std::atomic<bool>> scope_cancel_;
    uint64_t scope_generation_ = 0;
    bool scope_searching_ = false;
};

}  // namespace qel_app
