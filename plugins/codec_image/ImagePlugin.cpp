// The image decoder plug-in: the image viewer's formats are this plug-in's list.

#include "codec_image/ImageDecoder.h"
#include "editor/PluginAPI.h"

namespace {

// The null entry marks the end, as only the pointer is handed over and no count goes with it.
const char* const kExtensions[] = {"png", "jpg", "jpeg", "webp", "bmp",  "gif",
                                   "svg", "ico", "tif",  "tiff", nullptr};

EditorPluginInfo make_info() {
    // Value-initialised, so fields not set below stay zero or null.
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.image";
    info.name = "Images";
    info.version = "1.0.0";
    info.description = "Decodes raster and SVG images for the image viewer tab";
    info.capabilities = EDITOR_CAP_IMAGE_DECODER;
    info.image_extensions = kExtensions;
    info.image_decode = qel_plugin::decode_image;
    return info;
}

const EditorPluginInfo kInfo = make_info();

}  // namespace

// C linkage keeps the symbol unmangled for lookup. The record is static, so the pointer holds
// while the plug-in is loaded.
extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
