#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace editor::platform {

// Bytes available to the caller on the volume holding `path` (statvfs), or nothing on failure.
std::optional<uint64_t> available_bytes(const std::filesystem::path& path);

}  // namespace editor::platform
