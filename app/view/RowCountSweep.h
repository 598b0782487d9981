#pragma once

// The sweep that counts every line's wrapped rows in the background, so that the scroll bar
// and the line a row shows are exact without laying out the whole file on this thread. Batches
// run side by side on the tab's pool and come back in any order; their results wait here and
// go into the row map in slices of a few milliseconds, with the event loop between them. Edits
// move the batches in flight with their lines instead of dropping them.

#include <QObject>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "app/view/RowCountWorker.h"

namespace qel_app {

class TextView;

class RowCountSweep : public QObject {
    Q_OBJECT

  public:
    explicit RowCountSweep(TextView& view) : view_(view) {}

    RowCountWorker& worker() { return worker_; }
    bool running() const { return running_; }
    // Lines [0, line()) are counted.
    std::uint32_t line() const { return line_; }
    std::uint64_t generation() const { return generation_; }
    // Lines of arrived results still waiting to be applied.
    std::uint64_t waiting_lines() const;

    void start(bool reset);
    // After an edit of lines [at, at + gone) into `made` lines: the sweep goes on (from line 0
    // with reset) and keeps its batches in flight.
    void restart_after_edit(std::uint32_t at, std::uint32_t gone, std::uint32_t made, bool reset);
    void resume();
    // Counts lines [first, end) of the document as one request; the number of lines it holds.
    std::uint32_t request(std::uint32_t first, std::uint32_t end, std::int32_t priority,
                          bool viewport_batch, std::uint32_t anchor);
    // Drops the waiting results before the document goes.
    void drop_waiting();
    // A later tick starts the sweep again from the top (a new wrap width or font).
    void want_restart() { restart_wanted_ = true; }
    bool take_restart() {
        const bool wanted = restart_wanted_;
        restart_wanted_ = false;
        return wanted;
    }
    void set_not_running() { running_ = false; }

  public slots:
    void on_ready(const qel_app::RowCountWorker::Result& result);
    // Applies the waiting results for a few milliseconds and posts itself again while some
    // wait, so that keys, paints and timers come between the slices.
    void apply_slices();

  private:
    enum class SliceOutcome { applied, gone, dropped };
    // A batch in flight: as requested (first line, text generation) and the lines it covers
    // now, moved with the edits since.
    struct Flight {
        std::uint32_t first = 0;
        std::uint64_t generation = 0;
        std::uint32_t line = 0;
        std::uint32_t end = 0;
    };
    // A result that arrived and how many of its lines are applied; its flight stays until it
    // is applied whole.
    struct Waiting {
        RowCountWorker::Result result;
        std::uint32_t applied = 0;
    };

    bool applies() const;
    // The first line from `from` on that is neither counted, nor measured, nor in flight.
    std::uint32_t next_line(std::uint32_t from) const;
    void add_done(std::uint32_t first, std::uint32_t end);
    // Applies lines [from, from + count) of a result.
    SliceOutcome apply_slice(RowCountWorker::Result& result, std::uint32_t from,
                             std::uint32_t count);
    void drop_flight(const RowCountWorker::Result& result);
    // Frees a result's memory on the pool: its word vectors are many small blocks.
    void release(RowCountWorker::Result&& result);
    void post_slices();

    TextView& view_;
    RowCountWorker worker_;
    bool connected_ = false;
    std::uint32_t line_ = 0;
    std::uint64_t generation_ = 0;
    bool running_ = false;
    std::vector<Flight> flights_;
    std::deque<Waiting> waiting_;
    bool slices_posted_ = false;
    // Counted runs beyond line_, apart.
    std::map<std::uint32_t, std::uint32_t> done_;
    // Batches of sweep generations from this one on still count: an edit restarts the sweep
    // without dropping them, since the row map moves their lines with the edits.
    std::uint64_t floor_ = 0;
    bool stopped_ = false;
    bool restart_wanted_ = false;
};

}  // namespace qel_app
