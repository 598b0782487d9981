#pragma once

// The live changes of a root laid over its immutable file table: table folders whose rows are
// hidden, and the current rows of changed and new folders. Shared through shared pointers to
// const beside the table it was made for; only the verdict bytes and the learned counter change
// after construction, and both are atomics so any holder may record a verdict.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/FileVerdict.h"

namespace editor {

struct ListingRow {
    std::string name;
    uint64_t size = 0;
    uint64_t mtime = 0;  // 100 ns ticks since 1601-01-01 UTC
};

// The files of one listed folder in name order, with one verdict byte per row.
struct ListingRows {
    std::vector<ListingRow> rows;
    std::vector<FileVerdict> verdicts;
};

class FileTableOverlay {
  public:
    struct Folder {
        std::string path;              // relative to the root, "" for the root itself
        std::vector<ListingRow> rows;  // sorted by name in byte order
    };

    // `removed` ascending and unique, `folders` sorted by path and unique, one verdict byte per
    // row of the folders in order (0 unknown, 1 text, 2 binary).
    FileTableOverlay(std::vector<uint32_t> removed, std::vector<Folder> folders,
                     const std::vector<FileVerdict>& verdicts);
    FileTableOverlay(FileTableOverlay&& other) noexcept = default;
    FileTableOverlay& operator=(FileTableOverlay&& other) noexcept = default;
    FileTableOverlay(const FileTableOverlay&) = delete;
    FileTableOverlay& operator=(const FileTableOverlay&) = delete;
    ~FileTableOverlay() = default;

    uint64_t row_count() const { return folder_first_row.back(); }
    // True when table folder `index` is hidden; a binary search of removed_folders.
    bool is_removed(uint32_t index) const;

    // Rows are numbered over all folders: folder i holds folder_first_row[i] up to [i + 1].
    FileVerdict verdict(uint64_t row) const;
    // Counts a learned verdict when an unknown verdict becomes known.
    void set_verdict(uint64_t row, FileVerdict value) const;
    uint64_t learned_count() const;

    std::vector<uint32_t> removed_folders;
    std::vector<Folder> folders;
    std::vector<uint64_t> folder_first_row;  // folders.size() + 1 running sums

  private:
    std::unique_ptr<std::atomic<FileVerdict>[]> verdicts_;
    std::unique_ptr<std::atomic<uint64_t>> learned_;
};

}  // namespace editor
