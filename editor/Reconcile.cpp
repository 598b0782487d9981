/*
 * Brings a file table up to date with the disk by listing again only the folders that changes
 * touch, and keeps the differences in an overlay beside the unchanged table. reconcile_root seeds
 * an OverlayBuilder from the table and the previous overlay, then lets a Relister replace whole
 * subtrees first and single folders after that. Both kinds of step write into the same builder, so
 * later steps see what earlier ones stored or dropped. A pass that ends early returns no overlay,
 * and its half-built state is discarded. flatten_overlay goes the other way and merges table and
 * overlay into one new table.
 */
#include "editor/Reconcile.h"

#include <algorithm>
#include <exception>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "editor/FolderScan.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

namespace fs = std::filesystem;

using PathSet = std::set<std::string, std::less<>>;

// Goes through char8_t because std::filesystem::path reads plain char in the platform's narrow
// encoding, which on Windows need not be UTF-8.
fs::path utf8_path(std::string_view s) {
    return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// A null flag means the pass cannot be stopped. Relaxed order is enough, as the flag is only
// polled and no other data is read on the strength of it.
bool stopped(const std::atomic<bool>* stop) {
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// "a/b/c" gives "a/b", and "a" gives the empty path, which stands for the root. The result points
// into the argument's characters and must not outlive them.
std::string_view parent_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string join(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    // Children of the root get no leading slash: "" and "src" give "src", the form the table's
    // folder paths have.
    if (!folder.empty()) out += '/';
    out += name;
    return out;
}

// "0" is the byte after "/", so [path + "/", path + "0") holds exactly the paths below `path`.
std::string below_begin(std::string_view path) {
    return std::string(path) + '/';
}
std::string below_end(std::string_view path) {
    return std::string(path) + '0';
}

// The working state of one pass: which table folders are hidden and the rows of every folder the
// overlay holds, keyed by path in byte order.
class OverlayBuilder {
  public:
    // Copies the previous overlay in full, so the overlay frozen later replaces it instead of
    // stacking on it. The overlay keeps verdicts in one flat sequence over all its rows; here they
    // are cut up per folder, with folder i owning the rows from folder_first_row[i] up to
    // folder_first_row[i + 1].
    OverlayBuilder(const FileTable& table, const FileTableOverlay* old) : table_(table) {
        if (old == nullptr) return;
        removed_.insert(old->removed_folders.begin(), old->removed_folders.end());
        for (size_t i = 0; i < old->folders.size(); ++i) {
            ListingRows rows;
            rows.rows = old->folders[i].rows;
            rows.verdicts.reserve(rows.rows.size());
            for (uint64_t r = old->folder_first_row[i]; r < old->folder_first_row[i + 1]; ++r)
                rows.verdicts.push_back(old->verdict(r));
            folders_.emplace_hint(folders_.end(), old->folders[i].path, std::move(rows));
        }
    }

    // A table folder that is hidden counts as known only if the overlay holds rows for the same
    // path.
    bool folder_known(std::string_view path) const {
        if (folders_.find(path) != folders_.end()) return true;
        const auto index = visible_table_folder(path);
        return index.has_value();
    }

    // The known folders directly below `folder`.
    PathSet known_subfolders(std::string_view folder) const {
        PathSet out;
        // Offset at which a child's name starts. For "src" it is 4, so in "src/a/b" the search
        // finds the slash at 5 and the child is "src/a"; in "src/a" it finds none, which marks a
        // direct child.
        const size_t prefix = folder.empty() ? 0 : folder.size() + 1;
        const auto [lo, hi] = descendant_folder_range(folder);
        for (uint64_t i = lo; i < hi;) {
            const std::string& path = table_.folder_paths[i];
            const size_t slash = path.find('/', prefix);
            if (slash != std::string::npos) {
                // A deeper folder: skip the rest of that child's subtree in one search.
                i = std::max(
                    i + 1, table_.find_folder(below_end(std::string_view(path).substr(0, slash))));
                continue;
            }
            // A hidden folder is passed over here; if the overlay has a replacement for it, the
            // second loop adds that.
            if (removed_.find(static_cast<uint32_t>(i)) == removed_.end()) out.insert(path);
            ++i;
        }
        // The root's own entry has the empty key, and upper_bound steps past it so that the root
        // is not reported as its own child.
        auto it = folder.empty() ? folders_.upper_bound(std::string_view{})
                                 : folders_.lower_bound(below_begin(folder));
        const auto end = folder.empty() ? folders_.end() : folders_.lower_bound(below_end(folder));
        while (it != end) {
            const std::string& path = it->first;
            const size_t slash = path.find('/', prefix);
            if (slash != std::string::npos) {
                // Never past `end`: child + "0" sorts before folder + "0".
                it = folders_.lower_bound(below_end(std::string_view(path).substr(0, slash)));
                continue;
            }
            out.insert(path);
            ++it;
        }
        return out;
    }

    // Where the rows of a folder are known now: the overlay's rows, or a visible table folder.
    struct KnownFolder {
        // Points into the builder's map, so it holds only until that folder is replaced or
        // dropped. With neither field set, nothing is known of the folder.
        const ListingRows* rows = nullptr;
        std::optional<uint32_t> table_index;
    };

    // Looked up once per listed folder, not once per file.
    KnownFolder known_folder(std::string_view folder) const {
        KnownFolder out;
        if (auto it = folders_.find(folder); it != folders_.end()) {
            out.rows = &it->second;
            return out;
        }
        out.table_index = visible_table_folder(folder);
        return out;
    }

    // A verdict is carried over only if name, size and time all agree. A file known with size 10
    // and now listed with size 11 gets kVerdictUnknown, even if its time is the same. The binary
    // search needs the rows in name order, which sorted_listing_rows provides.
    FileVerdict known_verdict(const KnownFolder& known, std::string_view name, uint64_t size,
                              uint64_t mtime) const {
        if (known.rows != nullptr) {
            const auto& rows = known.rows->rows;
            auto row = std::lower_bound(rows.begin(), rows.end(), name,
                                        [](const ListingRow& r, std::string_view n) {
                                            return std::string_view(r.name) < n;
                                        });
            if (row != rows.end() && row->name == name && row->size == size && row->mtime == mtime)
                return known.rows->verdicts[static_cast<size_t>(row - rows.begin())];
            return FileVerdict::kVerdictUnknown;
        }
        if (!known.table_index) return FileVerdict::kVerdictUnknown;
        const uint64_t row = table_row(*known.table_index, name);
        // kNoRow has to be ruled out first, because it is no valid index into the columns.
        if (row != kNoRow && table_.columns.file_size[row] == size &&
            table_.columns.file_mtime[row] == mtime)
            return table_.verdict(row);
        return FileVerdict::kVerdictUnknown;
    }

    // Compares name, size and time position by position, which works because both sides are in
    // name order; verdicts are not compared. An unknown folder is never the same, not even as an
    // empty listing, so a new folder without files is still stored.
    bool same_rows(std::string_view folder, const ListingRows& fresh) const {
        const auto& rows = fresh.rows;
        if (auto it = folders_.find(folder); it != folders_.end()) {
            const auto& old = it->second.rows;
            if (old.size() != rows.size()) return false;
            for (size_t i = 0; i < rows.size(); ++i) {
                if (old[i].name != rows[i].name || old[i].size != rows[i].size ||
                    old[i].mtime != rows[i].mtime)
                    return false;
            }
            return true;
        }
        const auto index = visible_table_folder(folder);
        if (!index) return false;
        const uint64_t begin = table_.folder_first_file[*index];
        const uint64_t end = table_.folder_first_file[*index + 1];
        if (end - begin != rows.size()) return false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const uint64_t r = begin + i;
            if (table_.name(r) != rows[i].name || table_.columns.file_size[r] != rows[i].size ||
                table_.columns.file_mtime[r] != rows[i].mtime)
                return false;
        }
        return true;
    }

    // Equal rows leave the builder untouched, so relisting a folder in which nothing changed does
    // not set `changed`.
    void put_folder(const std::string& folder, ListingRows rows) {
        if (same_rows(folder, rows)) return;
        changed = true;
        // The table's version must be hidden along with the insert. Otherwise the path would exist
        // in both table and overlay, and flatten_overlay would list it twice.
        if (const auto index = table_folder(folder)) removed_.insert(*index);
        folders_.insert_or_assign(folder, std::move(rows));
    }

    void drop_folder(std::string_view folder) {
        // Asked before the removals below, since they are what makes the folder unknown.
        if (folder_known(folder)) changed = true;
        if (const auto index = table_folder(folder)) removed_.insert(*index);
        const auto [lo, hi] = descendant_folder_range(folder);
        for (uint64_t i = lo; i < hi; ++i) removed_.insert(static_cast<uint32_t>(i));
        // The root needs its own case: the key range built from an empty path would start at "/"
        // and miss the stored folders, whose paths have no leading slash.
        if (folder.empty()) {
            folders_.clear();
            return;
        }
        // The range erased next starts at path + "/" and so leaves out the folder's own entry,
        // which goes here.
        if (auto it = folders_.find(folder); it != folders_.end()) folders_.erase(it);
        folders_.erase(folders_.lower_bound(below_begin(folder)),
                       folders_.lower_bound(below_end(folder)));
    }

    // Moves the rows out: the builder is spent afterwards.
    std::shared_ptr<const FileTableOverlay> freeze() {
        // The set iterates in ascending order, and flatten_overlay depends on that when it walks
        // the removed indices with a single cursor.
        std::vector<uint32_t> removed(removed_.begin(), removed_.end());
        std::vector<FileTableOverlay::Folder> folders;
        folders.reserve(folders_.size());
        std::vector<FileVerdict> verdicts;
        // Rows and verdicts are appended in the same map order, so the flat verdict sequence lines
        // up with the rows of the folders one after another.
        for (auto& [path, rows] : folders_) {
            folders.push_back({path, std::move(rows.rows)});
            verdicts.insert(verdicts.end(), rows.verdicts.begin(), rows.verdicts.end());
        }
        return std::make_shared<const FileTableOverlay>(std::move(removed), std::move(folders),
                                                        verdicts);
    }

    // Once set it stays set for the pass; reconcile_root reads it to choose between freezing a new
    // overlay and keeping the old one.
    bool changed = false;

  private:
    static constexpr uint64_t kNoRow = ~uint64_t{0};

    // Finds a folder whether or not it is hidden, as put_folder and drop_folder need its index in
    // both cases. find_folder gives a position even for a missing path, hence the comparison with
    // the path stored there.
    std::optional<uint32_t> table_folder(std::string_view path) const {
        const uint64_t index = table_.find_folder(path);
        if (index < table_.folder_count() && table_.folder_paths[index] == path)
            return static_cast<uint32_t>(index);
        return std::nullopt;
    }

    std::optional<uint32_t> visible_table_folder(std::string_view path) const {
        auto index = table_folder(path);
        if (index && removed_.find(*index) != removed_.end()) return std::nullopt;
        return index;
    }

    // Half-open range of the table folders strictly below `path`. For the root it starts at 1,
    // because the empty path sorts first. For "src" it runs from "src/" to "src0", which leaves
    // out "src" itself and also "src-old", since "-" sorts before "/".
    std::pair<uint64_t, uint64_t> descendant_folder_range(std::string_view path) const {
        if (path.empty()) return {1, table_.folder_count()};
        return {table_.find_folder(below_begin(path)), table_.find_folder(below_end(path))};
    }

    // Lower-bound search in the folder's slice of the table's rows. When the name sorts after all
    // of them, `lo` ends at the slice's end, so that is tested before the name is read.
    uint64_t table_row(uint32_t folder, std::string_view name) const {
        uint64_t lo = table_.folder_first_file[folder];
        uint64_t hi = table_.folder_first_file[folder + 1];
        while (lo < hi) {
            const uint64_t mid = lo + (hi - lo) / 2;
            if (table_.name(mid) < name)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < table_.folder_first_file[folder + 1] && table_.name(lo) == name) return lo;
        return kNoRow;
    }

    const FileTable& table_;
    // Indices of hidden table folders. A table folder whose path gets rows in folders_ is listed
    // here too, so that a path has one source of rows.
    std::set<uint32_t> removed_;
    std::map<std::string, ListingRows, std::less<>> folders_;
};

// The listing's files in name order; with verdicts, each file that the builder knows with the
// same name, size and time keeps its verdict.
ListingRows sorted_listing_rows(const FolderListing& listing, const OverlayBuilder& builder,
                                bool with_verdicts) {
    const uint64_t n = listing.file_count();
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // Sorts indices rather than rows. The name order is what known_verdict's binary search and
    // same_rows' comparison by position rely on.
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return listing.name(a) < listing.name(b); });
    ListingRows out;
    out.rows.reserve(n);
    out.verdicts.reserve(n);
    const auto known =
        with_verdicts ? builder.known_folder(listing.path) : OverlayBuilder::KnownFolder{};
    for (uint32_t i : order) {
        const std::string_view name = listing.name(i);
        out.rows.push_back({std::string(name), listing.sizes[i], listing.mtimes[i]});
        out.verdicts.push_back(
            with_verdicts ? builder.known_verdict(known, name, listing.sizes[i], listing.mtimes[i])
                          : FileVerdict::kVerdictUnknown);
    }
    return out;
}

