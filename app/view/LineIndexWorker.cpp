#include "app/view/LineIndexWorker.h"

#include <QMetaType>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <span>

#include "app/view/BackgroundScheduler.h"
#include "editor/LineBlockScanner.h"
#include "editor/platform/MappedPages.h"

namespace qel_app {

namespace {

// Offsets inside a block are 32-bit.
constexpr std::uint64_t kLargestBlock = 0xFFFFFFFFu;

// The block at place p of a run's order: the anchor b, then outward, the later block of each
// pair first, then what is left on the longer side.
std::uint64_t block_at(std::uint64_t p, std::uint64_t b, std::uint64_t n) {
    const std::uint64_t below = b, above = n - 1 - b;
    const std::uint64_t both = std::min(below, above);
    if (p <= 2 * both) return p % 2 == 1 ? b + (p + 1) / 2 : b - p / 2;
    return above > below ? b + (p - both) : b - (p - both);
}

// One run, shared by its scans: each takes the next place of the order, and the results leave
// in that order, whichever scan finishes first, so a run in parallel reports what one would.
struct Run {
    LineIndexWorker::Job job;
    std::uint64_t blocks = 0;
    std::uint64_t anchor = 0;
    std::atomic<std::uint64_t> next{0};  // the next place to scan
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::map<std::uint64_t, LineIndexWorker::Result> scanned;  // by place, not yet emitted
    std::uint64_t emitted = 0;                                 // places emitted
    bool emitting = false;  // one scan emits at a time, the others go on
};

bool stops(Run& run, const BackgroundScheduler::CancelFlag& cancelled) {
    if (cancelled && cancelled->load()) run.stopped.store(true);
    return run.stopped.load();
}

// Files the result of place p and, unless another scan is at it, emits every result whose turn
// has come. Emitting outside the lock keeps the other scans from waiting on a slow receiver.
void hand_over(LineIndexWorker& worker, Run& run, std::uint64_t p, LineIndexWorker::Result result,
               const BackgroundScheduler::CancelFlag& cancelled) {
    std::unique_lock lock(run.mutex);
    run.scanned.emplace(p, std::move(result));
    if (run.emitting) return;
    run.emitting = true;
    for (auto it = run.scanned.begin(); it != run.scanned.end() && it->first == run.emitted;
         it = run.scanned.begin()) {
        LineIndexWorker::Result next = std::move(it->second);
        run.scanned.erase(it);
        ++run.emitted;
        lock.unlock();
        if (stops(run, cancelled)) {
            lock.lock();
            break;
        }
        emit worker.block_ready(next);
        lock.lock();
    }
    run.emitting = false;
}

void scan_blocks(LineIndexWorker& worker, Run& run,
                 const BackgroundScheduler::CancelFlag& cancelled) {
    const LineIndexWorker::Job& job = run.job;
    // The run's lists go into this scanner's memory, so the document's thread links each block in
    // without another pass over it and without faulting in fresh memory.
    editor::LineBlockScanner scanner;
    while (!stops(run, cancelled)) {
        const std::uint64_t p = run.next.fetch_add(1);
        if (p >= run.blocks) return;
        const std::uint64_t k = block_at(p, run.anchor, run.blocks);
        const std::uint64_t from = k * job.block_size;
        const std::uint64_t length = std::min(job.block_size, job.size - from);
        LineIndexWorker::Result result;
        result.stamp = job.stamp;
        result.block = k;
        const std::span<const unsigned char> bytes(job.data + from,
                                                   static_cast<std::size_t>(length));
        result.newlines =
            LineIndexWorker::Newlines(std::make_shared<const editor::ScannedLineBlock>(
                scanner.scan(k, job.block_size, bytes, job.file, from)));
        if (job.file == nullptr && job.mapped)
            editor::platform::trim_mapped_pages(job.data + from, length);
        result.last = p + 1 == run.blocks;
        hand_over(worker, run, p, std::move(result), cancelled);
    }
}

}  // namespace

std::size_t LineIndexWorker::Newlines::size() const {
    return scanned_ ? scanned_->low().size() : list_.size();
}

void LineIndexWorker::Newlines::push_back(std::uint32_t offset) {
    if (scanned_) {
        list_ = offsets();
        scanned_.reset();
    }
    list_.push_back(offset);
}

std::vector<std::uint32_t> LineIndexWorker::Newlines::offsets() const {
    return scanned_ ? editor::line_offsets_of_steps(scanned_->low(), scanned_->starts()) : list_;
}

void LineIndexWorker::start(const Job& job) {
    qRegisterMetaType<Result>();
    if (scheduler_ == nullptr) return;
    ++generation_;
    scheduler_->cancel_older(kKind, generation_);
    auto run = std::make_shared<Run>();
    run->job = job;
    if (job.size > 0 && job.block_size > 0 && job.block_size <= kLargestBlock &&
        job.data != nullptr) {
        run->blocks = (job.size - 1) / job.block_size + 1;
        run->anchor = std::min(job.anchor_block, run->blocks - 1);
    }
    // Scans on all threads but one, which stays free for the rows the view is waiting for.
    const auto scans = std::clamp<std::uint64_t>(
        static_cast<std::uint64_t>(std::max(1, scheduler_->max_threads() - 1)), 1,
        std::max<std::uint64_t>(run->blocks, 1));
    for (std::uint64_t i = 0; i < scans; ++i) {
        BackgroundScheduler::TaskSpec task;
        task.kind = kKind;
        task.key = PriorityKey{0, 0, 0};
        task.generation = generation_;
        task.run = [this, run](const BackgroundScheduler::CancelFlag& cancelled) {
            scan_blocks(*this, *run, cancelled);
        };
        scheduler_->submit(std::move(task));
    }
}

void LineIndexWorker::cancel() {
    if (scheduler_ != nullptr) scheduler_->cancel_kind(kKind);
}

}  // namespace qel_app
