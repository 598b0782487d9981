/*
 * Turns the part of the text around the view into a request for the syntax worker and hands the
 * worker's answers to the view. An edit asks the scheduler for a tick, the tick calls
 * request_highlighting, and a queued signal brings the result back. The generation number ties a
 * request to its answer, so a new request or a clear voids the ones before it. Selection chains
 * are checked against the text stamp instead and so outlive highlight requests. After detach,
 * attach has to run before anything is highlighted again, since the session is made only there.
 */
#include "app/editor/EditorHighlighting.h"

#include <algorithm>
#include <string>

#include "app/editor/EditorWidget.h"
#include "app/view/BackgroundScheduler.h"
#include "app/view/SyntaxSession.h"
#include "app/view/TextView.h"

namespace qel_app {

namespace {

// The window is kept while the view stays this many lines inside it.
constexpr uint32_t kHighlightMarginLines = 100;
// Lines taken on each side of the view. With the margin of 100, a freshly placed window lasts for
// about 300 lines of scrolling either way.
constexpr uint32_t kHighlightWindowLines = 400;

}  // namespace

EditorHighlighting::EditorHighlighting(EditorWidget& tab, const editor::PluginManager& plugins,
                                       BackgroundScheduler& scheduler)
    : tab_(tab), plugins_(plugins), scheduler_(scheduler) {
    worker_.set_scheduler(&scheduler_);
    connect(tab_.view(), &TextView::selectionChainsRequested, this,
            &EditorHighlighting::on_chains_requested);
    // Queued, so the slot runs from this object's event loop and not inside the worker's emit. A
    // result can therefore still be waiting there after the worker was cancelled.
    connect(&worker_, &SyntaxWorker::ready, this, &EditorHighlighting::on_syntax_ready,
            Qt::QueuedConnection);
    connect(&worker_, &SyntaxWorker::chains_ready, this, &EditorHighlighting::on_chains_ready,
            Qt::QueuedConnection);
    connect(&scheduler_, &BackgroundScheduler::tick, this, [this] {
        if (session_ != nullptr) request_highlighting(false);
    });
}

EditorHighlighting::~EditorHighlighting() {
    // Requests carry a raw pointer to the session, so no job may be running when the session is
    // destroyed below.
    worker_.cancel();
    subscription_.reset();
    session_.reset();
}

void EditorHighlighting::cancel() {
    worker_.cancel();
}

void EditorHighlighting::refresh() {
    if (session_ != nullptr) request_highlighting(true);
}

void EditorHighlighting::detach(bool other_text) {
    subscription_.reset();
    worker_.cancel();
    // A result already posted still arrives after the cancel; the new number makes on_syntax_ready
    // drop it.
    ++generation_;
    session_.reset();
    window_lines_.reset();
    requested_ = false;
    rerequested_ = false;
    tab_.view()->set_syntax_spans({});
    if (other_text) ++text_stamp_;
}

void EditorHighlighting::attach() {
    using Change = editor::Document::Change;
    editor::Document& document = *tab_.document();
    if (!session_ && !document.extension().empty()) {
        if (const auto* plugin = plugins_.highlighter_for(document.extension()))
            session_ = SyntaxSession::create(plugin, document.extension());
    }
    // An id of 0 is taken as no listener held, so calling attach twice does not subscribe twice.
    if (session_ && subscription_.id() == 0) {
        subscription_ = document.add_listener([this](const Change& change) {
            if (change.kind != Change::Reindexed && change.kind != Change::EncodingChanged)
                scheduler_.request_tick();
        });
    }
}

// Chooses the bytes from d up to b and enqueues them unless the same key was already asked for;
// force skips that comparison. A text within the limit is sent whole, a larger one as a window of
// lines.
void EditorHighlighting::request_highlighting(bool force) {
    auto clear = [this] {
        ++generation_;
        requested_ = false;
        tab_.view()->set_syntax_spans({});
        tab_.view()->clear_fold_ranges();
    };
    if (session_ == nullptr) {
        clear();
        return;
    }
    const editor::PieceTable& table = tab_.document()->table();
    const uint64_t size = table.size();
    const uint64_t limit = tab_.document()->highlight_window();
    const uint32_t n = table.line_count();
    const VisibleRun anchor = tab_.view()->visible_anchor();
    const uint32_t first = anchor.line;
    const uint64_t last_visible = uint64_t(first) + anchor.rows;
    auto line_end = [&](uint32_t line) {
        return uint64_t(line) + 1 < n ? table.line_start(line + 1) : size;
    };
    uint64_t d = 0;
    uint64_t b = size;
    if (limit < size) {
        std::pair<uint32_t, uint32_t> fresh{0, 0};
        if (n > 0) {
            fresh.first = first > kHighlightWindowLines ? first - kHighlightWindowLines : 0;
            fresh.second =
                uint32_t(std::min<uint64_t>(n - 1, last_visible + kHighlightWindowLines));
        }
        std::pair<uint32_t, uint32_t> window = fresh;
        // The held window is usable only while its last line still exists, as an edit may have
        // shortened the text.
        if (window_lines_ && n > 0 && n - 1 >= window_lines_->second) {
            const auto [held_first, held_last] = *window_lines_;
            const bool top =
                held_first == 0 || first >= uint64_t(held_first) + kHighlightMarginLines;
            const bool bottom =
                held_last >= n - 1 || (held_last >= kHighlightMarginLines &&
                                       held_last - kHighlightMarginLines >= last_visible);
            if (top && bottom) window = *window_lines_;
        }
        auto bytes_of = [&](const std::pair<uint32_t, uint32_t>& lines) {
            d = table.line_start(lines.first);
            // Very long lines can exceed the limit, so the window is cut at that many bytes even
            // in the middle of a line.
            b = std::min({size, d + limit, line_end(lines.second)});
        };
        bytes_of(window);
        const uint64_t first_start = n > 0 ? table.line_start(std::min(first, n - 1)) : 0;
        // After such a cut the view's first line may lie outside the bytes of a held window, so
        // the window is placed around the view again.
        if (first_start < d || first_start >= b) {
            window = fresh;
            bytes_of(window);
        }
        window_lines_ = window;
    } else {
        window_lines_.reset();
    }
    if (d >= b) {
        clear();
        return;
    }
    // Folds are asked for only over the whole text, because a window cannot show a range that
    // begins or ends outside it.
    const bool want_folds = d == 0 && b == size && tab_.view()->folding_enabled();
    const HighlightKey key{tab_.document(), session_.get(), tab_.view()->change_count(), d, b,
                           want_folds};
    if (!force && requested_ && key == key_) return;
    // The retry mark belongs to one key. A forced request for the same key keeps it, which stops a
    // pass that times out again from being repeated without end.
    if (!requested_ || !(key == key_)) rerequested_ = false;
    key_ = key;
    requested_ = true;
    SyntaxWorker::Request request;
    request.generation = ++generation_;
    request.session = session_.get();
    request.text = table.text(d, b - d);
    request.start = d;
    request.anchor = tab_.view()->first_visible_line();
    request.want_folds = want_folds;
    request.edit_serial = tab_.view()->change_count();
    ++request_count_;
    worker_.enqueue(std::move(request));
}

void EditorHighlighting::on_syntax_ready(const SyntaxWorker::Result& result) {
    if (result.generation != generation_) return;
    std::vector<SyntaxSpan> spans;
    spans.reserve(result.tokens.size());
    // Token offsets count from the start of the request: offset 12 in a request starting at 5000
    // becomes 5012.
    for (const EditorToken& token : result.tokens)
        spans.push_back({token.offset + result.start, token.length, int32_t(token.kind)});
    tab_.view()->set_syntax_spans(std::move(spans));
    // Folds that were wanted but did not come leave the view's present ones in place; they are
    // cleared only when the request did not want them.
    if (result.has_folds) {
        std::vector<TextView::FoldLines> folds(result.folds.begin(), result.folds.end());
        tab_.view()->set_fold_ranges(std::move(folds), result.edit_serial);
    } else if (!result.want_folds) {
        tab_.view()->clear_fold_ranges();
    }
    // A pass that ran out of time is asked for once more. The mark is set first, since
    // request_highlighting reads it.
    if (result.timed_out && !rerequested_) {
        rerequested_ = true;
        request_highlighting(true);
    }
}

void EditorHighlighting::on_chains_requested(uint64_t serial, std::vector<size_t> points,
                                             size_t max_depth) {
    if (session_ == nullptr || !session_->has_chains() || points.empty() || max_depth == 0) {
        // An empty answer is sent all the same, so the view's serial does not stay without a
        // reply.
        tab_.view()->apply_selection_chains(serial, {}, {});
        return;
    }
    SyntaxWorker::ChainRequest request;
    request.serial = serial;
    request.stamp = text_stamp_;
    request.session = session_.get();
    request.points.assign(points.begin(), points.end());
    request.max_depth = max_depth;
    request.anchor = tab_.view()->first_visible_line();
    worker_.request_chains(std::move(request));
}

void EditorHighlighting::on_chains_ready(const SyntaxWorker::ChainResult& result) {
    if (result.stamp != text_stamp_) {
        tab_.view()->apply_selection_chains(result.serial, {}, {});
        return;
    }
    const uint64_t size = tab_.document()->table().size();
    std::vector<std::vector<TextRange>> chains;
    chains.reserve(result.chains.size());
    for (const auto& chain : result.chains) {
        std::vector<TextRange>& out = chains.emplace_back();
        // Edits do not change the stamp, so a chain may reach past a text that has shrunk since:
        // 80 to 100 in a text of 90 bytes becomes 80 to 90.
        for (const auto& [start, end] : chain)
            out.push_back({std::min(start, size), std::min(end, size)});
    }
    tab_.view()->apply_selection_chains(result.serial, std::move(chains), result.points);
}

}  // namespace qel_app
