/*
 * Moves settings from one location to another, clearing the source only after a checked copy. A
 * key in both takes the legacy value, and keys only the target has stay.
 */
#include "app/frame/SettingsMigration.h"

#include <QSettings>

namespace qel_app {

bool migrate_settings(QSettings& target, QSettings& legacy) {
    const QStringList keys = legacy.allKeys();
    if (keys.isEmpty()) return false;
    for (const QString& key : keys) target.setValue(key, legacy.value(key));
    target.sync();

    bool kept = target.status() == QSettings::NoError;
    if (kept) {
        // A second object on the same file does the comparison; one differing key is enough to
        // keep the legacy settings.
        const QSettings written(target.fileName(), target.format());
        for (const QString& key : keys) {
            if (written.value(key) != legacy.value(key)) {
                kept = false;
                break;
            }
        }
    }
    if (!kept) {
        qWarning("migrate_settings: could not write %s; the settings in %s are kept",
                 qUtf8Printable(target.fileName()), qUtf8Printable(legacy.fileName()));
        return false;
    }
    legacy.clear();
    legacy.sync();
    return true;
}

}  // namespace qel_app
