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

// The markup rules of the package being written: XHTML 1.1 for EPUB 2, XHTML5 for EPUB 3.
enum class EpubMarkup { xhtml11, xhtml5 };

// Whether `id` (unescaped) may be an id under the rules: an XML name without colons for XHTML
// 1.1, any text without white space for XHTML5.
bool is_valid_id(const QString& id, EpubMarkup flavor);

// Qt's export keeps HTML4 forms that XHTML checkers reject: `<a name>`, `align=`, `bgcolor=`,
// the table attributes `cellspacing`, `cellpadding`, `width`, list `type`s, a style written twice
// and the block state. They become ids (a name that cannot be one is left out) and CSS; an ordered
// list whose first item shows another number than 1 gets `start` (XHTML5) or a counter reset
// (XHTML 1.1), and XHTML 1.1 images get the `alt` it requires.
QString xhtml_compatible(const QString& markup, EpubMarkup flavor = EpubMarkup::xhtml5);

}  // namespace qel_app