// Lists folders of one pass under the table's root, with rule chains loaded once per folder.
class Relister {
  public:
    Relister(const FileTable& table, const RootRules& rules, const std::atomic<bool>* stop,
             const platform::FolderLister* lister, OverlayBuilder& builder)
        : root_(table.root), rules_(rules), stop_(stop), lister_(lister), builder_(builder) {}

    // Drops `folder` with everything below it and stores its subtree as listed now. The walk
    // comes first so that files whose name, size and time did not change keep their verdicts
    // through the drop.
    ReconcileStatus replace_tree(const std::string& folder) {
        const fs::path full = full_path(folder);
        // A folder that is gone is an ordinary outcome, not a failure: its subtree leaves the
        // builder and the pass goes on.
        if (!platform::is_listable_folder(full)) {
            builder_.drop_folder(folder);
            return ReconcileStatus::kDone;
        }
        // list_folder is given the parent's rule chain. The root has no parent and starts from the
        // root chain.
        auto chain =
            folder.empty() ? rules_.root_chain : rules_.chain_for(root_, parent_of(folder), cache_);
        std::atomic<uint64_t> files{0};
        ListResult listed =
            list_folder(root_, folder, std::move(chain), rules_, 1, &files, stop_, lister_);
        if (listed.status == ScanStatus::kStopped) return ReconcileStatus::kStopped;
        if (listed.status != ScanStatus::kDone) {
            // A failed listing has two readings. If the folder is still there, its contents are
            // uncertain and the caller is asked for a full listing; if it vanished in the
            // meantime, it is dropped like a missing one.
            if (platform::is_listable_folder(full)) return ReconcileStatus::kRelist;
            builder_.drop_folder(folder);
            return ReconcileStatus::kDone;
        }
        std::vector<std::pair<std::string, ListingRows>> trees;
        trees.reserve(listed.listings.size());
        for (FolderListing& l : listed.listings) {
            trees.emplace_back(std::move(l.path), sorted_listing_rows(l, builder_, true));
            // Releases each listing once its rows are made, so that a large subtree is not held
            // twice in full.
            l = FolderListing{};
        }
        builder_.drop_folder(folder);
        for (auto& [path, rows] : trees) builder_.put_folder(path, std::move(rows));
        return ReconcileStatus::kDone;
    }

