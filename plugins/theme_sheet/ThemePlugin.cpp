// The "Paper · Gradients" theme: only a registration record carrying the theme document.

#include "ThemeJson.h"
#include "editor/PluginAPI.h"

namespace {

// The record is value-initialised first, so a field not assigned here keeps its empty default.
EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.theme.sheet-gradients";
    info.name = "Paper \u00b7 Gradients";
    info.version = "1.0.0";
    info.author = "editor";
    info.description = "Warm paper colour theme, light and dark.";
    info.capabilities = EDITOR_CAP_THEME;
    info.theme_json = kThemeJson;
    return info;
}

// Built once as a static, because the registration function hands out its address and the record
// must outlive that call.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
