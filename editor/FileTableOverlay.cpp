/*
 * Lays changed folders over a file table by numbering their rows in one sequence and keeping one
 * atomic verdict per row, so threads sharing a const overlay can record what they learn.
 */
#include "editor/FileTableOverlay.h"

#include <algorithm>

namespace editor {

FileTableOverlay::FileTableOverlay(std::vector<uint32_t> removed, std::vector<Folder> folders_in,
                                   const std::vector<FileVerdict>& verdicts)
    : removed_folders(std::move(removed)),
      folders(std::move(folders_in)),
      learned_(std::make_unique<std::atomic<uint64_t>>(0)) {
    folder_first_row.reserve(folders.size() + 1);
    uint64_t rows = 0;
    // The leading 0 lets folder i end where i + 1 begins: folders of 2, 0 and 3 rows give 0, 2, 2,
    // 5.
    folder_first_row.push_back(0);
    for (const Folder& f : folders) {
        rows += f.rows.size();
        folder_first_row.push_back(rows);
    }
    verdicts_ = std::make_unique<std::atomic<FileVerdict>[]>(rows);
    for (uint64_t i = 0; i < rows && i < verdicts.size(); ++i) verdicts_[i].store(verdicts[i]);
}

bool FileTableOverlay::is_removed(uint32_t index) const {
    return std::binary_search(removed_folders.begin(), removed_folders.end(), index);
}

FileVerdict FileTableOverlay::verdict(uint64_t row) const {
    return verdicts_[row].load();
}

void FileTableOverlay::set_verdict(uint64_t row, FileVerdict value) const {
    // The exchange hands the unknown value to just one of several racing callers, so a row is
    // counted once; text changing to binary adds nothing.
    const FileVerdict previous = verdicts_[row].exchange(value);
    if (previous == FileVerdict::kVerdictUnknown && value != FileVerdict::kVerdictUnknown) {
        learned_->fetch_add(1);
    }
}

uint64_t FileTableOverlay::learned_count() const {
    return learned_->load();
}

}  // namespace editor
