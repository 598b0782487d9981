#include "app/window/ViewerKinds.h"

#include "app/viewers/CsvTableWidget.h"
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
}

}  // namespace qel_app
