/*
 * Shows HTML in a Qt WebEngine widget in one of two modes: a string, rendered with a message
 * channel and an assets folder, or a document whose navigation and requests are held to its own
 * host. Each view has its own host name, by which the shared profile's scheme handlers find it and
 * let it answer. Content given before the first show waits in members until init builds the page.
 * Messages from the page steer key handling and PDF jobs. Prints are tracked by output path and
 * can outlive the view.
 */
#include "WebView.h"

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "DocumentServer.h"
#include "KeyHandoff.h"
#include "NavigationPolicy.h"
#include "app/frame/ExternalLinks.h"

namespace webpaint {

namespace fs = std::filesystem;

namespace {

const char kFallbackWarning[] =
    " — Markdown preview falls back to plain text (no mermaid diagrams)\n";

// From the print request to the page's word that it is drawn.
constexpr int kPdfTimeoutMs = 10000;

// A press on the view this recent makes a link the page reports as clicked count as the user's.
constexpr qint64 kUserInputWindowMs = 1000;

class WebView;

QString root_address(const char* scheme, const QString& host) {
    return QLatin1String(scheme) + QStringLiteral("://") + host + QLatin1Char('/');
}

// The part of a request's address after the host's root, or nothing for another host.
std::optional<QByteArray> path_after_root(const QUrl& url, const char* scheme,
                                          const QString& host) {
    // Scheme and host ignore case, so the comparison is in lower case, but the rest is cut from
    // the original and keeps its case and escapes. The slash that ends the root keeps host "v1"
    // from matching "v10".
    const QByteArray full = url.toEncoded();
    const QByteArray root = root_address(scheme, host).toUtf8();
    if (!full.toLower().startsWith(root.toLower())) return std::nullopt;
    return full.mid(root.size());
}

// Hands a checked file to the job; a file that cannot be opened is not found.
void reply_with_file(QWebEngineUrlRequestJob* job, const QString& root, const fs::path& file,
                     const QByteArray& type) {
    // `file` is canonical and open_under_root compares the paths as text, so the root must be
    // brought to canonical form too.
    std::error_code error;
    const fs::path canonical_root =
        fs::weakly_canonical(fs::path(QFile::encodeName(root).toStdString()), error);
    const int fd = error ? -1 : open_under_root(canonical_root, file);
    if (fd < 0) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job is the parent, so the device lives until the job is gone. After a successful open
    // AutoCloseHandle makes the file close the descriptor; until then it is this function's to
    // close.
    auto* device = new QFile(job);
    if (!device->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(type, device);
}

void reply_with_bytes(QWebEngineUrlRequestJob* job, const QByteArray& bytes,
                      const QByteArray& type) {
    // The buffer belongs to the job and shares the bytes with the caller, so the page is not
    // copied and stays valid if the view moves on to another one.
    auto* device = new QBuffer(job);
    device->setData(bytes);
    device->open(QIODevice::ReadOnly);
    job->reply(type, device);
}

// A document with an element put in at one place, read without copying the document.
class SplicedDevice : public QIODevice {
  public:
    // `at` must lie between 0 and the size of `text`, as policy_meta_position returns it; readData
    // does not check it.
    SplicedDevice(QByteArray text, qsizetype at, QByteArray insert, QObject* parent)
        : QIODevice(parent), text_(std::move(text)), at_(at), insert_(std::move(insert)) {}
    qint64 size() const override { return text_.size() + insert_.size(); }
    bool atEnd() const override { return pos() >= size(); }

  protected:
    // Reads from three stretches: the text before at_, the insert, and the rest of the text. With
    // "abcd", at_ 1 and insert "XY" the device reads "aXYbcd"; position 3 is past the insert, so
    // it maps to 3 - 2 = 1 in the text, the "b". One call may cross several stretches, and since
    // pos() does not move during the call the loop adds `done` itself.
    qint64 readData(char* data, qint64 max) override {
        qint64 done = 0;
        for (qint64 p = pos(); done < max && p < size(); p = pos() + done) {
            const char* from;
            qint64 left;
            if (p < at_) {
                from = text_.constData() + p;
                left = at_ - p;
            } else if (p < at_ + insert_.size()) {
                from = insert_.constData() + (p - at_);
                left = at_ + insert_.size() - p;
            } else {
                from = text_.constData() + (p - insert_.size());
                left = size() - p;
            }
            const qint64 n = std::min(left, max - done);
            std::memcpy(data + done, from, size_t(n));
            done += n;
        }
        return done;
    }
    // The device is for reading, so a write reports an error.
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray text_;
    // An offset into text_, and also the position in the device where the insert begins.
    qsizetype at_;
    QByteArray insert_;
};

// Page messages arrive here through the web channel.
class Bridge : public QObject {
    Q_OBJECT

  public:
    // `deliver` must hold a function, because post calls it without a check.
    explicit Bridge(std::function<void(const QString&)> deliver) : deliver_(std::move(deliver)) {}
    // Q_INVOKABLE is what lets the channel offer this to the page's script as bridge.post.
    Q_INVOKABLE void post(const QString& message) { deliver_(message); }

  private:
    std::function<void(const QString&)> deliver_;
};

// Passes the navigations of main frame and sub-frames to the view's rules, and refuses them once
// the view is gone.
class PreviewPage : public QWebEnginePage {
  public:
    // The page may outlive its view while a print ends (see ~WebView): it asks `alive` first.
    PreviewPage(QWebEngineProfile* profile, WebView* owner, std::weak_ptr<bool> alive,
                QObject* parent)
        : QWebEnginePage(profile, parent), owner_(owner), alive_(std::move(alive)) {}
    WebView* owner() const { return alive_.lock() ? owner_ : nullptr; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;

  private:
    // Not owned, and dangling once alive_ has expired, so it may be used only after alive_ is
    // checked.
    WebView* owner_;
    std::weak_ptr<bool> alive_;
};

// Asks the view about the requests its page makes, and blocks them when the view no longer exists.
class HostGuard : public QWebEngineUrlRequestInterceptor {
  public:
    HostGuard(WebView* owner, std::weak_ptr<bool> alive, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), owner_(owner), alive_(std::move(alive)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    WebView* owner_;
    std::weak_ptr<bool> alive_;
};

// The widget the program sees; the engine's view is its child. page_ is null until the first show,
// so set_html and load_preview store their content and the render step runs later. load_preview
// turns document mode on and nothing turns it off again.
class WebView : public QWidget {
    Q_OBJECT

  public:
    explicit WebView(QWidget* parent);
    ~WebView() override;

    void set_html(const QString& html, const QUrl& base_dir);
    bool load_preview(const PreviewRequest& request);
    void export_pdf(const QString& pdf_path, std::function<void(bool)> done);
    void render_to_pdf(const QString& html, const QUrl& base_dir, const QString& pdf_path,
                       std::function<void(bool)> done);
    void set_message_handler(std::function<void(const QString&)> handler) {
        message_handler_ = std::move(handler);
    }

    bool accept_navigation(const QUrl& url, QWebEnginePage::NavigationType type, bool main_frame);
    bool blocks_request(const QUrl& url) const;
    void serve_document(QWebEngineUrlRequestJob* job);
    void serve_assets(QWebEngineUrlRequestJob* job);
    bool document_mode() const { return document_mode_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A key on its way to the page while the page has the focus; true when it stops there.
    bool filter_key(QKeyEvent* key);

  private:
    void init();
    void render_html();
    void show_document();
    void on_message(const QString& message);
    void on_render_done();
    void finish_pending_pdf(bool ok);
    void on_printed(const QString& path, bool ok);
    void on_new_window(QWebEngineNewWindowRequest& request);
    // In string mode scripts run whatever request_ says; the request's setting counts in document
    // mode.
    bool scripts_on() const { return document_mode_ ? request_.scripts_enabled : true; }
    bool user_started(QWebEnginePage::NavigationType type, bool main_frame) const;
    void watch_input(QObject* child);
    static void open_externally(const QUrl& url);

    // The key of this view in registry() and the host part of the addresses it serves.
    QString host_;
    QPointer<QWebEngineView> inner_;
    PreviewPage* page_ = nullptr;
    bool document_mode_ = false;
    // Set while request_ has not been loaded yet, which lets a preview requested before the first
    // show wait for init.
    bool document_pending_ = false;
    // Lets the view's own load of the document through decide_navigation, which would otherwise
    // cancel it as a reload.
    bool allow_same_document_once_ = false;
    PreviewRequest request_;
    QUrl document_url_;
    QString pending_html_;
    QString base_folder_;
    bool started_ = false;
    // Set when the first non-empty folder is taken; from then on assets_folder_ stays the same.
    bool assets_mapped_ = false;
    QString assets_folder_;
    QByteArray page_html_;  // the string-mode page served now
    // The path of that page on the assets host. serve_assets answers it from memory, and
    // accept_navigation refuses other paths on that host in the main frame.
    QByteArray page_name_;
    int page_serial_ = 0;
    QString pdf_path_;
    // The callback of the current rendered job; callbacks of exports are kept in prints_ instead.
    std::function<void(bool)> pdf_done_;
    bool pdf_pending_ = false;
    QTimer* pdf_timer_ = nullptr;
    // The first job gets 1, which leaves 0 free to mark an export in Print.
    int pdf_job_ = 0;  // serial of the latest rendered job
    // Prints the engine runs, oldest first: an export's callback rides with it; a rendered job's
    // print finishes that job only while it is the latest.
    struct Print {
        QString path;
        int job;  // 0 for an export
        std::function<void(bool)> done;
    };
    std::vector<Print> prints_;
    // The view holds the one lasting reference. Page, guard and bridge callback keep weak ones,
    // which expire when the destructor resets this.
    std::shared_ptr<bool> alive_;
    // Follows the page's edit-begin and edit-end messages and decides whether undo and redo stay
    // with the page.
    bool editing_ = false;
    std::function<void(const QString&)> message_handler_;
    // Started again at each press; not valid until the first one.
    QElapsedTimer last_input_;
};

// Views enter in their constructor and leave in their destructor. The entries do not own them.
QHash<QString, QPointer<WebView>>& registry() {
    static QHash<QString, QPointer<WebView>> views;
    return views;
}

// One instance serves each of the two schemes, and the flag tells which. The address's host
// selects the view; an unknown host gives a null pointer and so a failed request.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    SchemeHandler(bool document, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), document_(document) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        WebView* view = registry().value(job->requestUrl().host()).data();
        if (view == nullptr) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        } else if (document_) {
            view->serve_document(job);
        } else {
            view->serve_assets(job);
        }
    }

  private:
    bool document_;
};

// Chromium refuses to run as root without its sandbox off, and offscreen it has no GPU.
void set_engine_flags() {
    // A value set from outside is taken as it is and nothing is added to it. This has to run
    // before the first profile is made, because the engine reads the variable when it starts.
    if (!qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) return;
    QByteArray flags;
    if (::geteuid() == 0) flags += "--no-sandbox";
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
    if (!flags.isEmpty()) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

QWebEngineProfile* shared_profile() {
    // The profile is a child of the application object and is deleted with it; the QPointer then
    // turns null instead of dangling.
    static QPointer<QWebEngineProfile> profile;
    if (profile) return profile;
    set_engine_flags();
    profile = new QWebEngineProfile(QStringLiteral("qel"), QCoreApplication::instance());
    const QString folder = webview_user_data_dir();
    profile->setPersistentStoragePath(folder);
    profile->setCachePath(folder);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Both schemes must be registered by now, which register_schemes does when the plug-in is
    // made.
    profile->installUrlSchemeHandler(kDocumentScheme, new SchemeHandler(true, profile));
    profile->installUrlSchemeHandler(kAssetsScheme, new SchemeHandler(false, profile));
    QObject::connect(profile, &QWebEngineProfile::downloadRequested,
                     [](QWebEngineDownloadRequest* download) {
                         auto* page = dynamic_cast<PreviewPage*>(download->page());
                         if (page == nullptr) return;
                         // A page kept only to finish its print downloads nothing either.
                         if (page->owner() == nullptr || page->owner()->document_mode())
                             download->cancel();
                     });
    return profile;
}

// The engine's helper process must be there and runnable, or every view would stay blank.
bool engine_available() {
    QString process = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    if (process.isEmpty())
        process = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) +
                  QStringLiteral("/QtWebEngineProcess");
    const QFileInfo info(process);
    return info.isFile() && info.isExecutable();
}

// Queues what the page posts until the channel is up, each message in its JSON form.
QString message_script() {
    // Qt's own client script has to come first because the code after it uses QWebChannel. If the
    // resource cannot be read the result is empty and the page has no way to post messages.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()) + QStringLiteral(R"JS(
(function () {
  var queue = [];
  var bridge = null;
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: function (m) {
      var text = JSON.stringify(m);
      if (bridge) bridge.post(text); else queue.push(text);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.qel;
    queue.forEach(function (text) { bridge.post(text); });
    queue = [];
  });
})();
)JS");
}

// Numbers start at 1 and are not used again, so the address of a closed view cannot lead to a
// newer one.
int next_serial() {
    static int serial = 0;
    return ++serial;
}

// Builds just the outer widget and its registry entry; the engine's view and page come with the
// first show.
WebView::WebView(QWidget* parent)
    : QWidget(parent),
      host_(QStringLiteral("v%1").arg(next_serial())),
      alive_(std::make_shared<bool>(true)) {
    setCursor(Qt::ArrowCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    registry().insert(host_, this);
}

WebView::~WebView() {
    registry().remove(host_);
    message_handler_ = nullptr;
    // From here on page, guard and bridge callback treat the view as gone. It must happen before
    // the page is left running or deleted, since either can still bring calls that would reach a
    // half-destroyed view.
    alive_.reset();
    // A pending rendered job dies with the view.
    pdf_done_ = nullptr;
    if (page_ != nullptr && !prints_.empty()) {
        // The engine aborts the process when a page goes away in the middle of a print: the
        // inner view is kept, detached and hidden, until its prints end, and an export still
        // hears how its print went.
        QWebEngineView* orphan = inner_.data();
        // on_printed must not run any more: its list is moved away below, and the orphan's own
        // handler takes over.
        QObject::disconnect(page_, nullptr, this, nullptr);
        orphan->removeEventFilter(this);
        // Shared ownership lets the list live on in the handler after this view is gone.
        auto left = std::make_shared<std::vector<Print>>(std::move(prints_));
        QObject::connect(page_, &QWebEnginePage::pdfPrintingFinished, orphan,
                         [orphan, left](const QString& path, bool ok) {
                             const auto it = std::find_if(
                                 left->begin(), left->end(),
                                 [&](const Print& print) { return print.path == path; });
                             if (it == left->end()) return;
                             // The callback is moved out first because erase ends the life of the
                             // entry. A rendered job's entry has no callback, so nobody is called
                             // for it.
                             std::function<void(bool)> done = std::move(it->done);
                             left->erase(it);
                             // Deleted later and not at once, because this runs inside a signal of
                             // the page, which is a child of the orphan.
                             if (left->empty()) orphan->deleteLater();
                             if (done) done(ok);
                         });
        // Without this the base class destructor would delete the inner view as a child, together
        // with its printing page.
        orphan->setParent(nullptr);
        page_ = nullptr;
        return;
    }
    page_ = nullptr;
    // The page is the inner view's child and goes with it, before the shared profile.
    delete inner_.data();
}

void WebView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again each time the widget reappears, but the page must be built once.
    if (started_) return;
    started_ = true;
    init();
}

// Runs once, on the first show. Settings, interceptor, channel and script are in place before the
// page is loaded, and the two calls at the end load whatever was given earlier.
void WebView::init() {
    inner_ = new QWebEngineView(this);
    inner_->setContextMenuPolicy(Qt::NoContextMenu);
    // This filter on the inner view is there to notice child widgets the engine adds later; input
    // reaches those, not the inner view.
    inner_->installEventFilter(this);
    page_ = new PreviewPage(shared_profile(), this, alive_, inner_);
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // Qt hands links of schemes it does not know to the desktop: only our policy may.
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    page_->setUrlRequestInterceptor(new HostGuard(this, alive_, page_));
    connect(page_, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { on_new_window(request); });
    // Document mode gets no channel. A view that starts in string mode and switches later loses
    // its channel in show_document.
    if (!document_mode_) {
        auto* channel = new QWebChannel(page_);
        std::weak_ptr<bool> alive = alive_;
        // The weak reference is tested before `this` is used, as the page, and with it the bridge,
        // can outlive the view.
        auto* bridge = new Bridge([this, alive](const QString& m) {
            if (alive.lock()) on_message(m);
        });
        bridge->setParent(channel);
        // The name must match channel.objects.qel in message_script.
        channel->registerObject(QStringLiteral("qel"), bridge);
        page_->setWebChannel(channel);
        QWebEngineScript script;
        script.setName(QStringLiteral("qel-messages"));
        // The script runs before the page's own scripts, and in their world, so
        // window.chrome.webview is there when they first post.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        script.setSourceCode(message_script());
        page_->scripts().insert(script);
    }
    connect(page_, &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString& path, bool ok) { on_printed(path, ok); });
    inner_->setPage(page_);
    layout()->addWidget(inner_);
    inner_->show();
    // The input widget may exist already, in which case no ChildAdded event will report it.
    if (QWidget* proxy = inner_->focusProxy()) watch_input(proxy);
    // Each call returns at once when nothing waits for it.
    render_html();
    show_document();
}

