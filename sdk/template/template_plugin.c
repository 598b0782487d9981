/* A minimal plug-in to start from: a text-format reader and writer for files ending in ".tmpl"
   that shows and saves the text unchanged. Replace the id, the names, the extension list and the
   two entries with your format's own; leave every field of a role you do not offer zero. */
#include <stdlib.h>
#include <string.h>

#include "editor/PluginAPI.h"

static const EditorHostApi* host_api = NULL;

static void release_buffer(EditorBuffer* self) {
    free(self->data);
    self->data = NULL;
    self->size = 0;
    self->capacity = 0;
}

/* Copies the text into a buffer the host releases; an empty text still gets one byte so that
   `data` is never null on success. */
static int32_t copy_text(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    uint64_t capacity = size > 0 ? size : 1;
    uint8_t* data;
    if (out == NULL) return EDITOR_ERR_INVALID;
    if (capacity > (uint64_t)SIZE_MAX) return EDITOR_ERR_NO_MEMORY;
    data = (uint8_t*)malloc((size_t)capacity);
    if (data == NULL) return EDITOR_ERR_NO_MEMORY;
    if (size > 0) memcpy(data, text, (size_t)size);
    out->data = data;
    out->size = size;
    out->capacity = capacity;
    out->release = release_buffer;
    return EDITOR_OK;
}

/* The host hands the file already decoded to UTF-8; return the UTF-8 text to show. */
static int32_t template_read(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    return copy_text(text, size, out);
}

/* The host hands the document as UTF-8; return the UTF-8 to write (the host encodes it). */
static int32_t template_write(const uint8_t* text, uint64_t size, EditorBuffer* out) {
    return copy_text(text, size, out);
}

static int32_t template_initialize(const EditorHostApi* host) {
    host_api = host;
    host_api->log(1, "com.example.template", "ready");
    return EDITOR_OK;
}

static void template_shutdown(void) {
    host_api = NULL;
}

static const char* const extensions[] = {"tmpl", NULL};

static const EditorPluginInfo info = {
    .api_version = EDITOR_PLUGIN_API_VERSION,
    .id = "com.example.template",
    .name = "Template",
    .version = "1.0.0",
    .author = "you",
    .description = "Shows and saves .tmpl files unchanged",
    .capabilities = EDITOR_CAP_FORMAT_READER | EDITOR_CAP_FORMAT_WRITER,
    .initialize = template_initialize,
    .shutdown = template_shutdown,
    .supported_extensions = extensions,
    .read = template_read,
    .write = template_write,
    /* every other field zero */
};

EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &info;
}
