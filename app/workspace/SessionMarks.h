#pragma once

namespace qel_app {

// Reads "session/cleanShutdown" (true when absent, so a first run counts as clean), then stores
// false until the run ends cleanly; returns the value read.
bool take_clean_shutdown();
void mark_clean_shutdown();

}  // namespace qel_app
