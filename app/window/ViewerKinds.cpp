#include "app/window/ViewerKinds.h"

#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/viewers/CsvTableWidget.h"
#include "app/viewers/ImageViewerWidget.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/window/TabKinds.h"

namespace qel_app {

namespace {

// The PDF tab as the window drives it through the password prompt.
class PdfViewerDriver : public PdfTabDriver {
  public:
    explicit PdfViewerDriver(QWidget* parent) : viewer_(std::make_unique<PdfViewerWidget>(parent)) {}

    DocumentTab* tab() override { return viewer_.get(); }
    std::unique_ptr<DocumentTab> take() override { return std::move(viewer_); }
    bool open(const QString& path) override { return viewer_->open(path.toStdWString()); }
    bool needs_password() override { return viewer_->needs_password(); }
    void set_password(const QString& password) override { viewer_->set_password(password); }
    void connect_extract(QObject* context,
                         std::function<void(const QString&, bool)> handler) override {
        QObject::connect(viewer_.get(), &PdfViewerWidget::extractRequested, context,
                         std::move(handler));
    }

  private:
    std::unique_ptr<PdfViewerWidget> viewer_;
};

}  // namespace

void install_viewer_kinds() {
    tab_kinds().pdf = [](QWidget* parent) -> std::unique_ptr<PdfTabDriver> {
        return std::make_unique<PdfViewerDriver>(parent);
    };
    tab_kinds().table = [](editor::PluginManager& host, const QString& path,
                           std::function<void(const QString&)> open_as_text,
                           QWidget* parent) -> std::unique_ptr<DocumentTab> {
        auto table = std::make_unique<CsvTableWidget>(&host, parent);
        if (!table->load_file(path.toStdWString())) return nullptr;
        if (open_as_text)
            QObject::connect(table.get(), &CsvTableWidget::openAsTextRequested, table.get(),
                             std::move(open_as_text));
        return table;
    };
    tab_kinds().image = [](const editor::PluginManager::LoadedPlugin& decoder, const QString& path,
                           QWidget* parent) -> std::unique_ptr<DocumentTab> {
        auto image = std::make_unique<ImageViewerWidget>(parent);
        if (!image->load_file(&decoder, path.toStdWString())) return nullptr;
        return image;
    };
    tab_kinds().rich = [](PluginRichCodec& codec, editor::PluginManager& host, const QString& path,
                          QWidget* parent) -> std::unique_ptr<DocumentTab> {
        auto rich = std::make_unique<RichEditorWidget>(&codec, host, parent);
        if (!rich->load(path.toStdWString())) return nullptr;
        return rich;
    };
}

}  // namespace qel_app