void WebView::watch_input(QObject* child) {
    // ChildAdded also reports children that are not widgets and get no input. Installing the same
    // filter again on a widget does not double it.
    if (child->isWidgetType()) child->installEventFilter(this);
}

// A key the page did not use comes back from the engine to this widget, which would let the
// window's shortcut act on it: the page's editing keys stay the page's.
bool WebView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (page_keeps_key(key->key(), key->modifiers(), editing_)) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

// On the inner view this only watches for new children. On the engine's input widgets it notes the
// time of presses, which user_started reads, and lets filter_key decide about keys. Returning
// false lets the event go on to the page.
bool WebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == inner_) {
        if (event->type() == QEvent::ChildAdded)
            watch_input(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        last_input_.start();
        return false;
    case QEvent::ShortcutOverride:
        return filter_key(static_cast<QKeyEvent*>(event));
    case QEvent::KeyPress:
        last_input_.start();
        return filter_key(static_cast<QKeyEvent*>(event));
    default:
        return false;
    }
}

bool WebView::filter_key(QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    if (key->type() == QEvent::ShortcutOverride) {
        // Accepted, the key goes to the page before any shortcut of the window; left unaccepted,
        // the window's shortcuts act on it.
        if (page_keeps_key(key->key(), mods, editing_)) {
            key->accept();
            return true;
        }
        // True stops the event here without accepting it, so the window's shortcuts are tried.
        // Ctrl+S takes this way; a plain "s" gives 0 and goes on to the page.
        return handed_off_key(key->key(), mods, editing_) != 0;
    }
    // Reached as a key press, so the shortcut round is over. The window gets a new event, which
    // postEvent takes ownership of, and the page does not see the key.
    const int handed = handed_off_key(key->key(), mods, editing_);
    if (handed == 0) return false;
    // No shortcut took it: the window gets the key as its own.
    QCoreApplication::postEvent(
        window(), new QKeyEvent(QEvent::KeyPress, handed,
                                mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier),
                                QString()));
    return true;
}

