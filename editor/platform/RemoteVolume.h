#pragma once

// Whether a path lies on a network file system: such folders are slow to list and may vanish, so
// callers treat them apart. The probe uses statfs; it never blocks on more than that one call.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace editor::platform {

enum class VolumeKind : int32_t {
    Local = 0,
    Remote = 1,
    // The probe failed, or the file system (FUSE) does not say; each caller decides what it means.
    Unknown = 2,
};

VolumeKind is_remote_volume(const std::filesystem::path& path);

// The kind of a statfs f_type magic number.
VolumeKind volume_kind_of_magic(uint64_t magic);

// The device that holds the path (st_dev, symbolic links followed), or nothing when it cannot be
// read. Two paths on one mount have the same device.
std::optional<uint64_t> volume_device(const std::filesystem::path& path);

// Test seam: paths at or below `root` answer Remote and a device no real mount has; an empty root
// removes the fake. Paths are compared lexically as given.
void fake_remote_mount(const std::filesystem::path& root);

}  // namespace editor::platform
