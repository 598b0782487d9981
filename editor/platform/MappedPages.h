#pragma once

#include <cstdint>

namespace editor::platform {

// Takes the whole pages inside [data, data + length) of a read-only file mapping out of this
// process's resident set. The bytes stay readable: a later read maps them again from the
// system's file cache. Only for file mappings: on ordinary memory the bytes would be lost.
void trim_mapped_pages(const void* data, std::uint64_t length);

}  // namespace editor::platform
