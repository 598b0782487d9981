#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace editor {
class ScannedLineBlock;
namespace platform {
class ReadHandle;
}
}  // namespace editor

namespace qel_app {

class BackgroundScheduler;

// Finds the line feeds of a mapped text block by block, outward from an anchor block (kind 0).
class LineIndexWorker : public QObject {
    Q_OBJECT

  public:
    static constexpr std::uint8_t kKind = 0;

    struct Job {
        std::uint64_t stamp = 0;  // the document's version stamp, echoed
        const unsigned char* data = nullptr;
        std::uint64_t size = 0;
        std::uint64_t block_size = 0;
        std::uint64_t anchor_block = 0;
        // `data` is a file mapping: each block's pages leave the resident set once scanned.
        bool mapped = false;
        // The mapped file's descriptor: blocks are read through it into a reused buffer rather
        // than touched through the mapping, which costs more where first touches are dear.
        const editor::platform::ReadHandle* file = nullptr;
    };

    // One block's line feeds, relative to the block's start, ascending. The job scans them into
    // the index's own form on its thread, shared so that the queued copies of a result cost
    // nothing and the document's thread only links the block in; a list made by hand is kept as
    // it is. Either reads as the list of offsets.
    class Newlines {
      public:
        Newlines() = default;
        Newlines(std::vector<std::uint32_t> offsets) : list_(std::move(offsets)) {}  // NOLINT
        explicit Newlines(std::shared_ptr<const editor::ScannedLineBlock> scanned)
            : scanned_(std::move(scanned)) {}

        std::size_t size() const;
        bool empty() const { return size() == 0; }
        void push_back(std::uint32_t offset);
        std::vector<std::uint32_t> offsets() const;

        // Null for a list made by hand.
        const std::shared_ptr<const editor::ScannedLineBlock>& scanned() const { return scanned_; }
        std::vector<std::uint32_t> take_list() { return std::move(list_); }

        friend bool operator==(const Newlines& a, const std::vector<std::uint32_t>& b) {
            return a.offsets() == b;
        }

      private:
        std::shared_ptr<const editor::ScannedLineBlock> scanned_;
        std::vector<std::uint32_t> list_;
    };

    struct Result {
        std::uint64_t stamp = 0;
        std::uint64_t block = 0;
        Newlines newlines;
        bool last = false;  // the last block of this run
    };

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    // Stops the previous run at its next block and starts a new one, scanned on all of the
    // scheduler's threads but one; its blocks are reported in the order of one scan.
    void start(const Job& job);
    // Returns when no index run is left.
    void cancel();

  signals:
    void block_ready(const qel_app::LineIndexWorker::Result& result);

  private:
    BackgroundScheduler* scheduler_ = nullptr;
    std::uint64_t generation_ = 0;
};

}  // namespace qel_app

Q_DECLARE_METATYPE(qel_app::LineIndexWorker::Result)
