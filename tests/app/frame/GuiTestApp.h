#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QList>
#include <QStandardPaths>
#include <QString>
#include <QtGlobal>

#include <ostream>

#include "frame/AppInfo.h"

// Readable failures for QString comparisons.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace qel_app::test {

// The widget tests' one application object, made on first use with settings in Qt's test
// locations so no test touches the user's configuration.
inline QApplication* gui_app() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    static int argc = 1;
    static char name[] = "qel_app_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

// Folder for pictures the tests keep for people to look at, under the build tree.
inline QString artefact_dir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/artefacts");
    QDir().mkpath(dir);
    return dir;
}

// Collects the warnings logged while it lives.
class WarningCatcher {
  public:
    WarningCatcher() {
        messages().clear();
        previous_ = qInstallMessageHandler(&WarningCatcher::handle);
    }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    WarningCatcher(const WarningCatcher&) = delete;
    WarningCatcher& operator=(const WarningCatcher&) = delete;

    static QList<QString>& messages() {
        static QList<QString> m;
        return m;
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtWarningMsg) messages().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace qel_app::test
