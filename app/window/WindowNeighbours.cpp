#include "window/WindowNeighbours.h"

#include <QWidget>

#include "editor/EditorWidget.h"
#include "editor/PluginManager.h"
#include "editor/WebPreviewHost.h"
#include "search/FindInFilesDock.h"
#include "search/RichTextExtractor.h"
#include "services/ContentIndexService.h"
#include "services/FileTableService.h"
#include "window/MainWindow.h"
#include "window/RichTabAccess.h"

namespace qel_app {

WindowNeighbours::~WindowNeighbours() = default;

void WindowNeighbours::step(const char*) {}

void WindowNeighbours::pending(const char*, const QStringList&) {}

QWidget* WindowNeighbours::make_side_page(const QString& id, QWidget* parent) {
    if (id == QLatin1String("search")) {
        auto* search = new FindInFilesDock(plugin_manager(), parent);
        search->setObjectName(QStringLiteral("searchPage"));
        return search;
    }
    auto* page = new QWidget(parent);
    page->setObjectName(id + QStringLiteral("Page"));
    return page;
}

QWidget* WindowNeighbours::make_settings_page(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("settingsPage"));
    return page;
}

void WindowNeighbours::install_rich_text_extractor() {
    ContentIndexService::instance().set_callbacks(make_rich_text_extractor(plugin_manager()));
}

void WindowNeighbours::release_owner(const void* window) {
    FileTableService::instance().release_owner(window);
}

std::optional<ViewerFacts> WindowNeighbours::viewer_facts(DocumentTab*) { return std::nullopt; }

void WindowNeighbours::wire_viewer(DocumentTab*, const ViewerReports&) {}

PreviewState WindowNeighbours::preview_state(EditorWidget* tab) {
    PreviewState state;
    if (tab == nullptr) return state;
    state.shown = tab->preview_active();
    state.block_editing = tab->preview_block_editing();
    if (const WebPreviewHost* host = tab->preview_host()) {
        state.markdown_provider = host->markdown_provider != nullptr;
        state.markdown_available =
            state.markdown_provider && host->markdown_provider->is_available();
        state.html_provider = host->html_provider != nullptr;
    }
    return state;
}

RichTabAccess* WindowNeighbours::rich_tab(DocumentTab* tab) {
    return dynamic_cast<RichTabAccess*>(tab);
}

bool WindowNeighbours::update_installing() { return false; }

}  // namespace qel_app
