#pragma once

// Loads the search tests' fixture rich readers into a plug-in host of the test's own.

#include <QString>
#include <memory>

#include "editor/PluginManager.h"

namespace qel_app::test {

inline const editor::PluginManager::LoadedPlugin* load_search_fixture(
    editor::PluginManager& plugins, const char* name) {
    return plugins.load(
        QStringLiteral(QEL_SEARCH_PLUGIN_DIR "/lib%1.so").arg(QLatin1String(name)).toStdString());
}

}  // namespace qel_app::test
