/*
 * Builds or extends a trigram index of the files in a table snapshot and its overlay. Existing
 * segments are loaded first, then planning lists the files they lack, and worker threads read
 * those files and pass keys and texts into one shared batch. The calling thread coordinates: when
 * a batch is full it writes it as a segment and then lists that segment in the manifest, so
 * stopping early keeps what was listed. One mutex guards the batch and the flags between workers
 * and coordinator, while progress counts are atomic. The closing statistics combine this run with
 * the saved ones.
 */
#include "editor/cidx/Builder.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/BinarySniff.h"
#include "editor/Encoding.h"
#include "editor/FileTable.h"
#include "editor/KindCache.h"
#include "editor/SearchSources.h"
#include "editor/TextReader.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/cidx/Manifest.h"
#include "editor/cidx/SegmentWriter.h"
#include "editor/cidx/SortPairs.h"
#include "editor/cidx/TrigramCollector.h"
#include "editor/platform/BackgroundMode.h"
#include "editor/platform/DiskSpace.h"
#include "editor/platform/FileStreamBuf.h"
#include "editor/platform/FileSystem.h"

namespace editor::cidx {

std::string_view outcome_text(BuildOutcome outcome) {
    switch (outcome) {
        case BuildOutcome::finished:
            return "finished";
        case BuildOutcome::interrupted:
            return "interrupted";
        case BuildOutcome::disk_space:
            return "stopped: disk space";
        case BuildOutcome::write_failed:
            return "stopped: write failed";
    }
    // Reached just for a value outside the enumeration.
    return "stopped: write failed";
}

// Half the hardware threads, at least one: 8 gives 4, and 1 gives 1. hardware_concurrency may
// return 0 when the number is unknown, which also gives 1.
uint32_t default_build_workers(uint32_t hardware_threads) {
    return std::max<uint32_t>(1, hardware_threads / 2);
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kSniffBytes = 8192;
constexpr uint64_t kCancelEveryRows = 4096;
// Budget bytes per pair: its 4-byte key in the batch, a share of the sort's gathered copy and
// of the encoded lists.
constexpr uint64_t kBudgetPerPair = 8;
constexpr uint64_t kHandOverKeys = 65536;
constexpr uint64_t kHandOverText = 1 << 20;
constexpr size_t kHandOverFiles = 256;
constexpr auto kProgressInterval = std::chrono::nanoseconds(100'000'000);
// The cancel flag is a plain atomic that wakes nobody, so the coordinator's wait has to time out
// to notice it.
constexpr auto kCoordinatorWait = std::chrono::milliseconds(100);

std::string utf8(const fs::path& p) {
    const auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path from_utf8(std::string_view s) {
    return fs::path(std::u8string(s.begin(), s.end()));
}

// Empty is not a number here, so a file called just ".seg" is not taken for a segment.
bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Names this index writes: its manifest, its statistics, its segments and their temporaries.
bool is_own_name(std::string_view name) {
    if (name == kManifestName || name == kBuildStatsName) return true;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".seg" &&
        all_digits(name.substr(0, name.size() - 4)))
        return true;
    if (name.size() > 5 && name.front() == '.' && name.substr(name.size() - 4) == ".tmp") {
        // Temporaries look like a dot, an own name, a dot, digits and ".tmp". For
        // ".12.seg.4567.tmp" inner is "12.seg.4567"; the last dot splits off the digits, and
        // "12.seg" is then checked as a name of its own.
        const std::string_view inner = name.substr(1, name.size() - 5);
        const size_t dot = inner.rfind('.');
        if (dot == std::string_view::npos || !all_digits(inner.substr(dot + 1))) return false;
        // The second test refuses a temporary of a temporary. An empty name already fails the
        // first, so front() is not called on one.
        return is_own_name(inner.substr(0, dot)) && inner.substr(0, dot).front() != '.';
    }
    return false;
}

// Compares just the first 8 bytes, so a folder whose manifest has a damaged rest or another
// identity still counts as ours and may be reset. A shorter file fails.
bool has_manifest_magic(const fs::path& dir) {
    static constexpr char kMagic[8] = {'Q', 'E', 'L', 'C', 'I', 'D', 'X', '\0'};
    auto handle = platform::open_regular_for_read(dir / kManifestName);
    if (!handle) return false;
    char head[8];
    return platform::read_at(*handle, 0, head, sizeof head) == 8 &&
           std::equal(head, head + 8, kMagic);
}

// Size and modification time identify the state of a file; anything that is not a regular file has
// no stamp.
std::optional<BuildStamp> take_stamp(const fs::path& path) {
    const auto info = platform::file_info(path);
    if (!info || !info->regular) return std::nullopt;
    return BuildStamp{info->size, info->modified.stamp_ticks()};
}

struct Candidate {
    uint64_t index = 0;   // table row, or overlay row over all overlay folders
    uint64_t folder = 0;  // overlay folder
    uint64_t size = 0;
    bool from_overlay = false;
    bool rich = false;
};

class Builder {
  public:
    Builder(const TableSnapshot& snapshot, const BuildSettings& settings)
        : s_(settings),
          table_(snapshot.table),
          overlay_(snapshot.overlay),
          last_progress_(Clock::now()) {}

    BuildResult run();

  private:
    // A worker hands its files over a few at a time, so the batch lock is taken rarely.
    struct Worker {
        // The path of the file being read, relative to the root. This string and the buffer are
        // reused from file to file to save allocations.
        std::string rel;
        std::string buffer;
        TrigramCollector collector;
        // The keys of the held files, one after another; key_counts[i] says how many belong to
        // files[i], and utf16 runs parallel to both. The lists must grow and be cleared together.
        std::vector<uint32_t> keys;
        std::vector<uint32_t> key_counts;
        std::vector<PendingFile> files;
        std::vector<bool> utf16;
        uint64_t text_bytes = 0;
    };

    std::optional<BuildOutcome> prepare();
    std::optional<BuildOutcome> reset_folder();
    void remove_strays();
    bool plan();
    void consider(std::string_view name, uint64_t size, FileVerdict verdict, const std::string& rel,
                  const Candidate& c, KindCache& kinds);
    std::optional<BuildOutcome> run_workers();
    void worker_main();
    void read_one(const Candidate& c, Worker& w);
    void read_rich(const fs::path& full, const BuildStamp& stamp, std::istream& in,
                   const Candidate& c, Worker& w);
    bool stamp_holds(const fs::path& full, const BuildStamp& stamp, uint64_t bytes) const;
    void submit(Worker& w, const BuildStamp& stamp, const std::vector<uint32_t>& keys, bool utf16,
                std::string text);
    void hand_over(Worker& w);
    std::optional<BuildOutcome> write_batch(KeyBatch& keys, std::vector<PendingFile>& files,
                                            uint64_t utf16, bool last);
    void report_progress();
    void unreadable(const Candidate& c);
    void set_verdict(const Candidate& c, FileVerdict v) const;
    FileVerdict verdict_of(const Candidate& c) const;
    // Asked by workers: true for an outside cancel and also when the coordinator closes the build.
    // cancelled() below knows just the outside request, which is what tells an interrupted build
    // from a failed one.
    bool stopping() const {
        return stop_.load(std::memory_order_relaxed) ||
               (s_.cancel != nullptr && s_.cancel->load(std::memory_order_relaxed));
    }
    bool cancelled() const { return s_.cancel != nullptr && s_.cancel->load(); }
    uint64_t free_space() const;
    void raise_peak(uint64_t bytes);
    void load_without_table();
    BuildStats stats() const;

    // Held by reference, so the settings must outlive the builder.
    const BuildSettings& s_;
    std::shared_ptr<const FileTable> table_;
    std::shared_ptr<const FileTableOverlay> overlay_;
    // One entry per overlay folder, in the same order; nullopt marks a folder whose path cannot be
    // stored in the index.
    std::vector<std::optional<std::string>> overlay_prefix_;

    BuildStats old_;
    bool stats_writable_ = true;
    Manifest manifest_;
    uint32_t next_id_ = 1;
    uint64_t stored_ = 0;
    // Paths in the loaded segments, with whether a segment holding texts has them. Needed for
    // planning and released after it.
    std::unordered_map<std::string, bool> known_;
    // Rich documents already indexed without text and planned again; their new records must not
    // count as additional files.
    std::unordered_set<std::string> replaced_;

    uint64_t table_files_ = 0, rich_ = 0, large_binary_ = 0, large_binary_bytes_ = 0;
    uint64_t binary_known_ = 0, unreadable_plan_ = 0;
    uint64_t large_text_ = 0, large_text_bytes_ = 0, large_text_max_ = 0;
    bool planned_all_ = false;
    std::vector<Candidate> candidates_;
    uint64_t bytes_planned_ = 0;

    std::atomic<uint64_t> files_done_{0}, bytes_done_{0}, unreadable_{0}, learned_{0};
    std::atomic<uint64_t> large_unreadable_{0}, w_large_binary_{0}, w_large_binary_bytes_{0};
    std::atomic<uint64_t> dropped_{0}, next_candidate_{0}, peak_{0};
    std::atomic<bool> stop_{false};

    // Guards the batch, its two totals, the three flags and running_. cv_ is shared by both sides,
    // hence notify_all.
    std::mutex mutex_;
    std::condition_variable cv_;
    KeyBatch batch_;
    std::vector<PendingFile> files_;
    uint64_t text_bytes_ = 0;
    uint64_t utf16_batch_ = 0;
    bool segment_requested_ = false;
    bool writing_segment_ = false;
    bool writers_closed_ = false;
    uint64_t running_ = 0;
    uint64_t capacity_ = 0;      // pairs per batch
    uint32_t sort_threads_ = 1;  // the workers wait while a batch is sorted, so it may use as many

    // Plain integers, as just the coordinating thread touches them.
    uint64_t written_ = 0, replacing_ = 0, utf16_written_ = 0, segments_written_ = 0;
    Clock::time_point last_progress_;
};

uint64_t Builder::free_space() const {
    if (s_.free_space) return s_.free_space();
    // Unknown free space counts as unlimited, so a failed query does not stop the build.
    return platform::available_bytes(s_.index_dir).value_or(UINT64_MAX);
}

void Builder::raise_peak(uint64_t bytes) {
    uint64_t cur = peak_.load();
    // A failed exchange reloads cur, so the loop ends once the value is stored or another thread
    // has stored one at least as high.
    while (bytes > cur && !peak_.compare_exchange_weak(cur, bytes)) {
    }
}

std::optional<BuildOutcome> Builder::reset_folder() {
    std::error_code ec;
    // The link itself is examined, so a symbolic link to a folder is not a directory here and is
    // refused.
    const auto st = fs::symlink_status(s_.index_dir, ec);
    if (!ec && fs::exists(st)) {
        if (!fs::is_directory(st)) return BuildOutcome::write_failed;
        // Only a folder that is empty or is one of ours is reset, and only our entries go.
        const bool empty = fs::is_empty(s_.index_dir, ec);
        if (ec) return BuildOutcome::write_failed;
        if (!empty && !has_manifest_magic(s_.index_dir)) return BuildOutcome::write_failed;
        for (fs::directory_iterator it(s_.index_dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!is_own_name(utf8(it->path().filename()))) continue;
            std::error_code rec;
            fs::remove_all(it->path(), rec);
            if (rec) return BuildOutcome::write_failed;
        }
        if (ec) return BuildOutcome::write_failed;
    } else {
        fs::create_directories(s_.index_dir, ec);
        if (ec) return BuildOutcome::write_failed;
    }
    manifest_ = Manifest{s_.identity, {}};
    // An empty manifest goes in at once, which marks the folder as ours for the next run even if
    // no segment follows.
    if (!write_manifest(s_.index_dir, manifest_)) return BuildOutcome::write_failed;
    return std::nullopt;
}

void Builder::remove_strays() {
    std::unordered_set<std::string> keep{kManifestName, kBuildStatsName};
    for (uint32_t id : manifest_.segment_ids) keep.insert(std::to_string(id) + ".seg");
    std::error_code ec;
    // Gathered first and removed afterwards, so the iterator does not run over a folder that is
    // changing. Removal errors are ignored, because a leftover segment is not in the manifest.
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(s_.index_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8(it->path().filename());
        if (keep.count(name) == 0 && is_own_name(name)) doomed.push_back(it->path());
    }
    for (const auto& p : doomed) {
        std::error_code rec;
        fs::remove_all(p, rec);
    }
}

std::optional<BuildOutcome> Builder::prepare() {
    LoadedIndex loaded = load_index(s_.index_dir, s_.identity);
    if (loaded.usable) {
        old_ = read_build_stats(s_.index_dir).value_or(BuildStats{});
        manifest_ = Manifest{loaded.identity, loaded.listed_ids};
        // Segments that could not be loaded are taken off the manifest. Their files are then
        // missing from known_, so planning lists them again, and remove_strays deletes the segment
        // files.
        if (loaded.failed_segments > 0) {
            manifest_.segment_ids = loaded.segment_ids;
            if (!write_manifest(s_.index_dir, manifest_)) return BuildOutcome::write_failed;
        }
        for (const SegmentView& seg : loaded.segments) {
            stored_ += seg.file_count;
            for (uint32_t f = 0; f < seg.file_count; ++f) {
                const auto rec = seg.file(f);
                if (!rec) continue;
                auto [it, fresh] = known_.emplace(rec->path, seg.has_texts);
                if (fresh) {
                    if (rec->size > s_.identity.text_limit) {
                        ++large_text_;
                        large_text_bytes_ += rec->size;
                        large_text_max_ = std::max(large_text_max_, rec->size);
                    }
                } else {
                    // stored_ began with the raw record count, so a repeated path is taken off
                    // again: segments of 10 and 5 files sharing 2 paths give 13.
                    --stored_;
                    it->second = it->second || seg.has_texts;
                }
            }
        }
    } else {
        if (auto failed = reset_folder()) return failed;
    }
    // Takes the last listed id as the highest, so the list has to stay ascending, as write_batch
    // keeps it by appending.
    next_id_ = manifest_.segment_ids.empty() ? 1 : manifest_.segment_ids.back() + 1;
    remove_strays();
    return std::nullopt;
}

// Sorts one table row into skipped or planned and counts it either way. The order of the tests
// matters: rich documents are recognised by name before the binary verdict is looked at, since
// that verdict would otherwise shut them out.
void Builder::consider(std::string_view name, uint64_t size, FileVerdict verdict,
                       const std::string& rel, const Candidate& c, KindCache& kinds) {
    ++table_files_;
    Candidate cand = c;
    cand.size = size;
    if (kinds.kind_of_name(name) == 1) {
        ++rich_;
        if (size > s_.rich_limit) return;
        const auto it = known_.find(rel);
        if (it != known_.end()) {
            // Already indexed with its text, so there is nothing to gain. A record without text is
            // planned again and remembered as a replacement.
            if (it->second) return;
            replaced_.insert(rel);
        }
        cand.rich = true;
    } else if (verdict == FileVerdict::kVerdictBinary) {
        if (size > s_.identity.text_limit) {
            ++large_binary_;
            large_binary_bytes_ += size;
        } else {
            ++binary_known_;
        }
        return;
    } else if (known_.count(rel) != 0) {
        return;
    }
    candidates_.push_back(cand);
    bytes_planned_ += size;
}

bool Builder::plan() {
    KindCache kinds(s_.extractor);
    std::string rel;
    uint64_t seen = 0;
    const FileTable& t = *table_;
    const std::vector<uint32_t> none;
    const std::vector<uint32_t>& removed = overlay_ ? overlay_->removed_folders : none;
    // Walks the removed folders alongside the rows, so both must be in ascending folder order.
    // With removed folders 3 and 7, a row in folder 5 moves ri on to 7, does not match, and is
    // kept.
    size_t ri = 0;
    for (uint64_t r = 0; r < t.file_count(); ++r) {
        if (++seen % kCancelEveryRows == 0 && cancelled()) return false;
        const uint32_t folder = t.columns.file_folder[r];
        while (ri < removed.size() && removed[ri] < folder) ++ri;
        if (ri < removed.size() && removed[ri] == folder) continue;
        t.relative_path(r, rel);
        Candidate c;
        c.index = r;
        consider(t.name(r), t.columns.file_size[r], t.verdict(r), rel, c, kinds);
    }
    if (overlay_) {
        for (uint64_t f = 0; f < overlay_->folders.size(); ++f) {
            const auto& folder = overlay_->folders[f];
            for (uint64_t i = 0; i < folder.rows.size(); ++i) {
                if (++seen % kCancelEveryRows == 0 && cancelled()) return false;
                // Overlay verdicts are addressed by a row number that runs over all overlay
                // folders, so the folder's first row is added: first row 40 and i 3 give 43.
                const uint64_t row = overlay_->folder_first_row[f] + i;
                // The files cannot be named in the index, so they count as unreadable and are not
                // planned.
                if (!overlay_prefix_[f]) {
                    ++table_files_;
                    ++unreadable_plan_;
                    continue;
                }
                rel = *overlay_prefix_[f];
                rel += folder.rows[i].name;
                Candidate c;
                c.index = row;
                c.folder = f;
                c.from_overlay = true;
                consider(folder.rows[i].name, folder.rows[i].size, overlay_->verdict(row), rel, c,
                         kinds);
            }
        }
    }
    // Set just after a full pass. Until then stats() keeps the saved planning counters instead of
    // publishing partial ones.
    planned_all_ = true;
    return true;
}

FileVerdict Builder::verdict_of(const Candidate& c) const {
    return c.from_overlay ? overlay_->verdict(c.index) : table_->verdict(c.index);
}

void Builder::set_verdict(const Candidate& c, FileVerdict v) const {
    // An unchanged verdict is not stored again, which spares the shared table a write.
    if (verdict_of(c) == v) return;
    if (c.from_overlay)
        overlay_->set_verdict(c.index, v);
    else
        table_->set_verdict(c.index, v);
}

void Builder::unreadable(const Candidate& c) {
    unreadable_.fetch_add(1);
    if (c.size > s_.identity.text_limit) large_unreadable_.fetch_add(1);
    // Dropped files count as handled, so they do not show up as files left.
    dropped_.fetch_add(1);
}

bool Builder::stamp_holds(const fs::path& full, const BuildStamp& stamp, uint64_t bytes) const {
    if (s_.after_read) s_.after_read(full, stamp, bytes);
    // A file that grew from 100 to 120 bytes while being read fails here if the extra bytes were
    // read, and otherwise at the second stamp. The caller then submits nothing and does not count
    // the file as dropped, so it remains among the files left.
    if (bytes != stamp.size) return false;
    const auto fresh = take_stamp(full);
    return fresh && *fresh == stamp;
}

void Builder::submit(Worker& w, const BuildStamp& stamp, const std::vector<uint32_t>& keys,
                     bool utf16, std::string text) {
    // The files held here must fit one batch together, as a single file may alone.
    const uint64_t key_room = std::min(kHandOverKeys, capacity_);
    const uint64_t text_room = std::min(kHandOverText, s_.pending_text_limit);
    // Hands over first if the new file would overflow the share: with room for 65536 keys, 60000
    // held and 10000 new, the 60000 go ahead. A file larger than the room ends up alone and is
    // passed on by the second test below.
    if (w.keys.size() + keys.size() > key_room || w.text_bytes + text.size() > text_room)
        hand_over(w);
    w.keys.insert(w.keys.end(), keys.begin(), keys.end());
    w.key_counts.push_back(static_cast<uint32_t>(keys.size()));
    w.text_bytes += text.size();
    w.utf16.push_back(utf16);
    w.files.push_back(PendingFile{w.rel, stamp.size, stamp.mtime, std::move(text)});
    if (w.keys.size() >= key_room || w.text_bytes >= text_room || w.files.size() >= kHandOverFiles)
        hand_over(w);
}

// Moves the worker's files into the shared batch, waiting while a segment is being written or the
// batch has no room. Holding the files of one worker together costs one lock per hand-over instead
// of one per file.
void Builder::hand_over(Worker& w) {
    if (w.files.empty()) return;
    const auto clear = [&w] {
        w.keys.clear();
        w.key_counts.clear();
        w.files.clear();
        w.utf16.clear();
        w.text_bytes = 0;
    };
    std::unique_lock lock(mutex_);
    for (;;) {
        if (writers_closed_) {
            dropped_.fetch_add(w.files.size());
            clear();
            return;
        }
        if (!writing_segment_) {
            // An empty batch takes anything, since an oversized file would otherwise wait forever:
            // with capacity 1000, a file of 5000 keys goes in alone.
            const bool pairs_fit =
                batch_.pair_count() == 0 || batch_.pair_count() + w.keys.size() <= capacity_;
            const bool text_fits =
                text_bytes_ == 0 || text_bytes_ + w.text_bytes <= s_.pending_text_limit;
            if (pairs_fit && text_fits) break;
            // Repeated requests do no harm; the coordinator clears the flag when it takes the
            // batch.
            segment_requested_ = true;
            cv_.notify_all();
        }
        // Wakes for a finished segment, a closed build or no reason at all, so the loop tests
        // every condition afresh.
        cv_.wait(lock);
    }
    size_t at = 0;
    size_t f = 0;
    try {
        for (; f < w.files.size(); ++f) {
            // Read before the move, which leaves the source string in an unspecified state.
            const uint64_t text = w.files[f].text.size();
            files_.push_back(std::move(w.files[f]));
            try {
                batch_.add_file(std::span<const uint32_t>(w.keys.data() + at, w.key_counts[f]));
            } catch (...) {
                // files_ and batch_ must stay in step, the nth file with the nth group of keys, so
                // a file whose keys were not added is taken back out.
                files_.pop_back();
                throw;
            }
            at += w.key_counts[f];
            text_bytes_ += text;
            utf16_batch_ += w.utf16[f] ? 1 : 0;
        }
    } catch (...) {
        // The files before f are already in the batch; just the failing one and those after it are
        // counted as dropped.
        dropped_.fetch_add(w.files.size() - f);
    }
    raise_peak(batch_.held_bytes());
    clear();
}

void Builder::read_rich(const fs::path& full, const BuildStamp& stamp, std::istream& in,
                        const Candidate& c, Worker& w) {
    const std::function<bool()> stop = [this] { return stopping(); };
    if (stop()) return;
    // One byte beyond the limit is enough to tell too large from exactly full: with limit 10, a
    // file of 15 bytes stops at 11 and is refused.
    const uint64_t want = s_.rich_limit + 1;
    char chunk[65536];
    while (w.buffer.size() < want) {
        const uint64_t n = std::min<uint64_t>(sizeof chunk, want - w.buffer.size());
        in.read(chunk, static_cast<std::streamsize>(n));
        w.buffer.append(chunk, static_cast<size_t>(in.gcount()));
        if (in.bad()) {
            unreadable(c);
            return;
        }
        if (in.eof()) break;
    }
    if (w.buffer.size() > s_.rich_limit) return;
    std::optional<std::string> text;
    try {
        text = s_.extractor->extract(full, w.buffer, stop);
    } catch (...) {
        // A document whose extraction fails is still submitted, with an empty text, so the next
        // build finds it known and does not try again.
        text.reset();
    }
    // Taken before the buffer may be swapped away below, since stamp_holds needs the length.
    const uint64_t bytes = w.buffer.size();
    // The buffer lives as long as the worker, so one large document must not leave its memory held
    // for the rest of the build.
    if (w.buffer.capacity() > 2 * s_.identity.text_limit) std::string().swap(w.buffer);
    // Asked again after the extraction: one cut short by the stop callback may have returned
    // nothing, and that must not be stored as an empty text.
    if (stop()) return;
    std::string body = text.value_or(std::string());
    const auto& keys = w.collector.trigram_keys(body);
    if (stamp_holds(full, stamp, bytes)) submit(w, stamp, keys, false, std::move(body));
}

// Reads one candidate and submits its keys, by one of three ways: rich documents go to the
// extractor, texts within the limit are decoded whole, and larger ones are streamed in parts. A
// file leaves early when it is unreadable, binary or cut off by a stop.
void Builder::read_one(const Candidate& c, Worker& w) {
    fs::path full;
    if (c.from_overlay) {
        w.rel = *overlay_prefix_[c.folder];
        w.rel +=
            overlay_->folders[c.folder].rows[c.index - overlay_->folder_first_row[c.folder]].name;
        full = table_->root / from_utf8(w.rel);
    } else {
        table_->relative_path(c.index, w.rel);
        full = table_->path(c.index);
    }
    // Stamped before opening, so a change from here on is caught when stamp_holds takes the second
    // stamp.
    const auto stamp = take_stamp(full);
    if (!stamp) return unreadable(c);
    auto handle = platform::open_regular_for_read(full);
    if (!handle) return unreadable(c);
    platform::FileStreamBuf buf(std::move(*handle));
    std::istream in(&buf);
    w.buffer.clear();
    if (c.rich) return read_rich(full, *stamp, in, c, w);

    w.buffer.resize(kSniffBytes);
    in.read(w.buffer.data(), static_cast<std::streamsize>(kSniffBytes));
    w.buffer.resize(static_cast<size_t>(in.gcount()));
    // A short file sets eof and fail as well, so just bad() means a read error.
    if (in.bad()) return unreadable(c);
    // A byte order mark comes first because UTF-16 text is full of NUL bytes and would pass for
    // binary.
    const bool binary = !has_unicode_bom(w.buffer) && looks_binary(w.buffer);
    set_verdict(c, binary ? FileVerdict::kVerdictBinary : FileVerdict::kVerdictText);
    if (binary) {
        learned_.fetch_add(1);
        if (c.size > s_.identity.text_limit) {
            w_large_binary_.fetch_add(1);
            w_large_binary_bytes_.fetch_add(c.size);
        }
        dropped_.fetch_add(1);
        return;
    }
    // The extra byte shows whether the file exceeds the limit, without reading the rest.
    const uint64_t want = s_.identity.text_limit + 1;
    char chunk[65536];
    while (!in.eof() && w.buffer.size() < want) {
        const uint64_t n = std::min<uint64_t>(sizeof chunk, want - w.buffer.size());
        in.read(chunk, static_cast<std::streamsize>(n));
        w.buffer.append(chunk, static_cast<size_t>(in.gcount()));
        if (in.bad()) return unreadable(c);
    }
    bool utf16 = false;
    uint64_t bytes = 0;
    const std::vector<uint32_t>* keys = nullptr;
    if (w.buffer.size() <= s_.identity.text_limit) {
        bytes = w.buffer.size();
        const auto decoded = encoding::decode(w.buffer);
        if (decoded) {
            utf16 = decoded->encoding == encoding::TextEncoding::Utf16Le ||
                    decoded->encoding == encoding::TextEncoding::Utf16Be;
            keys = &w.collector.trigram_keys(decoded->text);
        } else {
            // Text that does not decode is indexed by its raw bytes, so the file is still found
            // for byte sequences it holds.
            keys = &w.collector.trigram_keys(w.buffer);
        }
    } else {
        bool began = false;
        // The reads above may have hit the end: with a limit of 4096, a file of 6000 bytes is over
        // it yet already at eof. The flags must go before read_parts uses the stream.
        in.clear();
        const ReadStatus status = read_parts(
            in, w.buffer, std::max<uint64_t>(1, s_.identity.text_limit), [&](const TextPart& part) {
                // A first part can arrive twice, when a UTF-16 reading fails and read_parts starts
                // over in a byte encoding. The keys collected so far are then thrown away and
                // utf16 is set again.
                if (part.first) {
                    if (began) w.collector.finish();
                    w.collector.reset();
                    began = true;
                    utf16 = part.encoding == encoding::TextEncoding::Utf16Le ||
                            part.encoding == encoding::TextEncoding::Utf16Be;
                }
                w.collector.add(part.text);
                bytes = part.read;
                // Returning false ends the streaming, so a stop need not wait for the end of a
                // huge file.
                return !stopping();
            });
        if (status != ReadStatus::kReadDone) {
            // Closes the half-filled collection, so the collector is ready for the worker's next
            // file.
            if (began) w.collector.finish();
            if (status == ReadStatus::kReadFailed) unreadable(c);
            return;
        }
        keys = &w.collector.finish();
    }
    if (stamp_holds(full, *stamp, bytes)) submit(w, *stamp, *keys, utf16, std::string());
}

// Takes candidates one by one until none are left or the build stops, then hands over what is
// still held. If the worker's state cannot be allocated the thread just ends, and the other
// workers take its share.
void Builder::worker_main() {
    platform::BackgroundMode background;
    std::unique_ptr<Worker> w;
    try {
        w = std::make_unique<Worker>();
    } catch (...) {
        w.reset();
    }
    while (w && !stopping()) {
        // The atomic increment gives an index to exactly one worker. It can run past the end,
        // hence the test below.
        const uint64_t i = next_candidate_.fetch_add(1);
        if (i >= candidates_.size()) break;
        const Candidate& c = candidates_[i];
        try {
            read_one(c, *w);
        } catch (...) {
            try {
                w->collector.finish();
            } catch (...) {
            }
            // An exception costs this one file and not the thread.
            unreadable(c);
        }
        files_done_.fetch_add(1);
        bytes_done_.fetch_add(c.size);
    }
    if (w) {
        try {
            // Must come before running_ falls: the coordinator reads zero as a sign that the batch
            // is final, and this call may still need it to write a segment first.
            hand_over(*w);
        } catch (...) {
            // Only waiting on the lock can throw here, before any file was taken.
            dropped_.fetch_add(w->files.size());
        }
    }
    std::lock_guard lock(mutex_);
    --running_;
    cv_.notify_all();
}

void Builder::report_progress() {
    if (!s_.progress) return;
    const auto now = Clock::now();
    if (now - last_progress_ < kProgressInterval) return;
    last_progress_ = now;
    s_.progress(
        BuildProgress{files_done_.load(), candidates_.size(), bytes_done_.load(), bytes_planned_});
}

// Writes one batch as a segment and makes it part of the index. An outcome is returned just for a
// failure or stop; nullopt means success, also for an empty batch.
std::optional<BuildOutcome> Builder::write_batch(KeyBatch& keys, std::vector<PendingFile>& files,
                                                 uint64_t utf16, bool last) {
    if (files.empty()) return std::nullopt;
    const uint64_t p = keys.pair_count();
    const uint64_t need = s_.disk_reserve + 2 * p;
    // Two bytes per pair are set aside on top of the reserve: 250000 pairs and a reserve of
    // 1000000 need 1500000. A sum that wrapped is smaller than the reserve and is refused.
    if (need < s_.disk_reserve || free_space() < need) return BuildOutcome::disk_space;
    uint64_t sort_peak = 0;
    // Called back by write_segment, so the batch is sorted and drained while the segment is being
    // encoded.
    const PostingSource postings = [&](const PostingSink& sink) {
        return keys.drain(sink, s_.cancel, &sort_peak, sort_threads_);
    };
    SegmentSizes sizes;
    const uint32_t id = next_id_;
    const fs::path target = segment_path(s_.index_dir, id);
    const bool wrote = write_segment(target, postings, files, s_.cancel, &sizes);
    keys.clear();
    if (!wrote) return cancelled() ? BuildOutcome::interrupted : BuildOutcome::write_failed;
    // The encoded lists grow while the sort still holds its memory.
    raise_peak(sort_peak + sizes.key_bytes + sizes.posting_bytes);
    // The segment file is complete before the manifest names it. If the process ends in between,
    // the file is unlisted and remove_strays deletes it in the next build.
    manifest_.segment_ids.push_back(id);
    if (!write_manifest(s_.index_dir, manifest_)) {
        manifest_.segment_ids.pop_back();
        std::error_code ec;
        fs::remove(target, ec);
        return BuildOutcome::write_failed;
    }
    // Advanced just after success; a failed attempt leaves the id free.
    ++next_id_;
    ++segments_written_;
    written_ += files.size();
    utf16_written_ += utf16;
    for (const PendingFile& f : files) {
        // A replaced document was counted when the old segments were loaded, so it raises
        // replacing_ and not the large-text counters again.
        if (replaced_.count(f.path) != 0) {
            ++replacing_;
        } else if (f.size > s_.identity.text_limit) {
            ++large_text_;
            large_text_bytes_ += f.size;
            large_text_max_ = std::max(large_text_max_, f.size);
        }
    }
    files.clear();
    files.shrink_to_fit();
    if (!last) {
        BuildStats now = stats();
        // Saved as interrupted between batches, so that a process that dies before the end leaves
        // a truthful outcome behind.
        now.outcome = outcome_text(BuildOutcome::interrupted);
        write_build_stats(s_.index_dir, now);
    }
    return std::nullopt;
}

std::optional<BuildOutcome> Builder::run_workers() {
    if (candidates_.empty()) return std::nullopt;
    // Pairs per batch, at least 1 and at most the bytes planned. A budget of 64 MiB at 8 bytes per
    // pair allows 8388608, but 1000 planned bytes lower that to 1000.
    capacity_ = std::max<uint64_t>(1, std::min(bytes_planned_, s_.memory_budget / kBudgetPerPair));
    uint64_t count =
        s_.workers != 0 ? s_.workers : default_build_workers(std::thread::hardware_concurrency());
    count = std::min<uint64_t>(count, candidates_.size());
    sort_threads_ = static_cast<uint32_t>(std::max<uint64_t>(1, count));
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        try {
            {
                std::lock_guard lock(mutex_);
                // Raised before the thread starts, so that a quick worker cannot lower it first.
                // If the thread cannot be created the count is undone and the build goes on with
                // those already running.
                ++running_;
            }
            threads.emplace_back([this] { worker_main(); });
        } catch (...) {
            std::lock_guard lock(mutex_);
            --running_;
            break;
        }
    }
    if (threads.empty()) return BuildOutcome::write_failed;

    // The flags are set under the lock, so a worker between its test and its wait cannot miss the
    // wake-up. The threads use this object and must be joined before the function returns.
    const auto close = [&] {
        {
            std::lock_guard lock(mutex_);
            writers_closed_ = true;
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads)
            if (t.joinable()) t.join();
    };
    std::optional<BuildOutcome> outcome;
    try {
        std::unique_lock lock(mutex_);
        for (;;) {
            cv_.wait_for(lock, kCoordinatorWait,
                         [&] { return segment_requested_ || running_ == 0 || cancelled(); });
            if (cancelled()) {
                outcome = BuildOutcome::interrupted;
                break;
            }
            if (segment_requested_) {
                KeyBatch keys = std::move(batch_);
                std::vector<PendingFile> files = std::move(files_);
                // Moved-from objects are in an unspecified state, so both are set to empty ones
                // before workers add to them.
                batch_ = {};
                files_ = {};
                const uint64_t utf16 = utf16_batch_;
                utf16_batch_ = 0;
                text_bytes_ = 0;
                segment_requested_ = false;
                // Keeps workers out of the new batch while the lock is released for the writing,
                // which leaves the processors to the sort.
                writing_segment_ = true;
                lock.unlock();
                std::optional<BuildOutcome> wrote;
                try {
                    wrote = write_batch(keys, files, utf16, false);
                } catch (...) {
                    lock.lock();
                    writing_segment_ = false;
                    throw;
                }
                lock.lock();
                writing_segment_ = false;
                cv_.notify_all();
                if (wrote) {
                    outcome = wrote;
                    break;
                }
                // Reaching the segment limit counts as interrupted, since files may remain.
                if (s_.max_segments != 0 && segments_written_ >= s_.max_segments) {
                    outcome = BuildOutcome::interrupted;
                    break;
                }
                // The progress callback runs without the lock, so a slow one does not hold up the
                // workers.
                lock.unlock();
                report_progress();
                lock.lock();
                continue;
            }
            if (running_ > 0) {
                lock.unlock();
                report_progress();
                lock.lock();
                continue;
            }
            break;
        }
    } catch (...) {
        // The lock object went out of scope with the try block; close() takes the same mutex and
        // would deadlock otherwise.
        close();
        throw;
    }
    close();
    if (outcome) return outcome;
    if (cancelled()) return BuildOutcome::interrupted;
    // Candidates nobody worked through mean that the workers ended early, for instance because
    // their state could not be allocated.
    if (files_done_.load() < candidates_.size()) return BuildOutcome::write_failed;
    // The rest of the batch, written without the lock because the threads are joined. The last
    // flag skips the interim statistics, as run() saves the final ones.
    return write_batch(batch_, files_, utf16_batch_, true);
}

// Without a file table nothing can be planned, so this just rebuilds the file count from the
// stored index. If the index is not usable, saving statistics is switched off for this run.
void Builder::load_without_table() {
    LoadedIndex loaded = load_index(s_.index_dir, s_.identity);
    stats_writable_ = loaded.usable;
    if (!loaded.usable) return;
    old_ = read_build_stats(s_.index_dir).value_or(BuildStats{});
    bool any_v2 = false, any_v3 = false;
    std::unordered_set<std::string> v3_paths;
    for (const SegmentView& seg : loaded.segments) {
        stored_ += seg.file_count;
        (seg.has_texts ? any_v3 : any_v2) = true;
    }
    // A path can be in a segment without texts and again in one with texts, and must count once:
    // 10 and 4 files with 3 shared give 11. With one kind of segment this pass is skipped.
    if (any_v2 && any_v3) {
        for (const SegmentView& seg : loaded.segments) {
            if (!seg.has_texts) continue;
            for (uint32_t f = 0; f < seg.file_count; ++f)
                if (auto rec = seg.file(f)) v3_paths.insert(rec->path);
        }
        for (const SegmentView& seg : loaded.segments) {
            if (seg.has_texts) continue;
            for (uint32_t f = 0; f < seg.file_count; ++f)
                if (auto rec = seg.file(f); rec && v3_paths.count(rec->path) != 0) --stored_;
        }
    }
    large_text_ = old_.large_text;
    large_text_bytes_ = old_.large_text_bytes;
    large_text_max_ = old_.large_text_max;
}

BuildStats Builder::stats() const {
    BuildStats st;
    const uint64_t handled = dropped_.load() + written_;
    // Clamped at 0, as the values are unsigned. Of 100 candidates with 10 dropped and 60 written,
    // 30 are left.
    st.files_left = candidates_.size() > handled ? candidates_.size() - handled : 0;
    if (planned_all_) {
        st.table_files = table_files_;
        st.rich = rich_;
        st.binary_known = binary_known_;
        st.large_binary = large_binary_ + w_large_binary_.load();
        st.large_binary_bytes = large_binary_bytes_ + w_large_binary_bytes_.load();
        st.large_unreadable = large_unreadable_.load();
        st.unreadable = unreadable_.load() + unreadable_plan_;
    } else {
        st.table_files = old_.table_files;
        st.rich = old_.rich;
        st.binary_known = old_.binary_known;
        st.large_binary = old_.large_binary;
        st.large_binary_bytes = old_.large_binary_bytes;
        st.large_unreadable = old_.large_unreadable;
        st.unreadable = old_.unreadable;
    }
    st.binary_learned = learned_.load() + old_.binary_learned;
    // 100 stored and 20 written files, 5 of them replacing stored ones, give 115. The minimum
    // keeps the subtraction from wrapping.
    st.indexed = stored_ + written_ - std::min(replacing_, stored_ + written_);
    st.utf16_32 = utf16_written_ + old_.utf16_32;
    st.large_text = large_text_;
    st.large_text_bytes = large_text_bytes_;
    st.large_text_max = large_text_max_;
    st.builder = 4;
    return st;
}

// Runs the steps in order, where an outcome set by one step skips the later ones. Exceptions end
// as write_failed, so statistics are still gathered after them.
BuildResult Builder::run() {
    std::optional<BuildOutcome> outcome;
    try {
        if (table_) {
            if (overlay_) {
                for (const auto& folder : overlay_->folders) {
                    std::string prefix = overlay_folder_prefix(table_->root, folder.path, "");
                    bool ok = true;
                    size_t start = 0;
                    // Checks the prefix one component at a time: "a/b/" tests "a" and then "b". An
                    // empty prefix has nothing to test and passes.
                    while (ok && start < prefix.size()) {
                        const size_t slash = prefix.find('/', start);
                        const size_t end = slash == std::string::npos ? prefix.size() : slash;
                        ok = is_storable_name(std::string_view(prefix).substr(start, end - start));
                        start = end + 1;
                    }
                    if (ok)
                        overlay_prefix_.emplace_back(std::move(prefix));
                    else
                        overlay_prefix_.emplace_back(std::nullopt);
                }
            }
            outcome = prepare();
            if (!outcome) {
                if (!plan()) outcome = BuildOutcome::interrupted;
                // Swapped with an empty map because clear() may keep the table's memory, which is
                // better left to the batches.
                std::unordered_map<std::string, bool>().swap(known_);
            }
            if (!outcome && !candidates_.empty() && free_space() < s_.disk_reserve)
                outcome = BuildOutcome::disk_space;
            if (!outcome) outcome = run_workers();
            if (!outcome) outcome = BuildOutcome::finished;
        } else {
            load_without_table();
            outcome = BuildOutcome::interrupted;
        }
    } catch (...) {
        outcome = BuildOutcome::write_failed;
    }
    if (s_.peak_memory != nullptr) *s_.peak_memory = peak_.load();
    BuildResult result;
    result.outcome = *outcome;
    result.stats = stats();
    result.stats.outcome = outcome_text(*outcome);
    if (stats_writable_) write_build_stats(s_.index_dir, result.stats);
    return result;
}

}  // namespace

// Turns an exception from the constructor or from run() into a write_failed result with counters
// at 0.
BuildResult build(const TableSnapshot& snapshot, const BuildSettings& settings) {
    try {
        Builder builder(snapshot, settings);
        return builder.run();
    } catch (...) {
        BuildResult result;
        result.outcome = BuildOutcome::write_failed;
        result.stats.outcome = outcome_text(BuildOutcome::write_failed);
        return result;
    }
}

}  // namespace editor::cidx
