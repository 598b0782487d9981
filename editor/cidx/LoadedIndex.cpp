/*
 * Checks the manifest before touching a segment, so a wrong identity costs one small read, then
 * maps and parses the listed segments one by one.
 */
#include "editor/cidx/LoadedIndex.h"

#include "editor/cidx/Manifest.h"

namespace editor::cidx {

LoadedIndex load_index(const std::filesystem::path& folder, const IndexIdentity& expected) {
    LoadedIndex loaded;
    std::optional<Manifest> manifest = read_manifest(folder);
    if (!manifest || !(manifest->identity == expected)) return loaded;
    loaded.identity = std::move(manifest->identity);
    loaded.listed_ids = std::move(manifest->segment_ids);
    loaded.usable = true;
    // Ids 1, 2, 5 with 2 unreadable give segment_ids 1, 5 at positions 0, 1 and failed_segments 1,
    // while listed_ids keeps all three.
    for (const uint32_t id : loaded.listed_ids) {
        std::optional<MappedView> mapping = map_file(segment_path(folder, id));
        std::optional<SegmentView> view;
        if (mapping && mapping->data != nullptr) view = read_segment(mapping->data, mapping->size);
        // Leaving before the three pushes keeps the vectors parallel.
        if (!view) {
            ++loaded.failed_segments;
            continue;
        }
        // The view points into the mapping's pages, which stay put when the mapping moves.
        loaded.mappings.push_back(std::move(*mapping));
        loaded.segments.push_back(*view);
        loaded.segment_ids.push_back(id);
    }
    return loaded;
}

}  // namespace editor::cidx
