#pragma once

// The plug-ins as one window sees them: loading the folder at start with the user's choices of
// disabled plug-ins, switching one on or off, what follows the enabled set (themes, the
// "documents" file set, the search rules), the web plug-ins of the preview host, and the rich
// codecs that tabs read and write through. It owns the preview host every text tab shares; the
// plug-in host itself is the window's seam (process-wide unless a test gives its own).

#include <QString>
#include <QVersionNumber>

#include <filesystem>
#include <memory>

#include "editor/PluginManager.h"

namespace qel_app {

class MainWindow;
class PluginRichCodec;
class WebPreviewHost;
class WindowNeighbours;

class WindowPlugins {
  public:
    WindowPlugins(MainWindow& window, WindowNeighbours& neighbours, editor::PluginManager& plugins);
    ~WindowPlugins();

    void load_plugins(const std::filesystem::path& dir, const QVersionNumber& running);
    void load_web_plugins(const std::filesystem::path& dir);
    void on_plugin_toggled(const QString& id, bool enabled);
    void refresh_plugins_panel();
    void update_vcs_activity();

    // One codec per reader and extension for the life of the process; never null.
    static PluginRichCodec* rich_codec_for(const editor::PluginManager::LoadedPlugin& plugin,
                                           const QString& extension);
    // Null when no enabled plug-in reads the suffix.
    PluginRichCodec* rich_codec_for_suffix(const QString& suffix) const;

    WebPreviewHost* web_preview_host() const { return web_preview_host_.get(); }

  private:
    // Themes, the "documents" file set and the search rules follow the enabled plug-ins.
    void apply_plugin_choices();

    MainWindow& window_;
    WindowNeighbours& neighbours_;
    editor::PluginManager& plugins_;
    // Empty until load_web_plugins; every text tab of the window shares it.
    std::unique_ptr<WebPreviewHost> web_preview_host_;
};

}  // namespace qel_app
