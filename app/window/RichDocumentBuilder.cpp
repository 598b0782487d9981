/*
 * Fills a QTextDocument from rich content, registering its images as resources and then setting
 * the body as HTML or plain text, either directly or through a builder that keeps its own copy of
 * the content and fills on its first call only.
 */
#include "app/window/RichDocumentBuilder.h"

#include <QUrl>
#include <QVariant>

namespace qel_app {

void build_rich_document(const editor::RichContent& content, QTextDocument* document) {
    if (document == nullptr) return;
    const QString scheme = QString::fromStdString(
        content.image_scheme.empty() ? std::string(editor::kRichDefaultImageScheme)
                                     : content.image_scheme);
    document->clear();
    // Registered before the body is set, so that a body naming an image can find it; scheme "img"
    // and name "a.png" give the key "img:a.png".
    for (const editor::RichContent::Resource& resource : content.resources)
        document->addResource(QTextDocument::ImageResource,
                              QUrl(scheme + QLatin1Char(':') + QString::fromStdString(resource.name)),
                              QByteArray::fromStdString(resource.data));
    const QString body = QString::fromStdString(content.body);
    if (content.kind == EDITOR_RICH_HTML)
        document->setHtml(body);
    else
        document->setPlainText(body);
    document->setProperty(editor::kRichPropImageScheme, scheme);
    document->setModified(false);
}

RichDocumentBuilder::RichDocumentBuilder(const editor::RichContent& content,
                                         QTextDocument* document)
    : content_(content), document_(document) {}

bool RichDocumentBuilder::build_all() {
    if (!done_) build_rich_document(content_, document_);
    done_ = true;
    return true;
}

}  // namespace qel_app
