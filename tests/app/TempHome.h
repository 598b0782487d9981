#pragma once

// A private home for one test: $HOME, and with it the test-mode standard locations (application
// data, caches, recovery folders), points at a fresh folder, and the test's settings are its own.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "tests/app/frame/TempSettings.h"

namespace qel_app::test {

class TempHome {
  public:
    TempHome() : old_home_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~TempHome() { qputenv("HOME", old_home_); }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
    QByteArray old_home_;
    TempSettings settings_;
};

}  // namespace qel_app::test
