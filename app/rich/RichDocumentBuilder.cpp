/*
 * Loads a parsed result into a QTextDocument in steps that must run in order. The constructor
 * takes over body, marks and resources and decides whether the body can be cut into chapters;
 * prepare() resets the document, registers pictures and properties and sets an uncut body;
 * append_chunks() inserts chapters at cursor_ until chunks_done_ reaches the number of marks;
 * finish() ends the load. A picture is decoded by the caller beforehand, in prepare(), or on
 * demand from the package through the document's resource provider. build_rich_document() runs the
 * whole sequence in one call.
 */
#include "app/rich/RichDocumentBuilder.h"

#include <QHash>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariant>
#include <QtDebug>

#include <memory>
#include <optional>
#include <utility>

#include "app/rich/RichImages.h"
#include "common/RichDocumentBridge.h"
#include "common/ZipArchive.h"

namespace qel_app {

namespace {

// The explicit length keeps zero bytes inside the data.
QByteArray byte_array(const std::string& bytes) {
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Chapter marks are usable only on an HTML body, ascending and inside it.
bool marks_usable(const editor::RichContent& content, size_t body_size) {
    // One bad mark rejects the whole list, and the body is then set uncut. For a body of 100
    // bytes, 0, 40, 40, 100 passes, equal neighbours merely giving an empty chapter, while 40, 20
    // or a mark at 101 fails.
    if (content.kind == EDITOR_RICH_PLAIN) return false;
    uint64_t previous = 0;
    for (const editor::RichContent::Mark& mark : content.marks) {
        if (mark.position < previous || mark.position > body_size) return false;
        previous = mark.position;
    }
    return true;
}

void warn_skipped(const QString& name) {
    qWarning().noquote() << "RichDocumentBuilder: skipped undecodable image" << ('"' + name + '"');
}

// Pictures left in the book's package: each is inflated and decoded when the page first asks for
// it (to lay it out or paint it), then kept among the document's resources like any other. A
// book of many pictures thus opens without touching them.
class PackagePictures {
  public:
    explicit PackagePictures(QByteArray package) : package_(std::move(package)) {}

    void add(const QUrl& url, const QString& name, const QString& mime) {
        waiting_.insert(url, {name, mime});
    }

    // Answers one request of the resource provider; an invalid QVariant means there is no picture.
    // The entry leaves waiting_ before any decoding, so a broken picture is tried and reported
    // once, not again at each repaint.
    QVariant load(QTextDocument* document, const QUrl& url) {
        const auto found = waiting_.constFind(url);
        if (found == waiting_.constEnd()) return {};
        // Copied because the erase below invalidates what the iterator points to.
        const Waiting picture = *found;
        waiting_.erase(found);
        if (!archive_) archive_ = std::make_unique<ZipArchive>(package_);
        const std::optional<uint64_t> index = archive_->index_of(picture.name);
        const std::optional<QByteArray> bytes =
            index ? archive_->extract(*index) : std::optional<QByteArray>();
        const QImage image = bytes ? image_from_bytes(*bytes, picture.mime) : QImage();
        if (image.isNull()) {
            warn_skipped(picture.name);
            return {};
        }
        // Once stored, the document finds the picture itself and need not come back here.
        document->addResource(QTextDocument::ImageResource, url, image);
        return image;
    }

  private:
    struct Waiting {
        QString name;
        QString mime;
    };
    QByteArray package_;  // shares the document's stored original
    std::unique_ptr<ZipArchive> archive_;
    QHash<QUrl, Waiting> waiting_;
};

// The properties prepare() resets by name. One that is set there but not listed here would survive
// into the next book.
const char* const kFormatProperties[] = {
    editor::kRichPropImageScheme,   editor::kRichPropMetadata,     editor::kRichPropFb2BinData,
    editor::kRichPropFb2BinMime,    editor::kRichPropEpubOriginal, editor::kRichPropEpubOpfPath,
    editor::kRichPropEpubNewImages, editor::kRichPropEpubNewMime,
};

}  // namespace

// Qt's HTML import takes such a pair as the bounds of the content and drops what lies outside, so
// markers left in a page could cut it short. Spaces inside the comment are matched too.
QString strip_fragment_markers(QString html) {
    static const QRegularExpression markers(QStringLiteral("<!--\\s*(Start|End)Fragment\\s*-->"));
    return html.remove(markers);
}

// Looks at the body alone: an oversized resource does not refuse the book, it is skipped later.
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
    // Checked against body_, since content.body has been moved from. The positions are then at
    // most 0x7FFFFFFF and fit the int below. offsets_ and names_ grow together and share their
    // index; both stay empty when the marks are refused.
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
        // An oversized resource keeps its slot without data, so that indexes still agree with
        // decoded_.
        if (resource.data.size() > kMaxRichPartBytes)
            kept.oversized = true;
        else
            kept.data = std::move(resource.data);
        kept.in_package = resource.in_input && content.package_is_input;
        resources_.push_back(std::move(kept));
    }
}