    // Reads `folders` on several threads ahead of relist_folder, which then takes each reading
    // instead of reading the folder itself. Only the system's lister is shared between threads.
    void prefetch(const std::vector<std::string>& folders) {
        if (lister_ != nullptr || folders.size() < kParallelFolders) return;
        // At most one worker for every 8 folders, this thread included: 16 folders allow 2 and 40
        // allow 5, unless default_listing_workers sets a lower limit.
        const unsigned workers = static_cast<unsigned>(
            std::min<size_t>(default_listing_workers(std::thread::hardware_concurrency()),
                             folders.size() / (kParallelFolders / 2)));
        if (workers < 2) return;
        // Chains come from this thread's cache, which relist_folder reuses.
        std::vector<std::shared_ptr<const IgnoreChain>> chains;
        chains.reserve(folders.size());
        for (const std::string& folder : folders)
            chains.push_back(rules_.chain_for(root_, folder, cache_));
        std::vector<Reading> readings(folders.size());
        std::atomic<size_t> next{0};
        const auto work = [&] {
            // fetch_add hands each index to one worker, so the elements of `readings` need no
            // lock. After a stop the remaining readings keep `done` false and are not stored.
            for (size_t i; (i = next.fetch_add(1)) < folders.size() && !stopped(stop_);) {
                if (!chains[i]) continue;  // read by relist_folder with its own cache
                try {
                    // Passing the chain keeps read_now away from cache_, which has no lock and
                    // belongs to the calling thread.
                    readings[i] = read_now(folders[i], chains[i].get());
                } catch (const std::exception&) {
                    readings[i] = Reading{};  // read again by relist_folder
                }
            }
        };
        std::vector<std::thread> threads;
        // An exception must not leave this block, because destroying a std::thread that is still
        // joinable ends the program.
        try {
            for (unsigned i = 1; i < workers; ++i) threads.emplace_back(work);
        } catch (const std::exception&) {
            // Fewer threads only make the pass slower.
        }
        // The calling thread takes part, so the folders get read even if no other thread could be
        // started.
        work();
        // The workers use this function's locals by reference, so they must end before the
        // readings are moved out.
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < folders.size(); ++i) {
            if (readings[i].done) prefetched_.insert_or_assign(folders[i], std::move(readings[i]));
        }
    }

    // Relists one folder without descending, except into subfolders that are new.
    ReconcileStatus relist_folder(const std::string& folder) {
        Reading reading;
        if (auto it = prefetched_.find(folder); it != prefetched_.end()) {
            // Taken out of the map, so a reading serves one relisting; a later one reads the disk
            // again.
            reading = std::move(it->second);
            prefetched_.erase(it);
        } else {
            reading = read_now(folder, nullptr);
        }
        if (reading.present) {
            const int read = reading.read;
            FolderListing& listing = reading.listing;
            const std::vector<std::string>& names = reading.names;
            // Answer 0 is a usable reading and 2 asks for a full listing. Other answers fall
            // through to the end, where the folder is treated as gone.
            if (read == 2) return ReconcileStatus::kRelist;
            if (read == 0) {
                if (stopped(stop_)) return ReconcileStatus::kStopped;
                ListingRows rows = sorted_listing_rows(listing, builder_, true);
                PathSet subfolders;
                for (const std::string& name : names) subfolders.insert(join(folder, name));
                // A known subfolder that the reading no longer names is dropped with its subtree.
                // known_subfolders returns a set of its own, so the drops do not disturb this
                // loop.
                for (const std::string& known : builder_.known_subfolders(folder)) {
                    if (subfolders.find(known) == subfolders.end()) builder_.drop_folder(known);
                }
                builder_.put_folder(folder, std::move(rows));
                for (const std::string& sub : subfolders) {
                    // Subfolders already known keep their rows; only new ones are walked in full.
                    if (builder_.folder_known(sub)) continue;
                    if (const ReconcileStatus status = replace_tree(sub);
                        status != ReconcileStatus::kDone) {
                        return status;
                    }
                }
                return ReconcileStatus::kDone;
            }
        }
        // The root is not dropped when it cannot be read, as that would empty the whole table; a
        // full listing is asked for instead.
        if (folder.empty()) return ReconcileStatus::kRelist;
        builder_.drop_folder(folder);
        return ReconcileStatus::kDone;
    }

    fs::path full_path(std::string_view folder) const {
        // Joining an empty path would add a trailing separator to the root, so the root is
        // returned as it is.
        return folder.empty() ? root_ : root_ / utf8_path(folder);
    }

  private:
    // Below this many folders a pass reads them on its own thread.
    static constexpr size_t kParallelFolders = 16;

    // One folder as read: whether it is there as a real folder, read_folder's answer, its files
    // and subfolder names.
    struct Reading {
        // Stays false for a reading that was never made or that threw, which is how prefetch knows
        // what to leave to relist_folder. A folder found to be absent still counts as done.
        bool done = false;
        bool present = false;
        int read = 1;
        FolderListing listing;
        std::vector<std::string> names;
    };

    // Without `chain`, the folder's chain comes from this thread's cache.
    Reading read_now(const std::string& folder, const IgnoreChain* chain) {
        Reading out;
        const fs::path full = full_path(folder);
        out.present = folder.empty() || platform::is_plain_folder(full);
        if (out.present) {
            // Owns the chain while the raw pointer is in use, up to the end of read_folder.
            std::shared_ptr<const IgnoreChain> own;
            if (chain == nullptr) {
                own = rules_.chain_for(root_, folder, cache_);
                chain = own.get();
            }
            out.listing.path = folder;
            out.read = read_folder(full, out.listing, out.names, stop_, rules_, chain, lister_);
        }
        out.done = true;
        return out;
    }

    const fs::path& root_;
    const RootRules& rules_;
    const std::atomic<bool>* stop_;
    const platform::FolderLister* lister_;
    OverlayBuilder& builder_;
    // Used without a lock, by the thread that runs the pass only.
    IgnoreChainCache cache_;
    std::unordered_map<std::string, Reading> prefetched_;
};

