// The renderer stand-in: it owns no web view and does nothing; the stand-in providers make their
// own views.
#include <QObject>

#include <cstdio>

#include "webplugins/IWebPainter.h"

class WebPainterPlugin : public QObject, public IWebPainter {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IWebPainter_iid FILE "webpaint.json")
    Q_INTERFACES(IWebPainter)

  public:
    // Tells the tests that the host let go of a refused instance.
    ~WebPainterPlugin() override {
        std::fprintf(stderr, "[DEBUG][test] WebPainterPlugin unloaded\n");
    }
    QWidget* create_view(QWidget*) override { return nullptr; }
    void set_html(QWidget*, const QString&, const QUrl&) override {}
    bool is_available() override { return true; }
    void export_pdf(QWidget*, const QString&, std::function<void(bool)> done) override {
        if (done) done(false);
    }
    void render_to_pdf(QWidget*, const QString&, const QUrl&, const QString&,
                       std::function<void(bool)> done) override {
        if (done) done(false);
    }
    void set_message_handler(QWidget*, std::function<void(const QString&)>) override {}
    bool load_preview(QWidget*, const PreviewRequest&) override { return false; }
};

#include "webpaint_stub.moc"
