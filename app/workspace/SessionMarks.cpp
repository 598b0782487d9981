#include "SessionMarks.h"

#include <QSettings>

namespace qel_app {

namespace {

const QString kCleanShutdown = QStringLiteral("session/cleanShutdown");
const QString kPendingOpen = QStringLiteral("session/pendingOpen");

}  // namespace

bool take_clean_shutdown() {
    QSettings settings;
    const bool clean = settings.value(kCleanShutdown, true).toBool();
    settings.setValue(kCleanShutdown, false);
    settings.sync();
    return clean;
}

void mark_clean_shutdown() {
    QSettings().setValue(kCleanShutdown, true);
}

void clear_pending_open() {
    QSettings settings;
    if (!settings.contains(kPendingOpen)) return;
    settings.remove(kPendingOpen);
    settings.sync();
}

QString strike_pending_open() {
    QSettings settings;
    const QString path = settings.value(kPendingOpen).toString();
    if (path.isEmpty()) return {};
    settings.remove(kPendingOpen);
    settings.sync();
    return path;
}

}  // namespace qel_app
