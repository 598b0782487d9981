// The renderer plug-in: views over Qt WebEngine.
#include <QObject>

#include "WebView.h"
#include "webplugins/IWebPainter.h"

class WebPainterPlugin : public QObject, public IWebPainter {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IWebPainter_iid FILE "webpaint.json")
    Q_INTERFACES(IWebPainter)

  public:
    // The instance is made when the host loads the plug-in, before any web object exists, which
    // is when the engine still takes new schemes.
    WebPainterPlugin() { webpaint::register_schemes(); }

    QWidget* create_view(QWidget* parent) override { return webpaint::create_web_view(parent); }
    void set_html(QWidget* view, const QString& html, const QUrl& base_dir) override {
        webpaint::set_html(view, html, base_dir);
    }
    bool is_available() override { return true; }
    void export_pdf(QWidget* view, const QString& pdf_path,
                    std::function<void(bool)> done) override {
        webpaint::export_pdf(view, pdf_path, std::move(done));
    }
    void render_to_pdf(QWidget* view, const QString& html, const QUrl& base_dir,
                       const QString& pdf_path, std::function<void(bool)> done) override {
        webpaint::render_to_pdf(view, html, base_dir, pdf_path, std::move(done));
    }
    void set_message_handler(QWidget* view,
                             std::function<void(const QString&)> handler) override {
        webpaint::set_message_handler(view, std::move(handler));
    }
    bool load_preview(QWidget* view, const PreviewRequest& request) override {
        return webpaint::load_preview(view, request);
    }
};

#include "WebPainterPlugin.moc"
