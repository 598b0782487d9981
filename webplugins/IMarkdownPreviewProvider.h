#pragma once

// The Markdown preview provider: a live, editable page of a tab's Markdown text, drawn by the
// renderer it is given once, before any other call.

#include <QString>
#include <QWidget>
#include <QtPlugin>

#include <functional>

#include "webplugins/IWebPainter.h"
#include "webplugins/WebPreviewTypes.h"

class IMarkdownPreviewProvider {
  public:
    virtual ~IMarkdownPreviewProvider() = default;
    virtual void set_renderer(IWebPainter* renderer) = 0;
    // The renderer's view; null without a renderer.
    virtual QWidget* create_view(QWidget* parent) = 0;
    virtual void show_markdown(QWidget* view, const QString& markdown, int font_pt) = 0;
    // A renderer is set and it is available.
    virtual bool is_available() = 0;
    // Renders the text as a print page and writes the PDF; `done` at most once, on the GUI thread.
    virtual void export_pdf(QWidget* view, const QString& markdown, const QString& pdf_path,
                            int font_pt, std::function<void(bool)> done) = 0;
    // Edits made in this view's preview are reported to `handler`, on the GUI thread.
    virtual void set_edit_handler(QWidget* view,
                                  std::function<void(const PreviewEditEvent&)> handler) = 0;
};

#define IMarkdownPreviewProvider_iid "org.qel.IMarkdownPreviewProvider/1.1"
Q_DECLARE_INTERFACE(IMarkdownPreviewProvider, IMarkdownPreviewProvider_iid)
