/*
 * Multiplies free blocks by the fragment size, the unit f_bavail is counted in, and saturates at
 * UINT64_MAX where the product would wrap.
 */
#include "editor/platform/DiskSpace.h"

#include <sys/statvfs.h>

namespace editor::platform {

std::optional<uint64_t> available_bytes(const std::filesystem::path& path) {
    struct statvfs st{};
    if (statvfs(path.c_str(), &st) != 0) return std::nullopt;
    const uint64_t blocks = st.f_bavail;
    const uint64_t size = st.f_frsize;
    if (size != 0 && blocks > UINT64_MAX / size) return UINT64_MAX;
    return blocks * size;
}

}  // namespace editor::platform
