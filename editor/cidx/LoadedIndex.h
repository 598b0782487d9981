#pragma once

// A content-index folder as loaded: its manifest's identity and the mapped, validated segments.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "editor/MappedView.h"
#include "editor/cidx/IndexIdentity.h"
#include "editor/cidx/SegmentView.h"

namespace editor::cidx {

struct LoadedIndex {
    IndexIdentity identity;
    std::vector<uint32_t> listed_ids;   // as the manifest lists them
    std::vector<MappedView> mappings;   // of the loaded segments
    std::vector<SegmentView> segments;  // in manifest order; the position is the segment number
    std::vector<uint32_t> segment_ids;  // parallel to `segments`
    uint64_t failed_segments = 0;       // listed but not mapped or not valid
    bool usable = false;                // the manifest was read and matched the identity
};

// Never fails: a missing or mismatching manifest gives an unusable result holding nothing else;
// segments that cannot be mapped or validated are left out and counted.
LoadedIndex load_index(const std::filesystem::path& folder, const IndexIdentity& expected);

}  // namespace editor::cidx
