#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace editor {

// A read-only mapping of a whole file. Movable, not copyable; unmaps when destroyed.
// A view of an empty file has null data and size 0.
class MappedView {
public:
    MappedView() = default;
    MappedView(const unsigned char* data, uint64_t size) : data(data), size(size) {}
    MappedView(MappedView&& other) noexcept;
    MappedView& operator=(MappedView&& other) noexcept;
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;
    ~MappedView() { unmap(); }

    // Unmaps when data is set and clears both fields.
    void unmap();

    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

// Maps a regular file whole, read-only; nothing when it cannot be opened or mapped. Only for
// files nobody rewrites in place (our own index files): a file truncated by another program
// would fault on read.
std::optional<MappedView> map_file(const std::filesystem::path& path);

}  // namespace editor
