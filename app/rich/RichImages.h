#pragma once

// The one rule by which image bytes of a document become a QImage: SVG drawings (also gzip
// compressed ones) are rendered here, everything else goes to Qt's image readers. Gzip data is
// inflated only under kMaxInflatedImageBytes; Qt's own readers would inflate it without a cap.

#include <QByteArray>
#include <QImage>
#include <QString>

namespace qel_app {

// Renders SVG bytes (plain or gzip) at the drawing's size, small drawings grown until their
// longer side is 1280 and every drawing kept within 2048; a null image for anything else.
QImage decode_image_bytes(const QByteArray& bytes);

// SVG candidates (by MIME, a gzip header or "<svg" near the start) are rendered first; what does
// not render, and every other image, is read by Qt's readers with gzip data inflated under the cap.
QImage image_from_bytes(const QByteArray& bytes, const QString& mime);

}  // namespace qel_app
