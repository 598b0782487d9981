/*
 * Turns a QTextDocument into the flat record of pointers and sizes that a rich-format plug-in
 * writes from. export_rich_document takes one of two paths. When the writer's scheme is set and
 * differs from the document's own, collect_document_images walks the fragments, brings the
 * pictures to PNG or JPEG and renames them in the HTML; otherwise HTML, package and stored
 * pictures go out under their own names. Both paths fill the payload's owning fields first, and
 * only then are the resource, mark and source pointers taken from them.
 */
#include "app/editing/RichExport.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

#include "app/editing/RichDocumentHtml.h"
#include "common/ZipArchive.h"
#include "editor/RichPluginCalls.h"

namespace qel_app {

namespace {

// The string under this block format property is handed on as a mark's name, so code that sets the
// property has to use the same number.
constexpr int kChapterMarkProperty = QTextFormat::UserProperty + 2;

std::string to_std(const QString& text) {
    return text.toStdString();
}

// The bytes are PNG unless `jpeg` is set. Both resolvers keep to these two forms, so callers
// derive the extension and MIME type from the flag alone.
struct ResolvedImage {
    QByteArray data;
    bool jpeg = false;
};

// Where one collection finds image bytes; the stored original is opened on first need and only
// the entries looked up are inflated.
class DocumentImageSource {
  public:
    // Both hashes are read once here; a property that is not set gives an empty hash, and lookups
    // fall through to the next place. The document is held by reference and must outlive this
    // object.
    explicit DocumentImageSource(const QTextDocument& document)
        : document_(document),
          fb2_(document.property(editor::kRichPropFb2BinData).toHash()),
          epub_(document.property(editor::kRichPropEpubNewImages).toHash()) {}

    // Looks in the FB2 pictures, the new EPUB pictures and the stored package, in that order, by
    // the name without its scheme, then in the document's resources by the full name. PNG and JPEG
    // bytes pass through unchanged, and other images that decode are encoded again as PNG. Gives
    // nullopt when nothing decodes.
    std::optional<ResolvedImage> resolve(const QString& name) {
        const qsizetype colon = name.indexOf(':');
        // Cuts at the first colon: "epub:images/a.png" is looked up as "images/a.png", and a name
        // without a colon is used whole.
        const QString key = colon < 0 ? name : name.mid(colon + 1);
        QByteArray bytes = fb2_.value(key).toByteArray();
        if (bytes.isEmpty()) bytes = epub_.value(key).toByteArray();
        if (bytes.isEmpty()) bytes = from_original(key);
        if (!bytes.isEmpty()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            // The format is told from the content, not the name, so a GIF called a.png still goes
            // on to be converted below.
            const QByteArray format = QImageReader::imageFormat(&buffer);
            if (format == "png" || format == "jpeg") return ResolvedImage{bytes, format == "jpeg"};
        }
        QImage image;
        const QVariant resource = document_.resource(QTextDocument::ImageResource, QUrl(name));
        // Reached with no bytes, or with bytes in another format. An image the document already
        // holds is taken first, and the stored bytes are decoded only when there is none.
        if (resource.canConvert<QImage>()) image = resource.value<QImage>();
        if (image.isNull() && !bytes.isEmpty()) image = QImage::fromData(bytes);
        if (image.isNull()) return std::nullopt;
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, "PNG")) return std::nullopt;
        return ResolvedImage{png, false};
    }

  private:
    QByteArray from_original(const QString& path) {
        if (!archive_loaded_) {
            // Set before the read, so a document without a stored package is asked only once;
            // archive_ then stays null and each lookup comes back empty.
            archive_loaded_ = true;
            original_ = document_.property(editor::kRichPropEpubOriginal).toByteArray();
            if (!original_.isEmpty()) archive_ = std::make_unique<ZipArchive>(original_);
        }
        if (!archive_) return {};
        auto found = cache_.find(path);
        // A missing entry is cached as an empty array, so the archive is not searched for it
        // again; resolve takes empty as not found.
        if (found == cache_.end())
            found = cache_.insert(path, archive_->find(path).value_or(QByteArray()));
        return *found;
    }

    const QTextDocument& document_;
    QVariantHash fb2_;
    QVariantHash epub_;
    bool archive_loaded_ = false;
    // Declared before archive_, hence destroyed after it: the bytes the archive was opened on
    // outlive it.
    QByteArray original_;
    std::unique_ptr<ZipArchive> archive_;
    QHash<QString, QByteArray> cache_;
};

