#include "editor/Pipeline.h"

#include <algorithm>
#include <chrono>

#include "editor/FileSearch.h"
#include "editor/FileTable.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
constexpr auto kSpinTime = std::chrono::microseconds(50);
constexpr uint64_t kMatchOverhead = 64;

uint64_t elapsed_ns(Clock::time_point since) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

uint64_t accounted_size(const std::optional<FileSearchResult>& result) {
    if (!result) return 0;
    uint64_t bytes = result->path.size();
    for (const LineMatch& m : result->matches) bytes += kMatchOverhead + m.text.size();
    return bytes;
}

}  // namespace

uint32_t search_worker_count(const SearchOptions& options, uint32_t hardware_threads) {
    if (options.workers != 0) return options.workers;
    const uint32_t count = static_cast<uint32_t>(4u * hardware_threads) / 5u;
    return std::clamp<uint32_t>(count, 1, 32);
}

uint32_t search_worker_count(const SearchOptions& options) {
    return search_worker_count(options, std::thread::hardware_concurrency());
}

void SearchProgress::add(uint64_t files) {
    done += files;
    if (progress == nullptr || !*progress) return;
    const auto now = Clock::now();
    if (now - last_report < std::chrono::milliseconds(100)) return;
    last_report = now;
    (*progress)(done);
}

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
    if (splittable && options.part_size != 0 && max_workers_ > 1) {
        part_size_ = std::max(options.part_size, kMinPartSize);
    }
}

Pipeline::~Pipeline() {
    stop_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void Pipeline::stop_all() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_ready_.notify_all();
    extract_free_.notify_all();
}

uint32_t Pipeline::part_count_for(const Job& job) const {
    if (part_size_ == 0 || job.kind != 0 || job.size <= job.limit || job.size / 2 < part_size_) {
        return 1;
    }
    const uint64_t parts = job.size / part_size_ + (job.size % part_size_ != 0 ? 1 : 0);
    return static_cast<uint32_t>(std::min(parts, kMaxPartsPerFile));
}

bool Pipeline::front_complete() const {
    if (queue_.empty()) return false;
    const uint64_t n = queue_.front().job.part_count;
    if (n == 0 || n > queue_.size()) return false;
    for (uint64_t i = 0; i < n; ++i) {
        if (queue_[i].done == 0) return false;
    }
    return true;
}

bool Pipeline::push(Job job) {
    const uint32_t parts = part_count_for(job);
    job.part_count = parts;
    job.part_length = parts == 0 ? 0 : job.size / parts + (job.size % parts != 0 ? 1 : 0);
    while (deliver_ready()) {
        std::unique_lock lock(mutex_);
        if (pushed_ + parts - delivered_ <= kMaxQueuedParts && held_bytes_ < kHeldResultLimit) {
            for (uint32_t i = 0; i < parts; ++i) {
                Slot slot;
                slot.job = job;
                slot.job.part_index = i;
                queue_.push_back(std::move(slot));
            }
            pushed_ += parts;
            pushed_seen_.store(pushed_, std::memory_order_release);
            const bool wake = parts > 1 ? idle_ > 0 : worth_waking();
            lock.unlock();
            uint32_t started = 0;
            while (started < parts && threads_.size() < max_workers_) {
                threads_.emplace_back([this] { work(); });
                ++started;
                if (source_ != nullptr && source_->stats != nullptr) {
                    const auto count = static_cast<uint32_t>(threads_.size());
                    auto& max_threads = source_->stats->max_threads;
                    if (max_threads.load() < count) max_threads.store(count);
                }
            }
            if (started < parts && wake) {
                if (parts > 1)
                    work_ready_.notify_all();
                else
                    work_ready_.notify_one();
            }
            return true;
        }
        if (front_complete()) continue;
        wait_for_front(lock, 2);
    }
    return false;
}

bool Pipeline::worth_waking() const {
    if (idle_ == 0) return false;
    const uint64_t awake = threads_.size() - idle_;
    return pushed_ - taken_ > awake * kMaxBatch;
}

