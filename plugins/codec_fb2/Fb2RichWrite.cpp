#include "Fb2RichWrite.h"

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <utility>

#include "Fb2RichRead.h"
#include "common/BoundedImage.h"
#include "common/HtmlSlicer.h"
#include "common/MallocBytes.h"
#include "common/PluginBoundary.h"
#include "common/QtMarkupEscape.h"
#include "common/RichBlocks.h"

namespace qel_app {

namespace {

// A document that never loads an image it was not given: names in the HTML must not reach
// local files.
class ClosedDocument : public QTextDocument {
  protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

struct Fb2OutBinary {
    QString id;
    QByteArray bytes;  // shared with the book's own; Base64 only as it is written
    QString mime;
};

bool blank(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

QByteArray wrap(const char* tag, const QByteArray& inner) {
    return QByteArray("<") + tag + '>' + inner + "</" + tag + '>';
}

// Lists carry a start number from Qt 6.6 on; before, every list counts from 1.
int list_start(const QTextListFormat& format) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    return format.start();
#else
    Q_UNUSED(format);
    return 1;
#endif
}

// Base64 in steps of whole groups of three bytes, so the pieces join as one encoding would.
void append_base64(MallocBytes& out, const QByteArray& bytes) {
    constexpr qsizetype kStep = 3 * 16384;
    for (qsizetype at = 0; at < bytes.size(); at += kStep)
        out += QByteArray::fromRawData(bytes.constData() + at, std::min(kStep, bytes.size() - at))
                   .toBase64();
}

// Where the writer finds pictures: the book's own binaries by id, and any other picture the
// text shows by its image name.
class Fb2Pictures {
  public:
    virtual ~Fb2Pictures() = default;
    virtual bool has_binary(const QString& id) const = 0;
    // The binary's bytes and MIME type (empty when the book named none).
    virtual std::pair<QByteArray, QString> binary(const QString& id) const = 0;
    // Null when the name shows no picture.
    virtual QImage picture(const QString& name) const = 0;
};

// The pictures a document keeps: the book's binaries in its properties, others as resources.
class DocumentPictures : public Fb2Pictures {
  public:
    explicit DocumentPictures(const QTextDocument& document)
        : document_(document),
          bin_data_(document.property("fb2.binData").toHash()),
          bin_mime_(document.property("fb2.binMime").toHash()) {}

    bool has_binary(const QString& id) const override { return bin_data_.contains(id); }
    std::pair<QByteArray, QString> binary(const QString& id) const override {
        return {bin_data_.value(id).toByteArray(), bin_mime_.value(id).toString()};
    }
    QImage picture(const QString& name) const override {
        const QVariant resource =
            document_.resource(QTextDocument::ImageResource, QUrl(name, QUrl::TolerantMode));
        if (resource.typeId() == QMetaType::QByteArray)
            return decode_bounded_image(resource.toByteArray());
        if (resource.canConvert<QImage>()) return resource.value<QImage>();
        return {};
    }

  private:
    const QTextDocument& document_;
    const QVariantHash bin_data_;
    const QVariantHash bin_mime_;
};

QString c_text(const char* value) {
    return value == nullptr ? QString() : QString::fromUtf8(value);
}

QByteArray raw_bytes(const EditorRichResource& item) {
    return item.data == nullptr || item.size == 0
               ? QByteArray()
               : QByteArray::fromRawData(reinterpret_cast<const char*>(item.data),
                                         qsizetype(item.size));
}

// The pictures of the host's record, read where they lie: the book's binaries (under the "fb2"
// scheme) by name, the last of a name winning, and any resource by its scheme's URL, decoded
// only when the text shows one that is not a binary.
class SourcePictures : public Fb2Pictures {
  public:
    SourcePictures(const EditorRichResource* resources, uint64_t count, QString scheme)
        : resources_(resources),
          count_(resources == nullptr ? 0 : count),
          scheme_(std::move(scheme)) {
        if (scheme_ != QLatin1String("fb2")) return;
        for (uint64_t i = 0; i < count_; ++i) binaries_.insert(c_text(resources_[i].name), i);
    }

    bool has_binary(const QString& id) const override { return binaries_.contains(id); }
    std::pair<QByteArray, QString> binary(const QString& id) const override {
        const auto found = binaries_.constFind(id);
        if (found == binaries_.constEnd()) return {};
        const EditorRichResource& item = resources_[*found];
        return {raw_bytes(item), c_text(item.mime)};
    }
    QImage picture(const QString& name) const override {
        if (scheme_.isEmpty()) return {};
        if (!by_url_) {
            by_url_ = std::make_unique<QHash<QUrl, std::vector<uint64_t>>>();
            for (uint64_t i = 0; i < count_; ++i)
                (*by_url_)[QUrl(scheme_ + QLatin1Char(':') + c_text(resources_[i].name),
                                QUrl::TolerantMode)]
                    .push_back(i);
        }
        const auto found = by_url_->constFind(QUrl(name, QUrl::TolerantMode));
        if (found == by_url_->constEnd()) return {};
        // A later resource of the same URL replaces an earlier one, unless it does not decode.
        for (auto it = found->rbegin(); it != found->rend(); ++it) {
            QImage image = decode_bounded_image(raw_bytes(resources_[*it]));
            if (!image.isNull()) return image;
        }
        return {};
    }

