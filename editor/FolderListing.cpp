/*
 * Keeps a folder's files as parallel columns over one string of joined names, so an append or a
 * clear must touch the columns together.
 */
#include "editor/FolderListing.h"

namespace editor {

bool FolderListing::add_file(std::string_view name, uint64_t size, uint64_t mtime) {
    // A longer name would lose bits in the 16-bit length below.
    if (names.size() + name.size() > 0xffffffffULL || name.size() > 0xffff) return false;
    name_offsets.push_back(static_cast<uint32_t>(names.size()));
    name_lengths.push_back(static_cast<uint16_t>(name.size()));
    sizes.push_back(size);
    mtimes.push_back(mtime);
    names += name;
    return true;
}

void FolderListing::clear_files() {
    names.clear();
    name_offsets.clear();
    name_lengths.clear();
    sizes.clear();
    mtimes.clear();
    verdicts.clear();
}

}  // namespace editor
