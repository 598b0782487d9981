/*
 * Runs the row scan on a worker thread, which polls the cancel flag and raises the finished flag
 * at its end, also after being cancelled or running out of memory.
 */
#include "app/viewers/CsvIndexJob.h"

#include <QtGlobal>

#include <new>

namespace qel_app {

CsvIndexJob::CsvIndexJob(const editor::PieceTable& table,
                         std::shared_ptr<editor::CsvRowIndex> index)
    : table_(table), snapshot_(table.snapshot()), index_(std::move(index)) {
    thread_ = std::thread([this] {
        try {
            editor::build_csv_row_index(table_, snapshot_, *index_, [this] {
                return cancelled_.load(std::memory_order_relaxed);
            });
        } catch (const std::bad_alloc&) {
            // What was indexed stays; the rest of the table is not shown.
            index_->publish();
            qWarning("CsvIndexJob: out of memory while indexing rows");
        }
        // Pairs with the acquire in finished(): a reader that sees true also sees what the scan
        // wrote.
        finished_.store(true, std::memory_order_release);
    });
}

CsvIndexJob::~CsvIndexJob() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

void CsvIndexJob::cancel() { cancelled_.store(true, std::memory_order_relaxed); }

int CsvIndexJob::progress_per_mille() const {
    // An empty snapshot counts as done, which also avoids a division by zero.
    if (snapshot_.bytes == 0) return 1000;
    return static_cast<int>(index_->scanned() * 1000 / snapshot_.bytes);
}

}  // namespace qel_app
