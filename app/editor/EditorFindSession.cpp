/*
 * Searches a tab's text for the needle in the find bar, moves the selection between matches and
 * replaces them. Typing, option changes, edits and, outside Normal mode, scrolling restart one
 * timer; when it fires, perform_search covers the scope, the whole text or only the lines around
 * the view. Results go through adopt_matches, which trims them, picks the current match and
 * updates highlights and count. A large scope is searched on pool threads, and a generation number
 * keeps a late result from being adopted. An edit counter kept with the list tells whether its
 * offsets still fit the text.
 */
#include "app/editor/EditorFindSession.h"

#include <QFutureWatcher>
#include <QLocale>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "app/editing/EditController.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/FindBar.h"
#include "app/editor/PreserveCase.h"
#include "editor/DocumentFind.h"

namespace qel_app {

using editor::MatchSpan;
using editor::QueryFlags;

namespace {

QString number(uint64_t value) {
    return QLocale().toString(qulonglong(value));
}

// Regular expressions run line by line, so a window's text reaches back and on to line breaks.
constexpr uint64_t kLineContextBytes = 65'536;

}  // namespace

// Keeps the first of overlapping matches, in place; the list must be sorted by begin. Of 0-2, 1-3
// and 2-4 the second goes, as it begins before 2, and the third stays, since touching is not
// overlapping.
void EditorFindSession::drop_overlaps(std::vector<MatchSpan>& matches) {
    size_t kept = 0;
    uint64_t end = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        if (kept > 0 && matches[i].begin < end) continue;
        end = matches[i].end;
        matches[kept++] = matches[i];
    }
    matches.resize(kept);
}

EditorFindSession::EditorFindSession(EditorWidget& tab) : tab_(tab) {
    search_timer_ = new QTimer(this);
    search_timer_->setSingleShot(true);
    // Each restart begins the 160 ms anew, so a run of quick keystrokes leads to one search after
    // the last of them.
    search_timer_->setInterval(160);
    connect(search_timer_, &QTimer::timeout, this, [this] { perform_search(false); });
    FindBar* find_bar = tab_.find_bar();
    connect(find_bar, &FindBar::closeRequested, this, &EditorFindSession::close_find_bar);
    connect(find_bar, &FindBar::needleChanged, this, [this] { restart_search_timer(); });
    connect(find_bar, &FindBar::optionsChanged, this, &EditorFindSession::on_find_options);
    connect(find_bar, &FindBar::findRequested, this, &EditorFindSession::find_in_direction);
    connect(find_bar, &FindBar::replaceRequested, this,
            [this](const QString&, const QString& replacement) { replace_current(replacement); });
    connect(find_bar, &FindBar::replaceAllRequested, this,
            [this](const QString&, const QString& replacement) { replace_all(replacement); });
    // Outside Normal mode the list covers the lines around the view: it follows the view.
    connect(tab_.view(), &TextView::viewportScrolled, this, [this] {
        if (!bar().isHidden() && doc().mode() != editor::DocumentMode::Normal)
            restart_search_timer();
    });
}

EditorFindSession::~EditorFindSession() {
    // The parts on the pool hold a plain pointer to the document's table, so the destructor waits
    // for them instead of only telling them to stop.
    cancel_scope_search();
}

editor::Document& EditorFindSession::doc() const {
    return *tab_.document();
}
TextView& EditorFindSession::view() const {
    return *tab_.view();
}
FindBar& EditorFindSession::bar() const {
    return *tab_.find_bar();
}
EditController& EditorFindSession::controller() const {
    return *tab_.controller();
}

void EditorFindSession::detach() {
    // Comes first because it waits for the pool parts that still read this document. The old list
    // may stay in matches_, but matches_valid_ is false afterwards, so flush_search will search
    // again.
    cancel_scope_search();
    subscription_.reset();
    find_scope_.reset();
    matches_whole_ = false;
    matches_valid_ = false;
}

void EditorFindSession::attach() {
    // An id other than 0 means a listener is in place, so calling this twice does not count each
    // edit twice.
    if (subscription_.id() != 0 || bar().isHidden()) return;
    subscription_ = doc().add_listener(
        [this](const editor::Document::Change& change) { on_find_change(change); });
}

// ---- the bar ----

