/*
 * Runs highlighting and selection chain queries on a syntax session as scheduler tasks and reports
 * through signals. Both sorts of task share one kind and are marked exclusive. A new highlight
 * request cancels older generations, while chain requests are kept out of that ordering. The run
 * functions copy identifying fields of the request into the result, even when there is no session,
 * so a receiver can match the answer to its question.
 */
#include "app/view/SyntaxWorker.h"

#include <QMetaType>
#include <algorithm>
#include <chrono>

#include "app/view/BackgroundScheduler.h"
#include "app/view/SyntaxSession.h"

namespace qel_app {

namespace {

// No generation is larger, so a chain task carrying this value is never older than the one passed
// to cancel_older.
constexpr std::uint64_t kNeverStale = std::numeric_limits<std::uint64_t>::max();

// Counts the piece after the last break as a line, even if empty: "a\nb\n" has 3.
std::uint64_t line_count(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

}  // namespace

SyntaxWorker::Result SyntaxWorker::run_highlight(const Request& request,
                                                 const std::atomic<bool>* cancel_flag) {
    Result result;
    result.generation = request.generation;
    result.start = request.start;
    result.want_folds = request.want_folds;
    result.edit_serial = request.edit_serial;
    if (request.session == nullptr) return result;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::nanoseconds(kDeadlineNs);
    // Remembers that the test told the plug-in to stop, which the returned tokens alone would not
    // show.
    bool stopped = false;
    const SyntaxSession::CancelTest test = [&] {
        if ((cancel_flag != nullptr && cancel_flag->load()) || Clock::now() >= deadline) {
            stopped = true;
            return true;
        }
        return false;
    };
    result.tokens = request.session->highlight(request.text, request.start, test);
    // Read again after the call to tell the two reasons for stopping apart: a passed deadline with
    // the flag clear is a timeout, while a set flag makes it a cancellation even if the deadline
    // has passed too.
    const bool cancelled = cancel_flag != nullptr && cancel_flag->load();
    result.timed_out = stopped && !cancelled;

    // Folds are asked for only after an uninterrupted pass, because they come from the session's
    // state and not from this text.
    if (request.want_folds && request.session->has_folds() && !stopped && !cancelled) {
        if (const auto folds = request.session->fold_ranges()) {
            // Set even if the list turns out empty, so that "no folds" differs from "no answer".
            result.has_folds = true;
            // Lines past the text or past 32 bits are the plug-in's fault: drop, never narrow.
            const std::uint64_t lines = line_count(request.text);
            for (const SyntaxFold& f : *folds) {
                if (f.start_line >= lines || f.end_line >= lines) continue;
                result.folds.emplace_back(static_cast<std::uint32_t>(f.start_line),
                                          static_cast<std::uint32_t>(f.end_line));
            }
        }
    }
    return result;
}

SyntaxWorker::ChainResult SyntaxWorker::run_chains(const ChainRequest& request) {
    ChainResult result;
    result.serial = request.serial;
    result.stamp = request.stamp;
    result.points = request.points;
    if (request.session == nullptr) return result;
    result.chains = request.session->selection_chains(request.points, request.max_depth);
    for (auto& chain : result.chains) {
        // Drops reversed ranges and those ending past the size given in the request; an end equal
        // to that size is valid. The remaining ranges keep their order.
        std::erase_if(chain, [&](const std::pair<std::uint64_t, std::uint64_t>& r) {
            return r.first > r.second || r.second > request.document_size;
        });
    }
    return result;
}

void SyntaxWorker::enqueue(Request request) {
    qRegisterMetaType<Result>();
    if (scheduler_ == nullptr) return;
    scheduler_->cancel_older(kKind, request.generation);
    BackgroundScheduler::TaskSpec task;
    task.kind = kKind;
    task.key = request.key;
    task.anchor = request.anchor;
    task.generation = request.generation;
    task.exclusive = true;
    // The task uses this for the counter and the signal, so the worker must be alive when it runs.
    task.run = [this, request = std::move(request)](const BackgroundScheduler::CancelFlag& flag) {
        highlight_runs_.fetch_add(1);
        emit ready(run_highlight(request, flag.get()));
    };
    scheduler_->submit(std::move(task));
}

void SyntaxWorker::request_chains(ChainRequest request) {
    qRegisterMetaType<ChainResult>();
    if (scheduler_ == nullptr) return;
    BackgroundScheduler::TaskSpec task;
    task.kind = kKind;
    task.key = request.key;
    task.anchor = request.anchor;
    task.generation = kNeverStale;
    task.exclusive = true;
    // The cancel flag is ignored here, so a chain query that has started runs to its end.
    task.run = [this, request = std::move(request)](const BackgroundScheduler::CancelFlag&) {
        chain_runs_.fetch_add(1);
        emit chains_ready(run_chains(request));
    };
    scheduler_->submit(std::move(task));
}

void SyntaxWorker::cancel() {
    // Addresses the whole kind, and so covers chain tasks as well as highlights.
    if (scheduler_ != nullptr) scheduler_->cancel_kind(kKind);
}

}  // namespace qel_app
