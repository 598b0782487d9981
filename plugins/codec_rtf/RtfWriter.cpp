/*
 * Builds RTF by appending to a single byte buffer: the header, then a head, runs and an end for
 * each block, then the brace that closes the header's group. write_block turns a Qt block into the
 * plain structs that the shared begin, run and end functions write, and it serves both a whole
 * QTextDocument and the sliced parse of a record's HTML. Pictures reach it through a callable, so
 * each road supplies its own store of encoded images. The C entry rich_write_rtf checks the record
 * first, then hands the finished block to the caller.
 */
#include "RtfWriter.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <QVariant>

#include "RtfFromQtHtml.h"
#include "common/HtmlSlicer.h"
#include "common/PluginBoundary.h"
#include "common/RichBlocks.h"

namespace qel_app {

namespace {

constexpr const char* kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}}\n";
// Half-points for heading levels 1 to 6.
constexpr int kHeadingSizes[] = {36, 32, 28, 24, 20, 16};
// An inch has 1,440 twips and is taken as 96 pixels, so a picture 200 pixels wide is shown 3,000
// twips wide.
constexpr int kTwipsPerPixel = 15;

bool fits(uint64_t size) {
    return size < (uint64_t(1) << 31);
}

// Digits come out lowest first and are then appended in reverse. The sign is removed in unsigned
// arithmetic because the smallest qint64 has no positive counterpart, and the do loop makes zero
// write one digit.
void append_number(qint64 value, MallocBytes& out) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    quint64 rest = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        digits[n++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) out += '-';
    while (n > 0) out += digits[--n];
}

const char* alignment_word(int alignment) {
    // The mask keeps the horizontal bits, so a vertical alignment flag cannot defeat the match. No
    // alignment, or several horizontal bits at once, falls to left.
    switch (alignment & 0xF) {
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
    // intProperty gives 0 for a property that is not set, which would number such lists from 0
    // instead of 1.
    if (format.hasProperty(QTextFormat::ListStart))
        return format.intProperty(QTextFormat::ListStart);
#else
    Q_UNUSED(format);
#endif
    return 1;  // Qt keeps no start value before 6.6
}

QImage resource_image(const QTextDocument& document, const QString& name) {
    return image_of_resource(document.resource(QTextDocument::ImageResource, QUrl(name)));
}

// The picture as written, once per name: a fragment may hold several and a book repeats them.
QByteArray picture_of(const QTextDocument& document, const QString& name) {
    return rtf_picture(resource_image(document, name));
}

// `picture` gives the written picture of an image name.
template <typename Pictures>
void write_block(const QTextBlock& block, Pictures&& picture, MallocBytes& out) {
    const QTextBlockFormat format = block.blockFormat();
    RtfBlockHead head;
    head.alignment = int(format.alignment());
    head.heading = format.intProperty(QTextFormat::HeadingLevel);
    if (const QTextList* list = block.textList()) {
        const QTextListFormat list_format = list->format();
        head.listed = true;
        head.list_indent = list_format.indent();
        head.decimal = list_format.style() == QTextListFormat::ListDecimal;
        // itemNumber counts from zero: in a list starting at 3, the third item is written as 3 + 2
        // = 5.
        if (head.decimal) head.number = qint64(list_start(list_format)) + list->itemNumber(block);
    } else {
        head.indented = rich_block_kind(block) == 2;
    }
    begin_rtf_block(head, out);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const QTextCharFormat char_format = fragment.charFormat();
        if (char_format.isImageFormat()) {
            // The reference may point into the picture cache, so it is used up before the next
            // lookup can insert and move entries.
            const QByteArray& written = picture(char_format.toImageFormat().name());
            // An image fragment holds one replacement character per picture.
            for (int i = 0; i < fragment.length(); ++i) out += written;
            continue;
        }
        RtfInline run;
        // An anchor without an address, such as a named target, is written as ordinary text.
        run.link = char_format.isAnchor() && !char_format.anchorHref().isEmpty();
        // RtfInline keeps only a view of the address, so this string has to outlive the call that
        // writes the run.
        const QString href = run.link ? char_format.anchorHref() : QString();
        run.href = href;
        // An unset weight counts as not bold. Headings are bold whatever their weight, including
        // levels above 6, which get no size or outline level from begin_rtf_block.
        run.bold = (char_format.hasProperty(QTextFormat::FontWeight) &&
                    char_format.intProperty(QTextFormat::FontWeight) > 400) ||
                   head.heading > 0;
        run.italic = char_format.fontItalic();
        run.underline = char_format.fontUnderline();
        run.strike = char_format.fontStrikeOut();
        write_rtf_run(run, fragment.text(), out);
    }
    end_rtf_block(out);
}

