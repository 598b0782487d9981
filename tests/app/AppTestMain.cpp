// The app tests share one application object, the program's own so that tests can post it the
// events the program receives, headless unless a platform was chosen, with the names the program
// sets so that every QSettings lands in the test's own folder (see frame/TempSettings.h).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "app/frame/AppInfo.h"
#include "app/frame/EditorApplication.h"
#include "app/frame/InterfaceLanguage.h"

namespace {

// Each test starts as it would in a process of its own (as CTest runs them): a fresh home for
// the standard locations and the settings file, and the application's font, palette, style sheet
// and default locale as the first test found them. Without this, a window one test opens leaves its fonts and
// records behind for the next.
class FreshStatePerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshStatePerTest(QByteArray base_home)
        : base_home_(std::move(base_home)),
          font_(QApplication::font()),
          palette_(QApplication::palette()),
          sheet_(qApp->styleSheet()) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        home_ = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home_->path().toLocal8Bit());
        qputenv("QEL_TEST_PRIVATE_HOME", home_->path().toLocal8Bit());
        // Qt fixes the settings folder at its first use: move it by hand.
        set_settings_folder(home_->path());
    }

    void OnTestEnd(const ::testing::TestInfo&) override {
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
        if (qApp->styleSheet() != sheet_) qApp->setStyleSheet(sheet_);
        QLocale::setDefault(locale_);
        // A test that picks an interface language leaves its catalogues installed otherwise, and
        // later tests would read translated plural forms.
        qel_app::remove_translators();
        qputenv("HOME", base_home_);
        qputenv("QEL_TEST_PRIVATE_HOME", base_home_);
        set_settings_folder(QString::fromLocal8Bit(base_home_));
        home_.reset();
    }

private:
    static void set_settings_folder(const QString& home) {
        const QString folder = home + QStringLiteral("/.qttest/config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    }

    QByteArray base_home_;
    QFont font_;
    QPalette palette_;
    QString sheet_;
    QLocale locale_;
    std::unique_ptr<QTemporaryDir> home_;
};

}  // namespace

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
    // A child run keeps the home its parent gave it.
    if (home)
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new FreshStatePerTest(home->path().toLocal8Bit()));
    return RUN_ALL_TESTS();
}