bool Pipeline::push_many(std::vector<Job>& jobs) {
    uint64_t n = 0;
    for (Job& job : jobs) {
        job.part_count = part_count_for(job);
        n += job.part_count;
    }
    if (n != jobs.size() || n > kMaxQueuedParts) {
        // Split files go the usual way, one by one.
        for (Job& job : jobs) {
            if (!push(std::move(job))) return false;
        }
        jobs.clear();
        return true;
    }
    while (deliver_ready()) {
        std::unique_lock lock(mutex_);
        if (pushed_ + n - delivered_ <= kMaxQueuedParts && held_bytes_ < kHeldResultLimit) {
            for (Job& job : jobs) {
                Slot slot;
                slot.job = std::move(job);
                slot.job.part_index = 0;
                slot.job.part_length = slot.job.size;
                queue_.push_back(std::move(slot));
            }
            jobs.clear();
            pushed_ += n;
            pushed_seen_.store(pushed_, std::memory_order_release);
            const uint64_t batches = (pushed_ - taken_ + kMaxBatch - 1) / kMaxBatch;
            uint64_t wake = std::min<uint64_t>(idle_, batches);
            lock.unlock();
            while (n > 0 && threads_.size() < max_workers_) {
                threads_.emplace_back([this] { work(); });
                --n;
                if (source_ != nullptr && source_->stats != nullptr) {
                    const auto count = static_cast<uint32_t>(threads_.size());
                    auto& max_threads = source_->stats->max_threads;
                    if (max_threads.load() < count) max_threads.store(count);
                }
            }
            for (; wake > 0 && n > 0; --wake) work_ready_.notify_one();
            return true;
        }
        if (front_complete()) continue;
        wait_for_front(lock, 2);
    }
    return false;
}

void Pipeline::flush() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Someone must be awake for what waits; awake workers take it before they sleep.
        wake = idle_ > 0 && taken_ < pushed_ && (idle_ == threads_.size() || worth_waking());
    }
    if (wake) work_ready_.notify_one();
}

void Pipeline::wait_for_front(std::unique_lock<std::mutex>& lock, uint8_t why) {
    // Workers that went idle must see what is queued before the caller sleeps.
    if (idle_ > 0 && taken_ < pushed_) work_ready_.notify_all();
    caller_waiting_ = why;
    part_done_.wait_for(lock, kPollInterval);
    caller_waiting_ = 0;
}

bool Pipeline::caller_wants_wake() const {
    if (caller_waiting_ == 0 || !front_complete()) return false;
    // Finishing, the caller is woken for a run of results, not for each: it polls anyway.
    return caller_waiting_ == 2 || completed_ == pushed_ || completed_ - delivered_ >= kDeliverRun ||
           held_bytes_ >= kHeldResultLimit;
}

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
        wait_for_front(lock, 1);
    }
}

bool Pipeline::stopped() {
    if (stop_) return true;
    if (cancel_ != nullptr && *cancel_ && (*cancel_)()) {
        stop_all();
        return true;
    }
    return false;
}

bool Pipeline::deliver_ready() {
    for (;;) {
        if (cancel_ != nullptr && *cancel_ && (*cancel_)()) {
            stop_all();
            return false;
        }
        size_t parts = 0;
        {
            std::lock_guard lock(mutex_);
            if (!front_complete()) return true;
            parts = queue_.front().job.part_count;
        }
        // The front slots are done and only this thread pops them, so they are read unlocked.
        std::optional<FileSearchResult> result;
        if (parts == 1) {
            result = std::move(queue_.front().result);
        } else {
            result = join(parts);
            if (stopped()) return false;
        }
        if (result && sink_ != nullptr && *sink_ && !(*sink_)(*result)) {
            stop_all();
            return false;
        }
        result.reset();
        uint64_t held_before = 0;
        {
            std::lock_guard lock(mutex_);
            held_before = held_bytes_;
            for (size_t i = 0; i < parts; ++i) {
                held_bytes_ -= queue_.front().accounted;
                queue_.pop_front();
            }
            delivered_ += parts;
        }
        if (held_before >= kHeldResultLimit) work_ready_.notify_all();
        if (progress_ != nullptr) progress_->add(1);
    }
}

