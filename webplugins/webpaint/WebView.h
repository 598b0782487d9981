#pragma once

// The renderer's side of the web preview interface: views over Qt WebEngine, each with its own
// hosts on the two schemes of this plug-in.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "webplugins/WebPreviewTypes.h"

namespace webpaint {

// The schemes of the document host and of the assets host. They must be registered before the
// engine makes its first object; registering twice does nothing.
inline constexpr char kDocumentScheme[] = "qel-doc";
inline constexpr char kAssetsScheme[] = "qel-assets";
void register_schemes();

// A new view, or null with a warning on the standard error stream when the engine cannot run.
QWidget* create_web_view(QWidget* parent);

// AppLocalData/"webview2", made when missing; empty when it cannot be made.
QString webview_user_data_dir();

// The interface's view operations on a view this renderer made; a null or foreign view does
// nothing (a result is false).
void set_html(QWidget* view, const QString& html, const QUrl& base_dir);
void set_message_handler(QWidget* view, std::function<void(const QString&)> handler);
bool load_preview(QWidget* view, const PreviewRequest& request);
// Printing to PDF (A4 portrait, the engine's default layout); each `done` runs at most once.
void export_pdf(QWidget* view, const QString& pdf_path, std::function<void(bool)> done);
void render_to_pdf(QWidget* view, const QString& html, const QUrl& base_dir,
                   const QString& pdf_path, std::function<void(bool)> done);

}  // namespace webpaint
