/*
 * Advises the system on how memory ranges are paged, and hands out zeroed areas aligned for large
 * pages. The work is mostly address rounding: inward where neighbouring bytes must stay untouched,
 * outward where covering more does no harm. Results of the advice calls are ignored, since a
 * refusal changes only speed or memory use.
 */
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
    // With 4096-byte pages, begin 0x1100 and length 0x3000 give from 0x2000 and to 0x4000: two
    // whole pages.
    const std::uintptr_t to = (begin + length) & ~(page - 1);
    // A range inside one page can put `to` below `from`, and the unsigned difference would wrap to
    // a huge length.
    if (to <= from) return;
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

void prefault_mapped_pages(const void* data, std::uint64_t length) {
#if defined(MADV_POPULATE_READ)
    if (data == nullptr || length == 0) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // madvise needs a page-aligned start, so it rounds down and the length grows by the same
    // amount.
    const std::uintptr_t from = begin & ~(page_size() - 1);
    ::madvise(reinterpret_cast<void*>(from), begin + length - from, MADV_POPULATE_READ);
#else
    (void)data;
    (void)length;
#endif
}

void* map_large_pages(std::uint64_t bytes) {
    if (bytes == 0 || bytes % 4096 != 0) return nullptr;
    constexpr int kProt = PROT_READ | PROT_WRITE;
    constexpr int kFlags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (bytes < kLargePageBytes) {
        void* p = ::mmap(nullptr, bytes, kProt, kFlags, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    // Over-ask by one large page and cut the ends off, so the area starts on a boundary.
    const std::uint64_t asked = bytes + kLargePageBytes;
    void* raw = ::mmap(nullptr, asked, kProt, kFlags, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t from = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    if (from > begin) ::munmap(raw, from - begin);
    // For 4 MiB, 6 MiB are asked; if they begin at 3 MiB, `from` is 4 MiB, and 1 MiB is cut from
    // each end. Exactly `bytes` stay mapped, so unmap_large_pages needs no record of the cuts.
    const std::uintptr_t tail = begin + asked - (from + bytes);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(from + bytes), tail);
#if defined(MADV_HUGEPAGE)
    ::madvise(reinterpret_cast<void*>(from), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(from);
}

void advise_large_pages(void* data, std::uint64_t length) {
#if defined(MADV_HUGEPAGE)
    if (data == nullptr) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
    // A range from 1 MiB to 5 MiB is advised only from 2 MiB to 4 MiB.
    const std::uintptr_t to = (begin + length) & ~(kLargePageBytes - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)length;
#endif
}

void unmap_large_pages(void* data, std::uint64_t bytes) {
    if (data != nullptr && bytes > 0) ::munmap(data, bytes);
}

}  // namespace editor::platform
