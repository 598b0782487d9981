#pragma once

// Points the program's QSettings (INI, "Brenx/Qel.conf") at a fresh temporary folder for one test,
// and lets the test write that file by hand as a user editing it would.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>

namespace qel_app::test {

class TempSettings {
  public:
    TempSettings() {
        EXPECT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    TempSettings(const TempSettings&) = delete;
    TempSettings& operator=(const TempSettings&) = delete;

    QString folder() const { return dir_.path(); }
    QString conf_path() const { return dir_.path() + "/Brenx/Qel.conf"; }

    // Replaces the whole INI file.
    void write_ini(const QByteArray& text) const {
        QDir().mkpath(dir_.path() + "/Brenx");
        QFile f(conf_path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(text.size(), f.write(text));
    }

    QByteArray read_ini() const {
        QFile f(conf_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private:
    QTemporaryDir dir_;
};

}  // namespace qel_app::test
