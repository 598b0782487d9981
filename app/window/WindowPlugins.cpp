/*
 * Loads the native plug-ins, applies the user's stored choices and brings what depends on the
 * enabled set up to date. Loading and switching both go through apply_plugin_choices, which renews
 * themes, document patterns and search rules in that order. The web plug-ins are loaded apart from
 * these into the preview host and meet the native ones only as rows of the plug-ins panel. Rich
 * codecs are made on first request and kept in a cache shared by all windows.
 */
#include "app/window/WindowPlugins.h"

#include <QSettings>
#include <QStringList>

#include <map>
#include <string>
#include <utility>

#include "app/editor/WebPreviewHost.h"
#include "app/frame/ThemeManager.h"
#include "app/search/FileSets.h"
#include "app/search/RichTextExtractor.h"
#include "app/settings/PluginsPanel.h"
#include "app/window/MainWindow.h"
#include "app/window/MainWindowVcs.h"
#include "app/window/PluginLoading.h"
#include "app/rich/PluginRichCodec.h"
#include "app/window/WindowNeighbours.h"

namespace qel_app {

namespace {

const QString kDisabledPlugins = QStringLiteral("plugins/disabled");
constexpr int kLoadedStatusMs = 3000;

}  // namespace

WindowPlugins::WindowPlugins(MainWindow& window, WindowNeighbours& neighbours,
                             editor::PluginManager& plugins)
    : window_(window),
      neighbours_(neighbours),
      plugins_(plugins),
      web_preview_host_(std::make_unique<WebPreviewHost>()) {}

// Defined here, where WebPreviewHost is a complete type, as the unique_ptr needs to delete it.
WindowPlugins::~WindowPlugins() = default;

void WindowPlugins::load_plugins(const std::filesystem::path& dir, const QVersionNumber& running) {
    window_.entry("load_plugins", {QString::fromStdString(dir.string())});
    scan_plugin_folder(plugins_, dir, running);
    // The stored ids are switched off before apply_plugin_choices, so that what it collects
    // already reflects the user's choices.
    for (const QString& id : QSettings().value(kDisabledPlugins).toStringList())
        plugins_.set_enabled(id.toStdString(), false);
    apply_plugin_choices();
    refresh_plugins_panel();
    update_vcs_activity();
    window_.show_status(MainWindow::tr("Plugins loaded: %1").arg(plugins_.plugins().size()),
                        kLoadedStatusMs);
    window_.configure_lsp();
}

void WindowPlugins::on_plugin_toggled(const QString& id, bool enabled) {
    plugins_.set_enabled(id.toStdString(), enabled);
    QSettings settings;
    QStringList disabled = settings.value(kDisabledPlugins).toStringList();
    // Removing before appending keeps an id in the list at most once: with "a, b" stored,
    // switching "a" off gives "b, a", and switching it on gives "b".
    disabled.removeAll(id);
    if (!enabled) disabled.append(id);
    settings.setValue(kDisabledPlugins, disabled);
    apply_plugin_choices();
    update_vcs_activity();
    if (window_.side_page() == QLatin1String("git")) window_.vcs().vcs_target();
}

void WindowPlugins::apply_plugin_choices() {
    ThemeManager::instance().register_themes(collect_plugin_themes(plugins_));
    FileSets::set_document_patterns(rich_document_patterns(plugins_));
    // Set before the refresh, so that whatever the refresh runs already finds the plug-ins marked
    // as loaded.
    plugins_loaded = true;
    refresh_search_rules_in_all_windows();
}

void WindowPlugins::load_web_plugins(const std::filesystem::path& dir) {
    window_.entry("load_web_plugins", {QString::fromStdString(dir.string())});
    // An empty folder loads nothing, yet the panel is still refreshed.
    if (web_preview_host_ != nullptr && !dir.empty())
        web_preview_host_->load(QString::fromStdString(dir.string()));
    refresh_plugins_panel();
}

void WindowPlugins::refresh_plugins_panel() {
    // Sent before the panel is looked up, so a derived neighbours class hears of the refresh even
    // when there is no panel.
    neighbours_.pending("refresh_plugins_panel", {});
    auto* panel = qobject_cast<PluginsPanel*>(window_.plugins_panel());
    if (panel == nullptr) return;
    QList<PluginRowInfo> rows;
    for (const auto& plugin : plugins_.plugins()) {
        if (plugin.info == nullptr) continue;
        const char* id = plugin.info->id;
        // A plug-in without an id cannot be looked up and is shown as enabled.
        rows.append(native_plugin_row(plugin.info, id == nullptr || plugins_.is_enabled(id)));
    }
    if (web_preview_host_ != nullptr)
        for (const QJsonObject& metadata : std::as_const(web_preview_host_->plugins))
            rows.append(web_plugin_row(metadata));
    panel->set_rows(std::move(rows));
}
void WindowPlugins::update_vcs_activity() {
    window_.vcs().update_vcs_activity();
}

PluginRichCodec* WindowPlugins::rich_codec_for(const editor::PluginManager::LoadedPlugin& plugin,
                                               const QString& extension) {
    // Keyed by plug-in and extension: when the first reader of an extension is switched off, new
    // tabs get the next one, and the tabs open on the old codec keep it.
    static std::map<std::pair<const void*, std::string>, std::unique_ptr<PluginRichCodec>> cache;
    // The key holds the plug-in's address, so a LoadedPlugin must stay in place for as long as
    // codecs are used. A new key gives an empty slot, filled below. The extension is taken as
    // spelt: "RTF" and "rtf" get separate codecs.
    auto& slot = cache[{&plugin, extension.toStdString()}];
    if (!slot) slot = std::make_unique<PluginRichCodec>(&plugin, extension);
    return slot.get();
}

PluginRichCodec* WindowPlugins::rich_codec_for_suffix(const QString& suffix) const {
    const auto* reader = plugins_.rich_reader_for(suffix.toStdString());
    return reader == nullptr ? nullptr : rich_codec_for(*reader, suffix);
}

}  // namespace qel_app
