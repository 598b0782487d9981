#pragma once

// Builds a root's file table from the disk: a parallel walk lists every admitted folder, then the
// listings are assembled into table columns, carrying the verdicts of unchanged files over from
// the previous table.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/FileTable.h"
#include "editor/FolderListing.h"
#include "editor/RootRules.h"
#include "editor/platform/FolderLister.h"

namespace editor {

// How a listing or a scan ended.
enum class ScanStatus : int {
    kDone = 0,  // listed, or the table built
    kStopped = 1,
    kFailed = 2,
};

struct ListResult {
    ScanStatus status = ScanStatus::kDone;
    std::vector<FolderListing> listings;  // in no particular order
    std::string message;
};

struct AssembleResult {
    std::optional<FileTable::Columns> columns;  // absent on failure
    std::string message;
    bool changed = true;  // false only when the listing matches the previous table
};

struct ScanResult {
    ScanStatus status = ScanStatus::kDone;
    std::optional<FileTable> table;
    std::string message;
    bool changed = true;
};

// Lists the whole root and assembles its table. `files` counts listed files as the walk runs;
// `stop` may be set by another thread. Either may be null. A null `lister` is the system's.
ScanResult scan_root(const std::filesystem::path& root, const RootRules& rules,
                     const FileTable* previous, unsigned workers, std::atomic<uint64_t>* files,
                     const std::atomic<bool>* stop, const platform::FolderLister* lister = nullptr);

// Walks from `start` (relative to the root, "" for the root) with `chain` applying above it.
// Workers: 0 picks default_listing_workers of this machine. `files` is set to 0 first.
ListResult list_folder(const std::filesystem::path& root, const std::string& start,
                       std::shared_ptr<const IgnoreChain> chain, const RootRules& rules,
                       unsigned workers, std::atomic<uint64_t>* files,
                       const std::atomic<bool>* stop,
                       const platform::FolderLister* lister = nullptr);

// Reads one folder: admitted files are appended to `listing` (whose path is the folder's relative
// path) and admitted subfolder names to `subfolders`. 0 listed (also when stopped or refused with
// access denied), 1 cannot be listed, 2 the names would pass 0xffffffff bytes. Without
// `file_details`, a file whose type the folder tells has FolderListing::kUnknownSize and time 0.
int read_folder(const std::filesystem::path& full, FolderListing& listing,
                std::vector<std::string>& subfolders, const std::atomic<bool>* stop,
                const RootRules& rules, const IgnoreChain* chain,
                const platform::FolderLister* lister = nullptr, bool file_details = true);

AssembleResult assemble_table(std::vector<FolderListing> listings, const FileTable* previous);

// clamp(4 * hardware / 5, 1, 12): the walk leaves some of the machine to the rest of the program.
unsigned default_listing_workers(unsigned hardware_threads);

}  // namespace editor
