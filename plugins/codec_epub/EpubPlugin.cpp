// The EPUB plug-in's registration record.
#include "EpubRichRead.h"
#include "EpubRichWrite.h"
#include "editor/PluginAPI.h"

namespace {

// The null entry ends the list, because no count is set in the record beside the pointer.
const char* const kRichExtensions[] = {"epub", nullptr};

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.epub";
    info.name = "EPUB";
    info.version = "1.0.0";
    info.description = "EPUB reader/writer";
    info.capabilities = EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER;
    info.rich_extensions = kRichExtensions;
    info.rich_read = qel_app::rich_read_epub;
    info.rich_write = qel_app::rich_write_epub;
    info.rich_block_styles = 3;  // quotation and code paragraphs
    info.rich_image_scheme = "epub";
    return info;
}

// Built once during static initialization and kept in static storage, so the pointer that
// editor_plugin_register hands out needs no release. Its texts are string literals for the same
// reason.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
