#pragma once

// The host of the three web preview plug-ins: loaded once at start-up from one folder, the
// renderer handed to both providers, and everything kept loaded until the process ends (the
// providers hold the renderer and the views hold the engine).

#include <QDir>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "webplugins/IHtmlViewProvider.h"
#include "webplugins/IMarkdownPreviewProvider.h"
#include "webplugins/IWebPainter.h"

namespace qel_app {

class WebPreviewHost {
  public:
    WebPreviewHost() = default;
    WebPreviewHost(const WebPreviewHost&) = delete;
    WebPreviewHost& operator=(const WebPreviewHost&) = delete;

    // True when at least one provider is loaded (at once when one was loaded before).
    bool load(const QString& folder);

    // One plug-in from `dir` by its base name: the interface, or null when it is missing, no Qt
    // plug-in or does not implement it. The "MetaData" of a loaded one is appended to `plugins`.
    static IWebPainter* load_renderer(const QDir& dir, const QString& name,
                                      QList<QJsonObject>& plugins);
    static IMarkdownPreviewProvider* load_markdown_provider(const QDir& dir, const QString& name,
                                                            QList<QJsonObject>& plugins);
    static IHtmlViewProvider* load_html_provider(const QDir& dir, const QString& name,
                                                 QList<QJsonObject>& plugins);

    // The "MetaData" object of each web plug-in loaded, in load order.
    QList<QJsonObject> plugins;
    IMarkdownPreviewProvider* markdown_provider = nullptr;
    IHtmlViewProvider* html_provider = nullptr;
};

}  // namespace qel_app
