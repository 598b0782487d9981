// The PDF plug-in's registration record.
#include "PdfExport.h"
#include "PdfRichRead.h"
#include "editor/PluginAPI.h"

namespace {

// The null entry ends the list.
const char* const kRichExtensions[] = {"pdf", nullptr};

// The braces zero every field that is not set here, so the host finds null for entries the plug-in
// does not offer.
EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.pdf";
    info.name = "PDF Text";
    info.version = "1.0.0";
    info.description = "PDF text-extract reader / PDF export writer";
    info.capabilities = EDITOR_CAP_RICH_READER | EDITOR_CAP_RICH_WRITER;
    info.rich_extensions = kRichExtensions;
    info.rich_read = richtext::rich_read;
    info.rich_features = 0;
    info.rich_block_styles = 3;  // quotation and code paragraphs
    info.rich_read_ex = richtext::rich_read_ex;
    info.rich_write = richtext::rich_write;
    return info;
}

// Static, so the pointer handed to the host stays valid while the plug-in is loaded.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