void WebView::set_html(const QString& html, const QUrl& base_dir) {
    // The new page has no block editor open yet, and the old page may go without sending its
    // edit-end.
    editing_ = false;
    pending_html_ = html;
    base_folder_ = base_dir.toLocalFile();
    render_html();
}

// True means that the request was taken, not that the document has loaded. Before the first show a
// later request simply replaces the one that waits.
bool WebView::load_preview(const PreviewRequest& request) {
    request_ = request;
    document_mode_ = true;
    document_pending_ = true;
    show_document();
    return true;
}

void WebView::export_pdf(const QString& pdf_path, std::function<void(bool)> done) {
    // Before the first show there is no page to print, so the caller hears of the failure at once.
    if (page_ == nullptr) {
        if (done) done(false);
        return;
    }
    // The entry is stored before the print starts so that on_printed can find it. Entries are
    // found by comparing the path reported by the engine, so the same native form is stored and
    // passed on.
    prints_.push_back({QDir::toNativeSeparators(pdf_path), 0, std::move(done)});
    page_->printToPdf(prints_.back().path);
}

// Starts a chain that ends in one call of `done`: the HTML is loaded, the page reports that it is
// drawn, on_render_done prints it and on_printed finishes the job. The timer covers the time up to
// the page's report. In a view that has not been shown the HTML waits for init, so the timer ends
// the job with false if no show comes in time.
void WebView::render_to_pdf(const QString& html, const QUrl& base_dir, const QString& pdf_path,
                            std::function<void(bool)> done) {
    pdf_path_ = pdf_path;
    // Only the new job can finish now; the one it replaces is told so.
    std::function<void(bool)> replaced = std::exchange(pdf_done_, std::move(done));
    const bool was_pending = std::exchange(pdf_pending_, true);
    // Makes a print still running for an earlier job stale: on_printed removes its entry but
    // finishes nothing.
    ++pdf_job_;
    if (pdf_timer_ == nullptr) {
        pdf_timer_ = new QTimer(this);
        pdf_timer_->setSingleShot(true);
        connect(pdf_timer_, &QTimer::timeout, this, [this] { finish_pending_pdf(false); });
    }
    // Tests shorten the wait through the view's "pdf_timeout_ms" property.
    const int timeout = property("pdf_timeout_ms").isValid() ? property("pdf_timeout_ms").toInt()
                                                           : kPdfTimeoutMs;
    // Starting a running timer begins the wait anew, so the new job gets its full time.
    pdf_timer_->start(timeout);
    if (was_pending && replaced) replaced(false);
    set_html(html, base_dir);
}

