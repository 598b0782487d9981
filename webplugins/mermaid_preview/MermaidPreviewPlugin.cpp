// The Markdown preview: a tab's Markdown drawn by markdown-it and Mermaid in the renderer's string
// mode, with block edits made in the page reported back to the tab.
#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QPalette>
#include <QUrl>

#include "PreviewPage.h"
#include "webplugins/IMarkdownPreviewProvider.h"

namespace {

// The libraries and the style sheet, which the page names relative to this folder.
QUrl assets_address() {
    // By the rules of relative addresses the slash at the end matters: "preview.css" is then
    // looked up inside assets, and without it in webplugins.
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/webplugins/assets/"));
}

// Lightness runs from 0 to 255, so a window colour of #202020 (32) counts as dark and #f0f0f0
// (240) as light.
bool palette_is_dark() {
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

}  // namespace

class MermaidPreviewPlugin : public QObject, public IMarkdownPreviewProvider {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IMarkdownPreviewProvider_iid FILE "mermaid_preview.json")
    Q_INTERFACES(IMarkdownPreviewProvider)

  public:
    void set_renderer(IWebPainter* renderer) override { renderer_ = renderer; }

    QWidget* create_view(QWidget* parent) override {
        return renderer_ != nullptr ? renderer_->create_view(parent) : nullptr;
    }

    void show_markdown(QWidget* view, const QString& markdown, int font_pt) override {
        if (renderer_ == nullptr || view == nullptr) return;
        const QByteArray page = mermaid_preview::build_preview_page(markdown.toUtf8(), false,
                                                                    palette_is_dark(), font_pt);
        renderer_->set_html(view, QString::fromUtf8(page), assets_address());
    }

    bool is_available() override { return renderer_ != nullptr && renderer_->is_available(); }

    void export_pdf(QWidget* view, const QString& markdown, const QString& pdf_path, int font_pt,
                    std::function<void(bool)> done) override {
        if (renderer_ == nullptr || view == nullptr) {
            // Calling an empty std::function throws, so it is tested first. The failure is
            // reported before this call returns.
            if (done) done(false);
            return;
        }
        // A print page is light whatever the palette is. Its script also posts the message that
        // render_to_pdf waits for, which the live page does not do.
        const QByteArray page =
            mermaid_preview::build_preview_page(markdown.toUtf8(), true, false, font_pt);
        renderer_->render_to_pdf(view, QString::fromUtf8(page), assets_address(), pdf_path,
                                 std::move(done));
    }

    void set_edit_handler(QWidget* view,
                          std::function<void(const PreviewEditEvent&)> handler) override {
        if (renderer_ == nullptr || view == nullptr) return;
        // The lambda owns the handler and so can outlive this call. An empty handler is installed
        // too; forward_preview_message then drops each message without a log line.
        renderer_->set_message_handler(
            view, [handler = std::move(handler)](const QString& message) {
                mermaid_preview::forward_preview_message(handler, message);
            });
    }

  private:
    // Borrowed, not deleted here. Null until set_renderer is called, which is why every other
    // method tests it first.
    IWebPainter* renderer_ = nullptr;
};

#include "MermaidPreviewPlugin.moc"
