#pragma once

namespace qel_app {

// Fills the viewer kinds of tab_kinds() (the table, image and PDF viewers and the rich
// editor); called once at
// start-up.
void install_viewer_kinds();

}  // namespace qel_app