void EditorFindSession::show_find_bar() {
    bar().set_replace_visible(false);
    // The selection becomes the needle only when the bar has none yet and the selection lies
    // within one line.
    if (bar().needle().isEmpty() && !view().selections().ranges.empty()) {
        const SelectionRange& primary = view().selections().ranges[0];
        const uint64_t first = std::min(primary.anchor, primary.caret);
        const uint64_t last = std::max(primary.anchor, primary.caret);
        if (first < last) {
            const std::string text = doc().table().text(first, last - first);
            if (text.find('\n') == std::string::npos)
                bar().set_needle(QString::fromStdString(text));
        }
    }
    bar().show();
    attach();
    perform_search(false);
    bar().focus_needle();
}

void EditorFindSession::start_replace() {
    show_find_bar();
    bar().set_replace_visible(true);
    bar().focus_needle();
}

void EditorFindSession::find_next() {
    if (bar().isHidden())
        show_find_bar();
    else
        find_in_direction(1);
}

void EditorFindSession::find_prev() {
    if (bar().isHidden())
        show_find_bar();
    else
        find_in_direction(-1);
}

void EditorFindSession::close_find_bar() {
    // Does not wait for the pool: the parts see the flag and stop by themselves, and the new
    // generation number makes their result be ignored.
    drop_scope_search();
    bar().hide();
    subscription_.reset();
    search_timer_->stop();
    matches_.clear();
    current_match_.reset();
    matches_truncated_ = false;
    matches_whole_ = false;
    matches_valid_ = false;
    find_scope_.reset();
    view().set_search_matches({}, std::nullopt);
    view().setFocus();
}

void EditorFindSession::restart_search_timer() {
    search_timer_->start();
}

// Brings the list up to date before a replace. A pool search already running for this text and
// needle is left alone; the list is empty until it ends, so the replace then does nothing.
void EditorFindSession::flush_search() {
    const bool pending = search_timer_->isActive();
    if (scope_searching_ && !pending && matches_edits_ == find_edits_) return;
    search_timer_->stop();
    if (pending || !matches_valid_ || matches_edits_ != find_edits_) perform_search(false);
}

QueryFlags EditorFindSession::find_flags() const {
    return {bar().match_case(), bar().whole_word(), bar().regex()};
}

void EditorFindSession::on_find_change(const editor::Document::Change& change) {
    using Change = editor::Document::Change;
    // These two kinds count as no edit: the list, the scope and the edit counter stay as they are.
    if (change.kind == Change::Reindexed || change.kind == Change::EncodingChanged) return;
    ++find_edits_;
    if (find_scope_) {
        if (change.kind == Change::Replaced || change.kind == Change::EolChanged) {
            find_scope_.reset();
        } else if (change.bytes_inserted + change.bytes_removed != 0) {
            const uint64_t p = change.offset;
            const uint64_t n =
                change.kind == Change::Inserted ? change.bytes_inserted : change.bytes_removed;
            // Shifts one end of the scope with the edit. With a scope of 10-20, inserting 5 bytes
            // at 10 gives 15-25, so text put in at the front stays outside, while inserting them
            // at 20 gives 10-25. Removing the bytes 5-15 pulls the begin back to 5 and moves the
            // end to 10.
            auto move = [&](uint64_t& bound) {
                if (change.kind == Change::Inserted) {
                    if (bound >= p) bound += n;
                } else if (bound > p) {
                    bound = bound >= p + n ? bound - n : p;
                }
            };
            move(find_scope_->begin);
            move(find_scope_->end);
        }
        // A removal that covers the whole scope brings both ends to the same offset. The empty
        // scope is dropped, and the next search is no longer limited by it.
        if (find_scope_ && find_scope_->begin >= find_scope_->end) find_scope_.reset();
    }
    restart_search_timer();
}

void EditorFindSession::on_find_options() {
    if (!bar().in_selection()) {
        // An existing scope is kept while the option stays on. Moving to a match changes the
        // selection, so reading it anew at each option change would shrink the scope to that
        // match.
        find_scope_.reset();
    } else if (!find_scope_ && !view().selections().ranges.empty()) {
        const SelectionRange& primary = view().selections().ranges[0];
        const uint64_t first = std::min(primary.anchor, primary.caret);
        const uint64_t last = std::max(primary.anchor, primary.caret);
        if (first < last) find_scope_ = MatchSpan{first, last};
    }
    restart_search_timer();
}

