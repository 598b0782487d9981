#include "app/window/ViewerKinds.h"

#include "app/viewers/CsvTableWidget.h"
#include "app/viewers/ImageViewerWidget.h"
#include "app/window/TabKinds.h"

namespace qel_app {

void install_viewer_kinds() {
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
}

}  // namespace qel_app
