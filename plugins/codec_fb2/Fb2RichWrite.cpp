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

#include "Fb2RichRead.h"
#include "common/BoundedImage.h"
#include "common/PluginBoundary.h"
#include "common/QtMarkupEscape.h"
#include "common/RichBlocks.h"
#include "common/RichDocumentBridge.h"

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
    QByteArray bytes;  // shared with the document's hash; Base64 only as it is written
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

class Fb2Writer {
  public:
    explicit Fb2Writer(const QTextDocument& document)
        : document_(document),
          bin_data_(document.property("fb2.binData").toHash()),
          bin_mime_(document.property("fb2.binMime").toHash()) {}

    QByteArray write() {
        out_ += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
        out_ += QByteArray("<FictionBook xmlns=\"") + kFb2Namespace + "\" xmlns:l=\"" +
                kXlinkNamespace + "\">\n";
        const QByteArray metadata = document_.property("richtext.metadata").toByteArray();
        out_ += metadata.isEmpty() ? QByteArray(kFb2DefaultDescription) : metadata;
        out_ += "\n<body>\n";
        for (QTextBlock block = document_.begin(); block.isValid(); block = block.next())
            write_block(block);
        if (!opened_any_) out_ += "<section>\n<empty-line/>\n</section>\n";
        for (; open_sections_ > 0; --open_sections_) out_ += "</section>\n";
        out_ += "</body>\n";
        for (const Fb2OutBinary& binary : binaries_) {
            out_ += "<binary id=\"" + escape_fb2_text(binary.id) + "\" content-type=\"" +
                    escape_fb2_text(binary.mime) + "\">";
            out_ += binary.bytes.toBase64();
            out_ += "</binary>\n";
        }
        out_ += "</FictionBook>\n";
        return std::move(out_);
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
            if (blank(content))
                out_ += "<empty-line/>\n";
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

    bool has_binary(const QString& id) const { return written_.contains(id); }

    void add_binary(const QString& id, const QByteArray& bytes, const QString& mime) {
        written_.insert(id);
        binaries_.push_back({id, bytes, mime});
    }

    // A generated id never takes one of the book's own pictures or one already written.
    QString fresh_id() {
        for (;;) {
            const QString id = QStringLiteral("img") + QString::number(++image_counter_);
            if (!bin_data_.contains(id) && !written_.contains(id)) return id;
        }
    }

    QByteArray write_image(const QString& name) {
        QString id;
        if (name.startsWith(QLatin1String("fb2:"))) id = name.mid(4);
        const bool named = !id.isEmpty();
        if (!named) id = fresh_id();
        if (named && bin_data_.contains(id)) {
            if (!has_binary(id)) {
                QString mime = bin_mime_.value(id).toString();
                if (mime.isEmpty()) mime = QStringLiteral("image/jpeg");
                add_binary(id, bin_data_.value(id).toByteArray(), mime);
            }
        } else {
            const QVariant resource =
                document_.resource(QTextDocument::ImageResource, QUrl(name, QUrl::TolerantMode));
            QImage image;
            if (resource.typeId() == QMetaType::QByteArray)
                image = decode_bounded_image(resource.toByteArray());
            else if (resource.canConvert<QImage>())
                image = resource.value<QImage>();
            if (image.isNull()) return {};
            if (!has_binary(id)) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                if (!image.save(&buffer, "PNG")) return {};
                add_binary(id, png, QStringLiteral("image/png"));
            }
        }
        return "<image l:href=\"#" + escape_fb2_text(id) + "\"/>";
    }

    const QTextDocument& document_;
    const QVariantHash bin_data_;
    const QVariantHash bin_mime_;
    QByteArray out_;
    int open_sections_ = 0;
    bool opened_any_ = false;
    int image_counter_ = 0;
    std::vector<Fb2OutBinary> binaries_;
    QSet<QString> written_;
};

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
    return Fb2Writer(document).write();
}

int32_t rich_write_fb2(const EditorRichSource* source, EditorBuffer* out) {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    return editor::guard_entry(
        [&]() -> int32_t {
            ClosedDocument document;
            rich_source_to_document(*source, document);
            const QByteArray bytes = write_fb2(document);
            if (!fill_c_buffer(out, bytes)) return EDITOR_ERR_NO_MEMORY;
            out->release = free_fb2_buffer;
            return EDITOR_OK;
        },
        [&] { free_fb2_buffer(out); });
}

void free_fb2_buffer(EditorBuffer* buffer) {
    release_c_buffer(buffer);
}

}  // namespace qel_app
