/*
 * Turns a batch of lines into row layouts on a pool thread and reports them through the ready
 * signal, stamped with the request's keys so that a receiver can match them to its current state.
 */
#include "app/view/LayoutWorker.h"

#include <QMetaType>

#include "app/view/BackgroundScheduler.h"
#include "app/view/JobContext.h"
#include "editor/layout/RowBreaking.h"

namespace qel_app {

LayoutWorker::Result LayoutWorker::run(const Request& request) {
    JobContext job(request.font, request.ligatures, request.tab_width, request.cell_grid);
    Result result;
    result.generation = request.generation;
    result.metrics_key = request.metrics_key;
    result.wrap_width = request.wrap_width;
    result.wrap_indent_key = request.wrap_indent_key;
    result.first_line = request.first_line;
    result.space_advance = job.measurer.space_advance();
    result.layouts.reserve(request.lines.size());
    std::size_t next_long = 0;
    std::string scratch;
    for (std::size_t i = 0; i < request.lines.size(); ++i) {
        const std::string& line = request_line(request.lines, request.long_lines, request.table,
                                               request.snapshot, i, next_long, scratch);
        // The row map lays a line longer than a window out itself, the window it needs.
        if (line.size() > editor::layout::kLineWindowBytes) {
            result.layouts.emplace_back();
            continue;
        }
        result.layouts.push_back(job.layout_line(line, request.wrap_width, request.wrap_indent));
    }
    return result;
}

void LayoutWorker::enqueue(Request request) {
    // A queued connection needs the type registered to carry the result from the pool thread to a
    // receiver on another.
    qRegisterMetaType<Result>();
    if (scheduler_ == nullptr) return;
    BackgroundScheduler::TaskSpec task;
    task.kind = kKind;
    task.key = request.key;
    task.anchor = request.anchor;
    // The request is moved away here, so its key and anchor are read before. The task uses this
    // worker, which must outlive it, and ignores the cancel flag: a started batch runs to its end.
    task.run = [this, request = std::move(request)](const BackgroundScheduler::CancelFlag&) {
        emit ready(run(request));
    };
    scheduler_->submit(std::move(task));
}

}  // namespace qel_app
