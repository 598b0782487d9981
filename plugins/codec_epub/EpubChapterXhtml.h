#pragma once

// A chapter's block range as the markup between the body tags of its XHTML file, and the
// chapter's picture references made relative to the file again.

#include <QString>
#include <QTextBlock>

namespace qel_app {

QString blocks_to_xhtml(const QTextBlock& first, const QTextBlock& last);
QString block_range_html(const QTextBlock& first, const QTextBlock& last);
QString strip_fragment_markers(const QString& html);
QString relink_epub_images(const QString& markup, const QString& chapter_path);
QString relative_href(const QString& from, const QString& to);

// Qt's export keeps a few HTML4 forms that XHTML checkers reject: `<a name>`, `align=` and the
// table attributes `cellspacing`, `cellpadding`, `width`. They become ids and CSS.
QString xhtml_compatible(const QString& markup);

}  // namespace qel_app