// ---- searching ----

std::pair<uint64_t, uint64_t> EditorFindSession::lines_around_view(const editor::Document& document,
                                                                   const TextView& view) {
    // Gives the byte range from the start of the first line to the start of the line after the
    // last, or to the end of the text. Both line numbers are held within the text, and the
    // subtraction is guarded because an unsigned line number below the margin would wrap round.
    const editor::PieceTable& table = document.table();
    const uint32_t n = std::max<uint32_t>(1, table.line_count());
    const VisibleRun anchor = view.visible_anchor();
    const uint32_t first =
        anchor.line >= uint32_t(kFindMarginLines) ? anchor.line - kFindMarginLines : 0;
    // Added up in 64 bits, so a view near the highest 32-bit line number does not overflow.
    const uint64_t last =
        std::min<uint64_t>(n - 1, uint64_t(anchor.line) + anchor.rows + kFindMarginLines);
    const uint64_t from = table.line_start(std::min(first, n - 1));
    const uint64_t to = last + 1 < n ? table.line_start(uint32_t(last + 1)) : table.size();
    return {from, std::max(from, to)};
}

// Returns the matches of one window in document offsets. When there are more than the limit, limit
// + 1 come back, which lets adopt_matches see that the list was cut.
std::vector<MatchSpan> EditorFindSession::window_matches(std::string_view needle, QueryFlags flags,
                                                         uint64_t from, uint64_t to,
                                                         uint64_t limit) const {
    std::vector<MatchSpan> found;
    if (from >= to) return found;
    if (!flags.regex) {
        found = editor::find_all(doc(), needle, from, to, flags);
        drop_overlaps(found);
    } else {
        const editor::PieceTable& table = doc().table();
        // The context is cut short at both ends of the text. For a window of 100,000-200,000 the
        // text read begins at 34,464, and it ends at 265,536 if the document is that long.
        const uint64_t back = std::min(from, kLineContextBytes);
        const uint64_t ahead = std::min(table.size() - to, kLineContextBytes);
        const std::string text = table.text(from - back, back + (to - from) + ahead);
        size_t begin = 0;
        // Starts after the last line break before the window, so that a pattern tied to the start
        // of a line is tried at a real one. Without a break in the context, the search starts
        // where the context does.
        if (back > 0) {
            const size_t lf = text.rfind('\n', back - 1);
            begin = lf == std::string::npos ? 0 : lf + 1;
        }
        size_t end = text.size();
        if (ahead > 0) {
            const size_t lf = text.find('\n', back + (to - from));
            if (lf != std::string::npos) end = lf;
        }
        const auto query = editor::make_text_query(needle, flags);
        if (query == nullptr || !query->is_usable()) return found;
        // The document offset of the first byte searched. With a window at 100,000, 65,536 bytes
        // of context and the line starting 500 bytes into it, this is 34,964, so a match at 70,000
        // lies at 104,964 in the document.
        const uint64_t base = from - back + begin;
        for (const MatchSpan& m :
             editor::match_ranges(*query, std::string_view(text).substr(begin, end - begin))) {
            const MatchSpan at{m.begin + base, m.end + base};
            // A match belongs to the window it begins in, even if it ends beyond it. Those
            // beginning in the context are left out, so windows side by side do not report one
            // twice.
            if (at.begin >= from && at.begin < to) found.push_back(at);
        }
    }
    if (found.size() > limit) found.resize(limit + 1);
    return found;
}

void EditorFindSession::drop_scope_search() {
    // The new number makes the finished handler ignore a result already on its way, which the flag
    // alone could not do.
    ++scope_generation_;
    if (scope_cancel_) scope_cancel_->store(true);
    scope_searching_ = false;
}

void EditorFindSession::cancel_scope_search() {
    drop_scope_search();
    // The future finishes only after the last part has counted down, so after this wait no part
    // reads the table any more.
    if (scope_future_.isRunning()) scope_future_.waitForFinished();
}

