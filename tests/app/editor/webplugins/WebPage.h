#pragma once

// The stand-in providers' web views: headless start of the engine and pages loaded from files
// (a page given as a string fails from 2 MB on).

#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <utility>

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

// The pages written for the views, one file a view: a page's file goes when the next one
// replaces it or its view is destroyed, and the folder when the process ends (the plug-ins are
// never unloaded, so their instances never are deleted).
class PageFiles {
  public:
    // Writes the page under a new name and loads it into the view.
    bool load(QWebEngineView* view, const QByteArray& html, const QString& name) {
        QTemporaryDir& dir = folder();
        const QString path = dir.filePath(QStringLiteral("%1-%2").arg(++serial_).arg(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size()) {
            file.close();
            QFile::remove(path);
            return false;
        }
        file.close();
        view->load(QUrl::fromLocalFile(path));
        const auto at = current_.find(view);
        if (at == current_.end()) {
            current_.insert(view, path);
            QObject::connect(view, &QObject::destroyed,
                             [this, view] { QFile::remove(current_.take(view)); });
        } else {
            QFile::remove(std::exchange(*at, path));
        }
        return true;
    }

  private:
    static QTemporaryDir& folder() {
        static QTemporaryDir dir;
        return dir;
    }

    int serial_ = 0;
    QHash<QObject*, QString> current_;
};

}  // namespace webtest
