// The HTML preview: a tab's HTML, as the editor holds it, in the renderer's locked-down document
// mode. The page may show images and media from its own folder and data addresses, nothing else.
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include "webplugins/IHtmlViewProvider.h"

namespace {

const char kPolicy[] =
    "default-src 'none'; img-src 'self' data:; media-src 'self' data:; form-action 'none'; "
    "base-uri 'none'";

}  // namespace

class HtmlViewPlugin : public QObject, public IHtmlViewProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IHtmlViewProvider_iid FILE "html_view.json")
    Q_INTERFACES(IHtmlViewProvider)

  public:
    void set_renderer(IWebPainter* renderer) override { renderer_ = renderer; }

    QWidget* create_view(QWidget* parent) override {
        return renderer_ != nullptr ? renderer_->create_view(parent) : nullptr;
    }

    bool show_html(QWidget* view, const QByteArray& html, const QString& file_path) override {
        if (renderer_ == nullptr || view == nullptr) return false;
        PreviewRequest request;
        request.content = html;
        if (file_path.isEmpty()) {
            request.file_name = QStringLiteral("untitled.html");
        } else {
            const QFileInfo info(file_path);
            request.base_dir = QDir::cleanPath(info.absolutePath());
            request.file_name = info.fileName();
        }
        request.csp = kPolicy;
        request.scripts_enabled = false;
        return renderer_->load_preview(view, request);
    }

  private:
    IWebPainter* renderer_ = nullptr;
};

#include "HtmlViewPlugin.moc"
