// The project-configuration plug-in: ".clangd" for Unreal Engine projects from the build tool's
// generated IDE project.

#include "editor/PluginAPI.h"
#include "lsp_cpp/ConfigureUProject.h"

namespace {

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.projectconfig.ue";
    info.name = "uproject lsp config";
    info.version = "1.0.0";
    info.description = "Generates .clangd for Unreal Engine projects from UBT output";
    info.capabilities = EDITOR_CAP_PROJECT_TOOL;
    info.project_configure = qel_plugin::uproject::configure_uproject;
    return info;
}

const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