  private:
    const EditorRichResource* resources_;
    uint64_t count_;
    QString scheme_;
    QHash<QString, uint64_t> binaries_;
    mutable std::unique_ptr<QHash<QUrl, std::vector<uint64_t>>> by_url_;
};

class Fb2Writer {
  public:
    Fb2Writer(const Fb2Pictures& pictures, MallocBytes& out) : pictures_(pictures), out_(out) {}

    void begin(const QByteArray& metadata) {
        out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
        out_ += QByteArray("<FictionBook xmlns=\"") + kFb2Namespace + "\" xmlns:l=\"" +
                kXlinkNamespace + "\">\n";
        out_ += metadata.isEmpty() ? QByteArray(kFb2DefaultDescription) : metadata;
        out_ += "\n<body>\n";
    }

    // The blocks from `block` up to `end` (not written; invalid for the document's end).
    void write_blocks(QTextBlock block, const QTextBlock& end = {}) {
        for (; block.isValid() && block != end; block = block.next()) write_block(block);
    }

    void finish() {
        if (!opened_any_) out_ += "<section>\n<empty-line/>\n</section>\n";
        for (; open_sections_ > 0; --open_sections_) out_ += "</section>\n";
        out_ += "</body>\n";
        for (const Fb2OutBinary& binary : binaries_) {
            out_ += "<binary id=\"" + escape_fb2_text(binary.id) + "\" content-type=\"" +
                    escape_fb2_text(binary.mime) + "\">";
            append_base64(out_, binary.bytes);
            out_ += "</binary>\n";
        }
        out_ += "</FictionBook>\n";
    }

  private:
    void open_section() {
        out_ += "<section>\n";
        ++open_sections_;
        opened_any_ = true;
    }

    void write_block(const QTextBlock& block) {
        QByteArray content = write_inline(block);
        QTextList* list = block.textList();
        if (list != nullptr) {
            const QTextListFormat format = list->format();
            QString prefix;
            for (int step = 1; step < format.indent(); ++step)
                prefix += QStringLiteral("\u00a0\u00a0");
            if (format.style() == QTextListFormat::ListDecimal)
                prefix += QString::number(list_start(format) + list->itemNumber(block)) +
                          QStringLiteral(". ");
            else
                prefix += QStringLiteral("\u2022 ");
            content.prepend(escape_fb2_text(prefix));
        }
        const int level = block.blockFormat().headingLevel();
        if (level < 1) {
            if (open_sections_ == 0) open_section();
            if (blank(content)) out_ += "<empty-line/>\n";
            // The margin first: the block kind's font test is costly and matters only then.
            else if (list == nullptr && block.blockFormat().leftMargin() > 0 &&
                     rich_block_kind(block) == 2)
                out_ += "<cite><p>" + content + "</p></cite>\n";
            else
                out_ += "<p>" + content + "</p>\n";
            return;
        }
        const int u = std::min(level, 6);
        if (u <= open_sections_)
            for (; open_sections_ > u - 1; --open_sections_) out_ += "</section>\n";
        while (open_sections_ < u) open_section();
        out_ += "<title><p>" + content + "</p></title>\n";
    }

    QByteArray write_inline(const QTextBlock& block) {
        QByteArray out;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.length() == 0) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                out += write_image(format.toImageFormat().name());
                continue;
            }
            QByteArray text = escape_fb2_text(fragment.text());
            if (format.fontStrikeOut()) text = wrap("strikethrough", text);
            if (format.fontItalic()) text = wrap("emphasis", text);
            if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() > 400)
                text = wrap("strong", text);
            if (format.isAnchor() && !format.anchorHref().isEmpty())
                text =
                    "<a l:href=\"" + escape_fb2_text(format.anchorHref()) + "\">" + text + "</a>";
            out += text;
        }
        return out;
    }

    bool written(const QString& id) const { return written_.contains(id); }

    void add_binary(const QString& id, const QByteArray& bytes, const QString& mime) {
        written_.insert(id);
        binaries_.push_back({id, bytes, mime});
    }

    // A generated id never takes one of the book's own pictures or one already written.
    QString fresh_id() {
        for (;;) {
            const QString id = QStringLiteral("img") + QString::number(++image_counter_);
            if (!pictures_.has_binary(id) && !written_.contains(id)) return id;
        }
    }

    QByteArray write_image(const QString& name) {
        QString id;
        if (name.startsWith(QLatin1String("fb2:"))) id = name.mid(4);
        const bool named = !id.isEmpty();
        if (!named) id = fresh_id();
        if (named && pictures_.has_binary(id)) {
            if (!written(id)) {
                auto [bytes, mime] = pictures_.binary(id);
                if (mime.isEmpty()) mime = QStringLiteral("image/jpeg");
                add_binary(id, bytes, mime);
            }
        } else {
            const QImage image = pictures_.picture(name);
            if (image.isNull()) return {};
            if (!written(id)) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "PNG")) return {};
                add_binary(id, png, QStringLiteral("image/png"));
            }
        }
        return "<image l:href=\"#" + escape_fb2_text(id) + "\"/>";
    }

    const Fb2Pictures& pictures_;
    MallocBytes& out_;
    int open_sections_ = 0;
    bool opened_any_ = false;
    int image_counter_ = 0;
    std::vector<Fb2OutBinary> binaries_;
    QSet<QString> written_;
};

