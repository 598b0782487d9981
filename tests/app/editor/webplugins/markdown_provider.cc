// The Markdown provider stand-in: a real web view showing the text through Qt's own Markdown to
// HTML, printing with the engine's PDF printer, and firing edit events when a test asks.
#include <QFont>
#include <QHash>
#include <QObject>

#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWebEnginePage>
#include <cstdio>

#include <memory>

#include "PreviewProbe.h"
#include "WebPage.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace {

// Lays the text out in a temporary document and returns it as UTF-8 HTML. A size of zero or less
// becomes 11, since a QFont needs a point size above zero.
QByteArray page_of(const QString& markdown, int font_pt) {
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSize(font_pt > 0 ? font_pt : 11);
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(0x4F0C));
    return document.toHtml().toUtf8();
}

}  // namespace

// Needs set_renderer before create_view, which then registers a State for the view. Showing, edit
// handlers and firing work only on registered views, while export_pdf accepts any web view.
class MermaidPreviewPlugin : public QObject, public IMarkdownPreviewProvider, public IPreviewProbe {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IMarkdownPreviewProvider_iid FILE "mermaid_preview.json")
    Q_INTERFACES(IMarkdownPreviewProvider IPreviewProbe)

  public:
    // Tells the tests that the host let go of a refused instance.
    ~MermaidPreviewPlugin() override {
        std::fprintf(stderr, "[DEBUG][test] MermaidPreviewPlugin unloaded\n");
    }
    // The pointer is only borrowed: nothing here deletes it, so the renderer has to outlive its
    // use.
    void set_renderer(IWebPainter* renderer) override { renderer_ = renderer; }

    QWidget* create_view(QWidget* parent) override {
        if (renderer_ == nullptr) return nullptr;
        QWebEngineView* view = webtest::new_view(parent, false);
        views_.insert(view, {});
        // Drops the state with the view, so a later view at the same address cannot inherit it.
        // The pointer serves only as a key here, as the view is already being destroyed.
        connect(view, &QObject::destroyed, this, [this, view] { views_.remove(view); });
        return view;
    }

    void show_markdown(QWidget* view, const QString& markdown, int font_pt) override {
        auto* web = qobject_cast<QWebEngineView*>(view);
        // The contains check comes first because views_[view] would add a state for an unknown
        // view.
        if (renderer_ == nullptr || web == nullptr || !views_.contains(view)) return;
        State& state = views_[view];
        // Counted before the page is written, so the number tells how often a show was accepted,
        // not how many pages loaded.
        ++state.shows;
        state.markdown = markdown;
        state.font_pt = font_pt;
        pages_.load(web, page_of(markdown, font_pt), QStringLiteral("live.html"));
    }

    bool is_available() override { return renderer_ != nullptr && renderer_->is_available(); }

    // Loads a print page into the view itself, replacing what it showed, then prints once loading
    // ends. The result arrives later through done, except that a refusal or an unwritable page
    // answers before this returns.
    void export_pdf(QWidget* view, const QString& markdown, const QString& pdf_path, int font_pt,
                    std::function<void(bool)> done) override {
        auto* web = qobject_cast<QWebEngineView*>(view);
        if (renderer_ == nullptr || web == nullptr) {
            if (done) done(false);
            return;
        }
        ++exports_;
        // Called at most once, from whichever comes first: the printer or the time-out.
        auto finish = std::make_shared<std::function<void(bool)>>(std::move(done));
        // Receiver of both connections and the timer, so deleting it ends all three. As a child of
        // the view it also goes when the view does.
        auto* context = new QObject(web);
        auto once = [finish, context = QPointer<QObject>(context)](bool ok) {
            if (!*finish) return;
            // Moved out and cleared before the call, so a second signal, or one raised from inside
            // done, finds it empty.
            auto call = std::move(*finish);
            *finish = nullptr;
            // Deleted later because this may be running in a slot bound to the context.
            if (context) context->deleteLater();
            call(ok);
        };
        connect(web, &QWebEngineView::loadFinished, context, [web, pdf_path, once](bool ok) {
            if (ok)
                web->page()->printToPdf(pdf_path);
            else
                once(false);
        });
        connect(web->page(), &QWebEnginePage::pdfPrintingFinished, context,
                [once](const QString&, bool ok) { once(ok); });
        QTimer::singleShot(10000, context, [once] { once(false); });
        // Loaded only after the connections stand, so no signal is missed. If the file cannot be
        // written, no load starts, and the failure is reported at once.
        if (!pages_.load(web, page_of(markdown, font_pt), QStringLiteral("print.html")))
            once(false);
    }

    void set_edit_handler(QWidget* view,
                          std::function<void(const PreviewEditEvent&)> handler) override {
        if (renderer_ == nullptr || !views_.contains(view)) return;
        views_[view].handler = std::move(handler);
    }

    // IPreviewProbe
    int show_count(QWidget* view) override { return views_.value(view).shows; }
    // Reading with value() gives an unknown view the defaults, zero or empty text, without adding
    // it to the hash.
    QString last_markdown(QWidget* view) override { return views_.value(view).markdown; }
    int last_font_pt(QWidget* view) override { return views_.value(view).font_pt; }
    int export_count() override { return exports_; }
    bool fire(QWidget* view, const PreviewEditEvent& event) override {
        // False also when an empty handler was set, which is how a handler is taken away.
        if (!views_.contains(view) || !views_[view].handler) return false;
        // A copy: the handler may replace the page and with it this state.
        auto handler = views_[view].handler;
        handler(event);
        return true;
    }

  private:
    struct State {
        int shows = 0;
        QString markdown;
        int font_pt = 0;
        std::function<void(const PreviewEditEvent&)> handler;
    };

    IWebPainter* renderer_ = nullptr;
    QHash<QWidget*, State> views_;
    webtest::PageFiles pages_;
    int exports_ = 0;
};

#include "markdown_provider.moc"
