/*
 * Decodes image bytes, telling gzip data by its two leading bytes and inflating it chunk by chunk
 * under a size cap before Qt sees it. Other bytes go straight to Qt.
 */
#include "common/BoundedImage.h"

#include <zlib.h>

#include <algorithm>

namespace qel_app {

bool is_gzip(const QByteArray& bytes) {
    return bytes.size() >= 2 && uint8_t(bytes[0]) == 0x1F && uint8_t(bytes[1]) == 0x8B;
}

std::optional<QByteArray> inflate_gzip(const QByteArray& bytes, qsizetype cap) {
    z_stream stream{};
    // 15 is the largest window zlib supports, and adding 16 makes it accept only a gzip wrapper.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    QByteArray out;
    char chunk[65'536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    bool ok = true;
    for (;;) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype got = qsizetype(sizeof chunk - stream.avail_out);
        // Checked before appending, so the output never exceeds the cap; exactly the cap is
        // allowed.
        if (out.size() + got > cap) {
            ok = false;
            break;
        }
        out.append(chunk, got);
        if (status == Z_STREAM_END) {
            if (stream.avail_in == 0) break;
            // Concatenated members inflate one after the other.
            if (inflateReset(&stream) != Z_OK) {
                ok = false;
                break;
            }
            continue;
        }
        // Input that runs out with nothing more produced, before the end of a member, counts as
        // truncated.
        if (status != Z_OK || (got == 0 && stream.avail_in == 0)) {
            ok = false;  // corrupt or truncated
            break;
        }
    }
    inflateEnd(&stream);
    if (!ok) return std::nullopt;
    return out;
}

QImage decode_bounded_image(const QByteArray& bytes, qsizetype cap) {
    if (!is_gzip(bytes)) return QImage::fromData(bytes);
    // Inputs of 4 GiB cannot pass the 32-bit length of zlib; no picture is that large.
    if (uint64_t(bytes.size()) > 0xFFFFFFFFu) return QImage();
    const std::optional<QByteArray> inflated = inflate_gzip(bytes, cap);
    // A second gzip layer is refused, because Qt would inflate it without the cap.
    if (!inflated || is_gzip(*inflated)) return QImage();
    return QImage::fromData(*inflated);
}

}  // namespace qel_app
