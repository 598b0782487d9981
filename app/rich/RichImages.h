#pragma once

// The one rule by which image bytes of a document become a QImage: SVG drawings (also gzip
// compressed ones) are rendered here, everything else goes to Qt's image readers. Gzip data is
// inflated only under kMaxInflatedImageBytes; Qt's own readers would inflate it without a cap.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace qel_app {

// Image files are taken whole into the document; anything larger is refused unread.
inline constexpr qint64 kMaxImageFileBytes = qint64(64) << 20;

// A regular file of at most `max_bytes`, read whole; nothing for a FIFO, a device, a folder, a
// larger file or a failed read, so that no image road blocks on a special file.
std::optional<QByteArray> read_image_file(const QString& path,
                                          qint64 max_bytes = kMaxImageFileBytes);

// Renders SVG bytes (plain or gzip) at the drawing's size, small drawings grown until their
// longer side is 1280 and every drawing kept within 2048; a null image for anything else.
QImage decode_image_bytes(const QByteArray& bytes);

// SVG candidates (by MIME, a gzip header or "<svg" near the start) are rendered first; what does
// not render, and every other image, is read by Qt's readers with gzip data inflated under the cap.
QImage image_from_bytes(const QByteArray& bytes, const QString& mime);

}  // namespace qel_app
