/*
 * Rebuilds a QTextDocument from the host's record: the HTML is loaded first, then title, pictures,
 * properties and chapter marks are laid over it. Marks have to follow the HTML, since they find
 * their blocks by number in the parsed text. Pictures take two routes, decoded ones as resources
 * under "scheme:name" and, for fb2 and epub, the raw bytes and MIME types in hashes kept as
 * document properties.
 */
#include "common/RichDocumentBridge.h"

#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <cstring>

#include "common/BoundedImage.h"

namespace qel_app {

namespace {

// The host's lengths are 64-bit; the formats count in 32 bits.
bool fits(uint64_t size) {
    // The largest size let through is 2147483647, the most a signed 32-bit length can hold.
    return size < (uint64_t(1) << 31);
}

QString text(const char* value) {
    return value == nullptr ? QString() : QString::fromUtf8(value);
}

QByteArray bytes(const void* data, uint64_t size) {
    return data == nullptr || size == 0
               ? QByteArray()
               : QByteArray(static_cast<const char*>(data), qsizetype(size));
}

}  // namespace

void rich_source_to_document(const EditorRichSource& source, QTextDocument& document) {
    document.clear();
    if (!fits(source.html_size) || !fits(source.metadata_size) || !fits(source.package_size)) {
        document.setModified(false);
        return;
    }
    document.setHtml(source.html == nullptr
                         ? QString()
                         : QString::fromUtf8(reinterpret_cast<const char*>(source.html),
                                             qsizetype(source.html_size)));
    // After the HTML: loading HTML resets the title to the HTML's own.
    if (source.title != nullptr && source.title[0] != '\0')
        document.setMetaInformation(QTextDocument::DocumentTitle, text(source.title));

    const QString scheme = text(source.image_scheme);
    QVariantHash fb2_data, fb2_mime, epub_images, epub_mime;
    // A null array counts as empty whatever its count says; the marks below follow the same rule.
    const uint64_t image_count = source.resources == nullptr ? 0 : source.resource_count;
    for (uint64_t i = 0; i < image_count; ++i) {
        const EditorRichResource& item = source.resources[i];
        const QByteArray data = bytes(item.data, item.size);
        const QString name = text(item.name);
        const QImage image = decode_bounded_image(data);
        if (!image.isNull() && !scheme.isEmpty())
            document.addResource(QTextDocument::ImageResource,
                                 QUrl(scheme + ":" + name, QUrl::TolerantMode), image);
        // The raw bytes are recorded even when the picture did not decode; a repeated name
        // replaces the earlier entry.
        const QString mime = text(item.mime);
        if (scheme == QLatin1String("fb2")) {
            fb2_data.insert(name, data);
            fb2_mime.insert(name, mime);
        } else if (scheme == QLatin1String("epub")) {
            epub_images.insert(name, data);
            epub_mime.insert(name, mime);
        }
    }
    // The fb2 hashes are set even when empty, the epub ones only when there is at least one
    // picture.
    if (scheme == QLatin1String("fb2")) {
        document.setProperty("fb2.binData", fb2_data);
        document.setProperty("fb2.binMime", fb2_mime);
    } else if (scheme == QLatin1String("epub") && !epub_images.isEmpty()) {
        document.setProperty("epub.newImages", epub_images);
        document.setProperty("epub.newMime", epub_mime);
    }

    if (source.metadata != nullptr && source.metadata_size != 0)
        document.setProperty("richtext.metadata", bytes(source.metadata, source.metadata_size));
    if (source.package != nullptr && source.package_size != 0)
        document.setProperty("epub.original", bytes(source.package, source.package_size));
    if (source.package_path != nullptr && source.package_path[0] != '\0')
        document.setProperty("epub.opf_path", QByteArray(source.package_path));

    const uint64_t mark_count = source.marks == nullptr ? 0 : source.mark_count;
    for (uint64_t i = 0; i < mark_count; ++i) {
        const EditorRichMark& mark = source.marks[i];
        // Only the low 32 bits select the block: 0x500000007 gives block 7, while 0xFFFFFFFF turns
        // into -1 and is skipped.
        const int number = int32_t(uint32_t(mark.position & 0xFFFFFFFFu));
        const QTextBlock block = document.findBlockByNumber(number);
        if (number < 0 || !block.isValid()) continue;
        // setBlockFormat replaces the whole format, so the mark is added to a copy of the block's
        // own; otherwise margins and heading level would be lost.
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(kChapterNameProperty, text(mark.name));
        QTextCursor(block).setBlockFormat(format);
    }
    // Setting block formats marks the document as modified, so the flag is cleared last.
    document.setModified(false);
}

}  // namespace qel_app
