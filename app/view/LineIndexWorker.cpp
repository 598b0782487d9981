#include "app/view/LineIndexWorker.h"

#include <QMetaType>
#include <algorithm>
#include <span>

#include "app/view/BackgroundScheduler.h"
#include "editor/LineBlockScanner.h"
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
    // The run's lists go into this scanner's memory, so the document's thread links each block in
    // without another pass over it and without faulting in fresh memory.
    editor::LineBlockScanner scanner;
    auto visit = [&](std::uint64_t k) {
        if (cancelled && cancelled->load()) return false;
        const std::uint64_t from = k * job.block_size;
        const std::uint64_t length = std::min(job.block_size, job.size - from);
        LineIndexWorker::Result result;
        result.stamp = job.stamp;
        result.block = k;
        const std::span<const unsigned char> bytes(job.data + from,
                                                   static_cast<std::size_t>(length));
        result.newlines = LineIndexWorker::Newlines(std::make_shared<const editor::ScannedLineBlock>(
            scanner.scan(k, job.block_size, bytes, job.file, from)));
        if (job.file == nullptr && job.mapped)
            editor::platform::trim_mapped_pages(job.data + from, length);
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
    if (!scanned_) return list_;
    // Step s holds the offsets in [s * 64 KiB, (s + 1) * 64 KiB) by their low 16 bits.
    const std::span<const std::uint16_t> low = scanned_->low();
    const std::span<const std::uint32_t> starts = scanned_->starts();
    std::vector<std::uint32_t> out;
    out.reserve(low.size());
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        const auto high = static_cast<std::uint32_t>(s << 16);
        for (std::uint32_t i = starts[s]; i < starts[s + 1]; ++i) out.push_back(high | low[i]);
    }
    return out;
}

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
