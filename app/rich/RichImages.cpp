/*
 * Reads image files whole under a size limit and turns image bytes into a QImage. image_from_bytes
 * sorts the bytes first: likely drawings go through decode_image_bytes, and what fails to render
 * there falls back to a raster reader. Gzip data is inflated under the cap before a Qt reader gets
 * it, and data that is still gzip after one inflation is refused.
 */
#include "app/rich/RichImages.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/frame/FsPath.h"
#include "common/BoundedImage.h"
#include "editor/platform/FileSystem.h"

namespace qel_app {

namespace {

constexpr double kSmallDrawingSide = 1280.0;
constexpr double kLargestSide = 2048.0;
constexpr int kDefaultSide = 512;
constexpr qsizetype kSniffBytes = 512;

// A gzip header is enough, because the content can't be told before inflating. The text search
// covers the first 512 bytes in lower case, so a tag further in counts only when the MIME type
// says SVG.
bool is_svg_candidate(const QByteArray& bytes, const QString& mime) {
    if (mime.compare(QLatin1String("image/svg+xml"), Qt::CaseInsensitive) == 0) return true;
    if (is_gzip(bytes)) return true;
    return bytes.left(kSniffBytes).toLower().contains("<svg");
}

// Grows first, then limits, keeping the proportions. 100 by 50 grows by 12.8 to 1280 by 640; 4000
// by 1000 shrinks to 2048 by 512. A drawing without a size starts as 512 by 512 and ends as 1280
// by 1280. The last step keeps a very thin drawing at least one pixel wide.
QSize render_size(QSize size) {
    if (size.isEmpty()) size = QSize(kDefaultSide, kDefaultSide);
    const double longer = std::max(size.width(), size.height());
    const double grow = std::max(1.0, kSmallDrawingSide / longer);
    double w = std::round(size.width() * grow);
    double h = std::round(size.height() * grow);
    const double side = std::max(w, h);
    if (side > kLargestSide) {
        w = std::round(w * kLargestSide / side);
        h = std::round(h * kLargestSide / side);
    }
    return QSize(std::max(1, int(w)), std::max(1, int(h)));
}

}  // namespace

std::optional<QByteArray> read_image_file(const QString& path, qint64 max_bytes) {
    editor::platform::FileInfo info;
    const auto handle = editor::platform::open_regular_for_read(fs_path(path), info);
    if (!handle || !info.regular || info.size > uint64_t(max_bytes)) return std::nullopt;
    QByteArray bytes(qsizetype(info.size), Qt::Uninitialized);
    qsizetype done = 0;
    // One read may return less than was asked for, so the loop goes on from where it stopped. A
    // result of 0 means the file ended before the size noted at opening, and the truncate below
    // then drops the unfilled tail.
    while (done < bytes.size()) {
        const int64_t got = editor::platform::read_at(*handle, uint64_t(done), bytes.data() + done,
                                                      uint64_t(bytes.size() - done));
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += qsizetype(got);
    }
    bytes.truncate(done);
    return bytes;
}

QImage decode_image_bytes(const QByteArray& bytes) {
    // QSvgRenderer inflates gzip data itself, without any limit; it only ever sees plain XML.
    std::optional<QByteArray> plain;
    if (is_gzip(bytes)) {
        if (uint64_t(bytes.size()) > 0xFFFFFFFFu) return QImage();
        plain = inflate_gzip(bytes, kMaxInflatedImageBytes);
        // A second gzip layer is refused, since the renderer would inflate it itself, past the
        // cap.
        if (!plain || is_gzip(*plain)) return QImage();
    }
    QSvgRenderer renderer(plain ? *plain : bytes);
    if (!renderer.isValid()) return QImage();
    const QSize size = render_size(renderer.defaultSize());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return QImage();
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter);
    painter.end();
    return image;
}

QImage image_from_bytes(const QByteArray& bytes, const QString& mime) {
    if (!is_svg_candidate(bytes, mime)) return decode_bounded_image(bytes);
    if (!is_gzip(bytes)) {
        QImage svg = decode_image_bytes(bytes);
        // Covers bytes wrongly labelled or sniffed as SVG, such as a PNG sent with the SVG type.
        return svg.isNull() ? decode_bounded_image(bytes) : svg;
    }
    // Inflated once, under the cap; the readers then see only the inflated bytes.
    if (uint64_t(bytes.size()) > 0xFFFFFFFFu) return QImage();
    const std::optional<QByteArray> plain = inflate_gzip(bytes, kMaxInflatedImageBytes);
    if (!plain || is_gzip(*plain)) return QImage();
    QImage svg = decode_image_bytes(*plain);
    return svg.isNull() ? QImage::fromData(*plain) : svg;
}

}  // namespace qel_app
