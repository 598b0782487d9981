#include "editor/platform/MappedPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace editor::platform {

void trim_mapped_pages(const void* data, std::uint64_t length) {
    if (data == nullptr || length == 0) return;
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Only pages wholly inside: the bytes around belong to other readers.
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + length) & ~(page - 1);
    if (to <= from) return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace editor::platform
