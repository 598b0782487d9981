// The FictionBook plug-in's registration record.
#include "Fb2RichRead.h"
#include "Fb2RichWrite.h"
#include "editor/PluginAPI.h"

namespace {

// The null pointer ends the list, as no count is passed with it.
const char* const kRichExtensions[] = {"fb2", nullptr};

// Value initialisation leaves every field not assigned below null or zero.
EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.fb2";
    info.name = "FB2";
    info.version = "1.0.0";
    info.description = "FictionBook 2 reader/writer";
    info.capabilities = EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER;
    info.rich_extensions = kRichExtensions;
    info.rich_read = qel_app::rich_read_fb2;
    info.rich_features = 0x80000000u;  // no underline, alignment or lists
    info.rich_write = qel_app::rich_write_fb2;
    info.rich_block_styles = 1;  // quotation paragraphs
    info.rich_image_scheme = "fb2";
    return info;
}

// Built once at load and kept for the library's lifetime, so the pointer handed to the host stays
// valid and needs no release.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
