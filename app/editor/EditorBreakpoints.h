#pragma once

// The breakpoint lines of the text tab: toggled from the gutter, moved with the lines when edits
// add or remove line breaks above them, and cleared when another text is put into the tab. It
// hears the document for that and hands the lines to the view after each change.

#include <QObject>

#include <cstdint>
#include <set>

#include "editor/Document.h"

namespace qel_app {

class EditorWidget;

class EditorBreakpoints : public QObject {
    Q_OBJECT

  public:
    // Connects itself to the tab's view, which must exist.
    explicit EditorBreakpoints(EditorWidget& tab);

    void toggle_breakpoint(uint32_t line);
    const std::set<uint32_t>& lines() const { return lines_; }
    // Another text goes into the tab: its marks go with the old one.
    void detach();
    // Hears the new document.
    void attach();

  private:
    void on_change(const editor::Document::Change& change);
    void push();

    EditorWidget& tab_;
    editor::Document::Subscription subscription_;
    std::set<uint32_t> lines_;
};

}  // namespace qel_app
