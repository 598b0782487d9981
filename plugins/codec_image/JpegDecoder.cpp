/*
 * Decodes upright JPEG data with libjpeg-turbo straight into the block the host will own.
 * decode_jpeg_rgba checks the signature, walks the segments for an orientation and reads the
 * header before it commits. It answers in three ways: no value passes the file to the caller's
 * other reader, an error code ends the decode, and EDITOR_OK means `out` is filled. Fatal library
 * errors arrive in on_error, which jumps back to the setjmp in decode_jpeg_rgba, so code after
 * that point must not hold objects whose destructors matter.
 */
#include "codec_image/JpegDecoder.h"

// jpeglib.h needs FILE and size_t declared first.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "codec_image/ImageDecoder.h"
#include "editor/PluginCopy.h"

#if !defined(JCS_ALPHA_EXTENSIONS)
#error "libjpeg-turbo's RGBA output is needed (libjpeg62-turbo-dev)"
#endif

namespace qel_plugin {

namespace {

// The caller guarantees two readable bytes. 01 12 gives 0x0112 when `big` is set and 0x1201 when
// not.
uint32_t read16(const uint8_t* p, bool big) {
    return big ? (uint32_t(p[0]) << 8 | p[1]) : (uint32_t(p[1]) << 8 | p[0]);
}

uint32_t read32(const uint8_t* p, bool big) {
    return big ? (read16(p, true) << 16 | read16(p + 2, true))
               : (read16(p + 2, false) << 16 | read16(p, false));
}

// The orientation tag of the TIFF structure inside an "Exif" APP1 segment.
int tiff_orientation(const uint8_t* tiff, size_t size) {
    if (size < 8) return 1;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I') {
        big = false;
    } else if (tiff[0] == 'M' && tiff[1] == 'M') {
        big = true;
    } else {
        return 1;
    }
    // Kept in 64 bits so that an offset near 2^32 cannot wrap in the bounds checks that follow.
    const uint64_t ifd = read32(tiff + 4, big);
    if (ifd + 2 > size) return 1;
    const uint32_t entries = read16(tiff + ifd, big);
    for (uint32_t i = 0; i < entries; ++i) {
        // Entries of 12 bytes follow a two-byte count: with the directory at 8, they start at 10,
        // 22, 34. Each is bounds-checked before it is read, since the count comes from the file.
        const uint64_t at = ifd + 2 + uint64_t{12} * i;
        if (at + 12 > size) return 1;
        if (read16(tiff + at, big) != 0x0112) continue;
        // SHORT, one value, kept in the entry's first two value bytes.
        if (read16(tiff + at + 2, big) != 3) return 1;
        const uint32_t value = read16(tiff + at + 8, big);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

// `base` must stay the first member: on_error gets a pointer to it and casts that to the whole
// struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg does not expect this handler to return, and its default one ends the process.
[[noreturn]] void on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (a truncated file, corrupt data) leave the frame decoded as far as it goes, as
// Qt's reader does.
void on_message(j_common_ptr) {}

}  // namespace

int jpeg_exif_orientation(const uint8_t* bytes, size_t size) {
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 1;
    size_t at = 2;
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF) return 1;
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Image data follows the start of scan: no metadata after it.
        if (marker == 0xDA || marker == 0xD9) return 1;
        // The length counts its own two bytes but not the marker: a length of 16 leaves a body of
        // 14, and the next marker is 18 bytes on. A value below 2 would make the body size wrap.
        const size_t length = read16(bytes + at + 2, true);
        if (length < 2 || at + 2 + length > size) return 1;
        const uint8_t* body = bytes + at + 4;
        const size_t body_size = length - 2;
        // Other data can also sit in an APP1 segment; without the six-byte Exif mark the walk goes
        // on to the next segment.
        if (marker == 0xE1 && body_size >= 6 && std::equal(body, body + 6, "Exif\0\0"))
            return tiff_orientation(body + 6, body_size - 6);
        at += 2 + length;
    }
    return 1;
}