// True when `path` is one of `trees` or lies below one of them.
bool within_tree(std::string_view path, const PathSet& trees) {
    // Walks up from the path: "a/b" is looked up as "a/b", then "a", then "". The empty path is
    // looked up before the loop gives up, so a replaced root covers everything.
    if (trees.empty()) return false;
    for (;;) {
        if (trees.find(path) != trees.end()) return true;
        if (path.empty()) return false;
        path = parent_of(path);
    }
}

}  // namespace

ReconcileResult reconcile_root(const TableSnapshot& snapshot, const RootRules& rules,
                               const std::vector<std::string>& changed_paths,
                               const std::vector<std::string>& added_paths,
                               const std::atomic<bool>* stop,
                               const platform::FolderLister* lister) {
    ReconcileResult result;
    // Without a table there is nothing to compare with, and the result keeps its initial status.
    if (!snapshot.table) return result;
    const FileTable& table = *snapshot.table;
    OverlayBuilder builder(table, snapshot.overlay.get());
    Relister relister(table, rules, stop, lister, builder);

    PathSet rule_changes;
    PathSet touched;
    const bool ci = rules.case_insensitive;
    for (const std::string& path : changed_paths) {
        const std::string_view folder = parent_of(path);
        if (rules.use_gitignore) {
            // The root's own rule files shape every chain: only a full listing is sound.
            if (is_git_info_exclude(path, ci) || is_gitignore_path(path, ci)) return result;
            // A changed rule file can alter what is ignored anywhere below its folder, so the
            // whole subtree is replaced. In a folder not known yet it counts as an ordinary
            // change, since new folders are walked in full anyway.
            if (is_gitignore_path(last_component(path), ci) && builder.folder_known(folder)) {
                rule_changes.emplace(folder);
                continue;
            }
        }
        touched.emplace(folder);
    }

    PathSet trees;
    // The set's order puts a folder before those below it. With "a" and "a/b" both changed, "a" is
    // replaced first and "a/b" is then skipped as covered.
    for (const std::string& folder : rule_changes) {
        if (within_tree(folder, trees)) continue;
        if (const ReconcileStatus status = relister.replace_tree(folder);
            status != ReconcileStatus::kDone) {
            result.status = status;
            return result;
        }
        trees.insert(folder);
    }

    const PathSet added(added_paths.begin(), added_paths.end());
    for (const std::string& path : added) {
        // Only paths already known matter here: a folder newly put at such a path may hold other
        // contents, which relisting its parent would not notice. Unknown ones are left to
        // relist_folder, which walks new subfolders.
        if (path.empty() || within_tree(path, trees) || !builder.folder_known(path)) continue;
        if (!platform::is_listable_folder(relister.full_path(path))) continue;
        if (const ReconcileStatus status = relister.replace_tree(path);
            status != ReconcileStatus::kDone) {
            result.status = status;
            return result;
        }
        trees.insert(path);
    }

    // The folders the loop below relists, as far as they are known now.
    std::vector<std::string> ahead;
    {
        PathSet seen;
        for (const std::string& path : touched) {
            std::string_view folder = path;
            while (!folder.empty() && !builder.folder_known(folder)) folder = parent_of(folder);
            if (seen.emplace(folder).second) ahead.emplace_back(folder);
        }
    }
    relister.prefetch(ahead);

    PathSet relisted;
    for (const std::string& path : touched) {
        // Climbs to the nearest known folder again instead of reusing `ahead`, because earlier
        // rounds change what is known. If "new/x" is touched, `ahead` may hold only the root; once
        // the root is relisted and "new" has been walked, "new/x" is known and is relisted itself.
        std::string_view folder = path;
        while (!folder.empty() && !builder.folder_known(folder)) folder = parent_of(folder);
        // Several touched paths can climb to the same folder, which is then relisted once.
        if (!relisted.emplace(folder).second) continue;
        if (const ReconcileStatus status = relister.relist_folder(std::string(folder));
            status != ReconcileStatus::kDone) {
            result.status = status;
            return result;
        }
    }

    result.status = ReconcileStatus::kDone;
    result.changed = builder.changed;
    // With no change the snapshot's own overlay is handed back and nothing is copied.
    result.overlay = builder.changed ? builder.freeze() : snapshot.overlay;
    return result;
}

