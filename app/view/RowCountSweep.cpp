#include "app/view/RowCountSweep.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <algorithm>
#include <limits>
#include <span>

#include "app/view/TextView.h"

namespace qel_app {

bool RowCountSweep::applies() const {
    return view_.counts_rows();
}

void RowCountSweep::start(bool reset) {
    if (!applies()) return;
    if (!connected_) {
        // Received by the view, which hands the results on: disconnecting the view stops them.
        connect(&worker_, &RowCountWorker::ready, &view_, &TextView::on_rowcount_ready,
                Qt::QueuedConnection);
        connected_ = true;
    }
    if (reset) line_ = 0;
    ++generation_;
    floor_ = generation_;
    // Queued batches of the older sweeps hold copied text: drop them.
    if (view_.scheduler_ != nullptr)
        view_.scheduler_->cancel_older(RowCountWorker::kKind, generation_);
    flights_.clear();
    done_.clear();
    stopped_ = false;
    resume();
}

void RowCountSweep::restart_after_edit(std::uint32_t at, std::uint32_t gone, std::uint32_t made,
                                       bool reset) {
    if (!applies()) return;
    if (stopped_ || !connected_) {
        start(reset);
        return;
    }
    ++generation_;
    if (reset) {
        line_ = 0;
        done_.clear();
        // Batches in flight keep the lines the edit did not touch, moved with them (an edit
        // inside one leaves the made lines in its stretch).
        const std::uint64_t cut = std::uint64_t{at} + gone;
        const auto moved = [&](std::uint32_t x, bool start) -> std::uint32_t {
            if (x < at || (!start && x == at)) return x;
            if (x >= cut) return static_cast<std::uint32_t>(x - gone + made);
            return start ? at + made : at;
        };
        for (Flight& f : flights_) {
            f.line = moved(f.line, true);
            f.end = std::max(f.line, moved(f.end, false));
        }
    }
    resume();
}

std::uint32_t RowCountSweep::next_line(std::uint32_t from) const {
    const std::uint32_t n = view_.line_count();
    const editor::layout::RowMap& map = *view_.row_map_;
    std::uint32_t line = map.first_unmeasured_line(from);
    // Each step moves past one covered stretch, so this ends.
    for (bool moved = true; moved && line < n;) {
        moved = false;
        for (const Flight& f : flights_) {
            if (f.line <= line && line < f.end) {
                line = map.first_unmeasured_line(f.end);
                moved = true;
            }
        }
        auto done = done_.upper_bound(line);
        if (done != done_.begin() && std::prev(done)->second > line) {
            line = map.first_unmeasured_line(std::prev(done)->second);
            moved = true;
        }
    }
    return std::min(line, n);
}

void RowCountSweep::add_done(std::uint32_t first, std::uint32_t end) {
    if (end <= first) return;
    auto it = done_.lower_bound(first);
    if (it != done_.begin() && std::prev(it)->second >= first) {
        --it;
        first = it->first;
        end = std::max(end, it->second);
        it = done_.erase(it);
    }
    while (it != done_.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = done_.erase(it);
    }
    done_.emplace(first, end);
}

void RowCountSweep::resume() {
    if (!applies() || stopped_) return;
    const std::uint32_t n = view_.line_count();
    const editor::layout::RowMap& map = *view_.row_map_;
    // Batches run side by side on the pool and may come back in any order; the sweep line
    // moves over the counted run that starts at it.
    for (;;) {
        line_ = map.first_unmeasured_line(line_);
        const auto done = done_.begin();
        if (done == done_.end() || done->first > line_) break;
        line_ = std::max(line_, done->second);
        done_.erase(done);
    }
    const auto parallel = static_cast<std::size_t>(
        view_.scheduler_ != nullptr ? std::max(1, view_.scheduler_->max_threads()) : 1);
    std::uint32_t from = line_;
    while (flights_.size() < parallel) {
        const std::uint32_t first = next_line(from);
        if (first >= n) break;
        // A batch ends where counted or flying lines begin.
        auto end = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(n, std::uint64_t{first} + TextView::kSweepBatchLines));
        for (const Flight& f : flights_)
            if (f.line > first && f.line < end && f.end > f.line) end = f.line;
        if (const auto done = done_.upper_bound(first); done != done_.end() && done->first < end) {
            end = done->first;
        }
        const bool waits =
            view_.follow_end_ || (view_.pending_top_ && *view_.pending_top_ >= line_);
        const std::uint32_t got = request(first, end, waits ? 1000 : 3000, false, first);
        if (got == 0) break;
        flights_.push_back(Flight{first, map.text_generation(), first, first + got});
        from = first + got;
        running_ = true;
    }
    if (line_ < n || !flights_.empty()) return;
    view_.check_follow_end();
    if (running_) {
        running_ = false;
        emit view_.rowcount_sweep_finished();
    }
}

