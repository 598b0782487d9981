#pragma once

// Folders offered for an exclusion from the system's malware scanner: on their own when they
// join the workspace (when the user switched that on and the scanner is active), after a
// question for broad folders and for the user's own requests, and the outcome of this window's
// requests in its status bar. The service is shared by every window; each answers only its own.

#include <QSet>
#include <QString>
#include <QStringList>

namespace qel_app {

class MainWindow;
class WindowNeighbours;
class WindowPrompts;

// The folders with native separators, joined with ", ".
QString join_native_paths(const QStringList& folders);

class WindowDefender {
  public:
    WindowDefender(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours);

    void maybe_exclude_from_defender(const QStringList& folders);
    void ask_defender_exclusion(const QStringList& folders);
    void request_defender_exclusion(const QStringList& folders);
    void report_defender_result(int id, const QStringList& added, const QStringList& failed);
    // Whether the folders panel and the project menu offer an exclusion for the folders.
    bool needs_exclusion(const QStringList& folders) const;
    const QSet<int>& requests() const { return defender_requests_; }

  private:
    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    QSet<int> defender_requests_;
    bool defender_connected_ = false;
};

}  // namespace qel_app