void WebView::on_render_done() {
    if (!pdf_pending_) return;
    // The page has answered in time; the print that follows has no time limit.
    pdf_timer_->stop();
    // A page may report more than once, and a second report must not print the same job twice.
    for (const Print& print : prints_)
        if (print.job == pdf_job_) return;  // already printing
    if (page_ == nullptr) {
        finish_pending_pdf(false);
        return;
    }
    // The callback stays in pdf_done_, where a newer job can replace it, so the entry carries
    // none.
    prints_.push_back({QDir::toNativeSeparators(pdf_path_), pdf_job_, nullptr});
    page_->printToPdf(prints_.back().path);
}

void WebView::on_printed(const QString& path, bool ok) {
    const auto it = std::find_if(prints_.begin(), prints_.end(),
                                 [&](const Print& print) { return print.path == path; });
    if (it == prints_.end()) return;
    // The entry is taken out before any callback runs, because a callback may start another export
    // and so change prints_.
    Print print = std::move(*it);
    prints_.erase(it);
    if (print.job == 0) {
        // A print of a job that is no longer the latest matches neither branch; its caller was
        // answered when the job ended or was replaced.
        if (print.done) print.done(ok);
    } else if (print.job == pdf_job_) {
        finish_pending_pdf(ok);
    }
}

