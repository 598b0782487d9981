#include "app/rich/RichDocumentBuilder.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <utility>

#include "app/rich/RichImages.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {

namespace {

QByteArray byte_array(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Chapter marks are usable only on an HTML body, ascending and inside it.
bool marks_usable(const editor::RichContent& content, size_t body_size) {
    if (content.kind == EDITOR_RICH_PLAIN) return false;
    uint64_t previous = 0;
    for (const editor::RichContent::Mark& mark : content.marks) {
        if (mark.position < previous || mark.position > body_size) return false;
        previous = mark.position;
    }
    return true;
}

const char* const kFormatProperties[] = {
    editor::kRichPropImageScheme,   editor::kRichPropMetadata,     editor::kRichPropFb2BinData,
    editor::kRichPropFb2BinMime,    editor::kRichPropEpubOriginal, editor::kRichPropEpubOpfPath,
    editor::kRichPropEpubNewImages, editor::kRichPropEpubNewMime,
};

}  // namespace

QString strip_fragment_markers(QString html) {
    static const QRegularExpression markers(QStringLiteral("<!--\\s*(Start|End)Fragment\\s*-->"));
    return html.remove(markers);
}

bool RichDocumentBuilder::can_build(const editor::RichContent& content) {
    return content.body.size() <= kMaxRichPartBytes;
}

RichDocumentBuilder::RichDocumentBuilder(editor::RichContent content, QTextDocument* document,
                                         const QByteArray& input)
    : document_(document),
      body_(std::move(content.body)),
      kind_(content.kind),
      scheme_(utf8(content.image_scheme)),
      metadata_(byte_array(content.metadata)),
      package_(content.package_is_input ? input : byte_array(content.package)),
      package_path_(byte_array(content.package_path)) {
    // A body the document cannot hold is refused before a builder is made; here it is only cut.
    if (body_.size() > kMaxRichPartBytes) body_.resize(kMaxRichPartBytes);
    if (marks_usable(content, body_.size())) {
        offsets_.reserve(content.marks.size());
        names_.reserve(content.marks.size());
        for (const editor::RichContent::Mark& mark : content.marks) {
            offsets_.push_back(int(mark.position));
            names_.push_back(mark.name ? byte_array(*mark.name) : QByteArray());
        }
    }
    resources_.reserve(content.resources.size());
    for (editor::RichContent::Resource& resource : content.resources) {
        Resource kept;
        kept.name = utf8(resource.name);
        kept.mime = resource.mime ? utf8(*resource.mime) : QString();
        if (resource.data.size() > kMaxRichPartBytes)
            kept.oversized = true;
        else
            kept.data = std::move(resource.data);
        resources_.push_back(std::move(kept));
    }
}

void RichDocumentBuilder::prepare() {
    if (document_ == nullptr) return;
    // clear() keeps dynamic properties: a second book in the same document must not inherit the
    // first one's package, metadata or images.
    for (const char* name : kFormatProperties) document_->setProperty(name, QVariant());
    document_->clear();

    const bool use_decoded = decoded_ != nullptr && decoded_->size() == resources_.size();
    const bool binary_hashes = !scheme_.isEmpty() && scheme_ != QLatin1String("epub");
    QVariantHash data, mime;
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& resource = resources_[i];
        // Read in place: the decoders keep nothing of the bytes.
        const QByteArray bytes =
            QByteArray::fromRawData(resource.data.data(), qsizetype(resource.data.size()));
        const QImage image = resource.oversized ? QImage()
                             : use_decoded      ? (*decoded_)[i]
                                                : image_from_bytes(bytes, resource.mime);
        if (image.isNull()) {
            qWarning().noquote() << "RichDocumentBuilder: skipped undecodable image"
                                 << ('"' + resource.name + '"');
            continue;
        }
        document_->addResource(QTextDocument::ImageResource,
                               QUrl(scheme_ + QLatin1Char(':') + resource.name), image);
        if (binary_hashes) {
            data.insert(resource.name, byte_array(resource.data));
            mime.insert(resource.name, resource.mime);
        }
    }
    if (binary_hashes) {
        document_->setProperty(editor::kRichPropFb2BinData, data);
        document_->setProperty(editor::kRichPropFb2BinMime, mime);
    }
    if (!metadata_.isEmpty()) document_->setProperty(editor::kRichPropMetadata, metadata_);
    if (!package_.isEmpty()) document_->setProperty(editor::kRichPropEpubOriginal, package_);
    if (!package_path_.isEmpty())
        document_->setProperty(editor::kRichPropEpubOpfPath, package_path_);
    if (!scheme_.isEmpty()) document_->setProperty(editor::kRichPropImageScheme, scheme_);

    if (kind_ == EDITOR_RICH_PLAIN) {
        document_->setPlainText(utf8(body_));
    } else if (offsets_.empty()) {
        document_->setHtml(strip_fragment_markers(utf8(body_)));
    } else {
        cursor_ = QTextCursor(document_);
        cursor_.movePosition(QTextCursor::Start);
    }
}

bool RichDocumentBuilder::append_chunks(int count) {
    const int total = document_ != nullptr ? chunk_count() : 0;
    for (int appended = 0; chunks_done_ < total && appended < count; ++appended) {
        const int i = chunks_done_;
        const size_t from = size_t(offsets_[size_t(i)]);
        const size_t to = i + 1 < total ? size_t(offsets_[size_t(i) + 1]) : body_.size();
        QTextDocument scratch;
        scratch.setHtml(
            strip_fragment_markers(QString::fromUtf8(body_.data() + from, qsizetype(to - from))));
        const int heading = scratch.begin().blockFormat().headingLevel();
        if (i > 0) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const int at = cursor_.position();
        cursor_.insertFragment(QTextDocumentFragment(&scratch));

        QTextCursor first(document_);
        first.setPosition(at);
        QTextBlockFormat format = first.blockFormat();
        format.setProperty(kChapterNameProperty, QString::fromUtf8(names_[size_t(i)]));
        if (heading > 0) format.setHeadingLevel(heading);
        first.setBlockFormat(format);
        ++chunks_done_;
    }
    return chunks_done_ < total;
}

void RichDocumentBuilder::finish() {
    document_->setModified(false);
}

bool build_rich_document(editor::RichContent content, QTextDocument* document,
                         const QByteArray& input) {
    if (document == nullptr || !RichDocumentBuilder::can_build(content)) return false;
    RichDocumentBuilder builder(std::move(content), document, input);
    builder.prepare();
    builder.append_chunks(2147483647);
    builder.finish();
    return true;
}

}  // namespace qel_app
