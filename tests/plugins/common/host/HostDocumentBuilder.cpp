/*
 * Fills a QTextDocument from a rich read's copied result. After the clear, images are registered
 * as resources under scheme:name URLs and the format data becomes document properties; the body
 * goes in last, as plain text, as one HTML import or, when there are marks, chunk by chunk. Each
 * chunk is parsed in a scratch document and inserted at one cursor that moves through the target,
 * so chapters keep the order of the marks.
 */
#include "HostDocumentBuilder.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>

#include <algorithm>

#include "common/BoundedImage.h"
#include "common/RichDocumentBridge.h"

namespace qel_test {

namespace {

QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString strip_fragment_markers(QString html) {
    // Qt's HTML import treats these as clipboard markers and keeps just the part between them, so
    // a body that has them could lose text.
    static const QRegularExpression markers(QStringLiteral("<!--\\s*(Start|End)Fragment\\s*-->"));
    return html.remove(markers);
}

}  // namespace

void build_host_document(const editor::RichContent& content, QTextDocument& document) {
    document.clear();
    const QString scheme = QString::fromStdString(content.image_scheme);
    const bool binary_hashes = !scheme.isEmpty() && scheme != QLatin1String("epub");
    QVariantHash data, mime;
    for (const editor::RichContent::Resource& resource : content.resources) {
        const QString name = QString::fromStdString(resource.name);
        const QImage image = qel_app::decode_bounded_image(bytes(resource.data));
        if (image.isNull()) continue;
        document.addResource(QTextDocument::ImageResource, QUrl(scheme + ":" + name), image);
        if (binary_hashes) {
            data.insert(name, bytes(resource.data));
            mime.insert(name, QString::fromStdString(resource.mime.value_or(std::string())));
        }
    }
    if (binary_hashes) {
        document.setProperty(editor::kRichPropFb2BinData, data);
        document.setProperty(editor::kRichPropFb2BinMime, mime);
    }
    if (!content.metadata.empty())
        document.setProperty(editor::kRichPropMetadata, bytes(content.metadata));
    if (!content.package.empty())
        document.setProperty(editor::kRichPropEpubOriginal, bytes(content.package));
    if (!content.package_path.empty())
        document.setProperty(editor::kRichPropEpubOpfPath, bytes(content.package_path));
    if (!scheme.isEmpty()) document.setProperty(editor::kRichPropImageScheme, scheme);

    const QByteArray body = bytes(content.body);
    if (content.kind == EDITOR_RICH_PLAIN) {
        document.setPlainText(QString::fromUtf8(body));
    } else if (content.marks.empty()) {
        document.setHtml(strip_fragment_markers(QString::fromUtf8(body)));
    } else {
        QTextCursor cursor(&document);
        for (size_t i = 0; i < content.marks.size(); ++i) {
            // Positions are byte offsets into the UTF-8 body, so the bytes are cut before
            // decoding. With 100 bytes, marks at 10 and 40 give 10 to 40 and 40 to 100; marks at
            // 40 and 10 give an empty chunk and then 10 to 100.
            const qsizetype start = qsizetype(uint32_t(content.marks[i].position));
            const qsizetype end = i + 1 < content.marks.size()
                                      ? qsizetype(uint32_t(content.marks[i + 1].position))
                                      : body.size();
            // Marks out of order or past the body give empty chunks.
            const qsizetype from = std::min(start, body.size());
            const qsizetype to = std::clamp(end, from, body.size());
            QTextDocument scratch;
            scratch.setHtml(strip_fragment_markers(QString::fromUtf8(body.mid(from, to - from))));
            const int heading = scratch.begin().blockFormat().headingLevel();
            // The first chunk uses the block a cleared document already has. Later ones open a
            // block with default formats, so nothing carries over from the end of the chapter
            // before.
            if (i > 0) cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            // Kept because insertFragment moves the cursor to the end of the chunk, while the name
            // and heading level belong on its first block.
            const int at = cursor.position();
            cursor.insertFragment(QTextDocumentFragment(&scratch));
            QTextCursor first(&document);
            first.setPosition(at);
            QTextBlockFormat format = first.blockFormat();
            format.setProperty(qel_app::kChapterNameProperty,
                               QString::fromStdString(content.marks[i].name.value_or("")));
            if (heading > 0) format.setHeadingLevel(heading);
            first.setBlockFormat(format);
        }
    }
    document.setModified(false);
}

}  // namespace qel_test