// The document road: its blocks in document order.
void write_document(const QTextDocument& document, MallocBytes& out) {
    QHash<QString, QByteArray> pictures;
    // Returns a reference into the hash, valid until the next insertion. An image that cannot be
    // written is kept as empty bytes, so its name is not tried again.
    const auto picture = [&](const QString& name) -> const QByteArray& {
        auto found = pictures.constFind(name);
        if (found == pictures.constEnd()) found = pictures.insert(name, picture_of(document, name));
        return *found;
    };
    out += kHeader;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        write_block(block, picture, out);
    out += "}\n";
}

// The record's RTF: read straight from the HTML when it is the plain kind Qt writes, else
// through Qt's parse of the HTML a slice at a time (the parse of a whole book holds several
// times the book), each slice's blocks as the bridge's document has them.
void write_source(const EditorRichSource& source, qsizetype slice, MallocBytes& out) {
    if (write_rtf_from_qt_html(source, out)) return;
    // Anything the direct read appended before giving up is dropped, otherwise it would precede
    // the header written below.
    out.clear();
    // Declared outside the slice loop so that one picture store serves all slices.
    RtfSourcePictures pictures(source);
    const auto picture = [&](const QString& name) -> const QByteArray& {
        return pictures.picture(name);
    };
    const QByteArrayView html = source.html == nullptr
                                    ? QByteArrayView()
                                    : QByteArrayView(reinterpret_cast<const char*>(source.html),
                                                     qsizetype(source.html_size));
    const HtmlSlicer slicer(html, slice);
    out += kHeader;
    for (size_t i = 0; i < slicer.count(); ++i) {
        // Living for one pass of the loop, the parsed document is freed before the next slice is
        // parsed.
        QTextDocument document;
        document.setHtml(slicer.html(i));
        QTextBlock block = document.begin();
        // The slicer reports blocks at the start of a slice that are not to be written again, and
        // these are stepped over.
        for (int lead = slicer.lead_blocks(i); lead > 0 && block.isValid(); --lead)
            block = block.next();
        // With trailing blocks reported, the loop stops before the last block. Otherwise the end
        // is an invalid block and the loop runs until the document is exhausted.
        const QTextBlock end = slicer.trail_blocks(i) > 0 ? document.lastBlock() : QTextBlock();
        for (; block.isValid() && block != end; block = block.next())
            write_block(block, picture, out);
    }
    out += "}\n";
}

}  // namespace

// Images pass through and raw bytes are decoded. Other types are left to QVariant's own
// conversion, which yields a null image when there is none.
QImage image_of_resource(const QVariant& value) {
    if (value.typeId() == QMetaType::QImage) return value.value<QImage>();
    if (value.typeId() == QMetaType::QByteArray) return QImage::fromData(value.toByteArray());
    return value.value<QImage>();
}

void append_rtf_escaped(QStringView text, MallocBytes& out) {
    char plain[256];
    int pending = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 128 && unit != u'\\' && unit != u'{' && unit != u'}' && unit != u'\t') {
            // Plain bytes go out in runs rather than one append each.
            plain[pending++] = char(unit);
            if (pending == int(sizeof(plain))) {
                out.append(plain, size_t(pending));
                pending = 0;
            }
            continue;
        }
        // The collected plain bytes must go out before the escape, or the text would change order.
        out.append(plain, size_t(pending));
        pending = 0;
        if (unit == u'\\') {
            out += "\\\\";
        } else if (unit == u'{') {
            out += "\\{";
        } else if (unit == u'}') {
            out += "\\}";
        } else if (unit == u'\t') {
            // The trailing space ends the control word; without it a following letter would join
            // the name.
            out += "\\tab ";
        } else {
            // Unsigned: the reader takes the value modulo 65536 either way.
            out += "\\u";
            append_number(unit, out);
            out += '?';
        }
    }
    out.append(plain, size_t(pending));
}

QByteArray escape_rtf_text(QStringView text) {
    MallocBytes out;
    append_rtf_escaped(text, out);
    return out.to_byte_array();
}

// The order matters: \pard resets the paragraph properties and \plain the character properties, so
// a heading's size has to follow \plain. A list marker is written before that size and keeps the
// default one.
void begin_rtf_block(const RtfBlockHead& head, MallocBytes& out) {
    out += "\\pard";
    out += alignment_word(head.alignment);
    const bool sized_heading = head.heading >= 1 && head.heading <= 6;
    if (sized_heading) {
        out += "\\outlinelevel";
        // RTF outline levels count from zero, so heading level 1 is written as 0.
        append_number(head.heading - 1, out);
    }
    out += "\\plain ";
    if (head.listed) {
        out += "\\fi-360\\li";
        // Each list level adds 720 twips and level 0 is treated as 1, so level 3 gives 2,160. The
        // negative first-line indent lets the marker hang to the left of the text.
        append_number(qint64(qMax(1, head.list_indent)) * 720, out);
        out += ' ';
        if (head.decimal) {
            append_number(head.number, out);
            out += ".\\tab ";
        } else {
            out += "\\u8226?\\tab ";
        }
    } else if (head.indented) {
        out += "\\li720 ";
    }
    if (sized_heading) {
        out += "\\fs";
        append_number(kHeadingSizes[head.heading - 1], out);
        out += ' ';
    }
}

