#pragma once

// The HTML preview provider: an HTML document shown in the renderer's locked-down document mode.

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <QtPlugin>

#include "webplugins/IWebPainter.h"

class IHtmlViewProvider {
  public:
    virtual ~IHtmlViewProvider() = default;
    virtual void set_renderer(IWebPainter* renderer) = 0;
    // The renderer's view; null without a renderer.
    virtual QWidget* create_view(QWidget* parent) = 0;
    // The document's UTF-8 bytes and its path (empty when untitled); false without a renderer or
    // a view.
    virtual bool show_html(QWidget* view, const QByteArray& html, const QString& file_path) = 0;
};

#define IHtmlViewProvider_iid "org.qel.IHtmlViewProvider/1.0"
Q_DECLARE_INTERFACE(IHtmlViewProvider, IHtmlViewProvider_iid)
