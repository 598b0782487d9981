/*
 * Searches a stream of files on worker threads and hands the results to a sink in the order the
 * files were pushed. One caller's thread pushes jobs and also delivers; jobs become tasks in a
 * ring of slots numbered by sequence, with delivered_ <= taken_ <= pushed_. Workers take tasks in
 * that order, search them without the lock and store the results back in the slots. A large file
 * may be split into parts with one slot each, which are merged again at delivery. The mutex guards
 * the ring and its counters; finish must follow the last push, and the destructor stops and joins
 * the workers.
 */
#include "editor/Pipeline.h"

#include <algorithm>
#include <chrono>

#include "editor/FileSearch.h"
#include "editor/FileTable.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

using Clock = std::chrono::steady_clock;
// Longest sleep of the caller in wait_for_front, so the cancel callback is still polled while no
// result arrives.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kSpinTime = std::chrono::microseconds(50);
// Flat charge per match on top of its text, so that many matches with short or dropped texts still
// count towards kHeldResultLimit.
constexpr uint64_t kMatchOverhead = 64;

uint64_t elapsed_ns(Clock::time_point since) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

// Estimates the memory of a held result. A 20-byte path with two matches of 10 text bytes counts
// 20 + 2 * (64 + 10) = 168. The worker stores the figure in the slot, because at delivery the
// result has already been moved out and could not be measured again.
uint64_t accounted_size(const std::optional<FileSearchResult>& result) {
    if (!result) return 0;
    uint64_t bytes = result->path.size();
    for (const LineMatch& m : result->matches) bytes += kMatchOverhead + m.text.size();
    return bytes;
}

}  // namespace

// An explicit worker count is used as it stands, without the clamp. Otherwise four fifths of the
// hardware threads are taken, rounded down and kept within 1 to 32: 8 threads give 32 / 5 = 6, and
// 64 give 51, cut to 32.
uint32_t search_worker_count(const SearchOptions& options, uint32_t hardware_threads) {
    if (options.workers != 0) return options.workers;
    const uint32_t count = static_cast<uint32_t>(4u * hardware_threads) / 5u;
    return std::clamp<uint32_t>(count, 1, 32);
}

// hardware_concurrency may return 0 when the number is unknown; the clamp then gives one worker.
uint32_t search_worker_count(const SearchOptions& options) {
    return search_worker_count(options, std::thread::hardware_concurrency());
}

// Counts every call but reports at most once per 100 ms, so the last files of a run can be counted
// without a report of their own.
void SearchProgress::add(uint64_t files) {
    done += files;
    if (progress == nullptr || !*progress) return;
    const auto now = Clock::now();
    if (now - last_report < std::chrono::milliseconds(100)) return;
    last_report = now;
    (*progress)(done);
}

// Starts no threads; they come with the first jobs. An extractor lacking either of its callables
// is stored as null, so later code tests just the pointer. Doubling text_limit saturates at
// UINT64_MAX instead of wrapping.
Pipeline::Pipeline(SearchSource* source, const TextQuery& query, uint32_t workers,
                   const SearchOptions& options, const TextExtractor* extractor, SearchSink* sink,
                   std::function<bool()>* cancel, SearchProgress* progress)
    : source_(source),
      query_(query),
      max_workers_(std::max<uint32_t>(workers, 1)),
      part_size_(0),
      scratch_limit_(options.text_limit > UINT64_MAX / 2 ? UINT64_MAX : options.text_limit * 2),
      extractor_(extractor != nullptr && extractor->can_extract && extractor->extract ? extractor
                                                                                      : nullptr),
      sink_(sink),
      plain_texts_(options.plain_texts != 0),
      cancel_(cancel),
      progress_(progress) {
    // Literals without line breaks are split: their matches have a known length, so a cut that
    // no match crosses can be found without reading far. Regular expressions run line by line,
    // so their parts end at line breaks. One worker searches a file fastest whole.
    const bool splittable =
        query.regex || (query.literal_length() != 0 && query.line_breaks() == 0);
    // A part_size_ left at 0 means that files are never split.
    if (splittable && options.part_size != 0 && max_workers_ > 1) {
        part_size_ = std::max(options.part_size, kMinPartSize);
    }
}