void WebView::finish_pending_pdf(bool ok) {
    // Timer and print can both end a job; whichever comes second finds nothing pending, so `done`
    // is called once.
    if (!pdf_pending_) return;
    pdf_pending_ = false;
    if (pdf_timer_ != nullptr) pdf_timer_->stop();
    // The state is cleared before the call, so the callback may start the next job from inside.
    std::function<void(bool)> done = std::move(pdf_done_);
    pdf_done_ = nullptr;
    if (done) done(ok);
}

void WebView::render_html() {
    // Without a page the HTML stays waiting for init. Empty HTML counts as nothing to render, so
    // the page shown stays.
    if (page_ == nullptr || pending_html_.isEmpty()) return;
    // The first folder that is not empty is kept for the life of the view; later calls do not
    // change it.
    if (!assets_mapped_ && !base_folder_.isEmpty()) {
        assets_mapped_ = true;
        assets_folder_ = base_folder_;
    }
    // The page itself is served below "__qel_page/", so without the base element "a.png" would be
    // asked for as "__qel_page/a.png" instead of from the top of the assets folder.
    page_html_ = inject_base_href(pending_html_.toUtf8(), root_address(kAssetsScheme, host_).toUtf8());
    pending_html_.clear();
    // Served from memory: a page handed over as a string fails from 2 MiB on.
    page_name_ = "__qel_page/" + QByteArray::number(++page_serial_) + ".html";
    // page_name_ must be set before this, because accept_navigation and serve_assets both compare
    // with it. The new number gives each rendering its own address.
    page_->load(QUrl(root_address(kAssetsScheme, host_) + QString::fromLatin1(page_name_)));
}

