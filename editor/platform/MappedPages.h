#pragma once

#include <cstdint>

namespace editor::platform {

// Takes the whole pages inside [data, data + length) of a read-only file mapping out of this
// process's resident set. The bytes stay readable: a later read maps them again from the
// system's file cache. Only for file mappings: on ordinary memory the bytes would be lost.
void trim_mapped_pages(const void* data, std::uint64_t length);

// Asks the system to map the pages of [data, data + length) of a file mapping in one call, rather
// than a page fault every few pages. Harmless on ordinary memory; a failure (a truncated file) is
// left to the reader, which the mapping guard handles.
void prefault_mapped_pages(const void* data, std::uint64_t length);

// Fresh zeroed read-write memory of `bytes` (a multiple of 4 KiB), or null when it cannot be
// had. An area of at least kLargePageBytes starts on such a boundary and is asked to be backed
// by pages of that size: one fault for each instead of one every 4 KiB. Freed with
// unmap_large_pages and the same size.
inline constexpr std::uint64_t kLargePageBytes = 2u << 20;
void* map_large_pages(std::uint64_t bytes);

// Asks that the whole large pages inside [data, data + length) of ordinary memory be backed by
// pages of kLargePageBytes when first touched: a big buffer written end to end then faults once
// every 2 MiB instead of every 4 KiB. The bytes are left as they are; less than one large page
// is left alone.
void advise_large_pages(void* data, std::uint64_t length);
void unmap_large_pages(void* data, std::uint64_t bytes);

}  // namespace editor::platform
