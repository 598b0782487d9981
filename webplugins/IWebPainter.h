#pragma once

// The renderer that owns the system web view. Views it makes are opaque to everyone else; a null
// view is accepted everywhere and does nothing (callbacks then receive false).

#include <QString>
#include <QUrl>
#include <QWidget>
#include <QtPlugin>

#include <functional>

#include "webplugins/WebPreviewTypes.h"

class IWebPainter {
  public:
    virtual ~IWebPainter() = default;
    // A new preview widget owned by `parent`; null when the system web view cannot be used.
    virtual QWidget* create_view(QWidget* parent) = 0;
    // String mode: relative references resolve inside the local folder `base_dir`.
    virtual void set_html(QWidget* view, const QString& html, const QUrl& base_dir) = 0;
    virtual bool is_available() = 0;
    // Prints the page shown now; `done` is called once with the outcome.
    virtual void export_pdf(QWidget* view, const QString& pdf_path,
                            std::function<void(bool)> done) = 0;
    // Shows `html` as set_html does, waits until the page says it is rendered, then prints;
    // `done` is called at most once.
    virtual void render_to_pdf(QWidget* view, const QString& html, const QUrl& base_dir,
                               const QString& pdf_path, std::function<void(bool)> done) = 0;
    // Replaces the handler of the messages the page posts (each in JSON form).
    virtual void set_message_handler(QWidget* view,
                                     std::function<void(const QString&)> handler) = 0;
    // Document mode; false only for a null view.
    virtual bool load_preview(QWidget* view, const PreviewRequest& request) = 0;
};

#define IWebPainter_iid "org.qel.IWebPainter/1.2"
Q_DECLARE_INTERFACE(IWebPainter, IWebPainter_iid)