void append_images(const QTextDocument& document, const char* data_property,
                   const char* mime_property, std::vector<RichExportImage>& images) {
    // The two hashes share their keys. A picture without a MIME entry gets an empty type, and the
    // pictures come out in hash order, not document order.
    const QVariantHash data = document.property(data_property).toHash();
    const QVariantHash mime = document.property(mime_property).toHash();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        images.push_back(
            {to_std(it.key()), to_std(mime.value(it.key()).toString()), it.value().toByteArray()});
}

// Which format indices are pictures: asking each fragment for its format would copy it.
std::vector<bool> image_formats(const QTextDocument& document) {
    // The result is indexed by character format index and is a snapshot: is_image answers false
    // for an index beyond it.
    const QList<QTextFormat> formats = document.allFormats();
    std::vector<bool> images(size_t(formats.size()));
    for (qsizetype i = 0; i < formats.size(); ++i) images[size_t(i)] = formats[i].isImageFormat();
    return images;
}

bool is_image(const std::vector<bool>& images, const QTextFragment& fragment) {
    const int index = fragment.charFormatIndex();
    return index >= 0 && size_t(index) < images.size() && images[size_t(index)];
}

// The picture a document keeps only as an image resource, as PNG or JPEG bytes.
std::optional<ResolvedImage> resource_image(const QTextDocument& document, const QString& name) {
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    QImage image;
    // A resource may be raw file bytes or a decoded image. Raw PNG or JPEG goes out as it is, and
    // other bytes are decoded and encoded again as PNG below.
    if (resource.typeId() == QMetaType::QByteArray) {
        QByteArray bytes = resource.toByteArray();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray format = QImageReader::imageFormat(&buffer);
        if (format == "png" || format == "jpeg") return ResolvedImage{bytes, format == "jpeg"};
        image = QImage::fromData(bytes);
    } else if (resource.canConvert<QImage>()) {
        image = resource.value<QImage>();
    }
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return std::nullopt;
    return ResolvedImage{png, false};
}

// A document read from a format whose pictures live only as document resources (RTF, say)
// would be saved in that same format without them; FB2 and EPUB carry theirs in their own state.
void append_resource_images(const QTextDocument& document, const std::string& scheme,
                            std::vector<RichExportImage>& images) {
    if (scheme.empty() || scheme == "fb2" || scheme == "epub") return;
    const QString prefix = QString::fromStdString(scheme) + QLatin1Char(':');
    QSet<QString> present;
    // Starts from the pictures already collected, so none of them is sent a second time.
    for (const RichExportImage& image : images) present.insert(QString::fromStdString(image.name));
    const std::vector<bool> pictures = image_formats(document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !is_image(pictures, fragment)) continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // With the scheme "rtf" the prefix is "rtf:", so "rtf:pic1" passes and is filed as
            // "pic1", while a name under another scheme is skipped.
            if (!name.startsWith(prefix)) continue;
            // The writer's side files each resource again under scheme + ":" + its name.
            const QString key = name.mid(prefix.size());
            if (key.isEmpty() || present.contains(key)) continue;
            // Recorded before the lookup, so a picture that cannot be read is not tried again
            // where it next occurs.
            present.insert(key);
            const std::optional<ResolvedImage> image = resource_image(document, name);
            if (!image) continue;
            images.push_back(
                {to_std(key), image->jpeg ? "image/jpeg" : "image/png", image->data});
        }
    }
}

// An empty QByteArray still has a non-null data pointer; this turns it into null, so an absent
// blob reaches the plug-in as null with size 0.
const uint8_t* bytes_or_null(const QByteArray& bytes) {
    return bytes.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(bytes.constData());
}

}  // namespace

CollectedImages collect_document_images(const QTextDocument& document, std::string_view scheme) {
    const QString scheme_text = QString::fromUtf8(scheme.data(), qsizetype(scheme.size()));
    const bool epub_names = scheme_text == QLatin1String("epub");
    DocumentImageSource source(document);
    CollectedImages result;
    QHash<QString, QString> mapping;
    const std::vector<bool> pictures = image_formats(document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !is_image(pictures, fragment)) continue;
            const QString name = fragment.charFormat().toImageFormat().name();
            // The renames are keyed by the name as the HTML writes it, so a name with an ampersand
            // would not be matched unescaped.
            const QString key = name.toHtmlEscaped();
            const auto known = mapping.constFind(key);
            if (known != mapping.constEnd()) {
                // Counts occurrences, not names: one unreadable picture used three times adds
                // three, though it is looked up once.
                if (known->isEmpty()) ++result.unresolved;
                continue;
            }
            const std::optional<ResolvedImage> image = source.resolve(name);
            if (!image) {
                // The empty new name makes the HTML export leave the picture's tag out.
                mapping.insert(key, QString());
                ++result.unresolved;
                continue;
            }
            // Counts only pictures that resolved, so failures leave no gap. For "epub" a first
            // JPEG becomes "OEBPS/images/img1.jpg" and the HTML refers to it with "epub:" in
            // front; for other schemes the name is just "img1".
            const QString number = QString::number(result.images.size() + 1);
            const QString new_name =
                epub_names
                    ? QStringLiteral("OEBPS/images/img%1.%2")
                          .arg(number, image->jpeg ? QStringLiteral("jpg") : QStringLiteral("png"))
                    : QStringLiteral("img") + number;
            result.images.push_back(
                {to_std(new_name), image->jpeg ? "image/jpeg" : "image/png", image->data});
            mapping.insert(key, scheme_text + QLatin1Char(':') + new_name);
        }
    }
    // Has to follow the walk, when each picture name has its entry in the mapping.
    result.html = rich_document_html(document, mapping);
    return result;
}

