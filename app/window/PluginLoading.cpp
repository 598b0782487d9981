/*
 * Finds plug-in libraries in a folder, loads those whose sidecar does not rule them out, and
 * gathers the themes of the enabled ones. scan_plugin_folder filters each entry by type, name and
 * sidecar before the host loads it; collect_plugin_themes later reads what the host holds. A bad
 * entry or theme costs a warning on standard error and never ends the scan.
 */
#include "app/window/PluginLoading.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <system_error>

namespace qel_app {

bool plugins_loaded = false;

namespace {

// The format may hold up to two %s; with only one, the second argument is ignored.
void warn(const char* format, const std::string& a, const std::string& b = {}) {
    std::fprintf(stderr, "[WARN][app] ");
    std::fprintf(stderr, format, a.c_str(), b.c_str());
    std::fprintf(stderr, "\n");
}

}  // namespace

bool is_plugin_library_name(const std::filesystem::path& path) {
    // The match is exact: "x.so.1" has the extension ".1" and "x.SO" differs in case, so both are
    // refused, and a file named just ".so" has no extension at all.
    return path.extension() == ".so" && !path.stem().empty();
}

std::filesystem::path plugin_sidecar_path(const std::filesystem::path& plugin) {
    std::filesystem::path sidecar = plugin;
    sidecar.replace_extension(".json");
    return sidecar;
}

// Each step that fails to find a usable version answers true, so only a version that was really
// read can reject a plug-in.
bool read_plugin_sidecar(const std::filesystem::path& plugin, const QVersionNumber& running) {
    const std::filesystem::path sidecar = plugin_sidecar_path(plugin);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(sidecar, ec)) return true;
    QFile file(QString::fromStdString(sidecar.string()));
    if (!file.open(QIODevice::ReadOnly)) return true;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty()) return true;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (!doc.isObject()) return true;
    const QJsonValue qt = doc.object().value(QLatin1String("qt"));
    if (!qt.isObject()) return true;
    const QJsonValue version = qt.toObject().value(QLatin1String("version"));
    if (!version.isString() || version.toString().isEmpty()) return true;
    const QVersionNumber built = QVersionNumber::fromString(version.toString());
    if (built.isNull()) return true;
    // The patch number is ignored: built with 6.5.0 passes on 6.5.3, while 6.6.0 does not.
    return built.majorVersion() == running.majorVersion() &&
           built.minorVersion() == running.minorVersion();
}

bool scan_plugin_folder(editor::PluginManager& host, const std::filesystem::path& dir,
                        const QVersionNumber& running) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) {
        warn("Plugin directory not found: %s", dir.string());
        return false;
    }
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return true;  // a folder that cannot be listed has no entries
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path path = it->path();
        // Kept apart from ec, which belongs to the iterator and decides after the loop whether the
        // listing broke off.
        std::error_code status_error;
        const std::filesystem::file_status status = std::filesystem::status(path, status_error);
        // status() follows links, so a dangling link ends here. Testing this before the error code
        // passes it over without a warning.
        if (status.type() == std::filesystem::file_type::not_found) continue;
        if (status_error) {
            // An unreadable entry must not stop the program from starting.
            warn("Skipping unreadable plugin entry: %s", path.string());
            continue;
        }
        if (status.type() != std::filesystem::file_type::regular || !is_plugin_library_name(path))
            continue;
        if (!read_plugin_sidecar(path, running)) {
            warn("Skipping plugin built against an incompatible Qt: %s", path.string());
            continue;
        }
        host.load(path);
    }
    if (ec) warn("Plugin directory could not be read to the end: %s", dir.string());
    return true;
}

QList<ThemeDocument> collect_plugin_themes(const editor::PluginManager& host) {
    QList<ThemeDocument> themes;
    for (const editor::PluginManager::LoadedPlugin& plugin : host.plugins()) {
        const EditorPluginInfo* info = plugin.info;
        // The id is needed for the enabled check and the warning, so a plug-in without one is
        // skipped even if it has a theme.
        if (info == nullptr || info->id == nullptr || info->theme_json == nullptr) continue;
        if (!host.is_enabled(info->id)) continue;
        QString error;
        std::optional<ThemeDocument> doc = parse_theme_document(QByteArray(info->theme_json), &error);
        if (doc)
            themes.append(std::move(*doc));
        else
            warn("Theme plugin %s: %s", info->id, error.toStdString());
    }
    return themes;
}

}  // namespace qel_app
