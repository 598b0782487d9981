#pragma once

namespace qel_app {

// Fills the viewer kinds of tab_kinds() (the table and the PDF viewer); called once at start-up.
void install_viewer_kinds();

}  // namespace qel_app
