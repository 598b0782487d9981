#pragma once

// The binary "manifest" of a content-index folder: what the index was built for and which
// segment files belong to it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "editor/cidx/IndexIdentity.h"

namespace editor::cidx {

inline constexpr char kManifestName[] = "manifest";
inline constexpr uint64_t kManifestReadLimit = 64ull << 20;

struct Manifest {
    IndexIdentity identity;
    std::vector<uint32_t> segment_ids;  // strictly increasing
};

// The folder joined with the id in decimal followed by ".seg".
std::filesystem::path segment_path(const std::filesystem::path& folder, uint32_t id);

// Nothing when the file is missing, larger than 64 MiB, or fails any check.
std::optional<Manifest> read_manifest(const std::filesystem::path& folder);
// Writes atomically; false, writing nothing, when the key or the id count does not fit 32 bits
// or the ids are not strictly increasing. A failed write leaves the previous manifest in place.
bool write_manifest(const std::filesystem::path& folder, const Manifest& manifest);

}  // namespace editor::cidx