// Workers must be told to stop before the join, or an idle one would sleep on and the join would
// never return. Results not yet delivered are dropped.
Pipeline::~Pipeline() {
    stop_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void Pipeline::stop_all() {
    {
        // The flag is set under the lock so that a worker between its check of stop_ and its wait
        // cannot miss the notification. For the same reason callers must not hold mutex_ here.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_ready_.notify_all();
    extract_free_.notify_all();
}

uint32_t Pipeline::part_count_for(const Job& job) const {
    return part_count(job.size, job.limit, job.kind);
}

// Gives 1 unless a plain file is above its limit and holds at least two full parts; halving the
// size avoids an overflow in doubling part_size_. With a part_size_ of 10, 25 bytes make 2 + 1 = 3
// parts, while 19 bytes stay whole since 19 / 2 = 9. When the cap on parts applies, push makes the
// parts longer instead.
uint32_t Pipeline::part_count(uint64_t size, uint64_t limit, Kind kind) const {
    if (part_size_ == 0 || kind != Kind::Plain || size <= limit || size / 2 < part_size_) return 1;
    const uint64_t parts = size / part_size_ + (size % part_size_ != 0 ? 1 : 0);
    return static_cast<uint32_t>(std::min(parts, kMaxPartsPerFile));
}

// The job gets no path: workers build that separately with path_text, into a string they reuse.
Pipeline::Job Pipeline::job_of(const Task& task) {
    Job job;
    job.size = task.size;
    job.limit = task.limit;
    job.kind = task.kind;
    job.row = task.row;
    job.measure_size = task.measure_size;
    job.from_overlay = task.from_overlay;
    job.overlay_folder = task.overlay_folder;
    job.part_index = task.part_index;
    job.part_count = task.part_count;
    job.part_length = task.part_length;
    return job;
}

// True when all parts of the oldest undelivered file are done; its first slot tells how many there
// are. Later files may be done earlier but wait, which keeps delivery in push order. Needs mutex_.
bool Pipeline::front_complete() const {
    if (pushed_ == delivered_) return false;
    const uint64_t n = slot(delivered_).task.part_count;
    if (n == 0 || n > pushed_ - delivered_) return false;
    for (uint64_t i = 0; i < n; ++i) {
        if (!slot(delivered_ + i).done) return false;
    }
    return true;
}

// Grows the ring so that `count` more slots fit, with mutex_ held. The number of chunks is a power
// of two, so a chunk number is masked to find its place. Whole chunks change places rather than
// single slots, except where the ring has wrapped.
void Pipeline::reserve_slots(uint64_t count) {
    const uint64_t live = pushed_ - delivered_;
    if (live + count <= chunks_.size() * kChunkSlots) return;
    uint64_t n = std::max<uint64_t>(chunks_.size(), 1);
    while (n * kChunkSlots < live + count) n *= 2;
    std::vector<std::unique_ptr<Slot[]>> grown(n);
    if (live > 0) {
        // With chunks of 4 slots, one chunk, delivered_ 2 and pushed_ 6, the live chunks are 0 and
        // 1, both in the same old chunk. Chunk 0 moves over whole; then 6 - 4 = 2 slots, sequences
        // 4 and 5, are moved out of its start into a new chunk.
        const uint64_t first = delivered_ / kChunkSlots;
        const uint64_t last = (pushed_ - 1) / kChunkSlots;
        for (uint64_t k = first; k <= last; ++k) {
            std::unique_ptr<Slot[]>& old = chunks_[k & (chunks_.size() - 1)];
            std::unique_ptr<Slot[]>& place = grown[k & (n - 1)];
            if (old) {
                place = std::move(old);
                continue;
            }
            // The ring wrapped inside the first chunk, which already moved: the last chunk's
            // parts are its leading slots, copied to a chunk of their own.
            place = std::make_unique<Slot[]>(kChunkSlots);
            Slot* shared = grown[first & (n - 1)].get();
            for (uint64_t i = 0; i < pushed_ - k * kChunkSlots; ++i) {
                place[i] = std::move(shared[i]);
                shared[i] = Slot{};
            }
        }
    }
    // Old chunks still present here hold no live slots. They fill the empty places before new ones
    // are allocated, and delivery has already cleared their results and done flags.
    size_t spare = 0;
    for (std::unique_ptr<Slot[]>& place : grown) {
        if (place) continue;
        while (spare < chunks_.size() && !chunks_[spare]) ++spare;
        place = spare < chunks_.size() ? std::move(chunks_[spare])
                                       : std::make_unique<Slot[]>(kChunkSlots);
    }
    chunks_ = std::move(grown);
}

const char* Pipeline::keep_text(std::string text) {
    // Only the caller's thread adds and drops blocks; a deque never moves the ones it keeps.
    TextBlock& block = texts_.emplace_back();
    // The pointer is taken after the move, because a short string keeps its bytes inside the
    // object. The caller then sets the block's `end` to the sequence after its last task, which
    // tells deliver_ready when to drop it.
    block.text = std::move(text);
    return block.text.data();
}

// Reserves slots for the parts, or refuses while the queue is too long or the undelivered results
// take too much memory. After a refusal the caller has to deliver before it tries again. Needs
// mutex_.
bool Pipeline::make_room(uint64_t parts) {
    if (pushed_ + parts - delivered_ > kMaxQueuedParts || held_bytes_ >= kHeldResultLimit) {
        return false;
    }
    reserve_slots(parts);
    return true;
}

// Starts at most one thread per new part, up to max_workers_, so a short search never creates the
// full set. It is called after unlocking, since a new worker takes mutex_ first.
void Pipeline::start_workers(uint64_t parts) {
    while (parts > 0 && threads_.size() < max_workers_) {
        threads_.emplace_back([this] { work(); });
        --parts;
        if (source_ != nullptr && source_->stats != nullptr) {
            const auto count = static_cast<uint32_t>(threads_.size());
            auto& max_threads = source_->stats->max_threads;
            if (max_threads.load() < count) max_threads.store(count);
        }
    }
}

// Queues one file, delivering finished results while it waits for room. All parts enter the ring
// under one lock, so the front file is never seen half queued. False means that the search was
// cancelled or the sink refused a result.
bool Pipeline::push(Job job) {
    const uint32_t parts = part_count_for(job);
    Task task;
    task.size = job.size;
    task.limit = job.limit;
    task.row = job.row;
    // Rounded up so that the parts cover the whole file: 25 bytes in 3 parts give 8 + 1 = 9, hence
    // 9, 9 and 7.
    task.part_length = parts == 0 ? 0 : job.size / parts + (job.size % parts != 0 ? 1 : 0);
    task.overlay_folder = static_cast<uint32_t>(job.overlay_folder);
    task.part_count = parts;
    task.kind = job.kind;
    task.measure_size = job.measure_size;
    task.from_overlay = job.from_overlay;
    while (deliver_ready()) {
        std::unique_lock lock(mutex_);
        if (make_room(parts)) {
            // A job without a path names a table or overlay row, whose path the worker builds
            // itself.
            if (!job.path.empty()) {
                task.name_length = static_cast<uint32_t>(job.path.native().size());
                task.text = keep_text(job.path.native());
            }
            // Only the task is written: deliver_ready cleared the slot's result, info and done
            // flag when it popped the previous user.
            for (uint32_t i = 0; i < parts; ++i) {
                Slot& s = slot(pushed_ + i);
                s.task = task;
                s.task.part_index = i;
            }
            pushed_ += parts;
            if (task.text != nullptr) texts_.back().end = pushed_;
            // Lets workers that are still polling notice the new work without taking the mutex.
            pushed_seen_.store(pushed_, std::memory_order_release);
            const bool wake = parts > 1 ? idle_ > 0 : worth_waking();
            lock.unlock();
            const uint64_t before = threads_.size();
            start_workers(parts);
            const uint64_t started = threads_.size() - before;
            // New threads look for work by themselves, so when one was started for each part no
            // sleeper has to be woken.
            if (started < parts && wake) {
                if (parts > 1)
                    work_ready_.notify_all();
                else
                    work_ready_.notify_one();
            }
            return true;
        }
        // A worker may have finished the front file after deliver_ready looked, when the caller
        // was not yet marked as waiting and got no notification.
        if (front_complete()) continue;
        wait_for_front(lock, CallerWait::Full);
    }
    return false;
}

// Awake workers can take up to kMaxBatch tasks each, so another is woken only when more than that
// is waiting. With every worker asleep, a single waiting task is enough. Needs mutex_.
bool Pipeline::worth_waking() const {
    if (idle_ == 0) return false;
    const uint64_t awake = threads_.size() - idle_;
    return pushed_ - taken_ > awake * kMaxBatch;
}

// Queues many files under one lock, with a single text block holding all their names. On success
// the batch comes back empty for reuse. False has the same meaning as in push.
bool Pipeline::push_batch(TextBatch& batch) {
    uint64_t n = batch.jobs.size();
    if (n == 0) return true;
    // A batch larger than the queue limit would never find room in make_room, so it also goes file
    // by file.
    bool whole = n <= kMaxQueuedParts;
    for (const TextJob& job : batch.jobs) {
        whole = whole && part_count(job.size, job.limit, job.kind) == 1;
    }
    if (!whole) {
        // Split files go the usual way, one by one.
        for (const TextJob& t : batch.jobs) {
            Job job;
            std::string path(batch.text, t.folder_offset, t.folder_length);
            path.append(batch.text, t.name_offset, t.name_length);
            job.path = std::filesystem::path(std::move(path));
            job.size = t.size;
            job.limit = t.limit;
            job.kind = t.kind;
            job.measure_size = t.measure_size;
            if (!push(std::move(job))) return false;
        }
        batch.jobs.clear();
        batch.text.clear();
        return true;
    }
    while (deliver_ready()) {
        std::unique_lock lock(mutex_);
        if (make_room(n)) {
            const char* text = keep_text(std::move(batch.text));
            for (uint64_t i = 0; i < n; ++i) {
                const TextJob& job = batch.jobs[i];
                Task& task = slot(pushed_ + i).task;
                // The ring reuses slots, so the fields not set below must not keep the values of
                // an earlier file.
                task = Task{};
                task.size = job.size;
                task.limit = job.limit;
                task.part_length = job.size;
                task.text = text + job.folder_offset;
                task.folder_length = job.folder_length;
                // The task's text starts at its folder, so the name's offset is made relative to
                // that: a folder at 100 and a name at 130 give 30.
                task.name_offset = job.name_offset - job.folder_offset;
                task.name_length = job.name_length;
                task.kind = job.kind;
                task.measure_size = job.measure_size;
            }
            batch.jobs.clear();
            batch.text = std::string();
            pushed_ += n;
            texts_.back().end = pushed_;
            pushed_seen_.store(pushed_, std::memory_order_release);
            // Rounds up to the number of full hand-offs waiting: if kMaxBatch were 8, 20 tasks
            // would call for 3 workers. Threads started below reduce the wake-ups still needed, as
            // n then counts only the jobs without a new thread.
            const uint64_t batches = (pushed_ - taken_ + kMaxBatch - 1) / kMaxBatch;
            uint64_t wake = std::min<uint64_t>(idle_, batches);
            lock.unlock();
            const uint64_t before = threads_.size();
            start_workers(n);
            n -= threads_.size() - before;
            for (; wake > 0 && n > 0; --wake) work_ready_.notify_one();
            return true;
        }
        if (front_complete()) continue;
        wait_for_front(lock, CallerWait::Full);
    }
    return false;
}

// push may leave tasks queued without waking anyone when the awake workers seem enough. This looks
// again, for a caller that will not push for a while.
void Pipeline::flush() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Someone must be awake for what waits; awake workers take it before they sleep.
        wake = idle_ > 0 && taken_ < pushed_ && (idle_ == threads_.size() || worth_waking());
    }
    if (wake) work_ready_.notify_one();
}

