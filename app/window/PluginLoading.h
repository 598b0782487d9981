#pragma once

// The scan of the "plugins" folder at start and what the window derives from the loaded
// plug-ins: the themes they deliver. The running Qt version is a parameter so the sidecar check
// can be shown against any version.

#include <QList>
#include <QString>
#include <QVersionNumber>

#include <filesystem>

#include "app/frame/ThemeDocument.h"
#include "editor/PluginManager.h"

namespace qel_app {

// Set once the plug-ins have been loaded (and again on every toggle).
extern bool plugins_loaded;

// "lib<id>.so" or "<id>.so": the extension ".so" exactly, with a non-empty stem.
bool is_plugin_library_name(const std::filesystem::path& path);

// The sidecar beside a plug-in: its path with ".json" for ".so".
std::filesystem::path plugin_sidecar_path(const std::filesystem::path& plugin);

// False only when the sidecar names a Qt whose major or minor differs from `running`; a missing,
// unreadable or malformed sidecar counts as compatible.
bool read_plugin_sidecar(const std::filesystem::path& plugin, const QVersionNumber& running);

// Loads every plug-in library directly in `dir` into `host`, in directory order. Warnings go to
// standard error. Returns false when `dir` is not a folder.
bool scan_plugin_folder(editor::PluginManager& host, const std::filesystem::path& dir,
                        const QVersionNumber& running);

// The valid theme documents of the enabled plug-ins, in load order; invalid ones are logged.
QList<ThemeDocument> collect_plugin_themes(const editor::PluginManager& host);

}  // namespace qel_app
