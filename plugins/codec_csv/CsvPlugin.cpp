// The CSV/TSV plug-in: pass-through text format plus the row and column highlighter.

#include <cstdlib>
#include <cstring>
#include <new>

#include "codec_csv/CsvHighlighter.h"
#include "common/CopyText.h"
#include "editor/PluginAPI.h"
#include "editor/PluginCall.h"

namespace {

void* create_csv_highlighter(const char* /*language*/) {
    // Nothing is kept per session; the handle only has to be non-null.
    return new (std::nothrow) int32_t(0);
}

void destroy_csv_highlighter(void* session) {
    // Must delete as int32_t, the type create_csv_highlighter allocated.
    delete static_cast<int32_t*>(session);
}

// Tokenises the whole text on every call, ignoring the start offset and the cancel callback,
// because header and column state depend on everything before a given byte.
int32_t highlight_csv(void* /*session*/, const char* text, uint64_t length, uint64_t /*start*/,
                      EditorIsCancelledFn /*is_cancelled*/, void* /*ctx*/, EditorToken** tokens,
                      uint64_t* count) {
    if (!text || !tokens || !count) {
        return EDITOR_ERR_INVALID;
    }
    return editor::guard_entry([&]() -> int32_t {
        qel_plugin::TokenArray found;
        if (!qel_plugin::csv_tokens({text, static_cast<size_t>(length)}, found)) {
            // csv_tokens leaves the array with its caller even on failure, so it is freed here.
            std::free(found.data);
            return EDITOR_ERR_NO_MEMORY;
        }
        // csv_tokens reserves memory before scanning, so even empty text yields an allocated
        // array. It is freed here and the host gets null with a count of 0.
        if (found.size == 0) {
            std::free(found.data);
            found.data = nullptr;
        }
        *tokens = found.data;
        *count = found.size;
        return EDITOR_OK;
    });
}

// Pairs with the realloc in grow; the token array must not be released with delete.
void free_csv_tokens(EditorToken* tokens) {
    std::free(tokens);
}

// The null entry ends the list, which serves both the format and the highlighter.
const char* const kExtensions[] = {"csv", "tsv", nullptr};

EditorPluginInfo make_info() {
    EditorPluginInfo info{};
    info.api_version = EDITOR_PLUGIN_API_VERSION;
    info.id = "com.editor.codec.csv";
    info.name = "CSV / TSV";
    info.version = "1.0.0";
    info.author = "editor";
    info.description = "CSV and TSV reader/writer with row/column highlighting.";
    info.capabilities =
        EDITOR_CAP_FORMAT_READER | EDITOR_CAP_FORMAT_WRITER | EDITOR_CAP_HIGHLIGHTER;
    info.supported_extensions = kExtensions;
    info.read = qel_plugin::copy_text;
    info.write = qel_plugin::copy_text;
    info.highlight_extensions = kExtensions;
    info.highlight_create = create_csv_highlighter;
    info.highlight_destroy = destroy_csv_highlighter;
    info.highlight = highlight_csv;
    info.highlight_free = free_csv_tokens;
    return info;
}

// Has static storage, so the pointer returned by editor_plugin_register stays valid after the
// call.
const EditorPluginInfo kInfo = make_info();

}  // namespace

extern "C" EDITOR_PLUGIN_EXPORT const EditorPluginInfo* editor_plugin_register(void) {
    return &kInfo;
}
