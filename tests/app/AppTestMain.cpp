// The app tests share one application object, the program's own so that tests can post it the
// events the program receives, headless unless a platform was chosen, with the names the program
// sets so that every QSettings lands in the test's own folder (see frame/TempSettings.h).
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include "frame/AppInfo.h"
#include "frame/EditorApplication.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Private to this run, as the platform wants it (mode 0700). A child run started by a test
    // (some are killed) makes its own inside its parent's, which the parent removes.
    const QString parent_runtime = qEnvironmentVariable("QEL_TEST_PRIVATE_RUNTIME");
    QTemporaryDir runtime = parent_runtime.isEmpty() || !QFileInfo(parent_runtime).isDir()
                                ? QTemporaryDir()
                                : QTemporaryDir(parent_runtime + QStringLiteral("/child-XXXXXX"));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    if (parent_runtime.isEmpty()) qputenv("QEL_TEST_PRIVATE_RUNTIME", runtime.path().toLocal8Bit());
    // Test mode keeps the standard locations under the home folder: a private one per run, so
    // test processes running side by side never share the rule files, caches or recovery folders.
    // A child run started by a test keeps the home its parent gave it.
    std::optional<QTemporaryDir> home;
    if (qEnvironmentVariableIsEmpty("QEL_TEST_PRIVATE_HOME")) {
        home.emplace();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("QEL_TEST_PRIVATE_HOME", home->path().toLocal8Bit());
    }
    QStandardPaths::setTestModeEnabled(true);
    // As in the program: the web preview tests load the web engine from a plug-in.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qel_app::EditorApplication app(argc, argv);
    QApplication::setOrganizationName(qel_app::kOrganizationName);
    QApplication::setApplicationName(qel_app::kApplicationName);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
