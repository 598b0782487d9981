/*
 * Turns a batch of lines into row counts, plus word measures when asked, as a background task.
 * enqueue moves the request into the task, which calls run and emits the result through ready. run
 * works from its request alone and copies the request's generations and keys into the result, so a
 * receiver can tell which state the counts belong to.
 */
#include "app/view/RowCountWorker.h"

#include <QMetaType>

#include "app/view/BackgroundScheduler.h"
#include "app/view/JobContext.h"
#include "app/view/WordMeasure.h"

namespace qel_app {

RowCountWorker::Result RowCountWorker::run(const Request& request) {
    JobContext job(request.font, request.ligatures, request.tab_width, request.cell_grid);
    Result result;
    result.sweep_generation = request.sweep_generation;
    result.generation = request.generation;
    result.metrics_key = request.metrics_key;
    result.wrap_width = request.wrap_width;
    result.wrap_indent_key = request.wrap_indent_key;
    result.first_line = request.first_line;
    result.viewport_batch = request.viewport_batch;
    result.tab_width = request.tab_width;
    result.space_advance = job.measurer.space_advance();
    // A request that reads its own text leaves lines empty, so the size to reserve has to come
    // from read_lines.
    const std::size_t lines = request.read_lines > 0 ? request.read_lines : request.lines.size();
    result.row_counts.reserve(lines);
    if (request.with_words) result.words.reserve(lines);
    for_each_line(request, [&](const std::string& line) {
        if (request.with_words)
            result.words.push_back(measure_words(line, job.segmenter, request.tab_width));
        result.row_counts.push_back(job.count_rows(line, request.wrap_width, request.wrap_indent));
    });
    return result;
}

void RowCountWorker::enqueue(Request request) {
    // Registered so that a Result can pass through a queued connection, since ready is emitted
    // from the task.
    qRegisterMetaType<Result>();
    if (scheduler_ == nullptr) return;
    BackgroundScheduler::TaskSpec task;
    task.kind = kKind;
    task.key = request.key;
    task.anchor = request.anchor;
    // A restarted sweep drops the queued batches of older sweeps, with the text they copied.
    task.generation = request.sweep_generation;
    // The task keeps a plain this pointer, so the worker must still exist whenever a submitted
    // task runs.
    task.run = [this, request = std::move(request)](const BackgroundScheduler::CancelFlag&) {
        emit ready(run(request));
    };
    scheduler_->submit(std::move(task));
}

}  // namespace qel_app
