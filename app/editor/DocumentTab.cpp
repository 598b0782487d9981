/*
 * Gives each tab a fresh UUID and supplies defaults that report no recovery, no read-only state
 * and no search, so a subclass overrides just what it supports.
 */
#include "app/editor/DocumentTab.h"

#include <QUuid>

namespace qel_app {

DocumentTab::DocumentTab(QWidget* parent)
    : QWidget(parent), tab_id_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

DocumentTab::~DocumentTab() = default;

bool DocumentTab::set_tab_id(const QString& id) {
    if (tab_id_adopted_) return false;
    const QUuid uuid = QUuid::fromString(id);
    // The round trip rejects forms that fromString accepts, such as braces; upper case passes and
    // is stored as given. A rejected id does not use up the one adoption.
    if (uuid.isNull() || uuid.toString(QUuid::WithoutBraces) != id.toLower()) return false;
    tab_id_ = id;
    tab_id_adopted_ = true;
    return true;
}

bool DocumentTab::supports_recovery() {
    return false;
}

RecoverySnapshot DocumentTab::recovery_snapshot() {
    return {};
}

void DocumentTab::wait_for_base_fingerprint(int) {}

RecoverySnapshot DocumentTab::recovery_snapshot_now() {
    // Goes through the virtual call, so overriding recovery_snapshot covers both.
    return recovery_snapshot();
}

bool DocumentTab::recovery_pending() {
    return false;
}

bool DocumentTab::is_read_only() {
    return false;
}

bool DocumentTab::save_cancelled() {
    return false;
}

void DocumentTab::start_find() {}

void DocumentTab::start_replace() {
    start_find();
}

}  // namespace qel_app
