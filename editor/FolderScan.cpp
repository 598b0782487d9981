/*
 * Walks a folder tree with several threads and turns the result into one sorted, columnar table.
 * Worker threads share a stack of folders; for each one taken, read_folder filters the entries
 * through ReadSink, the files become a listing and the subfolders go back on the stack.
 * list_folder joins the threads and gathers their listings in no fixed order. assemble_table then
 * sorts them, links folders to parents and carries over verdicts from a previous table for files
 * whose size and time are the same. scan_root runs both steps, and assembly starts only after a
 * complete walk.
 */
#include "editor/FolderScan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace editor {
namespace {

// Table rows, folder indexes and name offsets are stored in 32 bits, so totals are held to this
// before they are narrowed.
constexpr uint64_t kMax32 = 0xffffffffULL;
constexpr size_t kListingBlock = 256;
constexpr const char* kUnlistable = "the folder cannot be listed";
constexpr const char* kTooLarge = "the table is too large";

// The char8_t view makes the path constructor read the bytes as UTF-8 whatever the locale's
// encoding is.
std::filesystem::path utf8_path(std::string_view s) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The size test comes first because the unsigned subtraction would wrap for a name shorter
    // than the tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A null flag means the walk cannot be stopped. Relaxed order is enough, since no other data is
// published through the flag.
bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The program's own index and table files, and their temporaries, never enter a table.
bool own_file_refused(std::string_view name, bool is_dir, bool in_qel_folder) {
    // This suffix is refused for folders as well as files, while the .qelftab tests below apply to
    // non-folders only.
    if (ends_with(name, ".qelcidx")) return true;
    if (in_qel_folder) {
        if (name == "index-report.txt") return true;
        // The prefix has 17 bytes and the suffix 4, so the shortest match is the 21-byte
        // ".index-report.txt.tmp" and the two parts cannot overlap.
        if (name.size() >= 1 + 16 + 4 && name.substr(0, 17) == ".index-report.txt" &&
            ends_with(name, ".tmp")) {
            return true;
        }
    }
    if (!is_dir) {
        if (ends_with(name, ".qelftab")) return true;
        if (name.size() > 8 && name[0] == '.' && ends_with(name, ".tmp") &&
            name.find(".qelftab.") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// Filters the entries of one folder while the lister produces them. In entry, true means go on,
// also for an entry left out, and false ends the listing early. It holds references only, so the
// listing, the rules and the path buffer must outlive it.
class ReadSink final : public platform::FolderEntrySink {
  public:
    ReadSink(FolderListing& listing, std::vector<std::string>& subfolders,
             const std::atomic<bool>* stop, const RootRules& rules, const IgnoreChain* chain,
             std::string& rel, bool file_details)
        : listing_(listing),
          subfolders_(subfolders),
          stop_(stop),
          rules_(rules),
          chain_(chain),
          rel_(rel),
          file_details_(file_details) {
        in_qel_ = last_component(listing.path) == ".qel";
        rel_.clear();
        if (!listing.path.empty()) {
            rel_ += listing.path;
            rel_ += '/';
        }
        // Marks where the entry name starts in the shared buffer. For folder "src/ui" the buffer
        // holds "src/ui/" and the prefix is 7; for the root both are empty.
        prefix_ = rel_.size();
    }

    bool entry(const platform::FolderEntry& e) override {
        if (stopped(stop_)) return false;
        const std::string_view name = e.name;
        // Names are bytes here; one that is not storable UTF-8 cannot be tabled and is left out.
        if (!is_storable_name(name)) return true;
        const bool is_dir = e.kind == platform::EntryKind::folder;
        if (own_file_refused(name, is_dir, in_qel_)) return true;
        // Only files face the name rule. A folder refused here would take its whole subtree with
        // it, including files whose names are allowed.
        if (!is_dir && !rules_.name_allowed(name)) return true;
        if (chain_ != nullptr) {
            // Cutting back to the prefix drops the previous entry's name, so "src/ui/a.c" becomes
            // "src/ui/b.c" without rebuilding the folder part.
            rel_.resize(prefix_);
            rel_ += name;
            if (chain_->ignored(rel_, is_dir)) return true;
        }
        // Ignored folders have already returned, so they never reach the subfolder list and
        // nothing below them is visited.
        if (is_dir) {
            subfolders_.emplace_back(name);
            return true;
        }
        const bool known = e.has_details;
        // is_storable_name has already bounded the name to 16 bits, so a refusal here means the
        // folder's joined names have outgrown 32-bit offsets.
        if (!listing_.add_file(name, known ? e.size : FolderListing::kUnknownSize,
                               known ? e.modified.stamp_ticks() : 0)) {
            too_large = true;
            return false;
        }
        return true;
    }

    bool wants_file_details() const override { return file_details_; }

    bool too_large = false;

  private:
    FolderListing& listing_;
    std::vector<std::string>& subfolders_;
    const std::atomic<bool>* stop_;
    const RootRules& rules_;
    const IgnoreChain* chain_;
    std::string& rel_;
    size_t prefix_ = 0;
    bool in_qel_ = false;
    bool file_details_ = true;
};

// One folder waiting to be listed: the full path is for opening it, the relative one for ignore
// rules and for the listing's own path.
struct WalkItem {
    std::filesystem::path full;
    std::string relative;
    std::shared_ptr<const IgnoreChain> chain;  // of the parent folder
};

// State shared by the workers of one walk. The mutex guards queue, pending and results. The
// too_large flag is atomic because workers set it without the lock; unlistable is plain because
// only the worker holding the start folder writes it, and it is read after the join.
struct FolderWalk {
    std::filesystem::path root;
    std::string start;
    const RootRules* rules = nullptr;
    std::atomic<uint64_t>* files = nullptr;
    const std::atomic<bool>* stop = nullptr;
    const platform::FolderLister* lister = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::unique_ptr<WalkItem>> queue;  // a stack: depth first keeps it short
    uint64_t pending = 0;                          // queued plus being listed
    std::vector<std::vector<FolderListing>> results;
    bool unlistable = false;
    std::atomic<bool> too_large{false};
};

// One thread's share of the walk. Its scratch listing and finished blocks are private, so the lock
// is taken only to fetch work, to hand in subfolders and to deliver the blocks at the end.
class Worker {
  public:
    explicit Worker(FolderWalk& walk) : w_(walk) {}

    void run() {
        for (;;) {
            std::unique_ptr<WalkItem> item;
            {
                // An empty queue does not mean the walk is over: while pending is above zero,
                // another worker may still add subfolders. Only an empty queue with pending at
                // zero, or a stop, ends the loop.
                std::unique_lock lock(w_.mutex);
                // Nothing signals the stop flag, so waits are bounded.
                while (w_.queue.empty() && w_.pending != 0 && !stopped(w_.stop)) {
                    w_.cv.wait_for(lock, std::chrono::milliseconds(50));
                }
                if (w_.queue.empty() || stopped(w_.stop)) break;
                item = std::move(w_.queue.back());
                w_.queue.pop_back();
            }
            fresh_.clear();
            // An exception must not leave the loop, because pending would then never reach zero
            // and the other workers would wait on. The folder is given up and the flag makes the
            // whole walk fail.
            try {
                list_one(*item);
            } catch (const std::exception&) {
                w_.too_large.store(true);
                fresh_.clear();
            }
            size_t added = 0;
            bool done;
            {
                std::lock_guard lock(w_.mutex);
                try {
                    // Reserving first means the pushes cannot fail halfway: either the whole batch
                    // is queued and counted in added, or none of it is.
                    w_.queue.reserve(w_.queue.size() + fresh_.size());
                    for (auto& f : fresh_) w_.queue.push_back(std::move(f));
                    added = fresh_.size();
                } catch (const std::exception&) {
                    w_.too_large.store(true);
                }
                fresh_.clear();
                // Subfolders are added and the finished folder removed under the same lock as the
                // pushes, so no waiting worker sees a false zero. With pending at 1, a folder with
                // three subfolders gives 1 + 3 - 1 = 3.
                w_.pending = w_.pending + added - 1;
                done = w_.pending == 0;
            }
            // At zero all sleepers must wake to leave their loops; otherwise one wake-up per new
            // item is enough.
            if (done) {
                w_.cv.notify_all();
            } else {
                for (size_t i = 0; i < added; ++i) w_.cv.notify_one();
            }
        }
        // Blocks are delivered even after a stop or a failure; list_folder decides whether they
        // are used.
        std::lock_guard lock(w_.mutex);
        try {
            w_.results.reserve(w_.results.size() + mine_.size());
            for (auto& block : mine_) w_.results.push_back(std::move(block));
        } catch (const std::exception&) {
            w_.too_large.store(true);
        }
        mine_.clear();
    }

  private:
    // Lists one folder into the scratch listing, copies the result to this worker's blocks and
    // prepares its subfolders in fresh_, which run then queues.
    void list_one(const WalkItem& item) {
        // Built from the parent's chain, this one filters the folder's entries and is shared by
        // its subfolders as their parent chain.
        auto chain = load_ignore_chain(item.chain, *w_.rules, w_.root, item.relative);
        scratch_.path = item.relative;
        scratch_.clear_files();
        subfolders_.clear();
        const int status = read_folder(item.full, scratch_, subfolders_, w_.stop, *w_.rules,
                                       chain.get(), w_.lister);
        // Leaving before a listing is made keeps the tree consistent: the folder's children are
        // never queued, so no listing ends up without its parent.
        if (status == 1) {
            // Only the start folder's failure fails the walk; below it the subtree drops out.
            if (item.relative == w_.start) w_.unlistable = true;
            return;
        }
        if (status == 2) {
            w_.too_large.store(true);
            return;
        }
        // Fixed blocks with their capacity reserved up front mean that adding a listing never
        // moves the earlier ones, however many folders the worker lists.
        if (mine_.empty() || mine_.back().size() == kListingBlock) {
            mine_.emplace_back();
            mine_.back().reserve(kListingBlock);
        }
        // A folder without files still gets a listing, because assemble_table fails when a child's
        // parent is absent.
        FolderListing& out = mine_.back().emplace_back();
        out.path = item.relative;
        const uint64_t count = scratch_.file_count();
        if (count > 0) {
            // Copied rather than moved, so the scratch buffers keep their capacity for the next
            // folder.
            out.names = scratch_.names;
            out.name_offsets = scratch_.name_offsets;
            out.name_lengths = scratch_.name_lengths;
            out.sizes = scratch_.sizes;
            out.mtimes = scratch_.mtimes;
        }
        fresh_.reserve(subfolders_.size());
        for (const std::string& name : subfolders_) {
            auto next = std::make_unique<WalkItem>();
            next->full = item.full / utf8_path(name);
            next->relative = item.relative.empty() ? name : item.relative + "/" + name;
            next->chain = chain;
            fresh_.push_back(std::move(next));
        }
        if (w_.files != nullptr) w_.files->fetch_add(count);
    }

    FolderWalk& w_;
    FolderListing scratch_;
    std::vector<std::string> subfolders_;
    std::vector<std::unique_ptr<WalkItem>> fresh_;
    std::vector<std::vector<FolderListing>> mine_;
};

}  // namespace

unsigned default_listing_workers(unsigned hardware_threads) {
    // Four fifths of the hardware threads, rounded down and held to 1 to 12: 8 gives 6, 16 gives
    // 12, and an unknown count of 0 gives 1.
    return std::clamp(4 * hardware_threads / 5, 1u, 12u);
}

// Returns 0 when the folder was read, 1 when it cannot be listed and 2 when its names do not fit.
// A read cut short by the stop flag is not told apart from a full one, so callers must test the
// flag themselves. Files and subfolders are appended, so callers clear both first.
int read_folder(const std::filesystem::path& full, FolderListing& listing,
                std::vector<std::string>& subfolders, const std::atomic<bool>* stop,
                const RootRules& rules, const IgnoreChain* chain,
                const platform::FolderLister* lister, bool file_details) {
    // A path handed on as a C string would end at an embedded NUL and name a different folder.
    if (full.empty() || full.native().find('\0') != std::string::npos) return 1;
    // Reused by every folder this thread reads, so testing a path allocates nothing.
    thread_local std::string rel;
    ReadSink sink(listing, subfolders, stop, rules, chain, rel, file_details);
    const auto& use = lister != nullptr ? *lister : platform::system_folder_lister();
    const platform::ListStatus status = use.list(full, sink);
    if (status == platform::ListStatus::unlistable) return 1;
    if (sink.too_large) return 2;
    return 0;
}

// Lists the folder start and everything below it that the rules keep. The walk lives on this stack
// frame, so the threads must be joined before any return.
ListResult list_folder(const std::filesystem::path& root, const std::string& start,
                       std::shared_ptr<const IgnoreChain> chain, const RootRules& rules,
                       unsigned workers, std::atomic<uint64_t>* files,
                       const std::atomic<bool>* stop, const platform::FolderLister* lister) {
    ListResult result;
    // The counter restarts here and grows while the walk runs, so another thread can show
    // progress.
    if (files != nullptr) files->store(0);
    FolderWalk walk;
    walk.root = root;
    walk.start = start;
    walk.rules = &rules;
    walk.files = files;
    walk.stop = stop;
    walk.lister = lister;

    auto first = std::make_unique<WalkItem>();
    first->full = start.empty() ? root : root / utf8_path(start);
    first->relative = start;
    first->chain = std::move(chain);
    walk.queue.push_back(std::move(first));
    // Counts the start item before any thread exists; at zero a worker would take the walk for
    // finished and leave.
    walk.pending = 1;

    const unsigned count =
        workers != 0 ? workers : default_listing_workers(std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    try {
        // Starts at 1 because the calling thread is a worker too, so the walk completes even if no
        // thread can be created.
        for (unsigned i = 1; i < count; ++i) {
            threads.emplace_back([&walk] { Worker(walk).run(); });
        }
    } catch (const std::exception&) {
        // Fewer threads only make the walk slower.
    }
    Worker(walk).run();
    for (auto& t : threads) t.join();

    // A stop is tested before the failures: the listings are partial by then, and they are dropped
    // whatever else went wrong.
    if (stopped(stop)) {
        result.status = ScanStatus::kStopped;
        return result;
    }
    if (walk.unlistable) {
        result.status = ScanStatus::kFailed;
        result.message = kUnlistable;
        return result;
    }
    if (!walk.too_large.load()) {
        try {
            size_t total = 0;
            for (const auto& block : walk.results) total += block.size();
            result.listings.reserve(total);
            for (auto& block : walk.results) {
                for (auto& listing : block) result.listings.push_back(std::move(listing));
                // Frees the emptied listings block by block while the result fills up.
                block = {};
            }
            result.status = ScanStatus::kDone;
            return result;
        } catch (const std::exception&) {
            // Running out of memory while gathering drops the partial list and falls through to
            // the same failure as a walk that grew too large.
            result.listings = {};
        }
    }
    result.status = ScanStatus::kFailed;
    result.message = kTooLarge;
    return result;
}

// Builds the columns from listings in any order. With a previous table it also sets changed, and
// it reuses that table's verdicts for files it recognises by name, size and time. On failure
// columns is empty and message says why.
AssembleResult assemble_table(std::vector<FolderListing> listings, const FileTable* previous) {
    AssembleResult result;
    auto fail = [&](const char* message) {
        result.columns.reset();
        result.message = message;
        return std::move(result);
    };

    std::vector<FolderListing*> order;
    order.reserve(listings.size());
    for (auto& l : listings) order.push_back(&l);
    // In byte order a parent precedes its children but need not stand right before them: "a",
    // "a-b", "a/c". Hence the parent is looked up in a map below instead of being taken from the
    // last row.
    std::sort(order.begin(), order.end(), [](const FolderListing* a, const FolderListing* b) {
        return std::string_view(a->path) < std::string_view(b->path);
    });

    // The keys are views into the previous table's folder_paths, so that table must stay alive
    // during the call.
    std::unordered_map<std::string_view, uint64_t> old_folders;
    if (previous != nullptr) {
        old_folders.reserve(previous->folder_paths.size());
        for (uint64_t i = 0; i < previous->folder_paths.size(); ++i)
            old_folders.emplace(previous->folder_paths[i], i);
    }

    uint64_t total_files = 0;
    for (const FolderListing* l : order) {
        if (!l->verdicts.empty() && l->verdicts.size() != l->file_count()) {
            return fail("a listing's verdicts do not match its files");
        }
        total_files += l->file_count();
    }
    // Checked before the loop, since the casts there and its 32-bit row counter rely on both
    // totals fitting.
    if (order.size() > kMax32 || total_files > kMax32) return fail(kTooLarge);

    // With equal folder counts the flag starts from the file totals, and the loop raises it for a
    // new folder or a file that is new or different. If both totals agree and each current row
    // finds its equal, nothing can have disappeared either.
    if (previous != nullptr && previous->folder_count() == order.size()) {
        result.changed = total_files != previous->file_count();
    }

    FileTable::Columns c;
    c.file_folder.reserve(total_files);
    c.file_name_offset.reserve(total_files);
    c.file_name_length.reserve(total_files);
    c.file_size.reserve(total_files);
    c.file_mtime.reserve(total_files);
    c.verdicts.reserve(total_files);
    c.folder_parent.reserve(order.size());
    c.folder_name_offset.reserve(order.size());
    c.folder_name_length.reserve(order.size());

    // The keys are views of the listings' paths, which is why the loop frees a finished listing's
    // names and columns but leaves its path.
    std::unordered_map<std::string_view, uint32_t> new_folders;
    new_folders.reserve(order.size());
    std::vector<uint32_t> by_name;
    for (FolderListing* l : order) {
        const uint32_t index = static_cast<uint32_t>(c.folder_parent.size());
        const std::string_view path = l->path;
        new_folders.emplace(path, index);
        // The root keeps parent 0, which is itself, and an empty name. For "src/ui" the parent
        // path is "src" and the own name "ui"; for "src" the parent path is empty, which is the
        // root.
        uint32_t parent = 0;
        std::string_view own;
        if (!path.empty()) {
            const size_t slash = path.rfind('/');
            const std::string_view parent_path =
                slash == std::string_view::npos ? "" : path.substr(0, slash);
            own = slash == std::string_view::npos ? path : path.substr(slash + 1);
            auto it = new_folders.find(parent_path);
            // Parents sort before children, so a missing root is caught here too.
            if (it == new_folders.end()) return fail("a directory's parent is missing");
            parent = it->second;
        }
        // Testing the folder name and the joined file names together, before anything is appended,
        // covers the offsets written for this folder and its files.
        if (c.names.size() + own.size() + l->names.size() > kMax32 || own.size() > 0xffff)
            return fail(kTooLarge);
        c.folder_parent.push_back(parent);
        c.folder_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
        c.folder_name_length.push_back(static_cast<uint16_t>(own.size()));
        c.names += own;

        // The empty range stays for a folder the old table lacks, so its files find no old row and
        // keep the unknown verdict.
        uint64_t old_begin = 0, old_end = 0;
        if (previous != nullptr) {
            auto it = old_folders.find(path);
            if (it == old_folders.end()) {
                result.changed = true;
            } else {
                old_begin = previous->folder_first_file[it->second];
                old_end = previous->folder_first_file[it->second + 1];
            }
        }

        const uint64_t n = l->file_count();
        // Sorts row numbers instead of the parallel columns, which stay in listing order and are
        // read through i.
        by_name.resize(n);
        for (uint32_t i = 0; i < n; ++i) by_name[i] = i;
        std::sort(by_name.begin(), by_name.end(),
                  [l](uint32_t a, uint32_t b) { return l->name(a) < l->name(b); });
        // Old and new rows are both in name order, so one forward pass pairs them. With old rows
        // a, c and new rows b, c, b skips a and stops at c without a match, which marks a change;
        // c then matches and can keep its verdict.
        uint64_t old_row = old_begin;
        for (uint32_t i : by_name) {
            const std::string_view name = l->name(i);
            FileVerdict verdict = FileVerdict::kVerdictUnknown;
            if (previous != nullptr) {
                while (old_row < old_end && previous->name(old_row) < name) ++old_row;
                if (old_row < old_end && previous->name(old_row) == name) {
                    if (previous->columns.file_size[old_row] == l->sizes[i] &&
                        previous->columns.file_mtime[old_row] == l->mtimes[i]) {
                        verdict = previous->verdict(old_row);
                    } else {
                        result.changed = true;
                    }
                } else {
                    result.changed = true;
                }
            }
            // A verdict supplied with the listing wins over the one carried from the old table,
            // even when it is unknown.
            if (!l->verdicts.empty()) verdict = l->verdicts[i];
            c.file_folder.push_back(index);
            c.file_name_offset.push_back(static_cast<uint32_t>(c.names.size()));
            c.file_name_length.push_back(static_cast<uint16_t>(name.size()));
            c.file_size.push_back(l->sizes[i]);
            c.file_mtime.push_back(l->mtimes[i]);
            c.verdicts.push_back(static_cast<uint8_t>(verdict));
            c.names += name;
        }
        // Freed at once, so the listings and the columns are not both held in full.
        l->names = {};
        l->name_offsets = {};
        l->name_lengths = {};
        l->sizes = {};
        l->mtimes = {};
        l->verdicts = {};
    }

    // The FileTable constructor does not validate, so the columns must pass here before they are
    // returned.
    if (!c.valid()) return fail("the folder holds a name the table cannot store");
    result.columns = std::move(c);
    result.message.clear();
    return result;
}

ScanResult scan_root(const std::filesystem::path& root, const RootRules& rules,
                     const FileTable* previous, unsigned workers, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop, const platform::FolderLister* lister) {
    ScanResult result;
    ListResult listed =
        list_folder(root, "", rules.root_chain, rules, workers, files, stop, lister);
    // A stopped or failed walk is passed on as it is; a table built from part of the tree would
    // make the missing files look deleted.
    if (listed.status != ScanStatus::kDone) {
        result.status = listed.status;
        result.message = std::move(listed.message);
        return result;
    }
    AssembleResult assembled = assemble_table(std::move(listed.listings), previous);
    if (!assembled.columns) {
        result.status = ScanStatus::kFailed;
        result.message = std::move(assembled.message);
        return result;
    }
    result.status = ScanStatus::kDone;
    result.changed = assembled.changed;
    // The table is built in place from the moved columns, so the names and rows are not copied.
    result.table.emplace(root, std::move(*assembled.columns));
    return result;
}

}  // namespace editor
