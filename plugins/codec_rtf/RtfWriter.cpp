#include "RtfWriter.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "common/PluginBoundary.h"
#include "common/RichBlocks.h"
#include "common/RichDocumentBridge.h"

namespace qel_app {

namespace {

constexpr const char* kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}}\n";
// Half-points for heading levels 1 to 6.
constexpr int kHeadingSizes[] = {36, 32, 28, 24, 20, 16};
constexpr int kTwipsPerPixel = 15;

bool fits(uint64_t size) {
    return size < (uint64_t(1) << 31);
}

QByteArray number(qint64 value) {
    return QByteArray::number(value);
}

const char* alignment_word(Qt::Alignment alignment) {
    switch (int(alignment) & 0xF) {
        case Qt::AlignRight:
            return "\\qr";
        case Qt::AlignHCenter:
            return "\\qc";
        case Qt::AlignJustify:
            return "\\qj";
        default:
            return "\\ql";
    }
}

int list_start(const QTextListFormat& format) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (format.hasProperty(QTextFormat::ListStart))
        return format.intProperty(QTextFormat::ListStart);
#else
    Q_UNUSED(format);
#endif
    return 1;  // Qt keeps no start value before 6.6
}

QImage resource_image(const QTextDocument& document, const QString& name) {
    const QVariant value = document.resource(QTextDocument::ImageResource, QUrl(name));
    if (value.typeId() == QMetaType::QImage) return value.value<QImage>();
    if (value.typeId() == QMetaType::QByteArray) return QImage::fromData(value.toByteArray());
    return value.value<QImage>();
}

void write_picture(const QTextDocument& document, const QString& name, qsizetype count,
                   QByteArray& out) {
    const QImage image = resource_image(document, name);
    if (image.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return;
    const QByteArray hex = png.toHex();
    // An image fragment holds one replacement character per picture.
    for (qsizetype i = 0; i < count; ++i) {
        out += "{\\pict\\pngblip\\picw" + number(image.width()) + "\\pich" +
               number(image.height()) + "\\picwgoal" +
               number(qint64(image.width()) * kTwipsPerPixel) + "\\pichgoal" +
               number(qint64(image.height()) * kTwipsPerPixel) + " ";
        out += hex;
        out += "}";
    }
}

void write_text_fragment(const QTextFragment& fragment, int heading_level, QByteArray& out) {
    const QTextCharFormat format = fragment.charFormat();
    const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
    const bool bold = (format.hasProperty(QTextFormat::FontWeight) &&
                       format.intProperty(QTextFormat::FontWeight) > 400) ||
                      heading_level > 0;
    const bool italic = format.fontItalic();
    const bool underline = format.fontUnderline();
    const bool strike = format.fontStrikeOut();
    if (link) {
        // A bare quotation mark would end the quoted address when the field is read again.
        QString target = format.anchorHref();
        target.replace(QLatin1Char('"'), QLatin1String("%22"));
        out += "{\\field{\\*\\fldinst HYPERLINK \"";
        out += escape_rtf_text(target);
        out += "\"}{\\fldrslt ";
    }
    if (bold) out += "\\b ";
    if (italic) out += "\\i ";
    if (underline) out += "\\ul ";
    if (strike) out += "\\strike ";
    out += escape_rtf_text(fragment.text());
    if (strike) out += "\\strike0 ";
    if (underline) out += "\\ulnone ";
    if (italic) out += "\\i0 ";
    if (bold) out += "\\b0 ";
    if (link) out += "}}";
}

void write_block(const QTextDocument& document, const QTextBlock& block, QByteArray& out) {
    const QTextBlockFormat format = block.blockFormat();
    out += "\\pard";
    out += alignment_word(format.alignment());
    const int heading = format.intProperty(QTextFormat::HeadingLevel);
    const bool sized_heading = heading >= 1 && heading <= 6;
    if (sized_heading) out += "\\outlinelevel" + number(heading - 1);
    out += "\\plain ";
    if (const QTextList* list = block.textList()) {
        const QTextListFormat list_format = list->format();
        const int indent = qMax(1, list_format.indent());
        out += "\\fi-360\\li" + number(qint64(indent) * 720) + " ";
        if (list_format.style() == QTextListFormat::ListDecimal)
            out += number(qint64(list_start(list_format)) + list->itemNumber(block)) + ".\\tab ";
        else
            out += "\\u8226?\\tab ";
    } else if (rich_block_kind(block) == 2) {
        out += "\\li720 ";
    }
    if (sized_heading) out += "\\fs" + number(kHeadingSizes[heading - 1]) + " ";
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat char_format = fragment.charFormat();
        if (char_format.isImageFormat())
            write_picture(document, char_format.toImageFormat().name(), fragment.length(), out);
        else
            write_text_fragment(fragment, heading, out);
    }
    out += "\\par\n";
}

}  // namespace

QByteArray escape_rtf_text(QStringView text) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\\') {
            out += "\\\\";
        } else if (unit == u'{') {
            out += "\\{";
        } else if (unit == u'}') {
            out += "\\}";
        } else if (unit == u'\t') {
            out += "\\tab ";
        } else if (unit >= 128) {
            // Unsigned: the reader takes the value modulo 65536 either way.
            out += "\\u" + number(unit) + "?";
        } else {
            out += char(unit);
        }
    }
    return out;
}

QByteArray write_rtf(const QTextDocument& document) {
    QByteArray out(kHeader);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        write_block(document, block, out);
    out += "}\n";
    return out;
}

int32_t copy_to_buffer(const QByteArray& bytes, EditorBuffer* out) {
    return fill_c_buffer(out, bytes) ? EDITOR_OK : EDITOR_ERR_NO_MEMORY;
}

bool rich_source_fits(const EditorRichSource& source) {
    if (!fits(source.html_size) || !fits(source.metadata_size) || !fits(source.package_size))
        return false;
    const uint64_t count = source.resources == nullptr ? 0 : source.resource_count;
    for (uint64_t i = 0; i < count; ++i)
        if (!fits(source.resources[i].size)) return false;
    return true;
}

int32_t rich_write_rtf(const EditorRichSource* source, EditorBuffer* out) {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    if (!rich_source_fits(*source)) return EDITOR_ERR_INVALID;
    return editor::guard_entry(
        [&] {
            QByteArray bytes;
            {
                QTextDocument document;
                rich_source_to_document(*source, document);
                bytes = write_rtf(document);
            }
            return copy_to_buffer(bytes, out);
        },
        [&] {
            release_c_buffer(out);
            *out = EditorBuffer{};
        });
}

}  // namespace qel_app