std::optional<int32_t> decode_jpeg_rgba(const uint8_t* bytes, size_t size,
                                        const uint64_t* max_pixels, uint64_t max_source_pixels,
                                        uint64_t reader_limit_bytes, EditorImage* out) {
    if (size < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return std::nullopt;
    // Turned frames go to the general reader, which applies the turn.
    if (jpeg_exif_orientation(bytes, size) != 1) return std::nullopt;

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.output_message = on_message;
    // Volatile because it is assigned after setjmp and read after the jump; otherwise its value
    // there would be indeterminate and the block could leak.
    uint8_t* volatile pixels = nullptr;
    // Zero on the direct call, 1 when on_error jumps here. It is set before the decompressor is
    // created so that errors from creation onwards land here; before the allocation `pixels` is
    // null and freeing it does nothing.
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return EDITOR_ERR_INVALID;
    }
    jpeg_create_decompress(&info);
    // The library reads the caller's bytes in place, so they must outlive the decode.
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);

    const uint64_t width = info.image_width;
    const uint64_t height = info.image_height;
    const uint64_t frame = width * height;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    const bool colours_ok = grey || info.jpeg_color_space == JCS_RGB ||
                            info.jpeg_color_space == JCS_YCbCr;
    const bool scaled = max_pixels != nullptr && *max_pixels != 0 && frame > *max_pixels;
    // Nothing has been allocated for the host yet, so the file can still be declined without a
    // trace in `out`.
    if (!colours_ok || scaled) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // The general reader's refusals: an empty or oversized frame, and a frame above Qt's
    // allocation limit in the format it would decode into.
    if (frame == 0 || frame > max_source_pixels ||
        (reader_limit_bytes != 0 && frame * (grey ? 1 : 4) > reader_limit_bytes)) {
        // Under a 256 MiB limit a 10000 x 8000 colour frame, 320,000,000 bytes, is refused, while
        // the same frame in grey counts as 80,000,000 and passes.
        jpeg_destroy_decompress(&info);
        return EDITOR_ERR_INVALID;
    }

    // Must come after the header is read, which sets a default, and before decompression starts.
    // The library fills alpha with 255.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const uint64_t stride = 4 * width;
    // The row pointers below rely on exactly this layout, so it is confirmed before memory is
    // sized from it.
    if (info.output_components != 4 || info.output_width != width ||
        info.output_height != height) {
        jpeg_destroy_decompress(&info);
        return EDITOR_ERR_INVALID;
    }
    pixels = allocate_frame(stride * height);
    if (pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        return EDITOR_ERR_NO_MEMORY;
    }
    // A call may deliver fewer rows than offered, so the row pointers are rebuilt from
    // output_scanline each time.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION left = info.output_height - info.output_scanline;
        const JDIMENSION count = left < 16 ? left : 16;
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = pixels + (uint64_t{info.output_scanline} + r) * stride;
        if (jpeg_read_scanlines(&info, rows, count) == 0) {
            // Not met with a memory source; rows never read stay black, not left as found.
            const uint64_t done = info.output_scanline;
            std::fill(pixels + done * stride, pixels + height * stride, uint8_t{0});
            break;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);

    out->width = static_cast<uint32_t>(width);
    out->height = static_cast<uint32_t>(height);
    out->stride = static_cast<uint32_t>(stride);
    // Ownership passes to `out` only after the last libjpeg call, so the jump path cannot free a
    // block that `out` already holds.
    out->pixels = pixels;
    out->size = stride * height;
    out->source_width = static_cast<int32_t>(width);
    out->source_height = static_cast<int32_t>(height);
    out->format = editor::copy_c_string("JPEG");
    out->release = release_image;
    // Releasing through `out` frees the pixels too, as they were handed over above.
    if (out->format == nullptr) {
        release_image(out);
        return EDITOR_ERR_NO_MEMORY;
    }
    return EDITOR_OK;
}

}  // namespace qel_plugin
