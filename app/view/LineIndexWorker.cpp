#include "app/view/LineIndexWorker.h"

#include <QMetaType>
#include <algorithm>
#include <span>

#include "app/view/BackgroundScheduler.h"
#include "editor/SparseLineIndex.h"
#include "editor/platform/MappedPages.h"

namespace qel_app {

namespace {

// Offsets inside a block are 32-bit.
constexpr std::uint64_t kLargestBlock = 0xFFFFFFFFu;

void index_blocks(LineIndexWorker& worker, const LineIndexWorker::Job& job,
                  const BackgroundScheduler::CancelFlag& cancelled) {
    if (job.size == 0 || job.block_size == 0 || job.block_size > kLargestBlock ||
        job.data == nullptr)
        return;
    const std::uint64_t n = (job.size - 1) / job.block_size + 1;
    const std::uint64_t b = std::min(job.anchor_block, n - 1);
    std::uint64_t emitted = 0;
    auto visit = [&](std::uint64_t k) {
        if (cancelled && cancelled->load()) return false;
        const std::uint64_t from = k * job.block_size;
        const std::uint64_t length = std::min(job.block_size, job.size - from);
        LineIndexWorker::Result result;
        result.stamp = job.stamp;
        result.block = k;
        const std::span<const unsigned char> bytes(job.data + from,
                                                   static_cast<std::size_t>(length));
        if (job.file != nullptr) {
            editor::newline_offsets_of_file(bytes, *job.file, from, result.newlines);
        } else {
            result.newlines = editor::newline_offsets(bytes);
            if (job.mapped) editor::platform::trim_mapped_pages(job.data + from, length);
        }
        result.last = ++emitted == n;
        emit worker.block_ready(result);
        return true;
    };
    // Outward from the anchor, the later block of each pair first.
    if (!visit(b)) return;
    for (std::uint64_t i = 1; i < n; ++i) {
        if (b + i < n && !visit(b + i)) return;
        if (i <= b && !visit(b - i)) return;
    }
}

}  // namespace

void LineIndexWorker::start(const Job& job) {
    qRegisterMetaType<Result>();
    if (scheduler_ == nullptr) return;
    ++generation_;
    scheduler_->cancel_older(kKind, generation_);
    BackgroundScheduler::TaskSpec task;
    task.kind = kKind;
    task.key = PriorityKey{0, 0, 0};
    task.generation = generation_;
    task.run = [this, job](const BackgroundScheduler::CancelFlag& cancelled) {
        index_blocks(*this, job, cancelled);
    };
    scheduler_->submit(std::move(task));
}

void LineIndexWorker::cancel() {
    if (scheduler_ != nullptr) scheduler_->cancel_kind(kKind);
}

}  // namespace qel_app