void EditorFindSession::start_scope_search(const std::string& needle, QueryFlags flags,
                                           MatchSpan scope, uint64_t limit) {
    // The one before was told to stop: it ends within a slice.
    cancel_scope_search();
    // Read after the cancel above, which raises the number; taken earlier, it would make the
    // handler throw away this search's own result.
    const uint64_t generation = scope_generation_;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    scope_cancel_ = cancel;
    scope_searching_ = true;
    // The scope in parts on several pool threads; the last part to finish merges them.
    struct Job {
        std::vector<std::vector<MatchSpan>> parts;
        std::atomic<int> left{0};
        QPromise<std::vector<MatchSpan>> promise;
    };
    auto job = std::make_shared<Job>();
    const uint64_t span = scope.end - scope.begin;
    // One less than the ideal count, held between 1 and 8: an ideal count of 1 gives 1, of 8 gives
    // 7, of 16 gives 8.
    const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 8);
    const int count = span >= kScopePartBytes * 2
                          ? int(std::min<uint64_t>(uint64_t(threads), span / kScopePartBytes))
                          : 1;
    job->parts.resize(size_t(count));
    // The full count is set before any part is queued. Counting up while queueing would let a
    // quick first part take itself for the last one and finish the promise too early.
    job->left = count;
    job->promise.start();
    scope_future_ = job->promise.future();
    const editor::PieceTable* table = &doc().table();
    // All parts search the same snapshot, so their offsets fit together when merged.
    const editor::PieceTable::Snapshot snapshot = table->snapshot();
    const uint64_t part = span / uint64_t(count);
    for (int i = 0; i < count; ++i) {
        const uint64_t from = scope.begin + uint64_t(i) * part;
        // The last part takes the rest of the division: 10 bytes in 3 parts make 0-3, 3-6 and
        // 6-10.
        const uint64_t to = i + 1 == count ? scope.end : from + part;
        QThreadPool::globalInstance()->start([job, cancel, table, snapshot, needle, flags, scope,
                                              limit, from, to, i] {
            // Matches that begin in this part and end in the next one are this part's.
            const uint64_t reach = std::min<uint64_t>(scope.end, to + needle.size() - 1);
            uint64_t asked = 0;
            std::vector<MatchSpan> found = editor::find_all_in_snapshot(
                *table, snapshot, needle, from, reach, flags,
                [&asked, limit] { return asked++ > limit; }, [&cancel] { return cancel->load(); });
            while (!found.empty() && found.back().begin >= to) found.pop_back();
            job->parts[size_t(i)] = std::move(found);
            // Each part fills only its own slot and counts down after that, so the one that
            // reaches zero finds every slot filled and can merge without a lock.
            if (--job->left > 0) return;
            std::vector<MatchSpan> merged;
            for (std::vector<MatchSpan>& piece : job->parts) {
                for (const MatchSpan& m : piece) {
                    // Matches can overlap across a border. For "aa" in a run of the letter a with
                    // a border at 3, the first part ends with 2-4, and 3-5 from the next part is
                    // skipped because it begins before 4.
                    if (!merged.empty() && m.begin < merged.back().end) continue;
                    merged.push_back(m);
                    if (merged.size() > limit) break;
                }
                if (merged.size() > limit) break;
            }
            job->promise.addResult(std::move(merged));
            job->promise.finish();
        });
    }
    auto* watcher = new QFutureWatcher<std::vector<MatchSpan>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A newer search, an edit that led to one, or a closed bar has raised the number by now.
        // The result count is checked because result() needs a result to return.
        if (generation != scope_generation_ || watcher->future().resultCount() == 0) return;
        scope_searching_ = false;
        adopt_matches(watcher->future().result(), true);
    });
    // Set after the handler is connected, so the end of a search that is already over is not
    // missed.
    watcher->setFuture(scope_future_);
    show_count();
}

