#include "editor/SearchSources.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "editor/FileSearch.h"
#include "editor/FolderListing.h"
#include "editor/FolderScan.h"
#include "editor/KindCache.h"
#include "editor/OrderedWalk.h"
#include "editor/Pipeline.h"
#include "editor/SearchProgress.h"
#include "editor/SearchSource.h"
#include "editor/TextQuery.h"
#include "editor/platform/FileSystem.h"

namespace editor {
namespace {

std::filesystem::path utf8_path(std::string_view s) {
    return std::filesystem::path(
        std::u8string_view(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

bool cancelled(const std::function<bool()>& cancel) {
    return cancel && cancel();
}

constexpr size_t kWalkBatch = 64;

// Listing threads beside the caller's: a listing is mostly system calls that wait on the file
// system, so a few threads keep the search workers fed without taking their cores.
unsigned walk_thread_count(uint32_t workers) {
    return std::clamp<uint32_t>(workers / 2, 1, 4);
}

Pipeline::Kind job_kind(uint8_t kind) {
    return kind == 0 ? Pipeline::Kind::Plain : Pipeline::Kind::Extractable;
}

uint64_t limit_of(const SearchOptions& options, uint8_t kind) {
    return kind == 0 ? options.text_limit : options.rich_limit;
}

// What every source shares: the compiled query, the kinds, the progress count and the pipeline.
struct Frame {
    Frame(const SearchQuery& wanted, const SearchOptions& options, const TextExtractor* extractor,
          SearchSink sink, std::function<bool()> cancel)
        : options(options),
          query(make_text_query(wanted.pattern, wanted.flags)),
          kinds(extractor),
          sink(std::move(sink)),
          cancel(std::move(cancel)),
          progress(&options.progress) {
        source.stats = options.stats;
    }

    bool usable() const { return query != nullptr && query->is_usable(); }
    // Whether a large file may be queued as several parts.
    bool splits() { return pipeline().splits_files(); }

    Pipeline& pipeline() {
        if (!pipe) {
            pipe.emplace(&source, *query, search_worker_count(options), options, kinds.extractor(),
                         &sink, &cancel, &progress);
        }
        return *pipe;
    }

    // Step 7 of every source: deliver the rest and report the final count.
    bool finish() {
        if (!pipeline().finish()) return false;
        if (options.progress) options.progress(progress.done);
        return true;
    }

    const SearchOptions& options;
    std::unique_ptr<TextQuery> query;
    KindCache kinds;
    SearchSink sink;
    std::function<bool()> cancel;
    SearchProgress progress;
    SearchSource source;
    std::optional<Pipeline> pipe;  // declared last: destroyed first, joining its workers
};

}  // namespace

TreeWalkResult search_tree(const std::filesystem::path& root, const RootRules& rules,
                           const SearchQuery& query, const SearchOptions& options, SearchSink sink,
                           std::function<bool()> cancel, const TextExtractor* extractor,
                           const platform::FolderLister* lister) {
    TreeWalkResult result;
    Frame frame(query, options, extractor, std::move(sink), std::move(cancel));
    if (!frame.usable()) return result;
    const QueryFilter* filter = options.filter.get();

    // Folders are listed ahead on other threads and come back in depth-first order: a folder's
    // files, then each subfolder's tree in name order.
    OrderedWalk walk(root, rules, lister, walk_thread_count(search_worker_count(options)));
    // Paths go over as text: "root / relative / name" joined as a path would join them.
    Pipeline::TextBatch pending;
    std::string relative;
    std::string root_text = root.native();
    if (!root_text.empty() && root_text.back() != '/') root_text += '/';
    bool at_root = true;
    for (;;) {
        if (cancelled(frame.cancel)) return result;
        const OrderedWalk::Folder* item = walk.next(frame.cancel);
        if (item == nullptr) break;
        if (item->status != 0) {
            if (at_root) return result;
            // The walk goes on without this subtree, but its results are not the whole tree's.
            ++result.unlisted_folders;
            continue;
        }
        at_root = false;
        const FolderListing& listing = item->listing;
        // The folder's text is written once; each file's path is the folder's and its name.
        const size_t folder_at = pending.text.size();
        pending.text += root_text;
        if (!item->relative.empty()) {
            pending.text += item->relative;
            pending.text += '/';
        }
        const size_t folder_length = pending.text.size() - folder_at;
        for (const uint32_t i : item->file_order) {
            if (cancelled(frame.cancel)) return result;
            const std::string_view name = listing.name(i);
            if (filter != nullptr) {
                relative.clear();
                if (!item->relative.empty()) {
                    relative += item->relative;
                    relative += '/';
                }
                relative += name;
                if (!filter->matches(relative)) {
                    frame.progress.add(1);
                    continue;
                }
            }
            const uint8_t kind = frame.kinds.kind_of_name(name);
            Pipeline::TextJob job;
            uint64_t size = listing.sizes[i];
            if (size == FolderListing::kUnknownSize) {
                if (kind == 0) {
                    // The worker learns the size from the file it opens anyway.
                    size = 0;
                    job.measure_size = true;
                } else {
                    std::string path(pending.text, folder_at, folder_length);
                    path += name;
                    const auto info = platform::file_info(std::filesystem::path(std::move(path)));
                    if (!info) {
                        frame.progress.add(1);
                        continue;
                    }
                    size = info->size;
                }
            }
            if (kind == 1 && size > options.rich_limit) {
                frame.progress.add(1);
                continue;
            }
            job.folder_offset = static_cast<uint32_t>(folder_at);
            job.folder_length = static_cast<uint32_t>(folder_length);
            job.name_offset = static_cast<uint32_t>(pending.text.size());
            job.name_length = static_cast<uint32_t>(name.size());
            pending.text += name;
            job.size = size;
            job.limit = limit_of(options, kind);
            job.kind = job_kind(kind);
            pending.jobs.push_back(job);
        }
        // Files go over in batches of several folders: one lock and at most a few wake-ups
        // for each, while this thread lists the next folders.
        if (pending.jobs.size() >= kWalkBatch && !frame.pipeline().push_batch(pending)) {
            return result;
        }
    }
    if (cancelled(frame.cancel)) return result;
    if (!pending.empty() && !frame.pipeline().push_batch(pending)) return result;
    result.complete = frame.finish() && result.unlisted_folders == 0;
    return result;
}

void search_table(const TableSnapshot& snapshot, const SearchQuery& query,
                  const SearchOptions& options, SearchSink sink, std::function<bool()> cancel,
                  const TextExtractor* extractor) {
    if (!snapshot.table) return;
    search_table_rows(*snapshot.table, snapshot.overlay.get(), query, options, std::move(sink),
                      std::move(cancel), extractor);
}

void search_table_rows(const FileTable& table, const FileTableOverlay* overlay,
                       const SearchQuery& query, const SearchOptions& options, SearchSink sink,
                       std::function<bool()> cancel, const TextExtractor* extractor) {
    std::error_code ec;
    if (!std::filesystem::is_directory(table.root, ec)) return;
    Frame frame(query, options, extractor, std::move(sink), std::move(cancel));
    if (!frame.usable()) return;
    SearchSource& source = frame.source;
    source.table = &table;
    source.overlay = overlay;
    source.filter = options.filter.get();
    if (overlay != nullptr && source.filter != nullptr) {
        source.overlay_prefixes.reserve(overlay->folders.size());
        for (const FileTableOverlay::Folder& f : overlay->folders) {
            source.overlay_prefixes.push_back(overlay_folder_prefix(table.root, f.path, ""));
        }
    }
    if (options.stored_text) source.stored_text = &options.stored_text;
    const std::vector<bool>* mask = options.row_mask.get();

    const uint64_t rows = table.file_count();
    uint64_t last_folder = ~uint64_t{0};
    bool folder_removed = false;
    for (uint64_t r = 0; r < rows; ++r) {
        if (cancelled(frame.cancel)) return;
        // Rows the index ruled out, and rows of folders the overlay replaces, are not counted.
        if (mask != nullptr && r < mask->size() && !(*mask)[r]) continue;
        if (overlay != nullptr) {
            // Rows come grouped by folder, so the removed list is searched once per folder.
            const uint32_t folder = table.columns.file_folder[r];
            if (folder != last_folder) {
                last_folder = folder;
                folder_removed = overlay->is_removed(folder);
            }
            if (folder_removed) continue;
        }
        const uint8_t kind = frame.kinds.kind_of_name(table.name(r));
        const uint64_t size = table.columns.file_size[r];
        if ((kind == 0 && table.verdict(r) == FileVerdict::kVerdictBinary) ||
            (kind == 1 && size > options.rich_limit)) {
            frame.progress.add(1);
            continue;
        }
        Pipeline::Job job;
        if (kind == 1) job.path = table.path(r);
        job.size = size;
        job.limit = limit_of(options, kind);
        job.kind = job_kind(kind);
        job.row = static_cast<int64_t>(r);
        job.measure_size = true;
        if (!frame.pipeline().push(std::move(job))) return;
    }
    if (overlay != nullptr) {
        for (size_t f = 0; f < overlay->folders.size(); ++f) {
            const FileTableOverlay::Folder& folder = overlay->folders[f];
            for (size_t i = 0; i < folder.rows.size(); ++i) {
                if (cancelled(frame.cancel)) return;
                const ListingRow& row = folder.rows[i];
                const uint64_t overlay_row = overlay->folder_first_row[f] + i;
                const uint8_t kind = frame.kinds.kind_of_name(row.name);
                if ((kind == 1 && row.size > options.rich_limit) ||
                    (kind == 0 && overlay->verdict(overlay_row) == FileVerdict::kVerdictBinary)) {
                    frame.progress.add(1);
                    continue;
                }
                Pipeline::Job job;
                // Plain rows get their path from the worker, which builds it only when opening.
                if (kind == 1) {
                    job.path =
                        folder.path.empty() ? table.root : table.root / utf8_path(folder.path);
                    job.path /= utf8_path(row.name);
                }
                job.size = row.size;
                job.limit = limit_of(options, kind);
                job.kind = job_kind(kind);
                job.row = static_cast<int64_t>(overlay_row);
                job.measure_size = true;
                job.from_overlay = true;
                job.overlay_folder = f;
                if (!frame.pipeline().push(std::move(job))) return;
            }
        }
    }
    frame.finish();
}

void search_listed(const std::vector<std::filesystem::path>& paths, const SearchQuery& query,
                   const SearchOptions& options, SearchSink sink, std::function<bool()> cancel,
                   const TextExtractor* extractor) {
    Frame frame(query, options, extractor, std::move(sink), std::move(cancel));
    if (!frame.usable()) return;
    for (const std::filesystem::path& path : paths) {
        if (cancelled(frame.cancel)) return;
        const uint8_t kind = frame.kinds.kind_of_path(path);
        Pipeline::Job job;
        job.path = path;
        job.limit = limit_of(options, kind);
        job.kind = job_kind(kind);
        job.measure_size = true;
        // A known size lets a large file be split across the workers; the worker measures it
        // again when it opens the file.
        if (kind == 0 && frame.splits()) {
            if (const auto info = platform::file_info(path)) job.size = info->size;
        }
        if (!frame.pipeline().push(std::move(job))) return;
    }
    frame.finish();
}

std::string overlay_folder_prefix(const std::filesystem::path& root, std::string_view folder,
                                  std::string_view suffix) {
    std::string out(folder);
    const std::filesystem::path as_path = utf8_path(folder);
    if (as_path.is_absolute()) out = generic_utf8(as_path.lexically_relative(root));
    if (out == ".") out.clear();
    if (!out.empty()) out += '/';
    out += suffix;
    return out;
}

}  // namespace editor
