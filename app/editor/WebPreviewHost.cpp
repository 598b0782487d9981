/*
 * Finds the plug-in libraries in a folder, loads them through one shared routine and connects the
 * renderer to the two providers. The renderer comes first because both providers need it; after
 * that either provider may be missing without stopping the other. Failures are reported on stderr
 * and leave the matching pointer null.
 */
#include "app/editor/WebPreviewHost.h"

#include <QFile>
#include <QPluginLoader>

#include <cstdio>
#include <vector>

namespace qel_app {

namespace {

// The library of a base name: CMake's "lib<name>.so" first, then "<name>.so".
QString plugin_path(const QDir& dir, const QString& name) {
    for (const QString& file :
         {QStringLiteral("lib") + name + QStringLiteral(".so"), name + QStringLiteral(".so")}) {
        const QString path = dir.filePath(file);
        if (QFile::exists(path)) return path;
    }
    return {};
}

// Returns the interface as a void pointer, so the caller must cast it to exactly the type that
// `iid` names. Null means no library was found, it did not load, or its root object does not know
// the interface.
void* load_plugin(const QDir& dir, const QString& name, const char* iid,
                  QList<QJsonObject>& plugins) {
    const QString path = plugin_path(dir, name);
    if (path.isEmpty()) return nullptr;
    auto* loader = new QPluginLoader(path);
    QObject* instance = loader->instance();
    void* cast = instance != nullptr ? instance->qt_metacast(iid) : nullptr;
    if (cast == nullptr) {
        // Unloaded explicitly, since deleting a QPluginLoader does not unload its library.
        loader->unload();
        delete loader;
        return nullptr;
    }
    // The loader is never deleted: the plug-in stays loaded until the process ends. Kept in a
    // list that is never freed, so it is still reachable then and no leak check names it.
    static auto* const loaders = new std::vector<QPluginLoader*>;
    loaders->push_back(loader);
    // Reached only after the interface was found, so a rejected library leaves no entry in the
    // list.
    plugins.append(loader->metaData().value(QStringLiteral("MetaData")).toObject());
    return cast;
}

void warn_missing(const char* name, const QString& folder, const char* consequence) {
    std::fprintf(stderr, "[WARN][WebPreviewHost] Missing %s in %s — %s\n", name,
                 QDir(folder).absolutePath().toUtf8().constData(), consequence);
    std::fflush(stderr);
}

}  // namespace

IWebPainter* WebPreviewHost::load_renderer(const QDir& dir, const QString& name,
                                           QList<QJsonObject>& plugins) {
    // The cast is valid because qt_metacast was asked for this same interface and has already
    // adjusted the pointer to it.
    return static_cast<IWebPainter*>(load_plugin(dir, name, IWebPainter_iid, plugins));
}

IMarkdownPreviewProvider* WebPreviewHost::load_markdown_provider(const QDir& dir,
                                                                 const QString& name,
                                                                 QList<QJsonObject>& plugins) {
    return static_cast<IMarkdownPreviewProvider*>(
        load_plugin(dir, name, IMarkdownPreviewProvider_iid, plugins));
}

IHtmlViewProvider* WebPreviewHost::load_html_provider(const QDir& dir, const QString& name,
                                                      QList<QJsonObject>& plugins) {
    return static_cast<IHtmlViewProvider*>(load_plugin(dir, name, IHtmlViewProvider_iid, plugins));
}

bool WebPreviewHost::load(const QString& folder) {
    // One provider is enough to end here: a later call, even with another folder, does not try
    // again for the one that is missing.
    if (markdown_provider != nullptr || html_provider != nullptr) return true;
    const QDir dir(folder);
    IWebPainter* renderer = load_renderer(dir, QStringLiteral("webpaint"), plugins);
    if (renderer == nullptr) {
        warn_missing("webpaint", folder,
                     "Markdown preview falls back to plain text, HTML preview is off");
        // Without a renderer neither provider is tried, and both pointers stay null.
        return false;
    }
    if (auto* provider = load_markdown_provider(dir, QStringLiteral("mermaid_preview"), plugins)) {
        // The renderer is handed over before the pointer is stored in the public member, so
        // whoever finds a provider there gets one that has its renderer.
        provider->set_renderer(renderer);
        markdown_provider = provider;
    } else {
        warn_missing("mermaid_preview", folder,
                     "Markdown preview falls back to plain text (no mermaid diagrams)");
    }
    if (auto* provider = load_html_provider(dir, QStringLiteral("html_view"), plugins)) {
        provider->set_renderer(renderer);
        html_provider = provider;
    } else {
        warn_missing("html_view", folder, "HTML preview is off");
    }
    // A renderer alone does not count as success; with mermaid_preview missing and html_view
    // loaded the result is still true, so callers must check each pointer before using it.
    return markdown_provider != nullptr || html_provider != nullptr;
}

}  // namespace qel_app
