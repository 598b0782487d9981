#pragma once

namespace qel_app {

// Whether the program runs as an installed system package that updates itself through the
// package manager. Never here: the program is not shipped as such a package.
bool is_packaged();

// The program may download and install its own updates.
bool self_update_allowed();

}  // namespace qel_app
