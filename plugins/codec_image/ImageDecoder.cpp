/*
 * Turns the bytes of an image file into one block of upright RGBA rows, plus the sizes and a
 * format name. decode_image checks the arguments, inflates gzip input for Qt's reader, and offers
 * other input to the JPEG path first; decode_into takes what that path declines. Both paths get
 * their pixels from allocate_frame and put release_image into the result, so pixel memory must
 * stay something std::free accepts. A failed decode is released before returning, which leaves the
 * host an empty struct beside the error code.
 */
#include "codec_image/ImageDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include <sys/mman.h>

#include "codec_image/JpegDecoder.h"
#include "common/BoundedImage.h"
#include "editor/PluginCall.h"
#include "editor/PluginCopy.h"

namespace qel_plugin {

namespace {

// Writes to `out` only after its last early return, so a failure leaves the struct as decode_image
// cleared it.
int32_t decode_into(const QByteArray& data, const uint64_t* max_pixels, EditorImage* out) {
    // QBuffer wants a pointer to a mutable array; this copy shares the bytes and reading does not
    // detach it.
    QByteArray view = data;
    QBuffer device(&view);
    if (!device.open(QIODevice::ReadOnly)) {
        return EDITOR_ERR_IO;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        return EDITOR_ERR_INVALID;
    }
    // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit product could not hold.
    const uint64_t stored_pixels =
        static_cast<uint64_t>(stored.width()) * static_cast<uint64_t>(stored.height());
    if (stored_pixels > kMaxSourcePixels) {
        return EDITOR_ERR_INVALID;
    }
    QByteArray format = reader.format();
    if (format.isEmpty()) {
        // Some readers (ICO) leave the name empty when they were found by probing the content.
        const qint64 at = device.pos();
        // The probe must start at the first byte, and the old position is restored because the
        // reader uses the same device.
        device.seek(0);
        format = QImageReader::imageFormat(&device);
        device.seek(at);
    }
    format = format.toUpper();
    QSize source = stored;
    // The 90-degree bit is also set in the 270-degree and mirrored quarter turns, so a stored 4000
    // x 3000 frame is reported as 3000 x 4000 for each of them.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90) {
        source.transpose();
    }

    QSize target = stored;
    // Each side shrinks by the square root of the pixel ratio: 4000 x 3000 with a budget of
    // 3,000,000 gives a scale of 0.5 and a target of 2000 x 1500. A null or zero budget means full
    // size, and a very thin side is kept at 1.
    if (max_pixels && *max_pixels != 0 && !stored.isEmpty() && stored_pixels > *max_pixels) {
        const double scale =
            std::sqrt(static_cast<double>(*max_pixels) / static_cast<double>(stored_pixels));
        target = QSize(std::max(1, static_cast<int>(stored.width() * scale)),
                       std::max(1, static_cast<int>(stored.height() * scale)));
    }
    if (target != stored) {
        // The size is given in stored orientation, since the reader turns the frame after scaling
        // it.
        reader.setScaledSize(target);
    }

    QImage image = reader.read();
    if (image.isNull()) {
        return EDITOR_ERR_INVALID;
    }
    if (image.format() != QImage::Format_RGBA8888) {
        // In place where Qt can (32-bit formats), saving a second frame-sized buffer.
        image.convertTo(QImage::Format_RGBA8888);
        if (image.isNull() || image.format() != QImage::Format_RGBA8888) {
            return EDITOR_ERR_NO_MEMORY;
        }
    }

    // Taken from the decoded image, not from `target`, because a quarter turn has swapped the
    // sides by now.
    const auto width = static_cast<uint32_t>(image.width());
    const auto height = static_cast<uint32_t>(image.height());
    const uint64_t stride = uint64_t{4} * width;
    const uint64_t byte_size = stride * height;
    // At least one byte is asked for, as malloc may answer a request for zero with null, which
    // would look like a failure.
    auto* pixels = allocate_frame(byte_size > 0 ? byte_size : 1);
    if (!pixels) {
        return EDITOR_ERR_NO_MEMORY;
    }
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(pixels + row * stride, image.constScanLine(static_cast<int>(row)), stride);
    }
    char* name = editor::copy_c_string(
        std::string_view(format.constData(), static_cast<size_t>(format.size())));

    out->width = width;
    out->height = height;
    out->stride = static_cast<uint32_t>(stride);
    out->pixels = pixels;
    out->size = byte_size;
    out->source_width = source.width();
    out->source_height = source.height();
    out->format = name;
    out->release = release_image;
    return EDITOR_OK;
}

}  // namespace

uint8_t* allocate_frame(uint64_t bytes) {
    constexpr uint64_t kLarge = uint64_t{2} << 20;
    // Below 8 MiB plain malloc serves. Larger blocks are aligned to 2 MiB and only their whole 2
    // MiB units are advised: of 9 MiB, the first 8. The advice is a hint, so its result is not
    // needed. The memory comes back uninitialised.
    if (bytes < 4 * kLarge) return static_cast<uint8_t*>(std::malloc(bytes));
    void* block = nullptr;
    if (::posix_memalign(&block, kLarge, bytes) != 0) return nullptr;
#if defined(MADV_HUGEPAGE)
    ::madvise(block, bytes & ~(kLarge - 1), MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(block);
}

int32_t decode_image(const uint8_t* bytes, uint64_t size, const uint64_t* max_pixels,
                     EditorImage* out) {
    if (!out) {
        return EDITOR_ERR_INVALID;
    }
    *out = EditorImage{};
    if (!bytes || size == 0 || size > static_cast<uint64_t>(INT32_MAX)) {
        return EDITOR_ERR_INVALID;
    }
    const int32_t status = editor::guard_entry([&] {
        // The caller's bytes are read in place, never copied.
        const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes),
                                                        static_cast<qsizetype>(size));
        if (qel_app::is_gzip(data)) {
            // Qt's own SVG reader inflates without any limit.
            const std::optional<QByteArray> inflated =
                qel_app::inflate_gzip(data, static_cast<qsizetype>(kMaxInflatedBytes));
            return inflated ? decode_into(*inflated, max_pixels, out) : EDITOR_ERR_INVALID;
        }
        // Qt gives its limit in MiB: 256 becomes 268,435,456 bytes, and 0 stays 0, which the JPEG
        // path reads as no limit.
        const uint64_t limit_mb = uint64_t(std::max(0, QImageReader::allocationLimit()));
        // An empty answer means the file was declined; a value is final even when it is an error,
        // so a broken JPEG is not decoded twice.
        if (const std::optional<int32_t> jpeg = decode_jpeg_rgba(
                bytes, size_t(size), max_pixels, kMaxSourcePixels, limit_mb << 20, out))
            return *jpeg;
        return decode_into(data, max_pixels, out);
    });
    if (status != EDITOR_OK) {
        release_image(out);
    }
    return status;
}

// Clearing the struct makes a second call harmless, because freeing null does nothing.
void release_image(EditorImage* image) {
    if (!image) {
        return;
    }
    std::free(image->pixels);
    std::free(image->format);
    *image = EditorImage{};
}

}  // namespace qel_plugin