// Sleeps until a worker reports or the poll interval ends, with the lock released meanwhile and
// held again on return. It promises nothing about the front, so callers loop and check again.
void Pipeline::wait_for_front(std::unique_lock<std::mutex>& lock, CallerWait why) {
    // Workers that went idle must see what is queued before the caller sleeps.
    if (idle_ > 0 && taken_ < pushed_) work_ready_.notify_all();
    caller_waiting_ = why;
    part_done_.wait_for(lock, kPollInterval);
    caller_waiting_ = CallerWait::None;
}

// Asked by a worker under the lock after it stored a batch. A caller waiting for room is woken as
// soon as the front file is complete. One that is finishing is woken for the last result, for
// kDeliverRun parts done but undelivered, or when held results reach their limit.
bool Pipeline::caller_wants_wake() const {
    if (caller_waiting_ == CallerWait::None || !front_complete()) return false;
    // Finishing, the caller is woken for a run of results, not for each: it polls anyway.
    return caller_waiting_ == CallerWait::Full || completed_ == pushed_ ||
           completed_ - delivered_ >= kDeliverRun || held_bytes_ >= kHeldResultLimit;
}

// Closes the queue and delivers everything left; true means that all files were delivered. Nothing
// may be pushed afterwards, because workers leave once the queue is closed and no task is left to
// take.
bool Pipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closed_seen_.store(true, std::memory_order_release);
    }
    work_ready_.notify_all();
    for (;;) {
        if (!deliver_ready()) return false;
        std::unique_lock lock(mutex_);
        if (pushed_ == delivered_) return true;
        if (front_complete()) continue;
        wait_for_front(lock, CallerWait::Finishing);
    }
}

