#include "editor/platform/MappedPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace editor::platform {
namespace {

std::uintptr_t page_size() {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

void trim_mapped_pages(const void* data, std::uint64_t length) {
    if (data == nullptr || length == 0) return;
    const std::uintptr_t page = page_size();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // Only pages wholly inside: the bytes around belong to other readers.
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + length) & ~(page - 1);
    if (to <= from) return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void prefault_mapped_pages(const void* data, std::uint64_t length) {
#if defined(MADV_POPULATE_READ)
    if (data == nullptr || length == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = begin & ~(page_size() - 1);
    ::madvise(reinterpret_cast<void*>(from), begin + length - from, MADV_POPULATE_READ);
#else
    (void)data;
    (void)length;
#endif
}

}  // namespace editor::platform
