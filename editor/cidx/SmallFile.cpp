/*
 * Loads a file into a string after checking its size against the limit, so that nothing oversized
 * is allocated.
 */
#include "editor/cidx/SmallFile.h"

#include "editor/platform/FileSystem.h"

namespace editor::cidx {

std::optional<std::string> read_small_file(const std::filesystem::path& path, uint64_t limit) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return std::nullopt;
    const auto info = platform::file_info(*handle);
    if (!info || info->size > limit) return std::nullopt;
    std::string bytes(static_cast<size_t>(info->size), '\0');
    // An empty file is a valid result, distinct from nullopt, and needs no read.
    if (bytes.empty()) return bytes;
    const int64_t got = platform::read_at(*handle, 0, bytes.data(), bytes.size());
    if (got < 0 || static_cast<uint64_t>(got) != bytes.size()) return std::nullopt;
    return bytes;
}

}  // namespace editor::cidx