// Runs on the caller's thread, in join as well; workers look at stop_ alone, so the user's cancel
// callback is never called from several threads at once.
bool Pipeline::stopped() {
    if (stop_) return true;
    if (cancel_ != nullptr && *cancel_ && (*cancel_)()) {
        stop_all();
        return true;
    }
    return false;
}

// Delivers complete files from the front until it meets one that is unfinished. Returns false,
// with the workers told to stop, when the cancel callback or the sink ends the search. The sink
// runs without the lock, so workers go on meanwhile.
bool Pipeline::deliver_ready() {
    // The parts of the file just delivered: popped under the same lock as the next look at the
    // front, one lock per file.
    size_t parts = 0;
    for (;;) {
        uint64_t held_before = 0;
        size_t next = 0;
        {
            std::lock_guard lock(mutex_);
            // Read before the pop: at the limit workers take no tasks beyond the front file, and
            // popping may let them go on.
            held_before = held_bytes_;
            for (size_t i = 0; i < parts; ++i) {
                Slot& front = slot(delivered_);
                // Subtracts the charge the worker added, since the result itself was moved out
                // before the sink saw it.
                held_bytes_ -= front.accounted;
                front.result.reset();
                front.accounted = 0;
                front.info = PartInfo{};
                front.done = false;
                ++delivered_;
            }
            if (front_complete()) next = slot(delivered_).task.part_count;
        }
        if (parts != 0) {
            // Workers never touch the text of a delivered part.
            while (!texts_.empty() && texts_.front().end <= delivered_) texts_.pop_front();
            if (held_before >= kHeldResultLimit) work_ready_.notify_all();
        }
        parts = next;
        if (cancel_ != nullptr && *cancel_ && (*cancel_)()) {
            stop_all();
            return false;
        }
        if (parts == 0) return true;
        // The front slots are done and only this thread pops them or moves the ring, so they
        // are read unlocked.
        std::optional<FileSearchResult> result;
        if (parts == 1) {
            result = std::move(slot(delivered_).result);
        } else {
            result = join(parts);
            if (stopped()) return false;
        }
        if (result && sink_ != nullptr && *sink_ && !(*sink_)(*result)) {
            stop_all();
            return false;
        }
        result.reset();
        // Files without a match count as progress too.
        if (progress_ != nullptr) progress_->add(1);
    }
}