// Pictures and provider are installed before the body, so that they can be found once the text
// that refers to them is laid out.
void RichDocumentBuilder::prepare() {
    if (document_ == nullptr) return;
    // clear() keeps dynamic properties: a second book in the same document must not inherit the
    // first one's package, metadata or images.
    for (const char* name : kFormatProperties) document_->setProperty(name, QVariant());
    document_->clear();

    // Images are paired by index, so with differing counts none is used. The vector is borrowed
    // and must live until this method returns.
    const bool use_decoded = decoded_ != nullptr && decoded_->size() == resources_.size();
    // For a scheme other than "epub" the raw bytes are kept as properties beside the decoded
    // images.
    const bool binary_hashes = !scheme_.isEmpty() && scheme_ != QLatin1String("epub");
    QVariantHash data, mime;
    std::shared_ptr<PackagePictures> later;
    for (size_t i = 0; i < resources_.size(); ++i) {
        const Resource& resource = resources_[i];
        // Scheme "epub" and name "img/a.png" give "epub:img/a.png".
        const QUrl url(scheme_ + QLatin1Char(':') + resource.name);
        // A picture can wait in the package if nobody has decoded it yet and its raw bytes are not
        // wanted for the hashes. It is not checked here, so a broken one is reported at its first
        // request.
        if (resource.in_package && !use_decoded && !package_.isEmpty() && !binary_hashes) {
            if (!later) later = std::make_shared<PackagePictures>(package_);
            later->add(url, resource.name, resource.mime);
            continue;
        }
        // Read in place: the decoders keep nothing of the bytes.
        const QByteArray bytes =
            QByteArray::fromRawData(resource.data.data(), qsizetype(resource.data.size()));
        const QImage image = resource.oversized ? QImage()
                             : use_decoded      ? (*decoded_)[i]
                                                : image_from_bytes(bytes, resource.mime);
        // A picture that fails to decode stays out of the hashes as well.
        if (image.isNull()) {
            warn_skipped(resource.name);
            continue;
        }
        document_->addResource(QTextDocument::ImageResource, url, image);
        if (binary_hashes) {
            data.insert(resource.name, byte_array(resource.data));
            mime.insert(resource.name, resource.mime);
        }
    }
    // The provider outlives the builder, so the lambda captures this pointer and a share of
    // `later` instead of `this`. Without waiting pictures an empty provider replaces that of an
    // earlier book.
    QTextDocument* document = document_;
    document_->setResourceProvider(later ? QTextDocument::ResourceProvider(
                                               [later, document](const QUrl& url) {
                                                   return later->load(document, url);
                                               })
                                         : QTextDocument::ResourceProvider());
    if (binary_hashes) {
        document_->setProperty(editor::kRichPropFb2BinData, data);
        document_->setProperty(editor::kRichPropFb2BinMime, mime);
    }
    if (!metadata_.isEmpty()) document_->setProperty(editor::kRichPropMetadata, metadata_);
    if (!package_.isEmpty()) document_->setProperty(editor::kRichPropEpubOriginal, package_);
    if (!package_path_.isEmpty())
        document_->setProperty(editor::kRichPropEpubOpfPath, package_path_);
    if (!scheme_.isEmpty()) document_->setProperty(editor::kRichPropImageScheme, scheme_);

    // The first two cases finish the body here: offsets_ is empty, so append_chunks() has nothing
    // to add.
    if (kind_ == EDITOR_RICH_PLAIN) {
        document_->setPlainText(utf8(body_));
    } else if (offsets_.empty()) {
        document_->setHtml(strip_fragment_markers(utf8(body_)));
    } else {
        cursor_ = QTextCursor(document_);
        cursor_.movePosition(QTextCursor::Start);
    }
}

// Parses a chapter in a scratch document and copies it to the end of the real one. With a body of
// 1000 bytes and marks at 0 and 400, append_chunks(1) inserts bytes 0 to 399 and returns true; the
// next call inserts 400 to 999 and returns false.
bool RichDocumentBuilder::append_chunks(int count) {
    const int total = document_ != nullptr ? chunk_count() : 0;
    for (int appended = 0; chunks_done_ < total && appended < count; ++appended) {
        const int i = chunks_done_;
        const size_t from = size_t(offsets_[size_t(i)]);
        const size_t to = i + 1 < total ? size_t(offsets_[size_t(i) + 1]) : body_.size();
        QTextDocument scratch;
        // Marks count bytes, so the body is cut before decoding; positions in a QString would
        // drift after the first non-ASCII character.
        scratch.setHtml(
            strip_fragment_markers(QString::fromUtf8(body_.data() + from, qsizetype(to - from))));
        const int heading = scratch.begin().blockFormat().headingLevel();
        // The first chapter uses the empty block of the cleared document. Later ones open a block
        // with default formats, so they do not inherit those of the previous chapter's last
        // paragraph.
        if (i > 0) cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const int at = cursor_.position();
        cursor_.insertFragment(QTextDocumentFragment(&scratch));

        // A second cursor goes back to the chapter's first block, leaving cursor_ at the end for
        // the next one. The name property is set even when the name is empty, and the heading
        // level read from the scratch document is set again in case the merge lost it.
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

// Comes last because inserting text marks the document modified. Needs a non-null document.
void RichDocumentBuilder::finish() {
    document_->setModified(false);
}

bool build_rich_document(editor::RichContent content, QTextDocument* document,
                         const QByteArray& input) {
    // Tested before content is moved from and before the document is touched.
    if (document == nullptr || !RichDocumentBuilder::can_build(content)) return false;
    RichDocumentBuilder builder(std::move(content), document, input);
    builder.prepare();
    // The largest int, so all chapters go in with one call.
    builder.append_chunks(2147483647);
    builder.finish();
    return true;
}

}  // namespace qel_app
