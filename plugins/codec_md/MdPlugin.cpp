// The Markdown plug-in: a pass-through text format; the host decodes and encodes the file.

#include "common/CopyText.h"
#include "editor/PluginAPI.h"

namespace {

// Ends with null, since the record below carries no count.
const char* const kExtensions[] = {"md", "markdown", "mdown", nullptr};

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.md";
    info.name = "Markdown";
    info.version = "1.1.0";
    info.author = "editor";
    info.description = "Markdown reader/writer.";
    // Both directions are declared, and each has its function set below; here one function serves
    // the two.
    info.capabilities = EDITOR_CAP_FORMAT_READER | EDITOR_CAP_FORMAT_WRITER;
    info.supported_extensions = kExtensions;
    info.read = qel_plugin::copy_text;
    info.write = qel_plugin::copy_text;
    return info;
}

// Built once when the plug-in loads; the register function hands out its address, so it must not
// be a local.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
