/*
 * Starts the editor, runs its event loop and, when asked, starts the program again afterwards. The
 * order of steps in main() matters: settings are found by the application's names, and language,
 * theme and fonts are set before the window is built. The command line then decides whether this
 * process hands its paths to a running copy or opens them itself. A self-test run takes its own
 * way at the settings, at the single-instance check and once the window is shown.
 */
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/frame/AppIcon.h"
#include "app/frame/AppInfo.h"
#include "app/frame/EditorApplication.h"
#include "app/frame/EditorSettings.h"
#include "app/frame/FontManager.h"
#include "app/frame/InterfaceLanguage.h"
#include "app/frame/LineIndexCache.h"
#include "app/frame/Packaging.h"
#include "app/frame/Restart.h"
#include "app/frame/SelfTestSetup.h"
#include "app/frame/SettingsMigration.h"
#include "app/frame/SingleInstance.h"
#include "app/frame/SystemColorScheme.h"
#include "app/frame/ThemeManager.h"
#include "app/services/ContentIndexService.h"
#include "app/services/FileTableService.h"
#include "app/settings/selftest/SelfTestRunner.h"
#include "app/settings/updates/UpdateService.h"
#include "app/window/MainWindow.h"
#include "app/window/ViewerKinds.h"
#include "app/workspace/PendingOpenGuard.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/SessionMarks.h"
#include "app/workspace/SessionStore.h"

using namespace qel_app;

namespace {

// Only the presence of this variable counts; its value is not read.
constexpr const char* kRestartWhenReadyVariable = "QEL_TEST_RESTART_WHEN_READY";

// Copies the settings of an older location into the empty current one, newest location first.
void migrate_legacy_settings() {
    // Opens the store named by the organisation and application names, so main() must have set
    // both before this call.
    QSettings current;
    // A single existing key is enough to stop, so settings already in use are not mixed with old
    // ones.
    if (!current.allKeys().isEmpty()) return;
    QSettings dwo(QStringLiteral("Brenx"), QStringLiteral("dwo"));
    // The second location is tried only when this one reports that nothing was migrated.
    if (migrate_settings(current, dwo)) return;
    QSettings editor(QStringLiteral("editor"), QStringLiteral("editor"));
    migrate_settings(current, editor);
}

// Starts from the program's own folder, so the working directory has no influence. The application
// object must exist by then.
std::filesystem::path folder_beside_program(const char* name) {
    return std::filesystem::path(
               QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString()) /
           name;
}

// Connected late in main(), so a run that returns early, such as a self-test, never gets here and
// leaves no clean-shutdown mark.
void on_about_to_quit() {
    mark_clean_shutdown();
    clear_pending_open();
    ContentIndexService::instance().stop();
    FileTableService::instance().shutdown();
}

}  // namespace