// Turns the part results of the front file into one. If a part failed, or just some were searched
// as parts, the whole file is searched again here on the caller's thread; otherwise the matches
// are appended in part order with lines and columns moved to file positions.
std::optional<FileSearchResult> Pipeline::join(size_t parts) {
    bool any_failed = false;
    bool all_searched = true;
    Slot& first = slot(delivered_);
    for (size_t i = 0; i < parts; ++i) {
        any_failed = any_failed || slot(delivered_ + i).info.failed;
        all_searched = all_searched && slot(delivered_ + i).info.searched;
    }
    // Part 0 searched a file that cannot be split (not UTF-8 text) whole by itself.
    if (!any_failed && !first.info.searched) return std::move(first.result);
    std::string path;
    path_text(first.task, path);
    if (any_failed || !all_searched) {
        Job whole = job_of(first.task);
        whole.part_index = 0;
        whole.part_count = 1;
        // The caller's thread is busy here and cannot poll elsewhere, so the search itself asks
        // the user's callback through stopped().
        const std::function<bool()> cancel = [this] { return stopped(); };
        try {
            // Part 0 already counted this file in the statistics.
            SearchSource quiet = source_ != nullptr ? *source_ : SearchSource{};
            quiet.stats = nullptr;
            auto result = search_file(whole, path, quiet, query_, scratch_, cancel);
            if (result && !plain_texts_) drop_line_texts(*result);
            return result;
        } catch (...) {
            return std::nullopt;
        }
    }
    FileSearchResult merged;
    size_t total = 0;
    for (size_t i = 0; i < parts; ++i)
        total += slot(delivered_ + i).result ? slot(delivered_ + i).result->matches.size() : 0;
    merged.matches.reserve(total);
    uint64_t line_base = 0;
    uint64_t carry = 0;  // bytes of the current line that lie before the part
    for (size_t i = 0; i < parts; ++i) {
        Slot& part = slot(delivered_ + i);
        const PartInfo& info = part.info;
        if (part.result) {
            if (merged.path.empty()) merged.path = part.result->path;
            for (LineMatch& m : part.result->matches) {
                // A match on the part's first line may belong to a line begun in an earlier part,
                // so the bytes before the part are added to its columns. With carry 30,
                // lead_length 4 and a column of kPartColumnBase + 9, the result is 30 - 4 + 9 =
                // 35. The unsigned shift may wrap, which the addition undoes.
                if (info.lead_unbroken && m.line == 0) {
                    const uint64_t shift = carry - info.lead_length - kPartColumnBase;
                    m.column += shift;
                    m.text_column += shift;
                }
                // Added in 64 bits so that the sum cannot wrap. A line already marked out of range
                // stays so, and sums that reach kLineOutOfRange are clamped to it.
                const uint64_t line =
                    m.line == kLineOutOfRange ? uint64_t{kLineOutOfRange} : m.line + line_base;
                m.line = line >= kLineOutOfRange ? kLineOutOfRange : static_cast<uint32_t>(line);
                merged.matches.push_back(std::move(m));
            }
            // Freed part by part, so the file's matches are held about once, not twice.
            part.result.reset();
        }
        // After a newline the open line holds just the part's tail; without one it grows by the
        // tail. Tails of 10 with a newline and then 50 without give 10, then 60.
        carry = info.has_newline ? info.tail_length : carry + info.tail_length;
        line_base += info.newlines;
    }
    if (merged.matches.empty()) return std::nullopt;
    stamp_result(merged, path, nullptr);
    return merged;
}

