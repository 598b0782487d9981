#pragma once

// The bounded work queue of find in files: the caller's thread queues files (or parts of one
// large file), worker threads search them, and the caller's thread gets the results back one file
// at a time in the order the files were queued. Callbacks and the caller's cancel test run only
// on the caller's thread; workers read the pipeline's stop flag instead.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/FileSearchResult.h"
#include "editor/FileTableOverlay.h"
#include "editor/SearchOptions.h"
#include "editor/SearchProgress.h"
#include "editor/SearchSink.h"
#include "editor/SearchSource.h"
#include "editor/TextExtractor.h"
#include "editor/TextQuery.h"

namespace editor {

class Pipeline {
  public:
    // How a file is searched; the values are those of KindCache.
    enum class Kind : uint8_t { Plain = 0, Extractable = 1 };

    struct Job {
        std::filesystem::path path;  // may be empty for table rows: the worker builds it
        uint64_t size = 0;           // as the source knows it
        uint64_t limit = 0;          // text or rich limit, by kind
        Kind kind = Kind::Plain;
        int64_t row = -1;           // table or overlay row; -1 for none
        bool measure_size = false;  // `size` may be stale, measure it when opened
        bool from_overlay = false;
        uint64_t overlay_folder = 0;
        uint32_t part_index = 0;
        uint32_t part_count = 1;
        uint64_t part_length = 0;  // nominal bytes per part
    };

    // A walk's file. Its path is its folder's text (ending in a separator) and then its name,
    // both held in its batch's text, so that a folder's path is written once for its files.
    struct TextJob {
        uint64_t size = 0;
        uint64_t limit = 0;
        uint32_t folder_offset = 0;
        uint32_t folder_length = 0;
        uint32_t name_offset = 0;
        uint32_t name_length = 0;
        Kind kind = Kind::Plain;
        bool measure_size = false;
    };

    // Files queued under one lock with their paths in one text block: a walk makes no path
    // object and no string for each file. The text stays below 4 GiB.
    struct TextBatch {
        std::string text;
        std::vector<TextJob> jobs;
        bool empty() const { return jobs.empty(); }
    };

    // What a worker reports beside the result of one part; all zero for a whole file.
    struct PartInfo {
        bool searched = false;
        bool failed = false;
        uint64_t newlines = 0;
        uint64_t tail_length = 0;  // bytes after the last line break, or the part's length
        bool has_newline = false;
        bool lead_unbroken = false;  // the part's first line starts before the context read
        uint64_t lead_length = 0;
    };

    // At most this many parts queued or in flight.
    static constexpr uint64_t kMaxQueuedParts = 0x10000;
    // No part is queued while undelivered results account for this much or more.
    static constexpr uint64_t kHeldResultLimit = 0x4000000;
    static constexpr uint64_t kMaxPartsPerFile = 0x4000;
    static constexpr uint64_t kMinPartSize = 0x10000;
    // A worker takes up to this many files per hand-off, and a sleeping worker is woken only
    // when the awake ones have more than this many each waiting: a wake-up costs both sides a
    // system call, and far more than a file on a virtual machine.
    static constexpr uint64_t kMaxBatch = 16;
    // A caller waiting for the last results is woken once this many are done (or all are, or
    // they hold too much memory); in between it polls. Each wake-up is a cross-core interrupt.
    static constexpr uint64_t kDeliverRun = 256;

    // Starts no thread; the first push does. The pointed-to objects outlive the pipeline.
    Pipeline(SearchSource* source, const TextQuery& query, uint32_t workers,
             const SearchOptions& options, const TextExtractor* extractor, SearchSink* sink,
             std::function<bool()>* cancel, SearchProgress* progress);
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;
    // Stops and joins the workers; undelivered results are dropped.
    ~Pipeline();

    // Queues the job as one or more parts; false when the search was cancelled (nothing queued).
    bool push(Job job);
    // Queues a batch's files under one lock (a walk's files of several folders); the batch is
    // left empty. False when the search was cancelled.
    bool push_batch(TextBatch& batch);
    // Wakes idle workers for what is queued. Pushes wake them only once several files wait, so
    // a caller about to spend a while on its own work (listing a folder) calls this first.
    void flush();
    // No more jobs; delivers every remaining result. False when cancelled.
    bool finish();

    // The number of parts `job` is queued as.
    uint32_t part_count_for(const Job& job) const;
    // Whether a file larger than its limit may be queued as several parts.
    bool splits_files() const { return part_size_ != 0; }