// Replaces the whole list for the current needle, options and text. It returns either with the
// list adopted or cleared, or with a pool search running that will adopt it later.
void EditorFindSession::perform_search(bool full) {
    if (bar().isHidden()) return;
    drop_scope_search();
    matches_valid_ = true;
    // Ties the list to the present state of the text; once on_find_change raises find_edits_, the
    // two differ and the list counts as old.
    matches_edits_ = find_edits_;
    const std::string needle = bar().needle().toStdString();
    const QueryFlags flags = find_flags();
    auto clear = [this] {
        matches_.clear();
        current_match_.reset();
        matches_truncated_ = false;
        matches_whole_ = false;
        view().set_search_matches({}, std::nullopt);
    };
    if (needle.empty()) {
        clear();
        show_count();
        return;
    }
    if (flags.regex) {
        // A pattern with an error leaves an empty list that still counts as valid, so flush_search
        // does not try it again until the text changes or a search is pending.
        if (const auto error = editor::check_pattern(needle, flags)) {
            clear();
            bar().set_error(QString::fromStdString(*error));
            return;
        }
    }
    matches_truncated_ = false;
    const uint64_t limit = doc().find_all_cap();
    const bool normal = doc().mode() == editor::DocumentMode::Normal;
    (void)full;  // outside Normal mode no search reads the whole text on this thread
    if (find_scope_ && !flags.regex && find_scope_->begin < find_scope_->end) {
        if (find_scope_->end - find_scope_->begin > kScopeOnPoolBytes) {
            // Emptied before the pool starts, so that while it runs no highlight, jump or replace
            // uses matches of an earlier needle.
            matches_.clear();
            current_match_.reset();
            matches_whole_ = false;
            view().set_search_matches({}, std::nullopt);
            start_scope_search(needle, flags, *find_scope_, limit);
            return;
        }
        // With a limit of 2 the check lets 0, 1 and 2 pass and stops at 3, so three matches come
        // back and adopt_matches knows there were more than it may keep.
        uint64_t asked = 0;
        adopt_matches(editor::find_all_in_snapshot(doc().table(), doc().table().snapshot(), needle,
                                                   find_scope_->begin, find_scope_->end, flags,
                                                   [&asked, limit] { return asked++ > limit; }),
                      true);
    } else if (normal) {
        // The core asks before each further match: limit + 1 come back at most.
        uint64_t asked = 0;
        adopt_matches(
            editor::find_matches(doc(), needle, flags, [&asked, limit] { return asked++ > limit; }),
            true);
    } else {
        // Outside Normal mode only the lines around the view are searched live.
        const auto [from, to] = lines_around_view(doc(), view());
        adopt_matches(window_matches(needle, flags, from, to, limit), false);
    }
}

void EditorFindSession::adopt_matches(std::vector<MatchSpan> found, bool whole) {
    const uint64_t limit = doc().find_all_cap();
    matches_ = std::move(found);
    matches_whole_ = whole;
    matches_truncated_ = false;
    if (matches_.size() > limit) {
        matches_truncated_ = true;
        matches_.resize(limit);
    }
    current_match_.reset();
    if (!matches_.empty() && !view().selections().ranges.empty()) {
        const uint64_t caret = view().selections().ranges[0].caret;
        // Takes the first match that ends at or after the caret, or the last one when the caret is
        // behind them all. With matches 0-3 and 10-13, a caret at 3 gives the first, at 4 the
        // second, and at 20 the second again.
        const auto it = std::lower_bound(matches_.begin(), matches_.end(), caret,
                                         [](const MatchSpan& m, uint64_t c) { return m.end < c; });
        current_match_ = it == matches_.end() ? matches_.size() - 1 : size_t(it - matches_.begin());
    } else if (!matches_.empty()) {
        current_match_ = 0;
    }
    update_match_highlights();
    show_count();
}

void EditorFindSession::update_match_highlights() {
    if (bar().highlight_all()) {
        std::vector<TextRange> ranges;
        ranges.reserve(matches_.size());
        for (const MatchSpan& m : matches_) ranges.push_back({m.begin, m.end});
        view().set_search_matches(std::move(ranges), current_match_);
    } else if (current_match_) {
        // With highlighting of all matches off, the view gets a list of one, so the current index
        // passed along is 0 and not the place in matches_.
        const MatchSpan& m = matches_[*current_match_];
        view().set_search_matches({TextRange{m.begin, m.end}}, size_t(0));
    } else {
        view().set_search_matches({}, std::nullopt);
    }
}

void EditorFindSession::set_match_highlights(std::vector<TextRange> ranges,
                                             std::optional<size_t> current) {
    view().set_search_matches(std::move(ranges), current);
}

void EditorFindSession::show_count() {
    if (bar().needle().isEmpty()) {
        bar().set_count(QString());
        return;
    }
    // Checked before the list, which is empty during a pool search and would otherwise read as no
    // results.
    if (scope_searching_) {
        bar().set_count(tr("Searching…"));
        return;
    }
    const int count = int(matches_.size());
    QString text;
    if (matches_whole_) {
        if (count == 0)
            text = tr("No results");
        else if (current_match_)
            text = tr("%1 of %Ln", nullptr, count).arg(number(*current_match_ + 1));
        else
            text = tr("%Ln matches", nullptr, count);
        // The plus marks a list cut at the limit: 12 kept matches with the third one current read
        // "3 of 12+".
        if (count > 0 && matches_truncated_) text += QLatin1Char('+');
    } else {
        text = count == 0 ? tr("No matches in view") : tr("%Ln in view", nullptr, count);
    }
    bar().set_count(text);
}

