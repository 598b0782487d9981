#pragma once

// A loaded content index shared read-only between threads; only its cache of the last table
// match changes, under its own lock.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/FileTable.h"
#include "editor/StoredText.h"
#include "editor/cidx/LoadedIndex.h"
#include "editor/cidx/QueryResult.h"
#include "editor/cidx/TableMatch.h"

namespace editor::cidx {

class SearchIndex {
  public:
    explicit SearchIndex(LoadedIndex loaded) : loaded_(std::move(loaded)) {}
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Ties the table's rows to the index's files by path and stamp. Cached by table object: a
    // second call with the same object returns the same match. Null without a table or when
    // `cancel` (may be null) was set; a cancelled match is not cached.
    std::shared_ptr<const TableMatch> match_table(std::shared_ptr<const FileTable> table,
                                                  const std::atomic<bool>* cancel) const;

    const LoadedIndex& loaded() const { return loaded_; }

  private:
    LoadedIndex loaded_;
    mutable std::mutex mutex_;
    mutable std::weak_ptr<const FileTable> cached_table_;
    mutable std::shared_ptr<const TableMatch> cached_match_;
};

// Builds a match without the cache; null when cancelled.
std::shared_ptr<const TableMatch> build_table_match(const LoadedIndex& index,
                                                    const FileTable& table,
                                                    const std::atomic<bool>* cancel);

// The candidate and hit rows for a literal query text. `changed` lists root-relative paths
// (files or folders; "" for everything) known to have changed since the table and index were
// made: their rows are always candidates.
QueryResult query(const SearchIndex& index, const std::vector<uint64_t>& match_rows,
                  const FileTable& table, std::string_view text,
                  std::span<const std::string> changed, const std::atomic<bool>* cancel);

// The texts the index stores for rich documents, for rows set in `mask`. The function keeps the
// three objects alive and may be called from any thread.
std::function<std::optional<StoredText>(size_t)> stored_texts(
    std::shared_ptr<const SearchIndex> index, std::shared_ptr<const TableMatch> match,
    std::shared_ptr<const std::vector<bool>> mask);

// The index's simple case folding applied to a UTF-8 text; other bytes are kept as they are.
std::string fold_index_text(std::string_view text);

}  // namespace editor::cidx
