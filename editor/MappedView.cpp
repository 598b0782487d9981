/*
 * Turns a path into a view by opening, sizing and mapping the file; a move empties its source, so
 * the two views never unmap the same mapping.
 */
#include "editor/MappedView.h"

#include <utility>

#include "editor/platform/FileSystem.h"

namespace editor {

MappedView::MappedView(MappedView&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        // The old mapping must go before its address and length are overwritten; without the
        // self-check a self-move would unmap its own data.
        unmap();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
    }
    return *this;
}

void MappedView::unmap() {
    if (data != nullptr) platform::unmap(data, size);
    // Lets the destructor follow an explicit call without unmapping twice.
    data = nullptr;
    size = 0;
}

std::optional<MappedView> map_file(const std::filesystem::path& path) {
    auto handle = platform::open_regular_for_read(path);
    if (!handle) return std::nullopt;
    auto info = platform::file_info(*handle);
    if (!info) return std::nullopt;
    // An empty file succeeds without a mapping; nullopt is kept for failures.
    if (info->size == 0) return MappedView{};
    const void* p = platform::map_read_only(*handle, info->size);
    if (p == nullptr) return std::nullopt;
    // The descriptor closes here; the mapping stays valid until unmapped.
    return MappedView(static_cast<const unsigned char*>(p), info->size);
}

}  // namespace editor