// ---- moving between matches ----

void EditorFindSession::select_match(const MatchSpan& match) {
    view().selections().set_primary(match.begin, match.end);
    controller().close_undo_group();
}

void EditorFindSession::find_in_direction(int direction) {
    if (bar().isHidden()) return;
    // A pending search is run at once, so that the jump uses the needle now in the bar and not the
    // list of the one before.
    if (search_timer_->isActive()) {
        search_timer_->stop();
        perform_search(false);
    }
    const std::string needle = bar().needle().toStdString();
    if (needle.empty()) {
        show_count();
        return;
    }
    const QueryFlags flags = find_flags();
    if (flags.regex && editor::check_pattern(needle, flags)) return;
    if (scope_searching_) {
        show_count();
        return;
    }
    // Regular expressions ignore the scope, as in perform_search, so outside Normal mode they take
    // the nearby search even when a scope is set.
    const bool scoped = find_scope_ && !flags.regex;
    if (doc().mode() != editor::DocumentMode::Normal && !scoped) {
        find_in_large_document(direction, needle, flags);
        return;
    }
    // This may start a pool search for a large scope. The list is then empty, and the check below
    // returns with the count showing that the search is running.
    if (!matches_whole_ || matches_edits_ != find_edits_) perform_search(true);
    if (matches_.empty() || view().selections().ranges.empty()) {
        show_count();
        return;
    }
    const SelectionRange& primary = view().selections().ranges[0];
    const uint64_t c = primary.caret;
    const MatchSpan selected{std::min(primary.anchor, primary.caret),
                             std::max(primary.anchor, primary.caret)};
    std::optional<size_t> pick;
    if (direction < 0) {
        // The last match ending at or before the caret, the selected one aside.
        for (size_t i = std::upper_bound(matches_.begin(), matches_.end(), c,
                                         [](uint64_t v, const MatchSpan&m) { return v < m.end; }) -
                        matches_.begin();
             i-- > 0;) {
            // With matches 0-3, 10-13 and 20-23, the second selected and the caret at 13, the
            // search starts at the second. Skipping the selected one makes the step reach 0-3
            // instead of staying in place.
            if (!(matches_[i] == selected)) {
                pick = i;
                break;
            }
        }
        if (!pick && bar().wrap_around()) pick = matches_.size() - 1;
    } else {
        // Starts at the first match beginning at or after the caret. The check for the selected
        // one matters when the caret stands at the front of the selection, since that match then
        // begins right at the caret.
        for (size_t i =
                 std::lower_bound(matches_.begin(), matches_.end(), c,
                                  [](const MatchSpan&m, uint64_t v) { return m.begin < v; }) -
                 matches_.begin();
             i < matches_.size(); ++i) {
            if (!(matches_[i] == selected)) {
                pick = i;
                break;
            }
        }
        if (!pick && bar().wrap_around()) pick = 0;
    }
    if (pick) {
        select_match(matches_[*pick]);
        current_match_ = pick;
        update_match_highlights();
        view().scroll_to_primary();
    }
    show_count();
}

// Looks outward from an offset in windows that double up to a maximum, so a close match is found
// with little reading. The scan limit bounds the work on this thread; no result means only that
// nothing was found within that distance.
std::optional<MatchSpan> EditorFindSession::find_nearby(std::string_view needle, QueryFlags flags,
                                                        uint64_t from, bool forward) const {
    const uint64_t size = doc().table().size();
    uint64_t window = kNearbyFirstWindow;
    uint64_t scanned = 0;
    if (forward) {
        while (from < size && scanned < kNearbyScanBytes) {
            const uint64_t to = std::min(size, from + window);
            const std::vector<MatchSpan> found = window_matches(needle, flags, from, to, 1);
            if (!found.empty()) return found.front();
            scanned += to - from;
            from = to;
            window = std::min(window * 2, kNearbyMaxWindow);
        }
        return std::nullopt;
    }
    const uint64_t limit = from;
    while (from > 0 && scanned < kNearbyScanBytes) {
        const uint64_t lo = from > window ? from - window : 0;
        // No limit here: the match wanted is the last one in the window, and a cut list would have
        // lost it.
        std::vector<MatchSpan> found =
            window_matches(needle, flags, lo, from, std::numeric_limits<uint64_t>::max() - 1);
        // Matches reaching past the starting point are not behind it.
        while (!found.empty() && found.back().end > limit) found.pop_back();
        if (!found.empty()) return found.back();
        scanned += from - lo;
        from = lo;
        window = std::min(window * 2, kNearbyMaxWindow);
    }
    return std::nullopt;
}

