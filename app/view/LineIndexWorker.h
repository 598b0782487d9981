#pragma once

#include <QObject>
#include <cstdint>
#include <vector>

namespace editor::platform {
class ReadHandle;
}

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

    struct Result {
        std::uint64_t stamp = 0;
        std::uint64_t block = 0;
        std::vector<std::uint32_t> newlines;  // relative to the block's start, ascending
        bool last = false;                    // the last block of this run
    };

    void set_scheduler(BackgroundScheduler* scheduler) { scheduler_ = scheduler; }
    // Stops the previous run at its next block and starts a new one.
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
