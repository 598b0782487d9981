/*
 * Shows a centred label in place of documents and writes a line to stderr for the constructor and
 * the public calls. The calls load, restore and open nothing; activate_and_open() also brings the
 * window forward. The lines share one format, built by log_call().
 */
#include "MainWindow.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include <cstdio>

namespace qel_app {

namespace {

// "[DEBUG][app] MainWindow::<name>" and each argument quoted; lists lead with their length.
void log_call(const char* name, const QStringList& args = {}, bool counted = false) {
    // With counted set, two paths a and b passed to restore_project() give: [DEBUG][app]
    // MainWindow::restore_project 2 "a" "b". An empty list still shows its 0.
    QString line = QStringLiteral("[DEBUG][app] MainWindow::%1").arg(QLatin1String(name));
    if (counted) line += QStringLiteral(" %1").arg(args.size());
    for (const QString& arg : args) line += QStringLiteral(" \"%1\"").arg(arg);
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
}

QString path_text(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Qel"));
    // The document area and the status bar take the theme's colours from the palette and the
    // application style sheet, as the real window's do.
    auto* placeholder = new QLabel(QStringLiteral("Qel"), this);
    placeholder->setObjectName(QStringLiteral("documentArea"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setBackgroundRole(QPalette::Base);
    // A label does not fill its own background by default, so without this the Base role would not
    // show.
    placeholder->setAutoFillBackground(true);
    setCentralWidget(placeholder);
    statusBar()->showMessage(QStringLiteral("Qel %1").arg(QCoreApplication::applicationVersion()));
    resize(900, 600);
    log_call("MainWindow");
}

void MainWindow::load_plugins(const std::filesystem::path& dir) {
    log_call("load_plugins", {path_text(dir)});
}

void MainWindow::load_web_plugins(const std::filesystem::path& dir) {
    log_call("load_web_plugins", {path_text(dir)});
}

void MainWindow::enable_workspace_saving() {
    // Static, so the call is logged once per process, not once per window.
    static bool done = false;
    if (std::exchange(done, true)) return;
    log_call("enable_workspace_saving");
}

void MainWindow::restore_project(const QStringList& project_files) {
    log_call("restore_project", project_files, true);
}

void MainWindow::show_quarantined(const QString& path) {
    log_call("show_quarantined", {path});
}

void MainWindow::forget_in_sessions(const QString& path) {
    log_call("forget_in_sessions", {path});
}

void MainWindow::restore_session() {
    log_call("restore_session");
}

void MainWindow::activate_and_open(const QStringList& paths) {
    log_call("activate_and_open", paths, true);
    // Raising does not bring back a minimized window, so it is restored first.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

bool MainWindow::open_path(const QString& path) {
    log_call("open_path", {path});
    // Reports success for any path, since nothing is looked up.
    return true;
}

}  // namespace qel_app
