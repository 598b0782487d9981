/*
 * Checks the move of settings from a legacy store to a target store, both INI files in a temporary
 * folder. migrate_settings returns true when the keys have arrived in the target, and the legacy
 * store is then empty. With nothing to move, or with a target that cannot be written, it returns
 * false.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "app/frame/SettingsMigration.h"

namespace {

class SettingsMigrationTest : public ::testing::Test {
  protected:
    QString file(const QString& name) const { return dir_.path() + "/" + name; }
    // Each test gets its own fixture object and so its own empty folder.
    QTemporaryDir dir_;
};

TEST_F(SettingsMigrationTest, EveryKeyMovesAndTheLegacyLocationIsCleared) {
    {
        // The inner scope destroys this object, which writes old.conf before the migration opens
        // it.
        QSettings legacy(file("old.conf"), QSettings::IniFormat);
        legacy.setValue("settings/editor/tabWidth", 8);
        legacy.setValue("recent/files", QStringList{"/a", "/b"});
        legacy.setValue("session/tabs", QByteArray("\x01\x02", 2));
    }
    QSettings target(file("new.conf"), QSettings::IniFormat);
    QSettings legacy(file("old.conf"), QSettings::IniFormat);
    ASSERT_TRUE(qel_app::migrate_settings(target, legacy));

    const QSettings written(file("new.conf"), QSettings::IniFormat);
    EXPECT_EQ(8, written.value("settings/editor/tabWidth").toInt());
    EXPECT_EQ((QStringList{"/a", "/b"}), written.value("recent/files").toStringList());
    EXPECT_EQ(QByteArray("\x01\x02", 2), written.value("session/tabs").toByteArray());
    // The emptied store makes a repeated migration a no-op, as in the next test.
    EXPECT_TRUE(QSettings(file("old.conf"), QSettings::IniFormat).allKeys().isEmpty());
}

TEST_F(SettingsMigrationTest, EmptyLegacyLocationMigratesNothing) {
    QSettings target(file("new.conf"), QSettings::IniFormat);
    QSettings legacy(file("old.conf"), QSettings::IniFormat);
    EXPECT_FALSE(qel_app::migrate_settings(target, legacy));
    EXPECT_TRUE(target.allKeys().isEmpty());
}

// A target that cannot be written (its folder is a file, which stops root too) keeps the legacy
// settings where they are.
TEST_F(SettingsMigrationTest, UnwritableTargetKeepsTheLegacySettings) {
    QFile blocker(file("Brenx"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        QSettings legacy(file("old.conf"), QSettings::IniFormat);
        legacy.setValue("settings/editor/tabWidth", 8);
    }
    QSettings target(file("Brenx/Qel.conf"), QSettings::IniFormat);
    QSettings legacy(file("old.conf"), QSettings::IniFormat);
    EXPECT_FALSE(qel_app::migrate_settings(target, legacy));
    // Clearing the legacy store after a failed write would lose the only copy of the value.
    EXPECT_EQ(8, QSettings(file("old.conf"), QSettings::IniFormat)
                     .value("settings/editor/tabWidth")
                     .toInt());
}

}  // namespace