void export_rich_document(const QTextDocument& document, std::string_view target_extension,
                          std::string_view writer_scheme, RichExportPayload& payload) {
    payload.title = document.metaInformation(QTextDocument::DocumentTitle).toUtf8();
    // The converting path below does not fill all of these, so without the clearing a reused
    // payload would pass on parts of an earlier document.
    payload.metadata.clear();
    payload.original.clear();
    payload.opf_path.clear();
    payload.images.clear();
    payload.mark_names.clear();
    payload.target_extension = std::string(target_extension);
    payload.image_scheme = to_std(document.property(editor::kRichPropImageScheme).toString());

    std::vector<uint64_t> mark_blocks;
    // A document with scheme "fb2" and a writer with "epub" convert here, leaving metadata,
    // package and marks empty. An empty writer scheme keeps the document's own names.
    if (!writer_scheme.empty() && writer_scheme != payload.image_scheme) {
        CollectedImages collected = collect_document_images(document, writer_scheme);
        payload.html = std::move(collected.html);
        payload.images = std::move(collected.images);
        payload.image_scheme = std::string(writer_scheme);
    } else {
        payload.html = rich_document_html(document);
        payload.metadata = document.property(editor::kRichPropMetadata).toByteArray();
        payload.original = document.property(editor::kRichPropEpubOriginal).toByteArray();
        payload.opf_path = document.property(editor::kRichPropEpubOpfPath).toByteArray();
        append_images(document, editor::kRichPropFb2BinData, editor::kRichPropFb2BinMime,
                      payload.images);
        append_images(document, editor::kRichPropEpubNewImages, editor::kRichPropEpubNewMime,
                      payload.images);
        if (!writer_scheme.empty())
            append_resource_images(document, payload.image_scheme, payload.images);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            if (!format.hasProperty(kChapterMarkProperty)) continue;
            // Pushed together with the block number, so index i in both vectors means the same
            // mark.
            payload.mark_names.push_back(to_std(format.stringProperty(kChapterMarkProperty)));
            mark_blocks.push_back(uint64_t(block.blockNumber()));
        }
    }

    payload.resources.clear();
    // Pointers are taken only now that `images` is complete: a vector that grows moves its
    // strings, and a short string keeps its text inside the object, so earlier pointers would
    // dangle.
    for (const RichExportImage& image : payload.images)
        payload.resources.push_back({image.name.c_str(), image.mime.c_str(),
                                     reinterpret_cast<const uint8_t*>(image.data.constData()),
                                     uint64_t(image.data.size())});
    payload.marks.clear();
    for (size_t i = 0; i < payload.mark_names.size(); ++i)
        payload.marks.push_back({mark_blocks[i], payload.mark_names[i].c_str()});

    // Text fields are never null: a QByteArray's data is NUL-terminated, also when empty.
    EditorRichSource& s = payload.source;
    // Resets the whole record, so a field not set below is zero and not left from an earlier
    // export.
    s = EditorRichSource{};
    s.html = reinterpret_cast<const uint8_t*>(payload.html.constData());
    s.html_size = uint64_t(payload.html.size());
    s.title = payload.title.constData();
    s.metadata = bytes_or_null(payload.metadata);
    s.metadata_size = uint64_t(payload.metadata.size());
    s.package = bytes_or_null(payload.original);
    s.package_size = uint64_t(payload.original.size());
    s.package_path = payload.opf_path.constData();
    s.image_scheme = payload.image_scheme.c_str();
    s.resources = payload.resources.empty() ? nullptr : payload.resources.data();
    s.resource_count = payload.resources.size();
    s.marks = payload.marks.empty() ? nullptr : payload.marks.data();
    s.mark_count = payload.marks.size();
    s.target_extension = payload.target_extension.c_str();
}

}  // namespace qel_app
