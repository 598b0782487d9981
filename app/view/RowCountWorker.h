#pragma once

#include <QFont>
#include <QObject>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/view/LineSpan.h"
#include "app/view/PriorityKey.h"
#include "editor/PieceTable.h"
#include "editor/layout/LineWords.h"
#include "editor/platform/MappedPages.h"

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
        // With `read_lines` > 0 `lines` stays empty: the job reads that many lines of `snapshot`
        // of `table` itself, from the line that starts at byte `read_start`, so that the GUI
        // thread copies no text for the batch.
        std::uint64_t read_start = 0;
        std::uint32_t read_lines = 0;
        // The document's file mapping, if any: the pages the job read there leave the resident
        // set afterwards (the file cache keeps them), so that a sweep does not hold the file.
        const unsigned char* mapped_data = nullptr;
        std::uint64_t mapped_size = 0;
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
    // Calls `fn(line)` for each of the request's lines in order, without its "\n" and one "\r"
    // before it.
    template <class Fn>
    static void for_each_line(const Request& request, Fn fn);

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    // By value: callers move their request in, so its copied lines are not copied again.
    void enqueue(Request request);

  signals:
    void ready(const qel_app::RowCountWorker::Result& result);

  private:
    BackgroundScheduler* scheduler_ = nullptr;
};

template <class Fn>
void RowCountWorker::for_each_line(const Request& request, Fn fn) {
    if (request.read_lines == 0) {
        std::size_t next_long = 0;
        std::string scratch;
        for (std::size_t i = 0; i < request.lines.size(); ++i)
            fn(request_line(request.lines, request.long_lines, request.table, request.snapshot, i,
                            next_long, scratch));
        return;
    }
    if (request.table == nullptr) return;
    std::string line;
    std::uint32_t done = 0;
    // What was read inside the mapping, to trim once the lines are done.
    std::vector<std::string_view> read;
    const auto note_read = [&](std::string_view part) {
        const auto* p = reinterpret_cast<const unsigned char*>(part.data());
        if (request.mapped_data != nullptr && p >= request.mapped_data &&
            p + part.size() <= request.mapped_data + request.mapped_size) {
            read.push_back(part);
        }
    };
    const auto emit_line = [&] {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fn(std::as_const(line));
        line.clear();
        ++done;
    };
    request.table->for_each_chunk(
        request.snapshot.root, request.read_start,
        request.snapshot.bytes > request.read_start ? request.snapshot.bytes - request.read_start
                                                    : 0,
        [&](std::string_view chunk) {
            const std::string_view whole = chunk;
            while (!chunk.empty()) {
                const std::size_t feed = chunk.find('\n');
                if (feed == std::string_view::npos) {
                    line.append(chunk);
                    break;
                }
                line.append(chunk.substr(0, feed));
                chunk.remove_prefix(feed + 1);
                emit_line();
                if (done == request.read_lines) break;
            }
            note_read(whole.substr(0, whole.size() - chunk.size()));
            return done < request.read_lines;
        });
    // The document's last line has no "\n" after it.
    if (done < request.read_lines) emit_line();
    for (const std::string_view part : read)
        editor::platform::trim_mapped_pages(part.data(), part.size());
}

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::RowCountWorker::Result)
