#pragma once

// Follows the background indexing of a huge file's newlines for the text view: every block of
// line starts that arrives moves the line numbers below it, so the view's top line and pending
// top line are kept by their byte offsets, not their numbers. When the index is complete the
// document adopts the mapping and the view counts its rows afresh.

#include <QObject>

#include <cstdint>

#include "app/view/LineIndexWorker.h"

namespace qel_app {

class TextView;

class LineIndexFollower : public QObject {
    Q_OBJECT

  public:
    explicit LineIndexFollower(TextView& view) : view_(view) {}

    LineIndexWorker& worker() { return line_index_worker_; }
    // Starts indexing the view's document from its first block when it is a huge file.
    void start();
    void restart(std::uint64_t block);
    void restart_at(std::uint64_t offset);
    // The offsets kept for the top lines no longer say where they are.
    void forget_offsets();
    void forget_pending() { pending_offset_cache_.valid = false; }

  public slots:
    void on_index_block(qel_app::LineIndexWorker::Result result);

  private:
    struct OffsetCache {
        std::uint32_t line = 0;
        std::uint64_t offset = 0;
        bool valid = false;
    };

    // The line an offset is in, by the line starts known now.
    std::uint32_t line_at_offset(std::uint64_t offset) const;

    TextView& view_;
    LineIndexWorker line_index_worker_;
    bool connected_ = false;
    OffsetCache anchor_offset_cache_;
    OffsetCache pending_offset_cache_;
};

}  // namespace qel_app
