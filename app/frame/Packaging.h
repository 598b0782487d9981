#pragma once

#include <optional>

namespace qel_app {

// Whether the program runs as an installed system package that updates itself through the
// package manager. Never here: the program is not shipped as such a package.
bool is_packaged();

// The program may download and install its own updates.
bool self_update_allowed();

// Tests stand in for a packaged program; nullopt gives the real answer again.
void set_packaged_override(std::optional<bool> packaged);

}  // namespace qel_app
