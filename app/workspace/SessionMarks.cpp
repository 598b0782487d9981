/*
 * Keeps one settings flag that tells a start whether the run before it ended cleanly.
 */
#include "app/workspace/SessionMarks.h"

#include <QSettings>

namespace qel_app {

namespace {

const QString kCleanShutdown = QStringLiteral("session/cleanShutdown");

}  // namespace

bool take_clean_shutdown() {
    QSettings settings;
    const bool clean = settings.value(kCleanShutdown, true).toBool();
    settings.setValue(kCleanShutdown, false);
    // Stored at once, so a crash leaves false behind.
    settings.sync();
    return clean;
}

void mark_clean_shutdown() {
    QSettings().setValue(kCleanShutdown, true);
}

}  // namespace qel_app
