#pragma once

// Decoding of image bytes that came out of a document, with the one cost Qt does not bound: a
// gzip-compressed picture (an SVGZ) is inflated here under a cap instead of by Qt's reader.

#include <QByteArray>
#include <QImage>

#include <optional>

namespace qel_app {

inline constexpr qsizetype kMaxInflatedImageBytes = 32 << 20;

bool is_gzip(const QByteArray& bytes);

// The inflated bytes of a gzip stream (all members), or nothing when it is broken or would grow
// past `cap` bytes; inflation stops at the cap.
std::optional<QByteArray> inflate_gzip(const QByteArray& bytes, qsizetype cap);

// QImage::fromData of the bytes, gzip streams first inflated under `cap`; a null image for bytes
// that do not decode or inflate past the cap.
QImage decode_bounded_image(const QByteArray& bytes, qsizetype cap = kMaxInflatedImageBytes);

}  // namespace qel_app
