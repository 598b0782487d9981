#pragma once

// Keeps a language server's copy of the text tab's document in step: opens the document when a
// file small enough to hold as one string is put into the tab, sends the whole text a moment
// after the user stops typing, and closes it when the tab lets go of the file. The tab's
// lspSync signal carries the messages (0 open, 1 change, 2 close) to the window.

#include <QObject>
#include <QString>

class QTimer;

namespace qel_app {

class EditorWidget;

class EditorLspSync : public QObject {
    Q_OBJECT

  public:
    // Connects itself to the tab's edit controller, which must exist.
    explicit EditorLspSync(EditorWidget& tab);

    bool is_open() const { return open_; }
    // Open and the tab has a file.
    bool synced() const;
    // Opens the tab's file, when small enough.
    void open();
    // Another file was loaded: the one the server had open (empty if none) is closed first.
    void reopen(const QString& previous_path);
    // Save As wrote the text under another name: the server's copy follows it.
    void renamed(bool was_open, const QString& old_path);
    // The tab closes.
    void close();

  private:
    EditorWidget& tab_;
    QTimer* timer_ = nullptr;
    bool open_ = false;
};

}  // namespace qel_app
