#pragma once

#include <QFont>
#include <QObject>
#include <cstdint>
#include <string>
#include <vector>

#include "editor/PieceTable.h"
#include "editor/layout/LineWords.h"
#include "view/LineSpan.h"
#include "view/PriorityKey.h"

namespace qel_app {

class BackgroundScheduler;

// Counts the rows of batches of lines, and measures their words when asked, on the scheduler's
// pool (kind 1).
class RowCountWorker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::uint8_t kKind = 1;

    struct Request {
        std::uint64_t sweep_generation = 0;
        std::uint64_t generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        QFont font;
        std::int32_t tab_width = 4;
        bool ligatures = true;
        bool cell_grid = false;
        std::int32_t wrap_indent = 0;
        std::uint64_t wrap_indent_key = 0;
        std::uint32_t first_line = 0;
        PriorityKey key;
        std::uint64_t anchor = 0;
        bool viewport_batch = false;
        bool with_words = false;
        std::vector<std::string> lines;
        // Lines too long to copy on the GUI thread: their `lines` entry stays empty and the job
        // reads them from `snapshot` of `table`.
        std::vector<LineSpan> long_lines;
        const editor::PieceTable* table = nullptr;
        editor::PieceTable::Snapshot snapshot;
    };

    struct Result {
        std::uint64_t sweep_generation = 0;
        std::uint64_t generation = 0;
        std::uint64_t metrics_key = 0;
        float wrap_width = 0;
        std::uint64_t wrap_indent_key = 0;
        std::uint32_t first_line = 0;
        bool viewport_batch = false;
        std::int32_t tab_width = 4;
        float space_advance = 0;
        std::vector<std::uint32_t> row_counts;         // at least 1 each
        std::vector<editor::layout::LineWords> words;  // empty unless with_words
    };

    static Result run(const Request& request);

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    // By value: callers move their request in, so its copied lines are not copied again.
    void enqueue(Request request);

  signals:
    void ready(const qel_app::RowCountWorker::Result& result);

  private:
    BackgroundScheduler* scheduler_ = nullptr;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::RowCountWorker::Result)
