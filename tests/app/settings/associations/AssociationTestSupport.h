#pragma once

// Temporary XDG homes for the association tests, and the desktop tools run on them as a user's
// desktop would: the program's own settings file is seeded so that tests can show it untouched.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app/settings/associations/FileAssociations.h"
#include "tests/app/editor/SaveTestSupport.h"

namespace qel_app::test {

class TempHomes {
  public:
    TempHomes() {
        EXPECT_TRUE(dir_.isValid());
        homes.data_home = dir_.path() + "/data";
        homes.config_home = dir_.path() + "/config";
        QDir().mkpath(homes.data_home);
        write_bytes(conf(), "[General]\nkept=1\n[session]\ntabs=@Invalid()\n");
    }

    QString root() const { return dir_.path(); }
    QString conf() const { return homes.config_home + "/Brenx/Qel.conf"; }
    QString entry() const { return homes.data_home + "/applications/brenx-qel.desktop"; }
    QString icon() const { return homes.data_home + "/icons/hicolor/scalable/apps/brenx-qel.svg"; }
    QString package() const { return homes.data_home + "/mime/packages/brenx-qel.xml"; }
    QString mimeapps() const { return homes.config_home + "/mimeapps.list"; }
    QString cache() const { return homes.data_home + "/applications/mimeinfo.cache"; }

    // Another program's desktop entry, found by xdg-mime (its Exec must be on PATH).
    void add_other_entry(const QString& mime_types) const {
        write_bytes(homes.data_home + "/applications/other.desktop",
                    ("[Desktop Entry]\nType=Application\nName=Other\nExec=cat %F\nMimeType=" +
                     mime_types + "\n")
                        .toUtf8());
    }

    // A tool run in these homes, as from a session without a desktop of its own; its standard
    // output trimmed, or a failure.
    QString tool(const QString& program, const QStringList& args, int* exit_code = nullptr) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", homes.data_home);
        env.insert("XDG_CONFIG_HOME", homes.config_home);
        env.insert("GIO_USE_VFS", "local");
        for (const char* name : {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "DESKTOP_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
        if (exit_code) *exit_code = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QString query_default(const QString& mime_type) const {
        return tool("xdg-mime", {"query", "default", mime_type});
    }

    AssociationHomes homes;

  private:
    QTemporaryDir dir_;
};

// The desktop tools the associations run, and the ones the tests check them with.
inline bool desktop_tools_present() {
    for (const char* tool : {"xdg-mime", "update-desktop-database", "update-mime-database",
                             "desktop-file-validate", "gio"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) return false;
    return true;
}

#define QEL_REQUIRE_DESKTOP_TOOLS()                                                           \
    do {                                                                                      \
        if (!::qel_app::test::desktop_tools_present()) {                                      \
            if (qgetenv("CI") == "true") FAIL() << "desktop tools missing (scripts/deps.sh)"; \
            GTEST_SKIP() << "desktop tools missing (scripts/deps.sh)";                        \
        }                                                                                     \
    } while (0)

}  // namespace qel_app::test