// Builds the path from the queued text, a table row or an overlay row. Folder and name of a queued
// text are joined without a separator, so the folder must bring its own. When nothing can be
// resolved `out` stays empty, and search_slot skips the task.
void Pipeline::path_text(const Task& task, std::string& out) const {
    out.clear();
    if (task.text != nullptr) {
        out.assign(task.text, task.folder_length);
        out.append(task.text + task.name_offset, task.name_length);
        return;
    }
    if (task.row < 0 || source_ == nullptr || source_->table == nullptr) return;
    if (!task.from_overlay) {
        source_->table->path_text(static_cast<uint64_t>(task.row), out);
        return;
    }
    const FileTableOverlay::Folder* folder = overlay_folder(task);
    if (folder == nullptr) return;
    std::filesystem::path path = source_->table->root;
    if (!folder->path.empty()) path /= folder->path;
    out = (path / overlay_row(task, *folder).name).native();
}

// Applies the filter to the path relative to the table's root, and to row tasks alone: files
// queued by path are not filtered. A row whose relative path cannot be built counts as not
// rejected.
bool Pipeline::filter_rejects(const Task& task) const {
    if (source_ == nullptr || source_->filter == nullptr || task.row < 0) return false;
    std::string relative;
    if (task.from_overlay) {
        const FileTableOverlay::Folder* folder = overlay_folder(task);
        if (folder == nullptr || task.overlay_folder >= source_->overlay_prefixes.size())
            return false;
        relative = source_->overlay_prefixes[task.overlay_folder];
        relative += overlay_row(task, *folder).name;
    } else {
        if (source_->table == nullptr) return false;
        source_->table->relative_path(static_cast<uint64_t>(task.row), relative);
    }
    return !source_->filter->matches(relative);
}

// The overlay folder of an overlay row, or null when the task does not name one of its rows.
const FileTableOverlay::Folder* Pipeline::overlay_folder(const Task& task) const {
    const FileTableOverlay* overlay = source_ != nullptr ? source_->overlay : nullptr;
    if (overlay == nullptr || task.overlay_folder >= overlay->folders.size()) return nullptr;
    // folder_first_row needs one entry more than there are folders, since each folder's rows end
    // where the next begin. With entries 100, 105, 105, folder 0 has rows 100 to 104 and folder 1
    // has none. A negative row becomes a huge unsigned number and is refused below.
    const uint64_t first = overlay->folder_first_row[task.overlay_folder];
    const uint64_t end = overlay->folder_first_row[task.overlay_folder + 1];
    const auto row = static_cast<uint64_t>(task.row);
    if (row < first || row >= end) return nullptr;
    return &overlay->folders[task.overlay_folder];
}

// Checks nothing: the folder must come from overlay_folder for the same task, which proved the row
// to be in range.
const ListingRow& Pipeline::overlay_row(const Task& task,
                                        const FileTableOverlay::Folder& folder) const {
    const uint64_t first = source_->overlay->folder_first_row[task.overlay_folder];
    return folder.rows[static_cast<size_t>(static_cast<uint64_t>(task.row) - first)];
}