void WebView::show_document() {
    // Called from load_preview and from init; whichever comes when both page and request are there
    // does the work, and clearing the flag keeps it from being done twice.
    if (page_ == nullptr || !document_pending_) return;
    document_pending_ = false;
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                                    request_.scripts_enabled);
    // No page messages in document mode.
    page_->setWebChannel(nullptr);
    page_->scripts().clear();
    // Encoding keeps a "#" or "?" in the name from starting a fragment or query: "a #1.md" becomes
    // "a%20%231.md", which serve_document_request decodes back before comparing.
    document_url_ = QUrl(root_address(kDocumentScheme, host_) +
                         QString::fromLatin1(QUrl::toPercentEncoding(request_.file_name)));
    // Must be set before the load, which passes through accept_navigation and uses it up.
    allow_same_document_once_ = true;
    page_->load(document_url_);
}

// A navigation in a sub-frame does not count as the user's, nor does one that is neither link nor
// form. With scripts on, a press must also have come within the last 1000 ms: a link reported 300
// ms after a click counts, one a script follows after 1500 ms does not.
bool WebView::user_started(QWebEnginePage::NavigationType type, bool main_frame) const {
    if (!main_frame) return false;
    if (type != QWebEnginePage::NavigationTypeLinkClicked &&
        type != QWebEnginePage::NavigationTypeFormSubmitted)
        return false;
    // The engine reports a link the page's script follows as clicked too.
    return !scripts_on() ||
           (last_input_.isValid() && last_input_.elapsed() <= kUserInputWindowMs);
}

