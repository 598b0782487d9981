#pragma once

// The listed files of one folder, as the folder scan makes them and table assembly and the
// overlay consume them. Subfolders are not recorded here: each listed folder has its own listing.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editor/FileVerdict.h"

namespace editor {

struct FolderListing {
    // The size of a file listed without its size and time: the folder walk of find in files
    // does not need them, and a table listing always has them.
    static constexpr uint64_t kUnknownSize = ~uint64_t{0};

    std::string path;  // relative to the root; "" for the root
    std::string names;
    std::vector<uint32_t> name_offsets;
    std::vector<uint16_t> name_lengths;
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> mtimes;   // 100 ns ticks since 1601-01-01 UTC
    std::vector<FileVerdict> verdicts;  // empty, or one per file

    // Appends one file; false, leaving the listing unchanged, when the names would pass
    // 0xffffffff bytes (offsets are 32 bits wide).
    bool add_file(std::string_view name, uint64_t size, uint64_t mtime);

    uint64_t file_count() const { return name_offsets.size(); }
    std::string_view name(uint64_t i) const {
        return std::string_view(names).substr(name_offsets[i], name_lengths[i]);
    }
    // Empties the files and keeps the path.
    void clear_files();
};

}  // namespace editor
