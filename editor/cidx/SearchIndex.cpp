/*
 * Narrows a text search to the table rows that may hold the text. build_table_match ties rows to
 * segment files by path, size and time, and match_table keeps the last such match. query turns the
 * text into trigram keys, intersects their posting lists per segment, then walks the rows: those
 * the index can speak for become hits or drop out, while the changed or unmatched become
 * candidates without being hits. stored_texts serves text for masked rows through the same packed
 * entries, so match and index must belong together.
 */
#include "editor/cidx/SearchIndex.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "editor/CaseFolding.h"
#include "editor/cidx/TrigramCollector.h"

namespace editor::cidx {
namespace {

// Number of files or rows handled between two looks at the cancel flag in the long loops.
constexpr uint64_t kCancelStride = 4096;

// A null flag means the caller can't cancel. Relaxed order is enough because the flag guards no
// other data.
bool is_set(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

// Where a path was found, as segment number and file number within it, with the stamp that must
// equal the table's for the row to count as current.
struct Held {
    uint32_t segment = 0;
    uint32_t file = 0;
    uint64_t size = 0;
    uint64_t mtime = 0;
};

// Bytes above 127 must form lead-and-continuation sequences; overlong forms and surrogates pass.
bool utf8_in_form(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t more = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            more = 1;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3;
        } else {
            return false;
        }
        // Since i < size, the subtraction can't wrap. A text ending in E2 82 has more = 2 but one
        // byte left, so it is refused before the loop could read past the end.
        if (text.size() - i - 1 < more) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

// A segment whose tables cannot be trusted answers "every file may match".
std::vector<bool> all_files(const SegmentView& segment) {
    return std::vector<bool>(segment.file_count, true);
}

// Flags the files of one segment that hold every key. An empty vector means that no file matches,
// and query reads it that way; it is also what a cancelled call returns, so the caller must test
// `cancel` before using the result.
std::vector<bool> segment_matches(const SegmentView& segment, const std::vector<uint32_t>& keys,
                                  const std::atomic<bool>* cancel) {
    struct Found {
        uint32_t index;
        uint32_t count;
    };
    std::vector<Found> found;
    found.reserve(keys.size());
    for (const uint32_t key : keys) {
        const KeyLookup lookup = segment.lookup(key);
        // One absent key rules out the whole segment, because a file must hold all of them. A
        // damaged key proves nothing, so every file stays possible.
        if (lookup.status == KeyStatus::kKeyAbsent) return {};
        if (lookup.status == KeyStatus::kKeyDamaged) return all_files(segment);
        found.push_back({lookup.index, segment.posting_count(lookup.index)});
    }
    // Starting with the shortest list keeps the running intersection small, and it may run empty
    // before the long lists are decoded.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.count < b.count; });
    std::vector<uint32_t> running;
    std::vector<uint32_t> merged;
    for (size_t k = 0; k < found.size(); ++k) {
        if (is_set(cancel)) return {};
        std::optional<std::vector<uint32_t>> list = segment.postings(found[k].index);
        if (!list) return all_files(segment);
        if (k == 0) {
            running = std::move(*list);
        } else {
            merged.clear();
            // Needs both inputs sorted, which postings() ensures by refusing a list that is not
            // strictly ascending. The swap below lets the two buffers be reused.
            std::set_intersection(running.begin(), running.end(), list->begin(), list->end(),
                                  std::back_inserter(merged));
            running.swap(merged);
        }
        if (running.empty()) return {};
    }
    std::vector<bool> result(segment.file_count, false);
    for (const uint32_t f : running) {
        if (f < result.size()) result[f] = true;
    }
    return result;
}

}  // namespace

// Folds ASCII letters and two-byte sequences in place and steps over everything else. For example
// C3 89 gives code point 0xC9; folded to 0xE9 it is written back as C3 A9.
std::string fold_index_text(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (b >= 'A' && b <= 'Z') {
            out[i] = static_cast<char>(b + 0x20);
        } else if ((b & 0xE0) == 0xC0 && i + 1 < out.size() &&
                   (static_cast<unsigned char>(out[i + 1]) & 0xC0) == 0x80) {
            // Every fold stays inside the two-byte range, so the length never changes.
            const uint32_t cp =
                (uint32_t{b & 0x1Fu} << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu);
            const uint32_t folded = fold_code_point(cp);
            // A fold that would need one byte or three leaves the pair unchanged, as writing it
            // here would break the sequence.
            if (folded != cp && folded >= 0x80 && folded < 0x800) {
                out[i] = static_cast<char>(0xC0 | (folded >> 6));
                out[i + 1] = static_cast<char>(0x80 | (folded & 0x3F));
            }
            ++i;
        }
    }
    return out;
}

// Works in two passes: first a map from path to the record of the last segment holding it, then
// one lookup per table row. Rows whose path is absent or whose stamp differs keep kNoEntry, and
// query then treats them as unverified.
std::shared_ptr<const TableMatch> build_table_match(const LoadedIndex& index,
                                                    const FileTable& table,
                                                    const std::atomic<bool>* cancel) {
    auto match = std::make_shared<TableMatch>();
    match->rows.assign(table.file_count(), kNoEntry);
    uint64_t total = 0;
    for (const SegmentView& s : index.segments) total += s.file_count;
    std::unordered_map<std::string, Held> held;
    held.reserve(total);
    uint64_t seen = 0;
    for (size_t s = 0; s < index.segments.size(); ++s) {
        const SegmentView& segment = index.segments[s];
        for (uint32_t f = 0; f < segment.file_count; ++f, ++seen) {
            if ((f == 0 || seen % kCancelStride == 0) && is_set(cancel)) return nullptr;
            std::optional<PendingFile> file = segment.file(f);
            // An unreadable record is passed over; unless another segment holds the path, its row
            // counts as missing and is still searched.
            if (!file) continue;
            // A later segment holds the newer record of the same path.
            held.insert_or_assign(std::move(file->path),
                                  Held{static_cast<uint32_t>(s), f, file->size, file->mtime});
        }
    }
    std::string path;
    for (uint64_t r = 0; r < table.file_count(); ++r) {
        if (r % kCancelStride == 0 && is_set(cancel)) return nullptr;
        table.relative_path(r, path);
        const auto it = held.find(path);
        if (it == held.end()) {
            ++match->missing;
        } else if (it->second.size == table.columns.file_size[r] &&
                   it->second.mtime == table.columns.file_mtime[r]) {
            // Segment in the upper 32 bits, file in the lower: segment 2, file 7 becomes
            // 0x0000000200000007. query and stored_texts unpack it the same way.
            match->rows[r] = uint64_t{it->second.segment} << 32 | it->second.file;
        } else {
            ++match->stale;
        }
    }
    return match;
}

std::shared_ptr<const TableMatch> SearchIndex::match_table(std::shared_ptr<const FileTable> table,
                                                           const std::atomic<bool>* cancel) const {
    if (!table) return nullptr;
    // Held during the build too, so a second thread asking for the same table waits and can then
    // take the cached match instead of building its own.
    std::lock_guard lock(mutex_);
    // The weak pointer doesn't keep the table alive, and a new table at a freed address can't pass
    // for the old one: lock() then yields null, while `table` is not null here.
    if (cached_match_ && cached_table_.lock().get() == table.get()) return cached_match_;
    std::shared_ptr<const TableMatch> match = build_table_match(loaded_, *table, cancel);
    if (!match || is_set(cancel)) return nullptr;
    cached_table_ = table;
    cached_match_ = match;
    return match;
}

QueryResult query(const SearchIndex& index, const std::vector<uint64_t>& match_rows,
                  const FileTable& table, std::string_view text,
                  std::span<const std::string> changed, const std::atomic<bool>* cancel) {
    QueryResult result;
    // Each of these returns with valid = false, which sends the caller to a search without the
    // index. Fewer than three bytes hold no trigram, and match_rows must have one entry per row
    // because both are indexed by r below.
    if (text.size() < 3 || text.find_first_of("\r\n") != std::string_view::npos ||
        !utf8_in_form(text) || match_rows.size() != table.file_count()) {
        return result;
    }
    TrigramCollector collector;
    const std::vector<uint32_t> keys = collector.trigram_keys(text);
    if (keys.empty()) return result;

    const std::vector<SegmentView>& segments = index.loaded().segments;
    std::vector<std::vector<bool>> per_segment;
    per_segment.reserve(segments.size());
    for (const SegmentView& segment : segments) {
        per_segment.push_back(segment_matches(segment, keys, cancel));
        // Must come right after segment_matches, whose empty answer on cancel would otherwise read
        // as "no file matches".
        if (is_set(cancel)) return result;
    }

    std::unordered_set<std::string> changed_set;
    // Changed paths and table paths are both folded before comparing, so a difference in case
    // doesn't hide a change.
    for (const std::string& p : changed) changed_set.insert(fold_index_text(p));
    const bool all_changed = changed_set.count(std::string()) != 0;
    std::vector<bool> folder_changed;
    if (!all_changed && !changed_set.empty()) {
        folder_changed.assign(table.folder_count(), false);
        // A folder is changed when it or one of its parents is listed: for "a/b/c" the tests are
        // "a/b/c", "a", then "a/b". Folder 0 stays unset, so its rows depend on all_changed or on
        // their own path.
        for (uint64_t d = 1; d < table.folder_count(); ++d) {
            const std::string folded = fold_index_text(table.folder_paths[d]);
            bool hit = changed_set.count(folded) != 0;
            for (size_t slash = folded.find('/'); !hit && slash != std::string::npos;
                 slash = folded.find('/', slash + 1)) {
                hit = changed_set.count(folded.substr(0, slash)) != 0;
            }
            folder_changed[d] = hit;
        }
    }

    const uint64_t rows = table.file_count();
    result.candidates.assign(rows, false);
    result.hits.assign(rows, false);
    std::string path;
    for (uint64_t r = 0; r < rows; ++r) {
        // Returns a fresh result because `result` is already partly filled.
        if (r % kCancelStride == 0 && is_set(cancel)) return QueryResult{};
        bool row_changed = all_changed;
        if (!row_changed && !changed_set.empty()) {
            const uint32_t folder = table.columns.file_folder[r];
            row_changed = folder < folder_changed.size() && folder_changed[folder];
            if (!row_changed) {
                table.relative_path(r, path);
                row_changed = changed_set.count(fold_index_text(path)) != 0;
            }
        }
        if (table.verdict(r) == FileVerdict::kVerdictBinary) continue;
        const uint64_t entry = match_rows[r];
        const uint64_t segment = entry >> 32;
        const uint64_t file = entry & 0xFFFFFFFFu;
        // The index can't speak for these rows, so they must be searched. The range tests also
        // cover an entry that doesn't fit this index; an empty per_segment vector has no size to
        // test against, hence the segment's own file count. A row reaching neither branch is ruled
        // out by its segment and skipped.
        if (row_changed || entry == kNoEntry || segment >= per_segment.size() ||
            (!per_segment[segment].empty() && file >= per_segment[segment].size()) ||
            (per_segment[segment].empty() && file >= segments[segment].file_count)) {
            result.candidates[r] = true;
            ++result.unverified_count;
        } else if (!per_segment[segment].empty() && per_segment[segment][file]) {
            result.candidates[r] = true;
            result.hits[r] = true;
            ++result.hit_count;
        }
    }
    result.valid = true;
    return result;
}

// The lambda owns its three pointers, so the index whose segments it reads outlives the caller's
// own references. Every failed check yields nothing for that row.
std::function<std::optional<StoredText>(size_t)> stored_texts(
    std::shared_ptr<const SearchIndex> index, std::shared_ptr<const TableMatch> match,
    std::shared_ptr<const std::vector<bool>> mask) {
    return [index = std::move(index), match = std::move(match),
            mask = std::move(mask)](size_t row) -> std::optional<StoredText> {
        if (!index || !match || !mask) return std::nullopt;
        if (row >= mask->size() || !(*mask)[row] || row >= match->rows.size()) return std::nullopt;
        const uint64_t entry = match->rows[row];
        if (entry == kNoEntry) return std::nullopt;
        const std::vector<SegmentView>& segments = index->loaded().segments;
        const uint64_t segment = entry >> 32;
        if (segment >= segments.size()) return std::nullopt;
        const auto file = static_cast<uint32_t>(entry & 0xFFFFFFFFu);
        std::optional<std::string_view> text = segments[segment].stored_text(file);
        // Plain files are stored with an empty text: only rich documents have one.
        if (!text || text->empty()) return std::nullopt;
        std::optional<PendingFile> record = segments[segment].file(file);
        if (!record) return std::nullopt;
        // Size and time come from the segment's record, so they describe the file the text was
        // extracted from.
        return StoredText{*text, record->size, record->mtime};
    };
}

}  // namespace editor::cidx
