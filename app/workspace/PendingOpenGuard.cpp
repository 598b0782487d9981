#include "PendingOpenGuard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <QTimer>

#include "QuarantineList.h"

namespace qel_app {

namespace {

const QString kPendingOpen = QStringLiteral("session/pendingOpen");
int release_ms = 5000;

}  // namespace

int pending_open_release_ms() {
    return release_ms;
}

void set_pending_open_release_ms(int ms) {
    release_ms = ms;
}

PendingOpenGuard::PendingOpenGuard(const QString& path) : path_(path) {
    QSettings settings;
    settings.setValue(kPendingOpen, path_);
    settings.sync();
}

PendingOpenGuard::~PendingOpenGuard() {
    if (!released_) clear_pending_open_if(path_);
}

void PendingOpenGuard::release_later(const QString& path) {
    released_ = true;
    QTimer::singleShot(release_ms, QCoreApplication::instance(),
                       [path] { clear_pending_open_if(path); });
}

void set_pending_open(const QString& path) {
    QSettings settings;
    if (settings.value(kPendingOpen).toString() == path && settings.contains(kPendingOpen)) return;
    settings.setValue(kPendingOpen, path);
    settings.sync();
}

void clear_pending_open_if(const QString& path) {
    QSettings settings;
    if (!settings.contains(kPendingOpen) || settings.value(kPendingOpen).toString() != path) return;
    settings.remove(kPendingOpen);
    settings.sync();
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
    QuarantineList list = load_quarantine();
    list.add_strike(quarantine_item_for(path), QDateTime::currentSecsSinceEpoch());
    save_quarantine(list);
    settings.remove(kPendingOpen);
    settings.sync();
    return path;
}

}  // namespace qel_app
