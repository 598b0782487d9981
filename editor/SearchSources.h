#pragma once

// The three ways find in files chooses its files, all feeding one pipeline: a folder tree walked
// under the root's rules, a root's file table with its overlay (optionally narrowed to the
// content index's candidate rows), and an explicit list of files. Each runs on the caller's
// thread and reports only through the sink and the progress callback; an unusable query does
// nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/FileSearchResult.h"
#include "editor/FileTable.h"
#include "editor/FileTableOverlay.h"
#include "editor/RootRules.h"
#include "editor/SearchOptions.h"
#include "editor/SearchQuery.h"
#include "editor/SearchSink.h"
#include "editor/TableSnapshot.h"
#include "editor/TextExtractor.h"
#include "editor/platform/FolderLister.h"

namespace editor {

// How a folder walk ended.
struct TreeWalkResult {
    uint64_t unlisted_folders = 0;  // folders that could not be listed and were skipped
    // Every file was delivered and no folder was skipped: only then are the results the tree's.
    bool complete = false;
};

// Files are admitted by the same rule as the folder scan, so the walk and a table made from the
// same root see the same files. A null `lister` is the system's.
TreeWalkResult search_tree(const std::filesystem::path& root, const RootRules& rules,
                           const SearchQuery& query, const SearchOptions& options, SearchSink sink,
                           std::function<bool()> cancel, const TextExtractor* extractor,
                           const platform::FolderLister* lister = nullptr);

void search_table(const TableSnapshot& snapshot, const SearchQuery& query,
                  const SearchOptions& options, SearchSink sink, std::function<bool()> cancel,
                  const TextExtractor* extractor);

void search_table_rows(const FileTable& table, const FileTableOverlay* overlay,
                       const SearchQuery& query, const SearchOptions& options, SearchSink sink,
                       std::function<bool()> cancel, const TextExtractor* extractor);

// No rule, filter, verdict or existence test: the caller lists exactly what to search.
void search_listed(const std::vector<std::filesystem::path>& paths, const SearchQuery& query,
                   const SearchOptions& options, SearchSink sink, std::function<bool()> cancel,
                   const TextExtractor* extractor);

// The folder's root-relative path with "/" separators and a trailing "/" ("" for the root), then
// `suffix`. An absolute folder path is made relative to `root` first.
std::string overlay_folder_prefix(const std::filesystem::path& root, std::string_view folder,
                                  std::string_view suffix);

}  // namespace editor
