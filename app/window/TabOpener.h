#pragma once

// Opening by kind in one window: a path as a folder, a project file or a file; a file as a table,
// an image, a rich document, a PDF or text, through the factories of TabKinds; the reuse of a tab
// that already holds the file, the quarantine and binary questions (logged instead while a
// session restore opens an entry), reopening with another encoding, and a text opened beside
// its source. It holds no state: what a restore needs to know lives in the SessionRestorer.

#include <QString>
#include <QStringList>

#include <optional>

#include "editor/Encoding.h"

namespace editor {
class PluginManager;
}

namespace qel_app {

class DocumentTab;
class EditorWidget;
class MainWindow;
class PendingOpenGuard;
class WindowNeighbours;
class WindowPrompts;

class TabOpener {
  public:
    TabOpener(MainWindow& window, WindowPrompts& prompts, WindowNeighbours& neighbours,
              editor::PluginManager& plugins);

    bool open_path(const QString& path);
    void open_paths(const QStringList& paths);
    bool open_file(const QString& path, bool as_text,
                   std::optional<editor::encoding::TextEncoding> encoding);
    void activate_and_open(const QStringList& paths);
    void on_action_open_file();
    void on_action_reopen_with_encoding(editor::encoding::TextEncoding encoding);
    void open_beside(EditorWidget* source, const QString& text, const QString& title);

    bool confirm_quarantined(const QString& path);
    bool confirm_binary(const QString& path, const QString& extension, bool as_text);
    // The tab holding `path` under any spelling of it, or -1.
    int index_of_open_file(const QString& path) const;
    void log_open_error(const QString& title, const QString& text);

  private:
    bool open_pdf(const QString& path, PendingOpenGuard& guard);
    void add_document_tab(DocumentTab* tab, const QString& path);
    void after_text_tab_added(const QString& path);

    MainWindow& window_;
    WindowPrompts& prompts_;
    WindowNeighbours& neighbours_;
    editor::PluginManager& plugins_;
};

}  // namespace qel_app
