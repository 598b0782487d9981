#pragma once

#include <QFont>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "app/view/LineSpan.h"
#include "app/view/PriorityKey.h"
#include "editor/PieceTable.h"
#include "editor/layout/LineLayout.h"

namespace qel_app {

class BackgroundScheduler;

// Lays batches of lines out into rows on the scheduler's pool (kind 2).
class LayoutWorker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::uint8_t kKind = 2;

    struct Request {
        std::uint64_t generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        QFont font;
        std::int32_t tab_width = 4;
        bool ligatures = true;
        bool cell_grid = false;
        std::int32_t wrap_indent = 0;  // 0 none, 1 same, 2 deeper
        std::uint64_t wrap_indent_key = 0;
        std::uint32_t first_line = 0;
        PriorityKey key;
        std::uint64_t anchor = 0;
        std::vector<std::string> lines;  // without line endings
        // Lines too long to copy on the GUI thread: their `lines` entry stays empty and the job
        // reads them from `snapshot` of `table`.
        std::vector<LineSpan> long_lines;
        const editor::PieceTable* table = nullptr;
        editor::PieceTable::Snapshot snapshot;
    };

    struct Result {
        std::uint64_t generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        std::uint64_t wrap_indent_key = 0;
        std::uint32_t first_line = 0;
        float space_advance = 0;
        std::vector<editor::layout::LineLayout> layouts;
    };

    // The job itself, as the pool runs it.
    static Result run(const Request& request);

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    // By value: callers move their request in, so its copied lines are not copied again.
    void enqueue(Request request);

  signals:
    void ready(const qel_app::LayoutWorker::Result& result);

  private:
    BackgroundScheduler* scheduler_ = nullptr;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::LayoutWorker::Result)
