#pragma once

// The stand-in providers' web views: headless start of the engine and pages loaded from files
// (a page given as a string fails from 2 MB on).

#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace webtest {

inline QWebEngineView* new_view(QWidget* parent, bool scripts) {
    // Chromium refuses to run as root without these; offscreen there is no GPU to use.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS") &&
        (::geteuid() == 0 || QGuiApplication::platformName() == QLatin1String("offscreen"))) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu");
    }
    auto* view = new QWebEngineView(parent);
    view->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, scripts);
    return view;
}

// Writes the page under a new name in `folder` and loads it into the view.
inline bool load_page(QWebEngineView* view, const QTemporaryDir& folder, const QByteArray& html,
                      const QString& name) {
    static int serial = 0;
    const QString path = folder.filePath(QStringLiteral("%1-%2").arg(++serial).arg(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) return false;
    file.close();
    view->load(QUrl::fromLocalFile(path));
    return true;
}

}  // namespace webtest
