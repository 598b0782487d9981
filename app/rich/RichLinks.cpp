/*
 * Finds, builds and removes links, and names images inserted into a document. href_at answers for
 * a single character, and link_range_at widens that answer to the whole link by asking it again
 * for each neighbour. For images, next_inserted_image_number reads back the numbers that
 * inserted_image_name writes, so the two patterns must stay in step.
 */
#include "app/rich/RichLinks.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include "app/frame/ThemeManager.h"

namespace qel_app {

// The character at a position is the one that follows it, so a cursor standing just after a link
// gets an empty answer here.
QString href_at(const QTextDocument* document, int position) {
    if (position < 0 || document->characterCount() <= position) return {};
    const QTextBlock block = document->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position < fragment.position() || position >= fragment.position() + fragment.length())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        return format.isAnchor() ? format.anchorHref() : QString();
    }
    // The block's separator is no linked character.
    return {};
}

QTextCursor link_range_at(const QTextCursor& cursor) {
    const QTextDocument* document = cursor.document();
    int p = cursor.position();
    QString h = href_at(document, p);
    // At the end of a link the character before the cursor decides. With a link on characters 2 to
    // 4 and the cursor at 5, p becomes 4 and the selection runs from 2 to 5.
    if (h.isEmpty() && p > 0) h = href_at(document, --p);
    if (h.isEmpty()) {
        QTextCursor none(cursor);
        none.clearSelection();
        return none;
    }
    int start = p;
    while (start > 0 && href_at(document, start - 1) == h) --start;
    // Ends without a bound check, because href_at is empty past the document and h is not. Block
    // separators are empty too, so a range stays within one paragraph, while touching links with
    // the same address count as one.
    int end = p + 1;
    while (href_at(document, end) == h) ++end;
    // QTextCursor takes only a non-const document; nothing but the selection is set here.
    QTextCursor range(const_cast<QTextDocument*>(document));
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    return range;
}

// Sets only the link's own properties, so merging it into text leaves weight, size and family
// alone. The accent is read at the time of the call.
QTextCharFormat link_format(const QString& address) {
    QTextCharFormat format;
    format.setAnchor(true);
    format.setAnchorHref(address);
    format.setForeground(ThemeManager::instance().accent);
    format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    return format;
}

// Works on its own copy. An underline or colour the text had apart from the link goes as well.
QTextCharFormat without_link(QTextCharFormat format) {
    format.setAnchor(false);
    format.clearProperty(QTextFormat::AnchorHref);
    format.clearProperty(QTextFormat::AnchorName);
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    format.clearForeground();
    return format;
}

QString image_suffix_for_mime(const QString& mime) {
    if (mime == QLatin1String("image/jpeg")) return QStringLiteral("jpg");
    if (mime == QLatin1String("image/webp")) return QStringLiteral("webp");
    if (mime == QLatin1String("image/svg+xml")) return QStringLiteral("svg");
    if (mime == QLatin1String("image/gif")) return QStringLiteral("gif");
    return QStringLiteral("png");
}

// Takes the highest number rather than a count, so gaps are not refilled: with 1 and 4 present the
// next is 5. The pattern is not anchored and so finds the number inside both
// "OEBPS/images/inserted-4.png" and "img_inserted_4".
int next_inserted_image_number(const QTextDocument* document) {
    static const QRegularExpression numbered(QStringLiteral("inserted[_-](\\d+)"));
    int highest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat()) continue;
            const QRegularExpressionMatch match = numbered.match(format.toImageFormat().name());
            if (match.hasMatch()) highest = qMax(highest, match.captured(1).toInt());
        }
    }
    return highest + 1;
}

// Only the epub name carries a folder and a suffix: number 2 as JPEG becomes
// "OEBPS/images/inserted-2.jpg", elsewhere "img_inserted_2", where the MIME type plays no part.
QString inserted_image_name(const QString& scheme, int number, const QString& mime) {
    if (scheme == QLatin1String("epub"))
        return QStringLiteral("OEBPS/images/inserted-%1.%2")
            .arg(QString::number(number), image_suffix_for_mime(mime));
    return QStringLiteral("img_inserted_%1").arg(number);
}

QString inserted_image_url(const QString& scheme, const QString& name) {
    return (scheme.isEmpty() ? QStringLiteral("img") : scheme) + QLatin1Char(':') + name;
}

}  // namespace qel_app
