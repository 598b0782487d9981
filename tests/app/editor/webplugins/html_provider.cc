// The HTML provider stand-in: a real web view, scripts off, showing the document's bytes from a
// file of the same name in a folder of its own.
#include <QFileInfo>
#include <QObject>

#include <cstdio>

#include "WebPage.h"
#include "webplugins/IHtmlViewProvider.h"

class HtmlViewPlugin : public QObject, public IHtmlViewProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IHtmlViewProvider_iid FILE "html_view.json")
    Q_INTERFACES(IHtmlViewProvider)

  public:
    // Tells the tests that the host let go of a refused instance.
    ~HtmlViewPlugin() override { std::fprintf(stderr, "[DEBUG][test] HtmlViewPlugin unloaded\n"); }
    void set_renderer(IWebPainter* renderer) override { renderer_ = renderer; }

    QWidget* create_view(QWidget* parent) override {
        return renderer_ != nullptr ? webtest::new_view(parent, false) : nullptr;
    }

    bool show_html(QWidget* view, const QByteArray& html, const QString& file_path) override {
        auto* web = qobject_cast<QWebEngineView*>(view);
        if (renderer_ == nullptr || web == nullptr) return false;
        const QString name =
            file_path.isEmpty() ? QStringLiteral("untitled.html") : QFileInfo(file_path).fileName();
        return pages_.load(web, html, name);
    }

  private:
    IWebPainter* renderer_ = nullptr;
    webtest::PageFiles pages_;
};

#include "html_provider.moc"
