#pragma once

#include <cstdint>
#include <string>

namespace editor::cidx {

// One file of a segment: what the builder hands the segment writer for each file of a batch, and
// what a segment's file record reads back as (the text then stays empty: stored texts are read in
// place through the segment view).
struct PendingFile {
    std::string path;    // relative to the root, "/" between components
    uint64_t size = 0;   // bytes, when the file was read
    uint64_t mtime = 0;  // last-write time in the file table's unit (100 ns ticks since 1601)
    std::string text;    // the extracted text of a rich document; empty for plain files
};

}  // namespace editor::cidx
