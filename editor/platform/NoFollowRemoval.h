#pragma once

#include <filesystem>

namespace editor::platform {

// Removes a file, a link (never its target) or a folder with everything in it. Folders are opened
// with O_NOFOLLOW and walked through their descriptors, so a folder swapped for a link halfway
// leaves the link's target alone. True when nothing is left (a missing path included).
bool remove_no_follow(const std::filesystem::path& path);

}  // namespace editor::platform
