#include "EpubRichRead.h"

#include <cstdlib>
#include <cstring>

#include "EpubPackage.h"
#include "common/PluginBoundary.h"

namespace qel_app {

namespace {

constexpr const char* kScheme = "epub";

// Whether `p` points into the `size` bytes at `block` (addresses, as the pointers may be unrelated).
bool inside(const void* p, const void* block, uint64_t size) {
    const auto at = reinterpret_cast<uintptr_t>(p), from = reinterpret_cast<uintptr_t>(block);
    return block != nullptr && p != nullptr && at >= from && at - from < size;
}

// Fills `out` from the parsed book: -6 when the body, the mark or resource array or one of the
// blocks a rewrite needs could not be allocated, -3 for a body past the 32-bit mark positions.
// A name, MIME type or picture that cannot be copied is left null.
int32_t fill_result(EpubPackage& book, EditorRichResult* out) {
    QByteArray body;
    std::vector<uint32_t> positions;
    positions.reserve(size_t(book.chapter_bodies.size()));
    for (QString& chapter : book.chapter_bodies) {
        positions.push_back(uint32_t(body.size()));
        body.append(chapter.toUtf8());
        chapter = QString();
        if (uint64_t(body.size()) >= (uint64_t(1) << 31)) return EDITOR_ERR_INVALID;
    }
    out->kind = EDITOR_RICH_HTML;
    out->image_scheme = kScheme;
    out->release = free_rich_result;
    out->body = copy_large_to_c(body);
    if (out->body == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->body_size = uint64_t(body.size());
    body = QByteArray();

    const size_t mark_count = positions.size();
    out->marks = static_cast<EditorRichMark*>(
        std::calloc(mark_count == 0 ? 1 : mark_count, sizeof(EditorRichMark)));
    if (out->marks == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->mark_count = mark_count;
    for (size_t i = 0; i < mark_count; ++i) {
        out->marks[i].position = positions[i];
        out->marks[i].name = copy_c_string(book.chapter_names[qsizetype(i)].toUtf8());
    }

    const size_t image_count = book.images.size();
    if (image_count != 0) {
        // One slot past the end, unseen by the host, keeps the pictures' block for the release.
        out->resources = static_cast<EditorRichResource*>(
            std::calloc(image_count + 1, sizeof(EditorRichResource)));
        if (out->resources == nullptr) return EDITOR_ERR_NO_MEMORY;
        out->resource_count = image_count;
        const char* block = book.pictures.get();
        const uint64_t block_size = book.pictures_size;
        if (block != nullptr) {
            out->resources[image_count].data = reinterpret_cast<uint8_t*>(book.pictures.release());
            out->resources[image_count].size = block_size;
        }
        for (size_t i = 0; i < image_count; ++i) {
            EpubImage& image = book.images[i];
            EditorRichResource& resource = out->resources[i];
            resource.name = copy_c_string(image.path.toUtf8());
            resource.mime = copy_c_string(image.media_type.toUtf8());
            if (!image.bytes.isEmpty()) {
                const char* bytes = image.bytes.constData();
                if (inside(bytes, block, block_size))
                    resource.data = reinterpret_cast<const uint8_t*>(bytes);  // handed on as is
                else
                    resource.data = copy_to_c(image.bytes);
                if (resource.data != nullptr) resource.size = uint64_t(image.bytes.size());
            }
            image.bytes = QByteArray();  // each copied picture is held once at a time
        }
    }

    // Without these a later save would write the book anew and lose what the reader does not
    // show (style sheets, fonts, navigation): no read rather than that.
    if (!book.metadata.isEmpty()) {
        out->metadata = copy_to_c(book.metadata);
        if (out->metadata == nullptr) return EDITOR_ERR_NO_MEMORY;
        out->metadata_size = uint64_t(book.metadata.size());
    }
    out->package = copy_large_to_c(book.package);
    if (out->package == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->package_size = uint64_t(book.package.size());
    out->package_path = copy_to_c(book.package_path);
    if (out->package_path == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->package_path_size = uint64_t(book.package_path.size());
    return EDITOR_OK;
}

}  // namespace

void free_rich_result(EditorRichResult* result) {
    if (result != nullptr && result->resources != nullptr) {
        // The pictures inflated into one block are freed with it, not one by one.
        EditorRichResource& kept = result->resources[result->resource_count];
        const auto* block = kept.data;
        if (block != nullptr) {
            for (uint64_t i = 0; i < result->resource_count; ++i) {
                EditorRichResource& resource = result->resources[i];
                if (inside(resource.data, block, kept.size)) resource.data = nullptr;
            }
            std::free(const_cast<uint8_t*>(block));
            kept.data = nullptr;
        }
    }
    free_owned_rich_result(result);
}

int32_t rich_read_epub_with(const uint8_t* bytes, uint64_t size, EditorRichResult* out,
                            const ZipLimits& limits) {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorRichResult{};
    if (bytes == nullptr && size != 0) return EDITOR_ERR_INVALID;
    if (size > limits.max_input_bytes) return EDITOR_ERR_INVALID;
    return editor::guard_entry(
        [&]() -> int32_t {
            // Read in place: the host's bytes outlive the call.
            const QByteArray archive =
                QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(size));
            EpubPackage book = parse_epub(archive, limits);
            if (book.refused || book.chapter_names.isEmpty()) return EDITOR_ERR_INVALID;
            const int32_t status = fill_result(book, out);
            if (status != EDITOR_OK) free_rich_result(out);
            return status;
        },
        [&] { free_rich_result(out); });
}

int32_t rich_read_epub(const uint8_t* bytes, uint64_t size, EditorRichResult* out) {
    return rich_read_epub_with(bytes, size, out, ZipLimits{});
}

}  // namespace qel_app