// The loop of one worker: take a batch under the lock, search it unlocked, store the results under
// the lock, and poll or sleep when there is nothing to take. Exceptions end at the file that
// raised them.
void Pipeline::work() {
    // Files come folder by folder: each is opened relative to its folder, opened once.
    const platform::FolderOpenScope folders;
    std::string scratch;
    std::string path;  // the current file's, reused from file to file
    // A regular expression gets a program of its own in each worker.
    const std::unique_ptr<TextQuery> own = query_.regex ? copy_text_query(query_) : nullptr;
    const TextQuery& query = own ? *own : query_;
    const std::function<bool()> cancel = [this] { return stop_.load(std::memory_order_relaxed); };
    std::vector<std::pair<uint64_t, Task>> batch;
    struct Done {
        uint64_t sequence = 0;
        std::optional<FileSearchResult> result;
        PartInfo info;
        uint64_t bytes = 0;
    };
    std::vector<Done> done;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) return;
        if (taken_ < pushed_) {
            const uint64_t front_parts = slot(delivered_).task.part_count;
            const bool holding = held_bytes_ >= kHeldResultLimit;
            // With too much memory held, workers may take parts of the front file only. Those must
            // still run, because nothing can be delivered, and no memory freed, before that file
            // is complete. With delivered_ 10 and 3 front parts, sequences 10 to 12 may be taken.
            if (!holding || taken_ < delivered_ + front_parts) {
                // Several files per hand-off when many wait, leaving enough for the others.
                uint64_t take = (pushed_ - taken_) / (2 * uint64_t{max_workers_});
                take = holding ? 1 : std::clamp<uint64_t>(take, 1, kMaxBatch);
                batch.clear();
                for (uint64_t i = 0; i < take; ++i) {
                    const Task& next = slot(taken_).task;
                    // Parts of a split file go one by one: each is a large piece of work.
                    if (i > 0 && next.part_count > 1) break;
                    // Tasks are copied because the ring may grow while they are searched, and a
                    // reference into a slot could then point to the wrong place.
                    batch.emplace_back(taken_, next);
                    ++taken_;
                    if (next.part_count > 1) break;
                }
                lock.unlock();
                done.clear();
                for (const auto& [sequence, task] : batch) {
                    if (stop_.load(std::memory_order_relaxed)) return;
                    Done& d = done.emplace_back();
                    d.sequence = sequence;
                    try {
                        search_slot(sequence, task, query, path, scratch, cancel, d.result, d.info);
                    } catch (...) {
                        d.result.reset();
                        // For a split file this makes join search the file again whole; a file in
                        // one part is simply delivered without a result.
                        d.info.failed = true;
                    }
                    d.bytes = accounted_size(d.result);
                }
                // The batch's results go back under one lock.
                lock.lock();
                for (Done& d : done) {
                    // Slots before this one are popped only once done, and the ring may have
                    // grown meanwhile: the slot is found by its sequence, under the lock.
                    Slot& s = slot(d.sequence);
                    s.result = std::move(d.result);
                    s.accounted = d.bytes;
                    s.info = d.info;
                    s.done = true;
                    held_bytes_ += d.bytes;
                    ++completed_;
                }
                if (caller_wants_wake()) part_done_.notify_one();
                continue;
            }
        } else if (closed_) {
            // Leave only when nothing is left to take: results waiting for delivery are no
            // reason to go, since delivery frees memory and then needs a worker again.
            return;
        }
        // Poll a little before sleeping: a walk pushes its next folder's files within
        // microseconds, and a worker that never slept needs no wake-up.
        const uint64_t seen = pushed_;
        lock.unlock();
        const auto until = Clock::now() + kSpinTime;
        for (uint32_t i = 1;; ++i) {
            if (pushed_seen_.load(std::memory_order_acquire) != seen ||
                closed_seen_.load(std::memory_order_acquire) || stop_.load()) {
                break;
            }
            // The clock is read every 64 rounds only, to keep the polling cheap.
            if (i % 64 == 0 && Clock::now() >= until) break;
            std::this_thread::yield();
        }
        lock.lock();
        // Checked again under the lock: what was pushed between the last poll and the lock sent
        // its notification before this worker was waiting.
        if (stop_ || taken_ < pushed_ || closed_) continue;
        ++idle_;
        work_ready_.wait(lock);
        --idle_;
    }
}

