#pragma once

#include <QString>

namespace qel_app {

// Reads "session/cleanShutdown" (true when absent, so a first run counts as clean), then stores
// false until the run ends cleanly; returns the value read.
bool take_clean_shutdown();
void mark_clean_shutdown();

// "session/pendingOpen" names the file being opened; left behind, it names the file a run ended on.
void clear_pending_open();
// Takes the file the previous run ended on and clears the marker; empty when there is none.
QString strike_pending_open();

}  // namespace qel_app
