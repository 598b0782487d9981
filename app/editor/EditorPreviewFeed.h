#pragma once

// Feeds the text tab's Markdown or HTML preview: switches the tab's page stack between the text
// and a preview page, renders the text again after each burst of changes while the preview is
// shown, applies the edits the Markdown preview's block editor sends back, and exports the
// Markdown preview to PDF. It hears the document only while a preview is shown.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "editor/Document.h"

class MarkdownPreview;
struct PreviewEditEvent;

namespace qel_app {

class EditorWidget;
class WebPreviewHost;

class EditorPreviewFeed : public QObject {
    Q_OBJECT

  public:
    // Puts the fallback Markdown page into the tab's page stack, which must exist.
    EditorPreviewFeed(EditorWidget& tab, WebPreviewHost* host);
    // The plug-in's Markdown view points back at this feed: it goes first.
    ~EditorPreviewFeed() override;

    void toggle_preview();
    void leave_preview();
    void refresh_preview();
    bool show_html_page();
    void apply_preview_edit(int ls, int le, const QString& text);
    // False, and `done` is never called, before the Markdown preview was first shown.
    bool export_preview_pdf(const QString& pdf_path, std::function<void(bool)> done);
    // Another text goes into the tab: the preview closes and stops hearing the old one.
    void detach();

    bool preview_active() const { return preview_active_; }
    bool block_editing() const { return block_editor_open_; }
    WebPreviewHost* host() const { return host_; }
    bool is_markdown() const;
    bool is_html() const;
    MarkdownPreview* fallback_page() const { return markdown_page_; }

  private:
    QWidget* markdown_preview_page();
    void on_change(const editor::Document::Change& change);
    void on_edit_event(const PreviewEditEvent& event);
    void on_look_changed();

    EditorWidget& tab_;
    WebPreviewHost* host_ = nullptr;
    MarkdownPreview* markdown_page_ = nullptr;
    QWidget* markdown_view_ = nullptr;
    QWidget* html_view_ = nullptr;
    editor::Document::Subscription subscription_;

    bool preview_active_ = false;
    bool applying_preview_edit_ = false;
    bool block_editor_open_ = false;
    bool preview_refresh_pending_ = false;
    bool preview_refresh_queued_ = false;
    // Text changes seen while the preview is shown, and their count when the block editor
    // opened: its line numbers hold only while nothing else changed the text.
    uint64_t preview_changes_ = 0;
    std::optional<uint64_t> block_editor_changes_;
};

}  // namespace qel_app
