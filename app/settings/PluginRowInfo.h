#pragma once

// One line of the plug-ins panel, made from a native plug-in's record or a web plug-in's declared
// metadata: who it is, a kind line (its extensions, what it highlights or its role) and whether it
// shows a switch. A plug-in the host cannot address by id shows the "core" badge instead of a
// switch, since the host enables and disables plug-ins by id.

#include <QJsonObject>
#include <QString>

#include "editor/PluginAPI.h"

namespace qel_app {

struct PluginRowInfo {
    QString id;  // empty when the plug-in gives none
    QString name;
    QString version;
    QString meta;
    QString description;
    bool sandboxed = false;
    bool enabled = true;
    bool core = false;
};

// Names and descriptions are translated in "PluginCatalog", the words of the kind line in
// "PluginRowInfo"; text without a translation passes through.
PluginRowInfo native_plugin_row(const EditorPluginInfo* info, bool enabled);
// Web preview plug-ins are always core: they cannot be switched off from the panel.
PluginRowInfo web_plugin_row(const QJsonObject& metadata);

}  // namespace qel_app
