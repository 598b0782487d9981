#pragma once

// The left column of one window: the activity bar, the side panel with its pages (folders,
// search, plug-ins, source control), the quarantine banner above the tabs, and the switch between
// the working area and the settings page. It owns these widgets and which page shows at what
// width; the window places the tabs in the column it builds.

#include <QString>

class QSplitter;
class QStackedWidget;
class QWidget;

namespace qel_app {

class ActivityBar;
class MainWindow;
class ProjectTreePanel;
class QuarantineBanner;
class WindowNeighbours;

class SidePanel {
  public:
    SidePanel(MainWindow& window, WindowNeighbours& neighbours);

    // The side pages, then the activity bar and the central area around the window's tabs.
    void build_side_panel();
    void build_activity_bar();

    void on_activity(const QString& id);
    void show_side_page(const QString& id);
    void hide_side_panel();
    void on_toggle_side_bar();
    void show_settings_page();
    void apply_panel_font();
    void apply_ui_font();

    ActivityBar* activity_bar() const { return activity_bar_; }
    QSplitter* side_splitter() const { return side_splitter_; }
    QStackedWidget* side_stack() const { return side_stack_; }
    QStackedWidget* main_stack() const { return main_stack_; }
    QWidget* settings_view() const { return settings_view_; }
    ProjectTreePanel* project_panel() const { return project_panel_; }
    QuarantineBanner* quarantine_banner() const { return quarantine_banner_; }
    QWidget* find_dock() const { return find_dock_; }
    QWidget* plugins_panel() const { return plugins_panel_; }
    const QString& side_page() const { return side_page_; }
    int side_width() const { return side_width_; }

  private:
    // Closing the screen, clearing the projects' caches and opening a rule file.
    void connect_settings_view();

    MainWindow& window_;
    WindowNeighbours& neighbours_;
    ActivityBar* activity_bar_ = nullptr;
    QSplitter* side_splitter_ = nullptr;
    QStackedWidget* side_stack_ = nullptr;
    QStackedWidget* main_stack_ = nullptr;
    QWidget* settings_view_ = nullptr;
    ProjectTreePanel* project_panel_ = nullptr;
    QuarantineBanner* quarantine_banner_ = nullptr;
    QWidget* find_dock_ = nullptr;
    QWidget* plugins_panel_ = nullptr;
    QWidget* source_control_panel_ = nullptr;
    // The width the panel comes back at after it was hidden.
    int side_width_ = 270;
    // Empty while the panel is hidden.
    QString side_page_;
};

}  // namespace qel_app
