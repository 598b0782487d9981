#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "editor/CsvRowIndex.h"
#include "editor/PieceTable.h"

namespace qel_app {

// Builds a row index on a thread of its own over a snapshot of a table; the index is shared with
// the model, which reads the rows published so far. The table must outlive the job: destroying
// the job cancels the scan and waits for it.
class CsvIndexJob {
  public:
    CsvIndexJob(const editor::PieceTable& table, std::shared_ptr<editor::CsvRowIndex> index);
    ~CsvIndexJob();
    CsvIndexJob(const CsvIndexJob&) = delete;
    CsvIndexJob& operator=(const CsvIndexJob&) = delete;

    void cancel();
    bool finished() const { return finished_.load(std::memory_order_acquire); }
    // Per mille of the text scanned.
    int progress_per_mille() const;

  private:
    const editor::PieceTable& table_;
    editor::PieceTable::Snapshot snapshot_;
    std::shared_ptr<editor::CsvRowIndex> index_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace qel_app