// Searches one task, unlocked, into the worker's own result and info. A filtered or unresolvable
// file returns with no result but still counts as done, so delivery is not held up.
void Pipeline::search_slot(uint64_t sequence, const Task& task, const TextQuery& query,
                           std::string& path, std::string& scratch,
                           const std::function<bool()>& cancel,
                           std::optional<FileSearchResult>& result, PartInfo& info) {
    if (filter_rejects(task)) return;
    path_text(task, path);
    if (path.empty()) return;
    static const SearchSource kNoSource;
    const SearchSource& source = source_ != nullptr ? *source_ : kNoSource;
    const Job job = job_of(task);
    if (job.kind != Kind::Plain) {
        // Extractors take a path object; rich documents are few.
        result = search_rich(job, std::filesystem::path(path), query, scratch, cancel, sequence);
    } else {
        if (job.part_count < 2) {
            result = search_file(job, path, source, query, scratch, cancel);
        } else {
            result = search_part(job, path, source, query, scratch, cancel, info);
        }
        // Done before the result is measured, so texts nobody wants are not charged against the
        // held limit.
        if (result && !plain_texts_) drop_line_texts(*result);
    }
}

// Searches a document that needs its text extracted. Stored text is used when the file's size and
// modification stamp still match it; extraction is the fallback.
std::optional<FileSearchResult> Pipeline::search_rich(const Job& job,
                                                      const std::filesystem::path& path,
                                                      const TextQuery& query, std::string& scratch,
                                                      const std::function<bool()>& cancel,
                                                      uint64_t ticket) {
    SearchStats* stats = source_ != nullptr ? source_->stats : nullptr;
    const auto start = Clock::now();
    if (source_ != nullptr && source_->stored_text != nullptr && *source_->stored_text &&
        job.row >= 0 && !job.from_overlay) {
        if (auto stored = (*source_->stored_text)(static_cast<size_t>(job.row))) {
            const auto info = platform::file_info(path);
            if (info && info->size == stored->size &&
                info->modified.stamp_ticks() == stored->modified) {
                std::optional<FileSearchResult> result;
                // Matching stored text settles the file even when it is empty or the file is over
                // its limit: there is no result then, and no extraction either.
                if (job.limit >= info->size && !stored->text.empty()) {
                    result = search_text(path, std::string(stored->text), query, false);
                    if (result) {
                        result->size = info->size;
                        result->modified_ms =
                            static_cast<uint64_t>(std::max<int64_t>(0, info->modified.unix_ms()));
                    }
                }
                if (stats != nullptr) {
                    stats->stored_used += 1;
                    stats->stored_ns += elapsed_ns(start);
                }
                return result;
            }
        }
    }
    if (extractor_ == nullptr) return std::nullopt;
    if (!acquire_extract_slot(ticket)) return std::nullopt;
    // Gives the slot back on every way out, also when the extraction throws; a lost slot would
    // block later extractions for good.
    struct Release {
        Pipeline* pipeline;
        ~Release() { pipeline->release_extract_slot(); }
    } release{this};
    auto result = extract_and_search(job, path, query, *extractor_, scratch, cancel);
    // The string lives as long as its worker, so one huge document must not pin its memory.
    // Swapping with an empty string frees the buffer, which clear() need not do.
    if (scratch.capacity() > scratch_limit_) std::string().swap(scratch);
    if (stats != nullptr) {
        stats->extractions += 1;
        // The time runs from the start of the method, so waiting for a free slot is included.
        stats->extract_ns += elapsed_ns(start);
    }
    return result;
}

// Waits until fewer than two extractions run and this ticket is the lowest waiting. Tickets are
// slot sequences, so the file nearest to delivery goes first. False means the search was stopped;
// no slot is held then, and none may be released.
bool Pipeline::acquire_extract_slot(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    tickets_.push_back(ticket);
    extract_free_.wait(lock, [&] {
        return stop_ || (extractions_running_ < 2 &&
                         ticket == *std::min_element(tickets_.begin(), tickets_.end()));
    });
    tickets_.erase(std::find(tickets_.begin(), tickets_.end(), ticket));
    const bool taken = !stop_;
    if (taken) ++extractions_running_;
    lock.unlock();
    // Removing a ticket can make another the lowest: with 5, 7 and 9 waiting, once 5 has gone 7
    // may take the second slot.
    extract_free_.notify_all();
    return taken;
}

void Pipeline::release_extract_slot() {
    {
        std::lock_guard lock(mutex_);
        --extractions_running_;
    }
    // All waiters are woken because just the lowest ticket may proceed, and notify_one could pick
    // another, which would go back to sleep.
    extract_free_.notify_all();
}

}  // namespace editor
