#pragma once

namespace qel_app {

// Deletes the legacy "line-index-cache" folder in the application's local data; silent when it
// is not there. Without a data location nothing is touched, and a link is removed, not followed.
void remove_line_index_cache();

}  // namespace qel_app