void EditorFindSession::find_in_large_document(int direction, std::string_view needle,
                                               QueryFlags flags) {
    if (view().selections().ranges.empty()) return;
    const SelectionRange& primary = view().selections().ranges[0];
    const bool forward = direction >= 0;
    // Starts at the far end of the selection in the direction of travel, so the match selected by
    // the last step is not found again.
    const uint64_t from =
        forward ? std::max(primary.anchor, primary.caret) : std::min(primary.anchor, primary.caret);
    std::optional<MatchSpan> found = find_nearby(needle, flags, from, forward);
    // Wrapping starts from the other end of the text and is held to the same scan limit. A match
    // in the middle of a very large text can thus stay unfound, which is why the message speaks
    // only of nearby.
    if (!found && bar().wrap_around())
        found = find_nearby(needle, flags, forward ? 0 : doc().table().size(), forward);
    if (!found) {
        bar().set_count(tr("No nearby match"));
        return;
    }
    select_match(*found);
    view().scroll_to_primary();
    // The selection and perhaps the view have moved, so the list of matches around the view is due
    // for a new search.
    restart_search_timer();
}

// ---- replacing ----

void EditorFindSession::replace_current(const QString& replacement) {
    if (bar().isHidden()) return;
    // Never act on a list older than the text.
    flush_search();
    if (matches_.empty() || !current_match_ || view().selections().ranges.empty()) return;
    const MatchSpan match = matches_[*current_match_];
    const SelectionRange& primary = view().selections().ranges[0];
    // Replaces only when the selection is exactly the current match. Otherwise that match is
    // selected and scrolled to, and a second request replaces it, so the user sees what is about
    // to change.
    if (std::min(primary.anchor, primary.caret) == match.begin &&
        std::max(primary.anchor, primary.caret) == match.end) {
        QString text = replacement;
        if (bar().preserve_case()) {
            const std::string matched = doc().table().text(match.begin, match.end - match.begin);
            text = QString::fromStdString(preserve_case(matched, replacement.toStdString()));
        }
        controller().replace_range(match.begin, match.end, text);
        return;
    }
    select_match(match);
    view().scroll_to_primary();
}

void EditorFindSession::replace_all(const QString& replacement) {
    if (bar().isHidden()) return;
    flush_search();
    if (matches_.empty()) return;
    std::vector<EditController::ByteRange> ranges;
    ranges.reserve(matches_.size());
    for (const MatchSpan& m : matches_) ranges.emplace_back(m.begin, m.end);
    const int count = int(ranges.size());
    // Noted before the edit, because the search that follows writes both flags anew.
    const bool partial = !matches_whole_ || matches_truncated_;
    if (bar().preserve_case()) {
        const std::string wanted = replacement.toStdString();
        // The replacements are all worked out before the first edit, while the offsets still point
        // at the matched text. Each one takes its case from its own match, so there is one text
        // for each range, in the same order.
        std::vector<std::string> texts;
        texts.reserve(ranges.size());
        for (const auto& [first, last] : ranges)
            texts.push_back(preserve_case(doc().table().text(first, last - first), wanted));
        controller().replace_ranges_each(ranges, texts);
    } else {
        controller().replace_ranges(ranges, replacement);
    }
    const QString told = partial ? tr("Replaced %Ln; more may remain", nullptr, count)
                                 : tr("Replaced %Ln", nullptr, count);
    emit tab_.statusMessage(told);
    perform_search(false);
    // Comes after the search, which writes a count of its own into the bar and would cover this
    // message.
    if (partial) bar().set_count(told);
}

}  // namespace qel_app
