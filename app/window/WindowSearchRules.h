#pragma once

// The search rules of one window: each of its roots compiled with every project that lists it,
// across all windows, and handed to the Search page and the file-table service once the plug-ins
// are loaded; also the rule-file read errors the window reports. It holds no state of its own:
// the roots and projects are the window's, so a rebuild always starts from what is open now.

#include <QHash>
#include <QString>
#include <QStringList>

namespace qel_app {

class MainWindow;
class WindowNeighbours;
struct RuleFileError;

class WindowSearchRules {
  public:
    WindowSearchRules(MainWindow& window, WindowNeighbours& neighbours);

    // Listens to the rule files and the settings that change the rules.
    void connect_hooks();

    void refresh();
    void push_filter_sets(const QHash<QString, QStringList>& projects_of_root);
    void open_search_settings(const QString& project_file);
    void report_read_error(const RuleFileError& error);
    // The errors of the rule files as they were read before the window existed.
    void report_file_errors();

  private:
    void show_status(const QString& text);

    MainWindow& window_;
    WindowNeighbours& neighbours_;
};

}  // namespace qel_app
