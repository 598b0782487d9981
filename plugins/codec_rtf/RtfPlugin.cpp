// The RTF plug-in's registration record.
#include "RtfRecovery.h"
#include "RtfRichRead.h"
#include "RtfWriter.h"
#include "editor/PluginAPI.h"

namespace {

// The null entry ends the list, as no count is handed over with it.
const char* const kRichExtensions[] = {"rtf", nullptr};

// Starts from a zeroed record, so an entry not assigned below stays null or zero.
EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.rtf";
    info.name = "RTF";
    info.version = "1.0.0";
    info.description = "Rich Text Format reader/writer";
    info.capabilities = EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER | EDITOR_CAP_RECOVERY;
    info.rich_extensions = kRichExtensions;
    info.rich_read = qel_app::rich_read_rtf;
    info.rich_features = 0;
    info.rich_block_styles = 1;  // quotation paragraphs
    info.rich_image_scheme = "rtf";
    info.rich_write = qel_app::rich_write_rtf;
    info.recovery_diff = qel_app::recovery_diff_rtf;
    info.recovery_apply = qel_app::recovery_apply_rtf;
    return info;
}

// Built once at load time and kept in static storage, which keeps the returned pointer valid while
// the library stays loaded.
const EditorPluginInfo kInfo = make_info();

}  // namespace

// C linkage keeps the exported name unmangled.
extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