int main(int argc, char** argv) {
    // The web preview plug-ins bring the web engine in, which needs shared GL contexts from the
    // start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    EditorApplication app(argc, argv);
    QCoreApplication::setOrganizationName(kOrganizationName);
    QCoreApplication::setApplicationName(kApplicationName);
    QCoreApplication::setApplicationVersion(application_version());

    // Settings must be redirected before anything reads them, so this comes before the parser.
    const QStringList raw_args = QCoreApplication::arguments();
    // Taken from the raw arguments because the choice is needed before the parser exists.
    const QString report = self_test::report_path_arg(raw_args);
    const bool self_test_run = self_test::requested(raw_args);

    if (!self_test_run) {
        migrate_legacy_settings();
        remove_line_index_cache();
    } else {
        // A missing report path is a usage error with status 2; a failed setup below gives 1.
        if (report.isEmpty()) {
            std::fprintf(stderr, "[ERROR][app] --self-test needs a report path\n");
            return 2;
        }
        if (!self_test::isolate_settings()) {
            std::fprintf(stderr, "[ERROR][app] self-test: no temporary settings dir\n");
            return 1;
        }
        // Done after both checks, so their messages still reach the caller's own stderr.
        self_test::redirect_stderr(self_test::log_path(report));
    }

    install_translators(ui_language_setting());
    apply_app_icon();
    QObject::connect(&SystemColorScheme::instance(), &SystemColorScheme::changed, &app,
                     &apply_app_icon);

    ThemeManager::instance().load_settings();

    FontManager& fonts = FontManager::instance();
    FontManager::register_fonts();
    fonts.apply_ui_font();
    EditorSettings::instance();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Cross-platform extensible text editor"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QCoreApplication::translate("main", "Files or directories to open."),
        QStringLiteral("[files...]"));
    // Its value was already read above. It is registered so that the parser does not reject it as
    // unknown and end the process.
    QCommandLineOption self_test_option(QStringLiteral("self-test"), QString(),
                                        QStringLiteral("report"));
    self_test_option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(self_test_option);
    // Exits by itself on --help, --version or an unknown option, so nothing below runs in those
    // cases.
    parser.process(app);

    QStringList paths;
    // Made absolute here because a running copy that receives the paths may have another working
    // directory.
    for (const QString& arg : parser.positionalArguments())
        paths.append(QFileInfo(arg).absoluteFilePath());

    SingleInstance instance(single_instance_name(), nullptr);
    if (!self_test_run) {
        // When the paths were handed over, this process ends with status 0 before any window is
        // built. Otherwise it becomes the one that listens. A self-test does neither, so it cannot
        // end up in a running editor.
        if (instance.send(paths)) return 0;
        instance.listen();
    }

    if (self_update_allowed()) {
        updates::UpdateService::instance();
        updates::remove_stale_downloads();
    }
    ContentIndexService::instance();
    install_viewer_kinds();

    // Held by pointer so that it can be destroyed before a restart, ahead of the end of main().
    auto window = std::make_unique<MainWindow>(nullptr);
    window->load_plugins(folder_beside_program("plugins"));
    window->load_web_plugins(folder_beside_program("webplugins"));
    window->show();

    // Returns before state saving, session restore and the quit handler are set up, and without
    // entering the event loop.
    if (self_test_run) return SelfTestRunner::run(*window, report);

    window->begin_state_saving();
    if (!take_clean_shutdown()) qInfo("Previous run did not exit cleanly");

    QStringList project_files;
    // Paths are split in two: project files go to restore_project() together, the others are
    // opened one by one further down.
    for (const QString& path : paths)
        if (is_project_file_path(path)) project_files.append(path);
    window->restore_project(project_files);

    // An empty result means there is no path to deal with. Otherwise it is dropped from the stored
    // session and the window's sessions before restore_session() runs, so the restore does not
    // open it again.
    const QString crashed_on = strike_pending_open();
    if (!crashed_on.isEmpty()) {
        // A record that crashed its restore is told about when the restore reaches it.
        if (!crashed_on.endsWith(QStringLiteral(".qelrec"))) window->show_quarantined(crashed_on);
        drop_quarantined_from_session({crashed_on});
        window->forget_in_sessions(crashed_on);
    }

    // A zero timer fires only once events are processed, so the session is restored after the
    // paths from the command line were opened below.
    QTimer::singleShot(0, window.get(), &MainWindow::restore_session);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, &on_about_to_quit);
    QObject::connect(&instance, &SingleInstance::pathsReceived, window.get(),
                     &MainWindow::activate_and_open);
    QObject::connect(&app, &EditorApplication::filesOpenRequested, window.get(),
                     &MainWindow::activate_and_open);
    app.mark_ready();
    for (const QString& path : paths)
        if (!is_project_file_path(path)) window->open_path(path);
    // The end-to-end tests' stand-in for the settings page's restart button. Taken out of the
    // environment first, so that the new process does not restart again.
    if (qEnvironmentVariableIsSet(kRestartWhenReadyVariable)) {
        qunsetenv(kRestartWhenReadyVariable);
        QTimer::singleShot(0, window.get(), &MainWindow::restart_when_allowed);
    }

    const int status = QApplication::exec();

    const bool installing = updates::UpdateService::instance().state() == updates::UpdateService::Installing;
    if (restart_requested() || installing) {
        // Closed before the new process starts, so that it does not find this one and hand its
        // paths to it. The window goes next, while the application object still exists.
        instance.close();
        window.reset();
        // A plain restart does not wait. With an installer running, the program is started again
        // only if wait_for_installer() returns true.
        if (!installing || updates::wait_for_installer()) {
            if (!restart_application())
                std::fprintf(stderr, "[WARN][app] restart: could not start %s\n",
                             QFile::encodeName(restart_program()).constData());
        }
    }
    return status;
}