  private:
    // A queued part in the ring: plain values only, so that queueing and taking it copy no
    // string. The path points into a block of `texts_`, which outlives the part.
    struct Task {
        uint64_t size = 0;
        uint64_t limit = 0;
        int64_t row = -1;
        uint64_t part_length = 0;
        // The path: `folder_length` bytes at `text`, then `name_length` bytes at `text` +
        // `name_offset`. Null: built from the row.
        const char* text = nullptr;
        uint32_t folder_length = 0;
        uint32_t name_offset = 0;
        uint32_t name_length = 0;
        uint32_t overlay_folder = 0;
        uint32_t part_index = 0;
        uint32_t part_count = 1;
        Kind kind = Kind::Plain;
        bool measure_size = false;
        bool from_overlay = false;
    };

    struct Slot {
        Task task;
        std::optional<FileSearchResult> result;
        uint64_t accounted = 0;
        PartInfo info;
        bool done = false;
    };

    // The path texts of one push, freed once every part that points into it is delivered.
    struct TextBlock {
        std::string text;
        uint64_t end = 0;  // the sequence after its last part
    };

    enum class CallerWait : uint8_t {
        None,
        Finishing,  // in finish: woken for a run of results or the last one
        Full,       // in a push that found the queue full: woken at once
    };

    static Job job_of(const Task& task);
    uint32_t part_count(uint64_t size, uint64_t limit, Kind kind) const;
    // Whether `parts` more may be queued now; if so, slots for them are ready. Lock held.
    bool make_room(uint64_t parts);
    void start_workers(uint64_t parts);
    void reserve_slots(uint64_t count);  // lock held
    Slot& slot(uint64_t sequence) {
        return chunks_[(sequence / kChunkSlots) & (chunks_.size() - 1)][sequence % kChunkSlots];
    }
    const Slot& slot(uint64_t sequence) const {
        return chunks_[(sequence / kChunkSlots) & (chunks_.size() - 1)][sequence % kChunkSlots];
    }
    const char* keep_text(std::string text);  // lock held
    bool deliver_ready();
    std::optional<FileSearchResult> join(size_t parts);
    bool stopped();
    void work();
    void search_slot(uint64_t sequence, const Task& task, const TextQuery& query, std::string& path,
                     std::string& scratch, const std::function<bool()>& cancel,
                     std::optional<FileSearchResult>& result, PartInfo& info);
    std::optional<FileSearchResult> search_rich(const Job& job, const std::filesystem::path& path,
                                                const TextQuery& query, std::string& scratch,
                                                const std::function<bool()>& cancel,
                                                uint64_t ticket);
    bool acquire_extract_slot(uint64_t ticket);
    void release_extract_slot();
    // The task's path as native text into `out`; empty when it has none.
    void path_text(const Task& task, std::string& out) const;
    const FileTableOverlay::Folder* overlay_folder(const Task& task) const;
    const ListingRow& overlay_row(const Task& task, const FileTableOverlay::Folder& folder) const;
    bool filter_rejects(const Task& task) const;
    void stop_all();
    bool front_complete() const;  // lock held
    void wait_for_front(std::unique_lock<std::mutex>& lock, CallerWait why);
    bool caller_wants_wake() const;  // lock held
    bool worth_waking() const;       // lock held

    SearchSource* source_;
    const TextQuery& query_;
    uint32_t max_workers_;
    uint64_t part_size_;
    uint64_t scratch_limit_;
    const TextExtractor* extractor_;
    SearchSink* sink_;
    bool plain_texts_;
    std::function<bool()>* cancel_;
    SearchProgress* progress_;
    std::string scratch_;

    // The ring of queued parts, in chunks so that growing it moves chunks, not slots: a part
    // lives at its sequence modulo the slots of all chunks, whose count is a power of two.
    // Grown only by the caller's thread under the lock.
    static constexpr uint64_t kChunkSlots = 256;
    std::vector<std::unique_ptr<Slot[]>> chunks_;
    std::deque<TextBlock> texts_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable part_done_;
    std::condition_variable extract_free_;
    uint64_t pushed_ = 0;
    uint64_t taken_ = 0;
    uint64_t delivered_ = 0;
    uint64_t held_bytes_ = 0;
    bool closed_ = false;
    uint32_t idle_ = 0;  // workers asleep waiting for work
    // pushed_ and closed_ as last written, for workers that poll briefly before they sleep.
    std::atomic<uint64_t> pushed_seen_{0};
    std::atomic<bool> closed_seen_{false};
    // Whether, and why, the caller's thread waits for the front to complete.
    CallerWait caller_waiting_ = CallerWait::None;
    uint64_t completed_ = 0;  // slots done, delivered or not
    uint64_t extractions_running_ = 0;
    std::vector<uint64_t> tickets_;
    // Read by the workers' cancel tests without the lock; written under it.
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace editor