std::uint32_t RowCountSweep::request(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                                     bool viewport_batch, std::uint32_t anchor) {
    const TextView& v = view_;
    if (v.row_map_ == nullptr || v.document_ == nullptr || v.measurer_ == nullptr || first >= end)
        return 0;
    RowCountWorker::Request request;
    request.sweep_generation = generation_;
    request.generation = v.row_map_->text_generation();
    request.metrics_key = v.measurer_->metrics_key();
    request.wrap_width = v.row_map_->wrap_width();
    request.tab_width = v.tab_width_;
    request.wrap_indent = v.row_map_->wrap_indent();
    request.wrap_indent_key = v.row_map_->indent_generation();
    request.font = v.view_font();
    request.ligatures = v.ligatures_;
    request.cell_grid = v.cell_grid_;
    request.first_line = first;
    request.key = PriorityKey{priority, 0, 0};
    request.anchor = anchor;
    request.viewport_batch = viewport_batch;
    request.with_words = v.word_function() != nullptr;
    // The job reads the lines from a snapshot on the pool: this thread copies no text.
    const editor::PieceTable& table = v.document_->table();
    const std::uint32_t n = table.line_count();
    if (first >= n) return 0;
    request.read_start = table.line_start(first);
    request.read_lines = std::min(end, n) - first;
    request.table = &table;
    request.snapshot = table.snapshot();
    if (table.mapped()) {
        request.mapped_data = table.data();
        request.mapped_size = table.base_size();
    }
    const std::uint32_t taken = request.read_lines;
    worker_.enqueue(std::move(request));
    return taken;
}

void RowCountSweep::drop_flight(const RowCountWorker::Result& result) {
    const auto flight = std::find_if(flights_.begin(), flights_.end(), [&](const Flight& f) {
        return f.first == result.first_line && f.generation == result.generation;
    });
    if (flight != flights_.end()) flights_.erase(flight);
}

void RowCountSweep::on_ready(const RowCountWorker::Result& delivered) {
    auto& result = const_cast<RowCountWorker::Result&>(delivered);
    if (view_.row_map_ == nullptr || view_.document_ == nullptr ||
        result.sweep_generation < floor_ || result.sweep_generation > generation_) {
        release(std::move(result));
        return;
    }
    const auto lines =
        static_cast<std::uint32_t>(std::max(result.row_counts.size(), result.words.size()));
    if (result.viewport_batch) {
        // The visible lines: at once, and few.
        apply_slice(result, 0, lines);
        release(std::move(result));
        return;
    }
    if (view_.measurer_ == nullptr || !(result.space_advance == view_.measurer_->space_advance())) {
        // Shaped with another font than the view's: its counts are dropped at once (its words
        // still go in) and the sweep stops until something starts it again.
        apply_slice(result, 0, lines);
        drop_flight(result);
        stopped_ = true;
        release(std::move(result));
        return;
    }
    // Results come back from several threads faster than they are applied: they wait here and
    // go in slices, with the rest of the event loop between.
    waiting_.push_back(Waiting{std::move(result), 0});
    post_slices();
}

void RowCountSweep::post_slices() {
    if (slices_posted_ || waiting_.empty()) return;
    slices_posted_ = true;
    QMetaObject::invokeMethod(this, &RowCountSweep::apply_slices, Qt::QueuedConnection);
}

std::uint64_t RowCountSweep::waiting_lines() const {
    std::uint64_t n = 0;
    for (const Waiting& w : waiting_)
        n += std::max(w.result.row_counts.size(), w.result.words.size()) - w.applied;
    return n;
}

void RowCountSweep::drop_waiting() {
    for (Waiting& w : waiting_) release(std::move(w.result));
    waiting_.clear();
}

