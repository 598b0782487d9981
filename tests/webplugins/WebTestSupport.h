#pragma once

// What the web plug-in tests share: the plug-ins as the host loads them, waits for a view's
// pages, scripts run in the page, the test web server and a log of the files opened in folders.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <optional>

#include "app/editor/WebPreviewHost.h"

namespace webtest {

// The build's web plug-ins, loaded once as the program loads them.
inline qel_app::WebPreviewHost& host() {
    static qel_app::WebPreviewHost* loaded = [] {
        auto* h = new qel_app::WebPreviewHost;
        h->load(QStringLiteral(QEL_WEBPLUGIN_DIR));
        return h;
    }();
    return *loaded;
}

inline IWebPainter* renderer() {
    QList<QJsonObject> plugins;
    return qel_app::WebPreviewHost::load_renderer(QDir(QStringLiteral(QEL_WEBPLUGIN_DIR)),
                                                  QStringLiteral("webpaint"), plugins);
}

// The engine's view inside a preview view; null before the view was first shown.
inline QWebEngineView* engine_view(QWidget* view) {
    return view != nullptr ? view->findChild<QWebEngineView*>() : nullptr;
}

// Waits for the next finished load of the view's page; its outcome.
inline bool wait_for_load(QSignalSpy& spy, int timeout_ms = 30000) {
    if (spy.isEmpty() && !spy.wait(timeout_ms)) return false;
    const bool ok = spy.takeFirst().at(0).toBool();
    return ok;
}

// Runs a script in the page's own world (or the program's, which runs also where page scripts
// are off) and waits for its value.
inline QVariant run_js(QWidget* view, const QString& script,
                       quint32 world = QWebEngineScript::ApplicationWorld) {
    QWebEngineView* web = engine_view(view);
    if (web == nullptr) return {};
    std::optional<QVariant> result;
    web->page()->runJavaScript(script, world, [&result](const QVariant& v) { result = v; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000)) return {};
    return result.value_or(QVariant());
}

// Polls a script until it gives true; false when it never does.
inline bool wait_for_js(QWidget* view, const QString& condition,
                        quint32 world = QWebEngineScript::ApplicationWorld) {
    for (int i = 0; i < 300; ++i) {
        if (run_js(view, condition, world).toBool()) return true;
        QTest::qWait(100);
    }
    return false;
}

// A python3 web server on 127.0.0.1 over a folder, with the paths it was asked for.
class WebServer {
  public:
    explicit WebServer(const QString& folder) {
        process_.start(QStringLiteral("python3"),
                       {QStringLiteral(QEL_WEB_SERVER_SCRIPT), folder});
        if (!process_.waitForStarted(10000)) return;
        while (port_ == 0 && process_.waitForReadyRead(10000)) {
            if (process_.canReadLine()) port_ = process_.readLine().trimmed().toInt();
        }
    }
    ~WebServer() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    int port() const { return port_; }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(path);
    }
    // Every request line so far ("GET /path").
    QStringList requests() {
        process_.waitForReadyRead(200);
        while (process_.canReadLine())
            seen_ << QString::fromUtf8(process_.readLine().trimmed());
        return seen_;
    }

  private:
    QProcess process_;
    int port_ = 0;
    QStringList seen_;
};

// The names opened in the watched folders (inotify, whoever opened them).
class OpenLog {
  public:
    OpenLog() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenLog() {
        if (fd_ >= 0) ::close(fd_);
    }
    void watch(const QString& folder) {
        const int wd = inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN);
        if (wd >= 0) folders_.insert(wd, folder);
    }
    // "folder/name" of each open so far.
    QStringList opened() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
                log_ << folders_.value(event->wd) + QLatin1Char('/') + name;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
        return log_;
    }

  private:
    int fd_;
    QHash<int, QString> folders_;
    QStringList log_;
};

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> urls;

  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

}  // namespace webtest