std::optional<FileTable> flatten_overlay(const TableSnapshot& snapshot) {
    if (!snapshot.table) return std::nullopt;
    const FileTable& table = *snapshot.table;
    const FileTableOverlay* overlay = snapshot.overlay.get();
    try {
        std::vector<FolderListing> listings;
        listings.reserve(table.folder_count() + (overlay ? overlay->folders.size() : 0));
        // Table folders and removed indices both ascend, so one cursor is enough. With 2 and 5
        // removed, folder 2 is skipped, folder 3 moves the cursor on to 5 and is kept, and folder
        // 5 is skipped.
        size_t next_removed = 0;
        for (uint64_t d = 0; d < table.folder_count(); ++d) {
            if (overlay != nullptr) {
                const auto& removed = overlay->removed_folders;
                while (next_removed < removed.size() && removed[next_removed] < d) ++next_removed;
                if (next_removed < removed.size() && removed[next_removed] == d) continue;
            }
            FolderListing& l = listings.emplace_back();
            l.path = table.folder_paths[d];
            const uint64_t begin = table.folder_first_file[d];
            const uint64_t end = table.folder_first_file[d + 1];
            l.verdicts.reserve(end - begin);
            for (uint64_t r = begin; r < end; ++r) {
                // One refused file gives up the whole result, so a returned table never lacks a
                // row without notice.
                if (!l.add_file(table.name(r), table.columns.file_size[r],
                                table.columns.file_mtime[r]))
                    return std::nullopt;
                // Added only after add_file succeeds, which keeps the verdicts in step with the
                // files.
                l.verdicts.push_back(table.verdict(r));
            }
        }
        if (overlay != nullptr) {
            for (size_t i = 0; i < overlay->folders.size(); ++i) {
                const auto& folder = overlay->folders[i];
                FolderListing& l = listings.emplace_back();
                l.path = folder.path;
                l.verdicts.reserve(folder.rows.size());
                for (size_t j = 0; j < folder.rows.size(); ++j) {
                    const ListingRow& row = folder.rows[j];
                    if (!l.add_file(row.name, row.size, row.mtime)) return std::nullopt;
                    // `j` counts within the folder, while the overlay numbers its rows across all
                    // folders, hence the folder's first row is added.
                    l.verdicts.push_back(overlay->verdict(overlay->folder_first_row[i] + j));
                }
            }
        }
        AssembleResult assembled = assemble_table(std::move(listings), nullptr);
        if (!assembled.columns) return std::nullopt;
        return FileTable(table.root, std::move(*assembled.columns));
    } catch (const std::exception&) {
        // Running out of memory gives no table rather than a partial one.
        return std::nullopt;
    }
}

}  // namespace editor