void WebView::open_externally(const QUrl& url) {
    QDesktopServices::openUrl(QUrl::fromEncoded(url.toEncoded()));
}

bool WebView::accept_navigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                bool main_frame) {
    const bool user = user_started(type, main_frame);
    if (document_mode_) {
        // No `allow_once` is passed for a sub-frame, so it cannot use up the pass meant for the
        // view's own load.
        if (!main_frame) return decide_navigation(url, document_url_, false) == NavigationVerdict::Allow;
        const NavigationVerdict verdict =
            decide_navigation(url, document_url_, user, &allow_same_document_once_);
        if (verdict == NavigationVerdict::OpenExternally) open_externally(url);
        return verdict == NavigationVerdict::Allow;
    }
    if (!main_frame) return true;
    // The link opens outside the program, so the navigation in the page is refused.
    if (user && qel_app::is_external_link(url)) {
        open_externally(url);
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // The page never leaves itself for another file of its folder (a relative link).
    if (scheme == QLatin1String(kAssetsScheme))
        return url.host() == host_ &&
               path_after_root(url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment),
                               kAssetsScheme, host_) == page_name_;
    // A scheme not named here, such as "file", is refused for the main frame.
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("about") || scheme == QLatin1String("data");
}

// In document mode only data addresses and this view's own document host get through; the assets
// scheme and other views' hosts are blocked. String mode blocks nothing here.
bool WebView::blocks_request(const QUrl& url) const {
    if (!document_mode_) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data")) return false;
    return scheme != QLatin1String(kDocumentScheme) || url.host() != host_;
}

void WebView::on_new_window(QWebEngineNewWindowRequest& request) {
    // The request is never opened in a view, so no window appears.
    if (!document_mode_) return;
    // Only a link meant for the desktop has an effect. A fragment link gets Allow, but still opens
    // nothing.
    if (decide_navigation(request.requestedUrl(), document_url_, request.isUserInitiated()) ==
        NavigationVerdict::OpenExternally)
        open_externally(request.requestedUrl());
}

void WebView::on_message(const QString& message) {
    // Messages are JSON text, so a posted string arrives with its quotes, which is why they are
    // part of the comparison. The render message ends here, while the edit messages also go on to
    // the handler.
    if (message == QLatin1String("\"qel:render-done\"")) {
        on_render_done();
        return;
    }
    if (message == QLatin1String("\"qel:edit-begin\"")) editing_ = true;
    if (message == QLatin1String("\"qel:edit-end\"")) editing_ = false;
    if (message_handler_) message_handler_(message);
}

void WebView::serve_document(QWebEngineUrlRequestJob* job) {
    const std::optional<QByteArray> path =
        path_after_root(job->requestUrl(), kDocumentScheme, host_);
    // A view still in string mode has no document, so its document host answers nothing.
    if (!document_mode_ || !path) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const DocumentResponse response =
        serve_document_request(request_, job->requestMethod(), *path);
    // Translates the answer into the job's terms: 405 becomes a denied request and other errors
    // not found. A 200 with a file path is read from disk, and one without is the document from
    // memory.
    if (response.status == 405) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    } else if (response.status != 200) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    } else if (!response.file_path.empty()) {
        reply_with_file(job, request_.base_dir, response.file_path, response.content_type);
    } else {
        const QByteArray policy = request_.csp.isEmpty() ? QByteArray(kDefaultPolicy) : request_.csp;
        // The policy is put in while reading, so a large document is not copied. The device
        // belongs to the job and holds its own reference to the text, so a new request_ does not
        // disturb it.
        auto* device = new SplicedDevice(response.body, policy_meta_position(response.body),
                                         policy_meta(policy), job);
        device->open(QIODevice::ReadOnly);
        job->reply(response.content_type, device);
    }
}

