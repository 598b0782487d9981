#pragma once

// Links and inserted images of a rich document. A link is a run of characters carrying the same
// anchor address; an inserted image is a resource named as the format's writer expects, so that a
// save packs it into the file.

#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>

class QTextDocument;

namespace qel_app {

// The anchor address of the character at `position`; empty off the document or on plain text.
QString href_at(const QTextDocument* document, int position);
// The link around the cursor (the character before it counts too), or the cursor without a
// selection when there is none.
QTextCursor link_range_at(const QTextCursor& cursor);
// The look of a link: anchor, address, the theme's accent and a single underline.
QTextCharFormat link_format(const QString& address);
// `format` without its link: no anchor, address, anchor names, underline or colour.
QTextCharFormat without_link(QTextCharFormat format);

// "jpg", "webp", "svg", "gif", else "png".
QString image_suffix_for_mime(const QString& mime);
// One above the highest number of an image named "inserted-N" or "inserted_N"; 1 when none.
int next_inserted_image_number(const QTextDocument* document);
// The name an inserted image gets under the format's image scheme, and its resource URL.
QString inserted_image_name(const QString& scheme, int number, const QString& mime);
QString inserted_image_url(const QString& scheme, const QString& name);

}  // namespace qel_app