std::optional<FileSearchResult> Pipeline::join(size_t parts) {
    bool any_failed = false;
    bool all_searched = true;
    for (size_t i = 0; i < parts; ++i) {
        any_failed = any_failed || queue_[i].info.failed != 0;
        all_searched = all_searched && queue_[i].info.searched != 0;
    }
    // Part 0 searched a file that cannot be split (not UTF-8 text) whole by itself.
    if (!any_failed && queue_[0].info.searched == 0) return std::move(queue_[0].result);
    if (any_failed || !all_searched) {
        Job whole = queue_[0].job;
        whole.part_index = 0;
        whole.part_count = 1;
        const std::filesystem::path path = full_path(whole);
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
        total += queue_[i].result ? queue_[i].result->matches.size() : 0;
    merged.matches.reserve(total);
    uint64_t line_base = 0;
    uint64_t carry = 0;  // bytes of the current line that lie before the part
    for (size_t i = 0; i < parts; ++i) {
        Slot& slot = queue_[i];
        const PartInfo& info = slot.info;
        if (slot.result) {
            if (merged.path.empty()) merged.path = slot.result->path;
            for (LineMatch& m : slot.result->matches) {
                if (info.lead_unbroken != 0 && m.line == 0) {
                    const uint64_t shift = carry - info.lead_length - kPartColumnBase;
                    m.column += shift;
                    m.text_column += shift;
                }
                const uint64_t line =
                    m.line == kLineOutOfRange ? uint64_t{kLineOutOfRange} : m.line + line_base;
                m.line = line >= kLineOutOfRange ? kLineOutOfRange : static_cast<uint32_t>(line);
                merged.matches.push_back(std::move(m));
            }
            // Freed part by part, so the file's matches are held about once, not twice.
            slot.result.reset();
        }
        carry = info.has_newline != 0 ? info.tail_length : carry + info.tail_length;
        line_base += info.newlines;
    }
    if (merged.matches.empty()) return std::nullopt;
    stamp_result(merged, full_path(queue_[0].job), nullptr);
    return merged;
}

std::filesystem::path Pipeline::full_path(const Job& job) const {
    if (!job.path.empty()) return job.path;
    if (!job.native_path.empty()) return std::filesystem::path(job.native_path);
    if (job.row < 0 || source_ == nullptr || source_->table == nullptr) return {};
    if (job.from_overlay == 0) return source_->table->path(static_cast<uint64_t>(job.row));
    const FileTableOverlay::Folder* folder = overlay_folder(job);
    if (folder == nullptr) return {};
    std::filesystem::path path = source_->table->root;
    if (!folder->path.empty()) path /= folder->path;
    return path / overlay_row(job, *folder).name;
}

bool Pipeline::filter_rejects(const Job& job) const {
    if (source_ == nullptr || source_->filter == nullptr || job.row < 0) return false;
    std::string relative;
    if (job.from_overlay != 0) {
        const FileTableOverlay::Folder* folder = overlay_folder(job);
        if (folder == nullptr || job.overlay_folder >= source_->overlay_prefixes.size())
            return false;
        relative = source_->overlay_prefixes[job.overlay_folder];
        relative += overlay_row(job, *folder).name;
    } else {
        if (source_->table == nullptr) return false;
        source_->table->relative_path(static_cast<uint64_t>(job.row), relative);
    }
    return !source_->filter->matches(relative);
}

// The overlay folder of an overlay row, or null when the job does not name one of its rows.
const FileTableOverlay::Folder* Pipeline::overlay_folder(const Job& job) const {
    const FileTableOverlay* overlay = source_ != nullptr ? source_->overlay : nullptr;
    if (overlay == nullptr || job.overlay_folder >= overlay->folders.size()) return nullptr;
    const uint64_t first = overlay->folder_first_row[job.overlay_folder];
    const uint64_t end = overlay->folder_first_row[job.overlay_folder + 1];
    const auto row = static_cast<uint64_t>(job.row);
    if (row < first || row >= end) return nullptr;
    return &overlay->folders[job.overlay_folder];
}

const ListingRow& Pipeline::overlay_row(const Job& job,
                                        const FileTableOverlay::Folder& folder) const {
    const uint64_t first = source_->overlay->folder_first_row[job.overlay_folder];
    return folder.rows[static_cast<size_t>(static_cast<uint64_t>(job.row) - first)];
}

void Pipeline::work() {
    // Files come folder by folder: each is opened relative to its folder, opened once.
    const platform::FolderOpenScope folders;
    std::string scratch;
    // A regular expression gets a program of its own in each worker.
    const std::unique_ptr<TextQuery> own = query_.regex ? copy_text_query(query_) : nullptr;
    const TextQuery& query = own ? *own : query_;
    const std::function<bool()> cancel = [this] { return stop_.load(std::memory_order_relaxed); };
    std::vector<std::pair<uint64_t, Job>> batch;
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
            const uint64_t front_parts = queue_.front().job.part_count;
            const bool holding = held_bytes_ >= kHeldResultLimit;
            if (!holding || taken_ < delivered_ + front_parts) {
                // Several files per hand-off when many wait, leaving enough for the others.
                uint64_t take = (pushed_ - taken_) / (2 * uint64_t{max_workers_});
                take = holding ? 1 : std::clamp<uint64_t>(take, 1, kMaxBatch);
                batch.clear();
                for (uint64_t i = 0; i < take; ++i) {
                    const Job& next = queue_[taken_ - delivered_].job;
                    // Parts of a split file go one by one: each is a large piece of work.
                    if (i > 0 && next.part_count > 1) break;
                    batch.emplace_back(taken_, next);
                    ++taken_;
                    if (next.part_count > 1) break;
                }
                lock.unlock();
                done.clear();
                for (auto& [sequence, job] : batch) {
                    if (stop_.load(std::memory_order_relaxed)) return;
                    Done& d = done.emplace_back();
                    d.sequence = sequence;
                    try {
                        search_slot(sequence, std::move(job), query, scratch, cancel, d.result,
                                    d.info);
                    } catch (...) {
                        d.result.reset();
                        d.info.failed = 1;
                    }
                    d.bytes = accounted_size(d.result);
                }
                // The batch's results go back under one lock.
                lock.lock();
                for (Done& d : done) {
                    // Slots before this one are popped only once done, so its position moved by
                    // the parts delivered meanwhile.
                    Slot& slot = queue_[d.sequence - delivered_];
                    slot.result = std::move(d.result);
                    slot.accounted = d.bytes;
                    slot.info = d.info;
                    slot.done = 1;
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
            if (i % 64 == 0 && Clock::now() >= until) break;
            std::this_thread::yield();
        }
        lock.lock();
        if (stop_ || taken_ < pushed_ || closed_) continue;
        ++idle_;
        work_ready_.wait(lock);
        --idle_;
    }
}

void Pipeline::search_slot(uint64_t sequence, Job job, const TextQuery& query, std::string& scratch,
                           const std::function<bool()>& cancel,
                           std::optional<FileSearchResult>& result, PartInfo& info) {
    if (filter_rejects(job)) return;
    const std::filesystem::path path = full_path(job);
    if (path.empty()) return;
    static const SearchSource kNoSource;
    const SearchSource& source = source_ != nullptr ? *source_ : kNoSource;
    if (job.kind != 0) {
        result = search_rich(job, path, query, scratch, cancel, sequence);
    } else {
        if (job.part_count < 2) {
            result = search_file(job, path, source, query, scratch, cancel);
        } else {
            result = search_part(job, path, source, query, scratch, cancel, info);
        }
        if (result && !plain_texts_) drop_line_texts(*result);
    }
}

std::optional<FileSearchResult> Pipeline::search_rich(const Job& job,
                                                      const std::filesystem::path& path,
                                                      const TextQuery& query, std::string& scratch,
                                                      const std::function<bool()>& cancel,
                                                      uint64_t ticket) {
    SearchStats* stats = source_ != nullptr ? source_->stats : nullptr;
    const auto start = Clock::now();
    if (source_ != nullptr && source_->stored_text != nullptr && *source_->stored_text &&
        job.row >= 0 && job.from_overlay == 0) {
        if (auto stored = (*source_->stored_text)(static_cast<size_t>(job.row))) {
            const auto info = platform::file_info(path);
            if (info && info->size == stored->size &&
                info->modified.stamp_ticks() == stored->modified) {
                std::optional<FileSearchResult> result;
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
    struct Release {
        Pipeline* pipeline;
        ~Release() { pipeline->release_extract_slot(); }
    } release{this};
    auto result = extract_and_search(job, path, query, *extractor_, scratch, cancel);
    if (scratch.capacity() > scratch_limit_) std::string().swap(scratch);
    if (stats != nullptr) {
        stats->extractions += 1;
        stats->extract_ns += elapsed_ns(start);
    }
    return result;
}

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
    extract_free_.notify_all();
    return taken;
}

void Pipeline::release_extract_slot() {
    {
        std::lock_guard lock(mutex_);
        --extractions_running_;
    }
    extract_free_.notify_all();
}

}  // namespace editor