void RowCountSweep::apply_slices() {
    slices_posted_ = false;
    QElapsedTimer clock;
    clock.start();
    bool any = false;
    while (!waiting_.empty() && (!any || clock.nsecsElapsed() < TextView::kSliceBudgetNs)) {
        Waiting& w = waiting_.front();
        RowCountWorker::Result& result = w.result;
        const auto lines =
            static_cast<std::uint32_t>(std::max(result.row_counts.size(), result.words.size()));
        const bool current = view_.row_map_ != nullptr && view_.document_ != nullptr &&
                             result.sweep_generation >= floor_ &&
                             result.sweep_generation <= generation_;
        SliceOutcome outcome = SliceOutcome::gone;
        if (current && w.applied < lines) {
            const std::uint32_t count = std::min(TextView::kSliceLines, lines - w.applied);
            outcome = apply_slice(result, w.applied, count);
            w.applied += count;
            any = true;
        }
        if (!current || w.applied >= lines || outcome == SliceOutcome::dropped) {
            if (current) drop_flight(result);
            // A dropped batch stops the sweep until something starts it again.
            if (current && outcome == SliceOutcome::dropped) stopped_ = true;
            release(std::move(result));
            waiting_.pop_front();
        }
    }
    if (view_.row_map_ != nullptr && view_.document_ != nullptr) {
        view_.check_follow_end();
        resume();
    }
    post_slices();
}

RowCountSweep::SliceOutcome RowCountSweep::apply_slice(RowCountWorker::Result& result,
                                                       std::uint32_t from, std::uint32_t count) {
    TextView& v = view_;
    const std::uint32_t first = result.first_line + from;
    // Where the slice's lines are now, after the edits made since it was asked for.
    const auto pieces = v.row_map_->batch_pieces(first, count, result.generation);
    const ScrollAnchor anchor = v.capture_scroll_anchor();
    const float mine = v.measurer_ != nullptr ? v.measurer_->space_advance()
                                              : std::numeric_limits<float>::quiet_NaN();
    std::uint32_t taken = 0;
    if (!(result.space_advance == mine)) {
        if (v.measurer_ != nullptr) {
            qWarning(
                "TextView: a row-count batch shaped with a space advance of %g, not the "
                "view's %g, is dropped; the sweep stops",
                static_cast<double>(result.space_advance), static_cast<double>(mine));
        }
    } else if (result.row_counts.size() >= std::size_t{from} + count) {
        taken = v.row_map_->apply_row_counts(
            first, std::span<const std::uint32_t>(result.row_counts).subspan(from, count),
            result.generation, result.wrap_width, result.metrics_key, result.wrap_indent_key);
    }
    // Counts taken leave the words nothing to estimate: both cover the same lines.
    bool merged_words = false;
    if (result.words.size() >= std::size_t{from} + count) {
        merged_words =
            v.row_map_->apply_word_batch(
                first,
                std::span<const editor::layout::LineWords>(result.words).subspan(from, count),
                result.generation, result.tab_width, taken == 0) > 0;
    }
    if (taken > 0) {
        if (result.viewport_batch) {
            v.restore_scroll_anchor(anchor);
            v.viewport()->update();
            return SliceOutcome::applied;
        }
        bool on_screen = false;
        for (const editor::layout::BatchPiece& piece : *pieces) {
            const std::uint32_t end = piece.line + piece.count;
            if (piece.line <= line_) {
                line_ = std::max(line_, end);
            } else {
                add_done(piece.line, end);
            }
            on_screen = on_screen || v.lines_on_screen(piece.line, end);
        }
        v.restore_scroll_anchor(anchor);
        // A moved top line repaints through the scroll; a slice off the screen changes nothing
        // drawn, and repainting for each of thousands of slices holds up keys during a sweep.
        if (on_screen) v.viewport()->update();
        return SliceOutcome::applied;
    }
    if (merged_words) {
        v.restore_scroll_anchor(anchor);
        v.viewport()->update();
    }
    // Every line of the slice was edited since, or the edits since are too many to follow:
    // the sweep asks for what is still missing.
    if ((!pieces || pieces->empty()) && result.space_advance == mine) return SliceOutcome::gone;
    return result.viewport_batch ? SliceOutcome::gone : SliceOutcome::dropped;
}

void RowCountSweep::release(RowCountWorker::Result&& result) {
    if (result.words.empty() || view_.scheduler_ == nullptr) return;
    BackgroundScheduler::TaskSpec task;
    task.kind = TextView::kReleaseKind;
    task.key = PriorityKey{BackgroundScheduler::kBackgroundPriority + 1000, 0, 0};
    task.run = [words = std::move(result.words)](const BackgroundScheduler::CancelFlag&) {};
    view_.scheduler_->submit(std::move(task));
}

}  // namespace qel_app
