/*
 * Reads RTF into a C result the host can own: HTML as UTF-8 plus a resource for each picture.
 * rich_read_rtf empties the result, lets read_into fill it step by step, and releases whatever was
 * filled when a step fails. The same release function is stored in the result for the host to call
 * later.
 */
#include "RtfRichRead.h"

#include <cstdlib>

#include "RtfConverter.h"
#include "common/PluginBoundary.h"

namespace qel_app {

namespace {

// Static text, so results point at it without a copy.
constexpr const char* kScheme = "rtf";

// May return an error with the output partly filled; rich_read_rtf does the cleanup.
int32_t read_into(const uint8_t* data, uint64_t size, EditorRichResult* out) {
    // Positions inside the converter are 32-bit safe only below 2 GiB.
    if (size >= (uint64_t(1) << 31)) return EDITOR_ERR_INVALID;
    if (data == nullptr && size != 0) return EDITOR_ERR_INVALID;
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!is_rtf(input)) return EDITOR_ERR_INVALID;

    std::vector<RtfPicture> pictures;
    std::optional<QString> html = rtf_to_html(input, &pictures);
    if (!html) return EDITOR_ERR_INVALID;
    QByteArray body = html->toUtf8();
    // Frees the UTF-16 text before the body is copied, so the three forms never exist at once.
    html.reset();

    out->body = copy_to_c(body);
    if (out->body == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->body_size = uint64_t(body.size());
    out->kind = EDITOR_RICH_HTML;
    out->image_scheme = kScheme;
    out->release = free_rich_result;
    if (pictures.empty()) return EDITOR_OK;

    // Zeroed entries hold null pointers until filled, so a release halfway through the loop finds
    // no stray ones.
    out->resources =
        static_cast<EditorRichResource*>(std::calloc(pictures.size(), sizeof(EditorRichResource)));
    if (out->resources == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->resource_count = pictures.size();
    for (size_t i = 0; i < pictures.size(); ++i) {
        EditorRichResource& resource = out->resources[i];
        resource.name = copy_c_string(pictures[i].name.toUtf8());
        resource.mime = copy_c_string(pictures[i].mime);
        resource.data = copy_to_c(pictures[i].bytes);
        // The size stays 0 when there is no data pointer, so the pair never promises bytes that
        // are absent.
        if (resource.data != nullptr) resource.size = uint64_t(pictures[i].bytes.size());
        // Each picture is dropped as soon as it is copied, which avoids holding two full sets.
        pictures[i].bytes = QByteArray();
    }
    return EDITOR_OK;
}

}  // namespace

int32_t rich_read_rtf(const uint8_t* data, uint64_t size, EditorRichResult* result) {
    if (result == nullptr) return EDITOR_ERR_INVALID;
    *result = EditorRichResult{};
    return editor::guard_entry(
        [&] {
            const int32_t status = read_into(data, size, result);
            if (status != EDITOR_OK) free_rich_result(result);
            return status;
        },
        [&] { free_rich_result(result); });
}

void free_rich_result(EditorRichResult* result) {
    free_owned_rich_result(result);
}

}  // namespace qel_app
