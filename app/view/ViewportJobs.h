#pragma once

// The text view's background work around the viewport: on every scheduler tick it ranks the
// queued row-count and layout jobs by their distance from the visible rows, asks for the
// layouts of the lines on and near the screen, counts the visible lines first when the sweep
// has not reached them, and reads ahead in the direction of scrolling. Layout results go into
// the row map here, keeping the user's place.

#include <QObject>

#include <cstdint>
#include <string>
#include <vector>

#include "app/view/LayoutWorker.h"
#include "app/view/LineSpan.h"
#include "app/view/PriorityKey.h"

namespace qel_app {

class TextView;

class ViewportJobs : public QObject {
    Q_OBJECT

  public:
    explicit ViewportJobs(TextView& view);

    LayoutWorker& worker() { return layout_worker_; }
    // The key the queue gets on a tick, for a task of the given kind and anchor line.
    PriorityKey tick_priority(std::uint8_t kind, std::int64_t anchor) const;
    // A new document: the next tick reads ahead as if the view had not moved.
    void forget_viewport();

  public slots:
    void on_tick();
    // By reference: each queued call holds its own copy of the result, whose layouts move on
    // into the row map instead of being copied once more on the GUI thread.
    void on_layout_ready(const qel_app::LayoutWorker::Result& result);

  private:
    struct TickState {
        std::uint32_t first = 0;
        std::int32_t visible = 0;
        std::uint32_t lines = 0;
        bool waiting = false;
        std::uint32_t focus_line = 0;
    };
    // Line texts of a request, copied up to TextView::kRequestCopyBytes; longer lines go by
    // span.
    struct RequestLines {
        std::vector<std::string> lines;
        std::vector<LineSpan> long_lines;
    };

    void request_layout(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                        std::uint32_t anchor);
    void request_viewport_layouts();
    PriorityKey priority_for_row(std::int64_t row) const;
    RequestLines collect_lines(std::uint32_t first, std::uint32_t end) const;

    TextView& view_;
    LayoutWorker layout_worker_;
    TickState tick_;
    std::uint32_t last_first_line_ = 0;
    std::int32_t last_visible_count_ = 0;
    std::uint32_t last_line_count_ = 0;
};

}  // namespace qel_app
