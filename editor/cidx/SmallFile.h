#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace editor::cidx {

// Reads a regular file whole in one request; nothing when its size cannot be taken, exceeds
// `limit`, or fewer bytes than that size arrive.
std::optional<std::string> read_small_file(const std::filesystem::path& path, uint64_t limit);

}  // namespace editor::cidx
