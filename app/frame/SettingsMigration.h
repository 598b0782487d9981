#pragma once

class QSettings;

namespace qel_app {

// Copies every key of the legacy location into the target and clears the legacy location, but
// only once the target was written without error and reads back every key equal; otherwise the
// legacy settings are kept, a warning is logged and the result is false. False also when the
// legacy location holds nothing.
bool migrate_settings(QSettings& target, QSettings& legacy);

}  // namespace qel_app
