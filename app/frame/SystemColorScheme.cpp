#include "app/frame/SystemColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace qel_app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
// A portal that is not running may be activated first; the answer never holds up start-up.
constexpr int kReadTimeoutMs = 2000;
// The portal's values: 0 no preference, 1 dark, 2 light.
constexpr uint kPrefersDark = 1;

}  // namespace

SystemColorScheme& SystemColorScheme::instance() {
    static SystemColorScheme* scheme = new SystemColorScheme(QDBusConnection::sessionBus());
    return *scheme;
}

SystemColorScheme::SystemColorScheme(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // QtDBus finds the slot by its normalised signature, and its argument types by name, so the
    // variant type must be registered first.
    qRegisterMetaType<QDBusVariant>();
    // clang-format off
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString,QString,QDBusVariant)));
    // clang-format on
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(read, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QDBusVariant> reply = *call;
                if (reply.isValid()) set_preference(reply.value().variant());
                call->deleteLater();
            });
}

void SystemColorScheme::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    if (group == kGroup && key == kKey) set_preference(value.variant());
}

void SystemColorScheme::set_preference(const QVariant& value) {
    // "Read" wraps the value in a second variant; "SettingChanged" does not.
    QVariant inner = value;
    while (inner.metaType() == QMetaType::fromType<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = inner.toUInt(&ok);
    const bool dark = ok && scheme == kPrefersDark;
    if (dark == dark_) return;
    dark_ = dark;
    emit changed();
}

}  // namespace qel_app
