#pragma once

// The window's side of the About box and of updates: the licence notices installed beside the
// program, the status-bar pill that shows a ready update, the update dialog, one install attempt
// at a time after every window dealt with its unsaved work, and the settings page's update and
// restart requests.

#include <QString>

namespace qel_app {

class MainWindow;
class WindowNeighbours;
class WindowPrompts;

// The address of the Qt sources the program was built against, on the Qt project's server.
QString qt_source_url();

class WindowUpdates {
  public:
    WindowUpdates(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours);

    void on_action_about();
    void open_installed_document(const QString& name);
    void on_action_check_updates();
    void update_update_pill();
    bool install_update_now();
    // The settings page's Update button.
    void on_update_requested();
    // Every state the service enters, while the window waits for a download to install.
    void on_update_state_changed(int state);
    bool install_when_ready() const { return install_when_ready_; }

  private:
    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    bool install_when_ready_ = false;
    bool installing_update_ = false;
};

}  // namespace qel_app
