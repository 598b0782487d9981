/*
 * Turns PDF bytes into a result in C memory that the host releases. rich_read and rich_read_ex
 * both end in rich_read_with, which picks the plain-text or the rich path from the flags, stops
 * exceptions and cleans up after any failure. The cleanup relies on out being zeroed first and on
 * every allocation being stored in out at once, so that free_rich_result can release a result
 * filled only halfway.
 */
#include "PdfRichRead.h"

#include <QString>

#include <cstring>
#include <new>

#include "editor/PluginCall.h"
#include "editor/PluginCopy.h"
#include "image/ImageDecoderFactory.h"

namespace richtext {

namespace {

// The struct_size from which each group of option fields may be read: flags, then the pixel limit,
// then the callbacks. A host with a shorter struct is never read past its end.
constexpr uint32_t kFlagsSize = 8;
constexpr uint32_t kPixelsSize = 16;
constexpr uint32_t kCallbacksSize = 40;

PdfReadResult default_run(std::span<const uint8_t> bytes, const PdfRunOptions& options) {
    return run_pdf_extraction(bytes, options, image_decoder_factory());
}

void* zeroed(size_t count, size_t item, CAllocator allocate) {
    // Dividing instead of multiplying keeps the test itself from wrapping; a product that wrapped
    // would give an array too small for its items.
    if (count != 0 && item > SIZE_MAX / count) return nullptr;
    void* out = allocate(count * item);
    // Zeroed entries let free_rich_result walk an array filled only in part, since freeing null
    // does nothing.
    if (out != nullptr) std::memset(out, 0, count * item);
    return out;
}

int32_t read_rich_pdf(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                      EditorRichResult* out, RichRun run, CAllocator allocate) {
    // Fields that the host's struct does not cover keep the defaults of PdfRunOptions.
    PdfRunOptions run_options;
    if (options != nullptr && options->struct_size >= kFlagsSize) {
        run_options.extract_images = (options->flags & EDITOR_RICH_READ_IMAGES) != 0;
    }
    if (options != nullptr && options->struct_size >= kPixelsSize) {
        run_options.max_image_pixels = options->max_image_pixels;
    }
    PdfExtractControl control = control_of(options);
    run_options.is_cancelled = std::move(control.is_cancelled);
    run_options.progress = std::move(control.progress);
    const PdfReadResult result =
        run(std::span<const uint8_t>(bytes, static_cast<size_t>(size)), run_options);
    // These are the statuses of run_pdf_extraction. Both 1, nothing to show, and 2, failed
    // extraction, end as invalid.
    switch (result.status) {
        case 0:
            return fill_rich_result(result, out, allocate);
        case 3:
            return EDITOR_ERR_ENCRYPTED;
        case 4:
            return EDITOR_ERR_CANCELLED;
        default:
            return EDITOR_ERR_INVALID;
    }
}

int32_t read_plain_pdf(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                       EditorRichResult* out, CAllocator allocate) {
    const PdfExtractControl control = control_of(options);
    // The view does not copy, so the host's bytes must last for the whole call. Null gets here
    // only with size 0 and is replaced by an empty literal.
    const QByteArray view = QByteArray::fromRawData(
        bytes != nullptr ? reinterpret_cast<const char*>(bytes) : "", static_cast<qsizetype>(size));
    const PlainTextResult plain = extract_plain_text(view, control);
    if (plain.cancelled) return EDITOR_ERR_CANCELLED;
    // Also catches a refused page tree and a document that did not load, as both come back with
    // empty text. Trimming serves the test only; the body keeps its whitespace.
    if (plain.text.trimmed().isEmpty()) return EDITOR_ERR_INVALID;
    const QByteArray utf8 = plain.text.toUtf8();
    out->release = free_rich_result;
    out->kind = EDITOR_RICH_PLAIN;
    out->body = editor::copy_to_c(utf8.constData(), static_cast<size_t>(utf8.size()), allocate);
    if (out->body == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->body_size = static_cast<uint64_t>(utf8.size());
    return EDITOR_OK;
}

}  // namespace

PdfExtractControl control_of(const EditorRichReadOptions* options) {
    PdfExtractControl control;
    if (options == nullptr || options->struct_size < kCallbacksSize) return control;
    if (options->is_cancelled != nullptr) {
        // The lambdas take copies of the function and user pointers, not of options, so they do
        // not depend on the options struct staying alive. A callback the host left null stays an
        // empty function, which callers must test for.
        auto* fn = options->is_cancelled;
        void* user = options->user;
        control.is_cancelled = [fn, user] { return fn(user) != 0; };
    }
    if (options->progress != nullptr) {
        auto* fn = options->progress;
        void* user = options->user;
        control.progress = [fn, user](int32_t done, int32_t total) { fn(user, done, total); };
    }
    return control;
}

// Expects a zeroed out. On failure it returns at once and leaves what is already stored for the
// caller to free.
int32_t fill_rich_result(const PdfReadResult& result, EditorRichResult* out, CAllocator allocate) {
    out->kind = EDITOR_RICH_HTML;
    out->release = free_rich_result;
    out->body = editor::copy_to_c(result.html.data(), result.html.size(), allocate);
    if (out->body == nullptr) return EDITOR_ERR_NO_MEMORY;
    out->body_size = result.html.size();
    if (!result.resources.empty()) {
        auto* items = static_cast<EditorRichResource*>(
            zeroed(result.resources.size(), sizeof(EditorRichResource), allocate));
        if (items == nullptr) return EDITOR_ERR_NO_MEMORY;
        // The array and its count are stored before any entry is filled, so that a failure midway
        // still lets every entry be released.
        out->resources = items;
        out->image_scheme = "pdf";
        out->resource_count = result.resources.size();
        for (size_t i = 0; i < result.resources.size(); ++i) {
            const PdfResource& from = result.resources[i];
            EditorRichResource& to = items[i];
            to.name = editor::copy_c_string(from.name, allocate);
            to.mime = editor::copy_c_string(from.mime, allocate);
            to.data = editor::copy_to_c(from.bytes.data(), from.bytes.size(), allocate);
            to.size = from.bytes.size();
            // Tested only after all three are stored: a copy that succeeded next to one that
            // failed is then still reachable and gets freed.
            if (to.name == nullptr || to.mime == nullptr || to.data == nullptr) {
                return EDITOR_ERR_NO_MEMORY;
            }
        }
    }
    if (!result.warnings.empty()) {
        auto* codes =
            static_cast<const char**>(zeroed(result.warnings.size(), sizeof(char*), allocate));
        if (codes == nullptr) return EDITOR_ERR_NO_MEMORY;
        out->warnings = codes;
        out->warning_count = result.warnings.size();
        for (size_t i = 0; i < result.warnings.size(); ++i) {
            codes[i] = editor::copy_c_string(result.warnings[i], allocate);
            if (codes[i] == nullptr) return EDITOR_ERR_NO_MEMORY;
        }
    }
    return EDITOR_OK;
}

// Frees with std::free, so everything must come from malloc or a compatible allocator.
// image_scheme points to a literal and is not freed. The final zeroing makes a second call on the
// same result do nothing.
void free_rich_result(EditorRichResult* out) noexcept {
    if (out == nullptr) return;
    std::free(out->body);
    if (out->resources != nullptr) {
        for (uint64_t i = 0; i < out->resource_count; ++i) {
            EditorRichResource& item = out->resources[i];
            std::free(const_cast<char*>(item.name));
            std::free(const_cast<char*>(item.mime));
            std::free(const_cast<uint8_t*>(item.data));
        }
        std::free(out->resources);
    }
    if (out->warnings != nullptr) {
        for (uint64_t i = 0; i < out->warning_count; ++i) {
            std::free(const_cast<char*>(out->warnings[i]));
        }
        std::free(const_cast<char**>(out->warnings));
    }
    std::memset(out, 0, sizeof *out);
}

int32_t rich_read_with(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                       EditorRichResult* out, RichRun run, CAllocator allocate) noexcept {
    if (out == nullptr) return EDITOR_ERR_INVALID;
    // Must precede every other failure, because the cleanup below frees whatever pointers it finds
    // in out.
    std::memset(out, 0, sizeof *out);
    if (bytes == nullptr && size != 0) return EDITOR_ERR_INVALID;
    const int32_t code = editor::guard_entry([&] {
        // Without options, or with a struct too short for the flags, the rich read is chosen.
        const bool plain = options != nullptr && options->struct_size >= kFlagsSize &&
                           (options->flags & EDITOR_RICH_READ_PLAIN_TEXT) != 0;
        return plain ? read_plain_pdf(bytes, size, options, out, allocate)
                     : read_rich_pdf(bytes, size, options, out, run, allocate);
    });
    // Also clears the release pointer, so after an error the host has nothing to release.
    if (code != EDITOR_OK) free_rich_result(out);
    return code;
}

int32_t rich_read_ex(const uint8_t* bytes, uint64_t size, const EditorRichReadOptions* options,
                     EditorRichResult* out) noexcept {
    return rich_read_with(bytes, size, options, out, default_run, std::malloc);
}

// Null options mean a rich read with default settings and no callbacks.
int32_t rich_read(const uint8_t* bytes, uint64_t size, EditorRichResult* out) noexcept {
    return rich_read_ex(bytes, size, nullptr, out);
}

}  // namespace richtext
