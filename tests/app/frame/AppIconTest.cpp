/*
 * Tests the window icon resources and the light or dark detection that follows the desktop's
 * settings portal over D-Bus. The icon tests work on the application-wide window icon and on the
 * .ico files in the source tree. The portal test starts its own dbus-daemon and opens two
 * connections to it: one offers a fake portal, the other is handed to the object under test, so
 * the user's real session bus plays no part. The fake must be registered before that object is
 * built, because the first answer it waits for comes from there.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "app/frame/AppIcon.h"
#include "app/frame/SystemColorScheme.h"

namespace {

TEST(AppIcon, BothSchemesHaveAnIconAndAMissingOneKeepsTheOld) {
    for (const bool dark : {true, false}) {
        const QString resource = qel_app::app_icon_resource(dark);
        ASSERT_TRUE(qel_app::set_app_icon(resource)) << resource.toStdString();
        EXPECT_FALSE(QGuiApplication::windowIcon().availableSizes().isEmpty());
    }
    // An equal cache key means the same icon contents, so this shows that a failed load leaves the
    // previous icon in place.
    const qint64 before = QGuiApplication::windowIcon().cacheKey();
    EXPECT_FALSE(qel_app::set_app_icon(":/icons/missing.ico"));
    EXPECT_EQ(before, QGuiApplication::windowIcon().cacheKey());
}

TEST(AppIcon, FilesAreWindowsIconResources) {
    const QString folder = QStringLiteral(QEL_TEST_DATA "/../../app/resources/icons/");
    for (const char* name : {"app-graphite.ico", "app-cloud.ico"}) {
        QProcess file;
        // The -b option leaves out the file name, so the output begins with the detected type.
        // Without the file tool the wait returns false and the test fails.
        file.start("file", {"-b", folder + name});
        ASSERT_TRUE(file.waitForFinished(10000));
        EXPECT_TRUE(file.readAllStandardOutput().startsWith("MS Windows icon resource")) << name;
    }
}

// Answers like the desktop's settings portal: "Read" wraps the value in a second variant.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

  public:
    uint scheme = 1;

  public slots:
    QDBusVariant Read(const QString& group, const QString& key) {
        Q_UNUSED(group);
        Q_UNUSED(key);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

  signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

class PrivateBus {
  public:
    PrivateBus() {
        // With --nofork the daemon stays the direct child that the destructor can kill, and
        // address 1 is standard output, where readLine() picks it up.
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        // If starting or printing fails, the address stays empty, which the test takes as its sign
        // to skip.
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

TEST(SystemColorScheme, FollowsThePortal) {
    PrivateBus bus;
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "qel-portal");
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "qel-client");
    ASSERT_TRUE(service.isConnected() && client.isConnected());
    FakePortal portal;
    ASSERT_TRUE(service.registerObject(
        "/org/freedesktop/portal/desktop", &portal,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(service.registerService("org.freedesktop.portal.Desktop"));

    {
        // The inner block ends the scheme object and its spy before their connection is closed
        // below.
        qel_app::SystemColorScheme scheme(client);
        QSignalSpy changed(&scheme, &qel_app::SystemColorScheme::changed);
        EXPECT_FALSE(scheme.is_dark());  // light until the portal answered
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_TRUE(scheme.is_dark());

        // The loop starts dark: 2 turns it light, 0 keeps it light and 1 makes it dark again, so
        // the count below starts from a dark state.
        for (const uint value : {2u, 0u, 1u}) {
            emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme",
                                       QDBusVariant(value));
            ASSERT_TRUE(QTest::qWaitFor([&] { return scheme.is_dark() == (value == 1); }, 5000));
        }
        const int signals_before = changed.count();
        emit portal.SettingChanged("org.freedesktop.appearance", "accent-color", QDBusVariant(0u));
        // Messages from one sender arrive in order, so once this one has made the scheme light,
        // the accent-color one has been handled too. A count of exactly one then proves that the
        // other key was ignored.
        emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(2u));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scheme.is_dark(); }, 5000));
        EXPECT_EQ(signals_before + 1, changed.count());
    }
    QDBusConnection::disconnectFromBus("qel-portal");
    QDBusConnection::disconnectFromBus("qel-client");
}

TEST(SystemColorScheme, NoBusMeansLight) {
    QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "qel-none");
    qel_app::SystemColorScheme scheme(none);
    EXPECT_FALSE(scheme.is_dark());
    QDBusConnection::disconnectFromBus("qel-none");
}

}  // namespace

#include "AppIconTest.moc"