// The host's lengths are 64-bit; Qt's count in 32 bits. A record past that is written as an
// empty book.
bool fits(uint64_t size) {
    return size < (uint64_t(1) << 31);
}

// The file of the host's record: its HTML parsed a slice at a time, its binaries read where they
// lie, the file grown in `out`.
void write_source(const EditorRichSource& source, qsizetype slice, MallocBytes& out) {
    const bool usable =
        fits(source.html_size) && fits(source.metadata_size) && fits(source.package_size);
    const SourcePictures pictures(usable ? source.resources : nullptr,
                                  usable ? source.resource_count : 0, c_text(source.image_scheme));
    // Room for about the whole file at once, so the block never grows by copying; pages not
    // written to cost nothing.
    if (usable) {
        uint64_t expected = source.html_size + source.metadata_size + 4096;
        for (uint64_t i = 0; source.resources != nullptr && i < source.resource_count; ++i)
            expected += (source.resources[i].size + 2) / 3 * 4;
        out.reserve(size_t(std::min<uint64_t>(expected, uint64_t(1) << 32)));
    }
    Fb2Writer writer(pictures, out);
    const QByteArray metadata =
        usable && source.metadata != nullptr && source.metadata_size != 0
            ? QByteArray::fromRawData(reinterpret_cast<const char*>(source.metadata),
                                      qsizetype(source.metadata_size))
            : QByteArray();
    writer.begin(metadata);
    const QByteArrayView html = usable && source.html != nullptr
                                    ? QByteArrayView(reinterpret_cast<const char*>(source.html),
                                                     qsizetype(source.html_size))
                                    : QByteArrayView();
    const HtmlSlicer slicer(html, slice);
    for (size_t i = 0; i < slicer.count(); ++i) {
        ClosedDocument document;
        document.setHtml(slicer.html(i));
        QTextBlock block = document.begin();
        for (int lead = slicer.lead_blocks(i); lead > 0 && block.isValid(); --lead)
            block = block.next();
        QTextBlock end;
        if (slicer.trail_blocks(i) > 0) end = document.lastBlock();
        writer.write_blocks(block, end);
    }
    writer.finish();
}

// XML 1.0 admits tab, line feed, carriage return and the characters from U+0020 on, except the
// surrogates (unpaired here) and U+FFFE and U+FFFF.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

QByteArray escape_fb2_text(QStringView text) {
    QString out;
    out.reserve(text.size());
    // A surrogate pair never holds a character to escape, so no plain stretch splits one.
    const auto plain = [&](const char16_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const QChar c(p[i]);
            if (c.isHighSurrogate() && i + 1 < n && QChar(p[i + 1]).isLowSurrogate()) {
                out += c;
                out += QChar(p[++i]);
            } else if (xml_char(c.unicode())) {
                // A character XML cannot carry would make the whole book unreadable.
                out += c;
            }
        }
    };
    editor::escape_markup(utf16_view(text), editor::kEscapeDoubleQuote, plain,
                          [&](const char* entity) { out += QLatin1String(entity); });
    return out.toUtf8();
}

QByteArray write_fb2(const QTextDocument& document) {
    MallocBytes out;
    const DocumentPictures pictures(document);
    Fb2Writer writer(pictures, out);
    writer.begin(document.property("richtext.metadata").toByteArray());
    writer.write_blocks(document.begin());
    writer.finish();
    return out.to_byte_array();
}

QByteArray write_fb2(const EditorRichSource& source, qsizetype slice) {
    MallocBytes out;
    write_source(source, slice, out);
    return out.to_byte_array();
}

int32_t rich_write_fb2(const EditorRichSource* source, EditorBuffer* out) {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    return editor::guard_entry(
        [&]() -> int32_t {
            // The file is built in the block handed over, so it is never copied.
            MallocBytes bytes;
            write_source(*source, kFb2WriteSlice, bytes);
            const size_t size = bytes.size();
            out->data = bytes.release();
            if (out->data == nullptr) return EDITOR_ERR_NO_MEMORY;
            out->size = uint64_t(size);
            out->capacity = std::max<uint64_t>(size, 1);
            out->release = free_fb2_buffer;
            return EDITOR_OK;
        },
        [&] { free_fb2_buffer(out); });
}

void free_fb2_buffer(EditorBuffer* buffer) {
    release_c_buffer(buffer);
}

}  // namespace qel_app