// Runs are not wrapped in groups of their own, so each switch turned on is turned off again, in
// reverse order, before the next run. Bold "a" becomes "\b a\b0 ". A link wraps all of this in a
// field whose result group and outer group are closed together at the end.
void write_rtf_run(const RtfInline& run, QStringView text, MallocBytes& out) {
    if (run.link) {
        // A bare quotation mark would end the quoted address when the field is read again.
        QString target = run.href.toString();
        target.replace(QLatin1Char('"'), QLatin1String("%22"));
        out += "{\\field{\\*\\fldinst HYPERLINK \"";
        // The address is escaped like text, since a brace or backslash in it would upset the group
        // structure.
        append_rtf_escaped(target, out);
        out += "\"}{\\fldrslt ";
    }
    if (run.bold) out += "\\b ";
    if (run.italic) out += "\\i ";
    if (run.underline) out += "\\ul ";
    if (run.strike) out += "\\strike ";
    append_rtf_escaped(text, out);
    if (run.strike) out += "\\strike0 ";
    if (run.underline) out += "\\ulnone ";
    if (run.italic) out += "\\i0 ";
    if (run.bold) out += "\\b0 ";
    if (run.link) out += "}}";
}

void end_rtf_block(MallocBytes& out) {
    out += "\\par\n";
}

void begin_rtf_document(MallocBytes& out) {
    out += kHeader;
}

void end_rtf_document(MallocBytes& out) {
    out += "}\n";
}

QByteArray rtf_picture(const QImage& image) {
    // Empty bytes stand for a picture that cannot be written, so appending the result adds nothing
    // to the document.
    if (image.isNull()) return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    MallocBytes out;
    out += "{\\pict\\pngblip\\picw";
    append_number(image.width(), out);
    out += "\\pich";
    append_number(image.height(), out);
    out += "\\picwgoal";
    append_number(qint64(image.width()) * kTwipsPerPixel, out);
    out += "\\pichgoal";
    append_number(qint64(image.height()) * kTwipsPerPixel, out);
    // Ends the last control word; otherwise the leading hex digits would be read as part of its
    // number.
    out += ' ';
    out += png.toHex();
    out += '}';
    return out.to_byte_array();
}

QByteArray write_rtf(const QTextDocument& document) {
    MallocBytes out;
    write_document(document, out);
    return out.to_byte_array();
}

QByteArray write_rtf(const EditorRichSource& source, qsizetype slice) {
    MallocBytes out;
    write_source(source, slice, out);
    return out.to_byte_array();
}

int32_t copy_to_buffer(const QByteArray& bytes, EditorBuffer* out) {
    return fill_c_buffer(out, bytes) ? EDITOR_OK : EDITOR_ERR_NO_MEMORY;
}

bool rich_source_fits(const EditorRichSource& source) {
    if (!fits(source.html_size) || !fits(source.metadata_size) || !fits(source.package_size))
        return false;
    // A null resource array counts as empty whatever the stated count, so it is not indexed.
    const uint64_t count = source.resources == nullptr ? 0 : source.resource_count;
    for (uint64_t i = 0; i < count; ++i)
        if (!fits(source.resources[i].size)) return false;
    return true;
}

int32_t rich_write_rtf(const EditorRichSource* source, EditorBuffer* out) {
    if (source == nullptr || out == nullptr) return EDITOR_ERR_INVALID;
    *out = EditorBuffer{};
    // Runs after the output has been emptied, so a rejected record still leaves the caller with a
    // blank buffer.
    if (!rich_source_fits(*source)) return EDITOR_ERR_INVALID;
    return editor::guard_entry(
        [&] {
            // The file is built in the block handed over, so it is never copied.
            MallocBytes bytes;
            write_source(*source, kRtfWriteSlice, bytes);
            // Read before release(), which gives up ownership of the block.
            const size_t size = bytes.size();
            out->data = bytes.release();
            // The remaining fields are filled only after this check, so a failed allocation leaves
            // an empty buffer with no release function.
            if (out->data == nullptr) return EDITOR_ERR_NO_MEMORY;
            out->size = uint64_t(size);
            out->capacity = std::max<uint64_t>(size, 1);
            out->release = release_c_buffer;
            return EDITOR_OK;
        },
        [&] {
            // An exception may come after the block was handed over, so it is freed here before
            // the fields are cleared.
            release_c_buffer(out);
            *out = EditorBuffer{};
        });
}

}  // namespace qel_app
