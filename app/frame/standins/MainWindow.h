#pragma once

#include <QMainWindow>
#include <QStringList>

#include <filesystem>

namespace qel_app {

// Stand-in for the main window until it is built: an empty themed window that logs every call
// made to it on the standard error stream.
class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(QWidget* parent);

    void load_plugins(const std::filesystem::path& dir);
    void load_web_plugins(const std::filesystem::path& dir);
    void enable_workspace_saving();
    void restore_project(const QStringList& project_files);
    void show_quarantined(const QString& path);
    void forget_in_sessions(const QString& path);
    void restore_session();
    void activate_and_open(const QStringList& paths);
    bool open_path(const QString& path);
};

}  // namespace qel_app