void WebView::serve_assets(QWebEngineUrlRequestJob* job) {
    const std::optional<QByteArray> path = path_after_root(job->requestUrl(), kAssetsScheme, host_);
    if (!path) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QByteArray name = *path;
    // The page's name is compared without query and fragment. resolve_under_root gets the full
    // path below, since it cuts and decodes for itself.
    name.truncate(name.indexOf('?') >= 0 ? name.indexOf('?') : name.size());
    name.truncate(name.indexOf('#') >= 0 ? name.indexOf('#') : name.size());
    // page_name_ is empty before the first rendering, and so is the name in a request for the
    // host's root; the first test keeps the two from matching.
    if (!page_name_.isEmpty() && name == page_name_) {
        reply_with_bytes(job, page_html_, "text/html; charset=utf-8");
        return;
    }
    // Without an assets folder this finds nothing, so the request fails as not found.
    const std::optional<fs::path> file = resolve_under_root(assets_folder_, *path);
    if (!file) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    reply_with_file(job, assets_folder_, *file, mime_type_of(*file));
}

bool PreviewPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) {
    return alive_.lock() && owner_->accept_navigation(url, type, main_frame);
}

void HostGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The order matters: owner_ may be used only after alive_ has shown that the view still
    // exists.
    if (!alive_.lock() || owner_->blocks_request(info.requestUrl())) info.block(true);
}

// Gives null for a null pointer or another kind of widget, which the functions below turn into no
// action or a failure.
WebView* as_view(QWidget* view) { return qobject_cast<WebView*>(view); }

}  // namespace

// Has to run before the engine starts, because later registrations are not accepted. A scheme that
// is already known is skipped, so a second call does no harm.
void register_schemes() {
    for (const char* name : {kDocumentScheme, kAssetsScheme}) {
        if (!QWebEngineUrlScheme::schemeByName(name).name().isEmpty()) continue;
        QWebEngineUrlScheme scheme(name);
        // Host syntax gives addresses a host but no port or user part, the form root_address
        // builds and registry() is searched by.
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

// Creates the folder if needed and returns an empty string when there is no location for it or it
// cannot be made.
QString webview_user_data_dir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) return {};
    const QString folder = base + QStringLiteral("/webview2");
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return {};
    return folder;
}

// Both checks come before the widget is made, so a failure leaves nothing to clean up: the caller
// gets a null pointer and the reason goes to stderr.
QWidget* create_web_view(QWidget* parent) {
    if (!engine_available()) {
        std::fprintf(stderr, "[WARN][webpaint] WebView2 runtime not available (hr=0x%08lX)%s",
                     0UL, kFallbackWarning);
        std::fflush(stderr);
        return nullptr;
    }
    if (webview_user_data_dir().isEmpty()) {
        std::fprintf(stderr, "[WARN][webpaint] cannot create the WebView2 user-data folder%s",
                     kFallbackWarning);
        std::fflush(stderr);
        return nullptr;
    }
    return new WebView(parent);
}

void set_html(QWidget* view, const QString& html, const QUrl& base_dir) {
    if (WebView* web = as_view(view)) web->set_html(html, base_dir);
}

void set_message_handler(QWidget* view, std::function<void(const QString&)> handler) {
    if (WebView* web = as_view(view)) web->set_message_handler(std::move(handler));
}

bool load_preview(QWidget* view, const PreviewRequest& request) {
    WebView* web = as_view(view);
    return web != nullptr && web->load_preview(request);
}

// A widget that is not one of these views still gets its callback, with false, so a caller waiting
// for the result is not left hanging.
void export_pdf(QWidget* view, const QString& pdf_path, std::function<void(bool)> done) {
    if (WebView* web = as_view(view)) {
        web->export_pdf(pdf_path, std::move(done));
    } else if (done) {
        done(false);
    }
}

void render_to_pdf(QWidget* view, const QString& html, const QUrl& base_dir,
                   const QString& pdf_path, std::function<void(bool)> done) {
    if (WebView* web = as_view(view)) {
        web->render_to_pdf(html, base_dir, pdf_path, std::move(done));
    } else if (done) {
        done(false);
    }
}

}  // namespace webpaint

#include "WebView.moc"
