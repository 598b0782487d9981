/*
 * Exports a rich text document as UTF-8 HTML, with pictures renamed or dropped on the way. Walk
 * passes once over the blocks and their fragments and writes into a Utf8Sink, caching the markup
 * of each format by index so that a format met again costs a lookup. Whatever the walk has no rule
 * for makes it return false; the half-written sink is then dropped and Qt's own toHtml() output is
 * used, with its img tags rewritten. A Walk serves one run, since its list counters and pending
 * closing tags are used up, and the document must not change meanwhile.
 */
#include "app/editing/RichDocumentHtml.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextLength>
#include <QTextList>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "editor/platform/MappedPages.h"

namespace qel_app {

namespace {

using F = QTextFormat;

// Every property below UserProperty that a format may hold and the walk writes as Qt does, or
// that Qt's export never reads. Anything else sends the document to Qt's own export.
bool known_char_property(int id, const QVariant& value) {
    if (id >= F::UserProperty) return true;
    switch (id) {
        case F::FontFamilies:
        case F::FontPointSize:
        case F::FontSizeAdjustment:
        case F::FontPixelSize:
        case F::FontWeight:
        case F::FontItalic:
        case F::FontUnderline:
        case F::TextUnderlineStyle:
        case F::FontOverline:
        case F::FontStrikeOut:
        case F::TextVerticalAlignment:
        case F::FontCapitalization:
        case F::FontWordSpacing:
        case F::IsAnchor:
        case F::AnchorHref:
        case F::AnchorName:
        case F::ImageName:
        case F::ImageAltText:
        case F::ImageTitle:
        case F::ImageWidth:
        case F::ImageHeight:
        // Read by layout and painting only.
        case F::FontFixedPitch:
        case F::FontStyleHint:
        case F::FontStyleStrategy:
        case F::FontLetterSpacing:
        case F::FontLetterSpacingType:
        case F::FontKerning:
        case F::FontHintingPreference:
        case F::FontStretch:
        case F::FontStyleName:
        case F::TextToolTip:
        case F::TextOutline:
        case F::TextSuperScriptBaseline:
        case F::TextSubScriptBaseline:
        case F::TextBaselineOffset:
        case F::LayoutDirection:
        case F::ImageQuality:
        // An image's frame, which only says whether it floats.
        case F::ObjectIndex:
            return true;
        // Inline objects other than pictures have no rule in the walk, so one such format sends
        // the whole document to Qt's export.
        case F::ObjectType:
            return value.toInt() == F::ImageObject;
        case F::ForegroundBrush:
        case F::BackgroundBrush: {
            // append_char_style() can write a brush only as one colour. A gradient, pattern or
            // texture is refused here, since a single colour could not stand for it.
            const Qt::BrushStyle style = qvariant_cast<QBrush>(value).style();
            return style == Qt::NoBrush || style == Qt::SolidPattern;
        }
        default:
            return false;
    }
}

// Passing here does not settle it for a block: block_entry() still refuses a group other than a
// list, a rule in a list item and a rule with a background.
bool known_block_property(int id, const QVariant& value) {
    if (id >= F::UserProperty) return true;
    switch (id) {
        case F::BlockAlignment:
        case F::BlockTopMargin:
        case F::BlockBottomMargin:
        case F::BlockLeftMargin:
        case F::BlockRightMargin:
        case F::TextIndent:
        case F::BlockIndent:
        case F::LineHeight:
        case F::LineHeightType:
        case F::BlockNonBreakableLines:
        case F::HeadingLevel:
        case F::PageBreakPolicy:
        case F::BlockMarker:
        case F::BlockTrailingHorizontalRulerWidth:
        case F::ObjectIndex:  // a list's; any other group is refused where the block is written
        // Read by layout only, or by the Markdown writer.
        case F::TabPositions:
        case F::LayoutDirection:
        case F::ForegroundBrush:
        case F::BlockQuoteLevel:
        case F::BlockCodeFence:
        case F::BlockCodeLanguage:
            return true;
        // The block's background also goes through append_char_style(), which writes solid brushes
        // only.
        case F::BackgroundBrush: {
            const Qt::BrushStyle style = qvariant_cast<QBrush>(value).style();
            return style == Qt::NoBrush || style == Qt::SolidPattern;
        }
        default:
            return false;
    }
}

// The four properties list_state() reads. A list that holds some other property below UserProperty
// makes write_block() give up on the document when it reaches that list.
bool known_list_property(int id) {
    return id >= F::UserProperty || id == F::ListStyle || id == F::ListIndent ||
           id == F::ListNumberPrefix || id == F::ListNumberSuffix;
}

// The border brush and style pass here whatever they hold; run() compares them with a plain
// frame's afterwards and refuses a real border.
bool known_root_property(int id) {
    return id >= F::UserProperty || id == F::FrameMargin || id == F::FrameTopMargin ||
           id == F::FrameBottomMargin || id == F::FrameLeftMargin || id == F::FrameRightMargin ||
           id == F::FramePadding || id == F::FrameBorderBrush || id == F::FrameBorderStyle;
}

// Calls known(id, value) for the properties the format holds and stops at the first refusal. A
// format with no properties passes.
template <typename Known>
bool all_known(const QTextFormat& format, Known known) {
    const QMap<int, QVariant> properties = format.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (!known(it.key(), it.value())) return false;
    return true;
}

// The CSS text of a colour: the plain #rrggbb name when opaque, a word when fully transparent,
// rgba() in between. Alpha 51 of 255 prints as 0.200000 and loses its trailing zeros, which gives
// rgba(r,g,b,0.2).
QString color_value(const QColor& color) {
    if (color.alpha() == 255) return color.name();
    if (color.alpha() == 0) return QStringLiteral("transparent");
    QString alpha = QString::number(color.alphaF(), 'f', 6);
    while (alpha.size() > 1 && alpha.endsWith(QLatin1Char('0'))) alpha.chop(1);
    if (alpha.endsWith(QLatin1Char('.'))) alpha.chop(1);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

// Starts with a space and ends with a semicolon, as the other style pieces do, so that
// declarations can be joined without a separator.
void append_families(QString& out, const QStringList& families) {
    out += QLatin1String(" font-family:");
    for (qsizetype i = 0; i < families.size(); ++i) {
        if (i > 0) out += QLatin1Char(',');
        // The declaration sits in a style attribute delimited by double quotes, so family names
        // take single ones. A name that has an apostrophe in it takes the escaped double quote
        // instead, which ends neither the attribute nor the name.
        const QLatin1String quote(families[i].contains(QLatin1Char('\'')) ? "&quot;" : "'");
        out += quote;
        out += families[i].toHtmlEscaped();
        out += quote;
    }
    out += QLatin1Char(';');
}

// The properties of `to` that `from` does not hold with the same value.
QTextCharFormat difference(const QTextCharFormat& from, const QTextCharFormat& to) {
    // Works on a copy of `to` and removes what matches. A property that `from` lacks reads as an
    // invalid QVariant, so it stays. With weight 400 and 12pt in `from`, and weight 700 and 12pt
    // in `to`, only the weight 700 remains. A property held by `from` alone leaves no trace in the
    // result.
    QTextCharFormat diff = to;
    const QMap<int, QVariant> properties = to.properties();
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (it.value() == from.property(it.key())) diff.clearProperty(it.key());
    return diff;
}

// A character format's CSS against the one in force; false when it wrote nothing of note.
bool append_char_style(QString& out, const QTextCharFormat& format, const QTextCharFormat& base) {
    // char_entry() opens a span only when this ends up true, so a branch that writes CSS must set
    // it.
    bool emitted = false;
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty() && families != base.fontFamilies().toStringList()) {
        append_families(out, families);
        emitted = true;
    }
    // At most one size is written: points first, then the relative step, then pixels. A point size
    // equal to the base's falls through to the other two tests.
    if (format.hasProperty(F::FontPointSize) && format.fontPointSize() != base.fontPointSize()) {
        out += QLatin1String(" font-size:") + QString::number(format.fontPointSize()) +
               QLatin1String("pt;");
        emitted = true;
    } else if (format.hasProperty(F::FontSizeAdjustment)) {
        static const char* const names[] = {"small", "medium", "large", "x-large", "xx-large"};
        // The adjustment counts from -1, so -1 gives names[0], "small", 0 gives "medium" and 3
        // gives "xx-large". A value outside -1 to 3 writes nothing.
        const int index = format.intProperty(F::FontSizeAdjustment) + 1;
        if (index >= 0 && index <= 4) {
            out += QLatin1String(" font-size:") + QLatin1String(names[index]) + QLatin1Char(';');
            emitted = true;
        }
    } else if (format.hasProperty(F::FontPixelSize)) {
        out += QLatin1String(" font-size:") +
               QString::number(format.intProperty(F::FontPixelSize)) + QLatin1String("px;");
        emitted = true;
    }
    if (format.hasProperty(F::FontWeight) && format.fontWeight() != base.fontWeight()) {
        out += QLatin1String(" font-weight:") + QString::number(format.fontWeight()) +
               QLatin1Char(';');
        emitted = true;
    }
    if (format.hasProperty(F::FontItalic) && format.fontItalic() != base.fontItalic()) {
        out += QLatin1String(format.fontItalic() ? " font-style:italic;" : " font-style:normal;");
        emitted = true;
    }
    // CSS has one text-decoration property for all three lines, so they are collected before
    // anything is written. `decorated` is kept apart from the text because turning a line off must
    // be written too: an underline in the base and none in the format gives "none".
    QString decoration;
    bool decorated = false;
    if ((format.hasProperty(F::FontUnderline) || format.hasProperty(F::TextUnderlineStyle)) &&
        format.fontUnderline() != base.fontUnderline()) {
        decorated = true;
        if (format.fontUnderline()) decoration += QLatin1String(" underline");
    }
    if (format.hasProperty(F::FontOverline) && format.fontOverline() != base.fontOverline()) {
        decorated = true;
        if (format.fontOverline()) decoration += QLatin1String(" overline");
    }
    if (format.hasProperty(F::FontStrikeOut) && format.fontStrikeOut() != base.fontStrikeOut()) {
        decorated = true;
        if (format.fontStrikeOut()) decoration += QLatin1String(" line-through");
    }
    if (decorated) {
        out += QLatin1String(" text-decoration:");
        out += decoration.isEmpty() ? QStringLiteral("none") : decoration;
        out += QLatin1Char(';');
        emitted = true;
    }
    // A format without a foreground leaves the inherited colour in force. The property checks let
    // through only solid brushes and NoBrush, so the one colour written is the whole brush.
    if (format.foreground() != base.foreground() && format.foreground().style() != Qt::NoBrush) {
        out +=
            QLatin1String(" color:") + color_value(format.foreground().color()) + QLatin1Char(';');
        emitted = true;
    }
    if (format.background() != base.background() &&
        format.background().style() == Qt::SolidPattern) {
        out += QLatin1String(" background-color:") + color_value(format.background().color()) +
               QLatin1Char(';');
        emitted = true;
    }
    const QTextCharFormat::VerticalAlignment valign = format.verticalAlignment();
    if (valign != base.verticalAlignment() && valign != QTextCharFormat::AlignNormal) {
        out += QLatin1String(" vertical-align:");
        switch (valign) {
            case QTextCharFormat::AlignSubScript:
                out += QLatin1String("sub");
                break;
            case QTextCharFormat::AlignSuperScript:
                out += QLatin1String("super");
                break;
            case QTextCharFormat::AlignMiddle:
                out += QLatin1String("middle");
                break;
            case QTextCharFormat::AlignTop:
                out += QLatin1String("top");
                break;
            case QTextCharFormat::AlignBottom:
                out += QLatin1String("bottom");
                break;
            default:
                break;
        }
        out += QLatin1Char(';');
        emitted = true;
    }
    // Capitalisation and word spacing are measured against their plain values, not against `base`,
    // so a run in a list item writes them even when the item's style holds them already.
    const QFont::Capitalization caps = format.fontCapitalization();
    if (caps != QFont::MixedCase) {
        if (caps == QFont::AllUppercase)
            out += QLatin1String(" text-transform:uppercase;");
        else if (caps == QFont::AllLowercase)
            out += QLatin1String(" text-transform:lowercase;");
        else if (caps == QFont::SmallCaps)
            out += QLatin1String(" font-variant:small-caps;");
        emitted = true;
    }
    if (format.fontWordSpacing() != 0.0) {
        out += QLatin1String(" word-spacing:") + QString::number(format.fontWordSpacing()) +
               QLatin1String("px;");
        emitted = true;
    }
    return emitted;
}

// The HTML as UTF-8, grown in place; fragment text is escaped as toHtmlEscaped() does and its
// line breaks become <br />.
class Utf8Sink {
  public:
    // Room reserved but never written costs no memory: its pages are never touched. Written
    // once from start to end, large pages spare a fault every 4 KiB, most of a walk's time.
    explicit Utf8Sink(qsizetype expected) {
        // QByteArray::resize() leaves the new bytes uninitialised. bytes_.size() is therefore the
        // room at hand and used_ is what has been written; the two agree only once take() has cut
        // the buffer.
        bytes_.resize(expected);
        editor::platform::advise_large_pages(bytes_.data(), uint64_t(expected));
    }

    void add(const QByteArray& bytes) { add(bytes.constData(), bytes.size()); }
    void add(const char* text) { add(text, qsizetype(std::strlen(text))); }
    void add(const char* text, qsizetype size) {
        // `text` must not point into bytes_ itself: room() may move the buffer before the copy is
        // made.
        std::memcpy(room(size), text, size_t(size));
        used_ += size;
    }
    void add_number(int value) { add(QByteArray::number(value)); }
    qsizetype size() const { return used_; }
    void truncate(qsizetype size) { used_ = size; }

    // Encoded as QString::toUtf8() does (a lone surrogate becomes '?'). False at an object
    // replacement character: such text is not written at all.
    bool add_text(QStringView text) {
        const char16_t* in = text.utf16();
        const char16_t* const end = in + text.size();
        // At most six bytes for a unit: "&quot;" and "<br />".
        char* out = room(text.size() * 6);
        // used_ moves once, after the loop, so the early return below leaves the sink as it was.
        // The room asked for is a ceiling: 1000 units ask for 6000 bytes, and plain ASCII then
        // uses 1000 of them.
        char* const start = out;
        while (in < end) {
            const char16_t c = *in++;
            if (c < 0x80) {
                switch (c) {
                    case u'<':
                        out = put(out, "&lt;");
                        break;
                    case u'>':
                        out = put(out, "&gt;");
                        break;
                    case u'&':
                        out = put(out, "&amp;");
                        break;
                    case u'"':
                        out = put(out, "&quot;");
                        break;
                    case u'\n':
                        out = put(out, "<br />");
                        break;
                    default:
                        *out++ = char(c);
                        break;
                }
            } else if (c < 0x800) {
                *out++ = char(0xc0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3f));
            } else if (c >= 0xd800 && c <= 0xdfff) {
                // A high surrogate followed by a low one makes one code point of four bytes. D83D
                // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. The test
                // against `end` keeps a high surrogate in last place from reading past the view.
                if (c < 0xdc00 && in < end && *in >= 0xdc00 && *in <= 0xdfff) {
                    const char32_t u = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (*in++ - 0xdc00);
                    *out++ = char(0xf0 | (u >> 18));
                    *out++ = char(0x80 | ((u >> 12) & 0x3f));
                    *out++ = char(0x80 | ((u >> 6) & 0x3f));
                    *out++ = char(0x80 | (u & 0x3f));
                } else {
                    *out++ = '?';
                }
            } else if (c == 0x2028) {
                // U+2028 is how a Qt text block stores a line break inside a paragraph. It has to
                // be caught before the three-byte branch, which would write it as an ordinary
                // character.
                out = put(out, "<br />");
            } else if (c == 0xfffc) {
                return false;
            } else {
                *out++ = char(0xe0 | (c >> 12));
                *out++ = char(0x80 | ((c >> 6) & 0x3f));
                *out++ = char(0x80 | (c & 0x3f));
            }
        }
        used_ += out - start;
        return true;
    }

    // Hands over the buffer, cut to the bytes written. A member is not moved by a plain return,
    // hence the std::move. Nothing may be added afterwards, because used_ still holds the old
    // length while the buffer is gone.
    QByteArray take() {
        bytes_.truncate(used_);
        return std::move(bytes_);
    }

  private:
    // Makes sure `size` more bytes fit and returns where they go, without counting them as used;
    // the caller advances used_. The pointer holds until the buffer next grows. Growth is by half
    // plus 4096, so 65536 becomes 102400, or goes straight to the size needed when that is larger.
    // Many small appends thus cause few copies.
    char* room(qsizetype size) {
        if (used_ + size > bytes_.size()) {
            const qsizetype old = bytes_.size();
            bytes_.resize(std::max(used_ + size, old + old / 2 + 4096));
            // The resize may have moved the buffer, so data() is read again here, and the advice
            // covers the added part.
            editor::platform::advise_large_pages(bytes_.data() + old,
                                                 uint64_t(bytes_.size() - old));
        }
        return bytes_.data() + used_;
    }

    // N counts the literal's terminating zero, so N - 1 bytes are copied: "&lt;" has N = 5 and
    // advances `out` by 4. There is no check for room here; add_text() has reserved it.
    template <size_t N>
    static char* put(char* out, const char (&text)[N]) {
        std::memcpy(out, text, N - 1);
        return out + N - 1;
    }

    QByteArray bytes_;
    qsizetype used_ = 0;
};

// The finished markup around a run of one char format. In chars_ a false `ok` also marks a slot
// that has not been filled yet.
struct CharEntry {
    bool ok = false;
    bool image = false;
    // Set for links only; a named anchor brings its own closing tag inside anchor_open.
    bool close_anchor = false;
    QByteArray anchor_open;
    QByteArray span_open;  // empty when the format writes no style
    QByteArray img;
};

// What a list item's own char format adds to its li tag. `style` and `base` are filled only when
// `merge` is set; otherwise the document's base_ stays in force for the item's runs.
struct ListItemStyle {
    bool ok = false;
    bool merge = false;  // its items' char format becomes the one in force
    QByteArray style;
    QTextCharFormat base;
};

// A block's markup is kept in pieces because its direction and user state belong to the block and
// not to its format. write_block() puts the direction after `align` and the state between the two
// style parts, so blocks that differ only in these share an entry.
struct BlockEntry {
    bool ok = false;
    bool hr = false;
    bool pre = false;
    QByteArray head;  // the tag or, in a list item, what follows "<li" and its style
    QByteArray align;
    QByteArray style_before_state;
    QByteArray style_after_state;
    QByteArray tail;
};

// `count` is the list's length when it is first met and `seen` the number of its items written so
// far. With `seen` at 0 the opening tag is still due; with `seen` at count - 1 the current item is
// the one that closes the list.
struct ListState {
    bool ok = false;
    bool ordered = false;
    int indent = 0;
    int count = 0;
    int seen = 0;
    QByteArray open;
};

// Refers to the document and the rename map without owning them, so both must outlive it. The
// document's format table is copied at the start, and the format indices that blocks and fragments
// report are positions in that copy.
class Walk {
  public:
    Walk(const QTextDocument& document, const ImageRenames& renamed)
        : document_(document), renamed_(renamed), formats_(document.allFormats()) {
        base_.setFont(document.defaultFont());
        // The default font's decorations cannot be turned off in CSS: Qt never writes them.
        base_.clearProperty(F::FontUnderline);
        base_.clearProperty(F::FontOverline);
        base_.clearProperty(F::FontStrikeOut);
        base_.clearProperty(F::TextUnderlineStyle);
        // chars_ gets its full size here and does not grow later, so references handed out by
        // char_entry() stay valid. In the two flag tables -1 means not asked yet, 0 no and 1 yes.
        chars_.resize(size_t(formats_.size()));
        char_known_.assign(size_t(formats_.size()), int8_t(-1));
        grouped_.assign(size_t(formats_.size()), int8_t(-1));
    }

    // Writes the whole page, or returns false at the first thing it has no rule for. The frame and
    // font checks come before any output, but a block can still fail midway; the sink then holds
    // an unfinished page that the caller must discard.
    bool run(Utf8Sink& sink) {
        const QTextFrame* root = document_.rootFrame();
        // Qt gives each picture it parses a frame of its own that holds no text; the walk takes
        // only those.
        for (const QTextFrame* frame : root->childFrames())
            if (frame->firstPosition() <= frame->lastPosition() || !frame->childFrames().isEmpty())
                return false;
        const QTextFrameFormat root_format = root->frameFormat();
        if (!all_known(root_format,
                       [](int id, const QVariant&) { return known_root_property(id); }))
            return false;
        const QTextFrameFormat plain;
        // There is no markup here for a border around the whole document, so a root frame that has
        // one is left to Qt.
        if (root_format.borderBrush() != plain.borderBrush() ||
            root_format.borderStyle() != plain.borderStyle())
            return false;
        // A root format equal to one that holds just the document margin needs no markup. With any
        // other format the blocks are wrapped in a one-cell table that carries the margins, and
        // its tags have to be closed after the last block.
        QTextFrameFormat unframed;
        unframed.setMargin(document_.documentMargin());
        const bool framed = !(root_format == unframed);
        const QStringList families = base_.fontFamilies().toStringList();
        if (families.isEmpty()) return false;

        QString out = QLatin1String(
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
            "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
            "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" />");
        const QString title = document_.metaInformation(QTextDocument::DocumentTitle);
        if (!title.isEmpty()) out += QLatin1String("<title>") + title + QLatin1String("</title>");
        out += QLatin1String(
            "<style type=\"text/css\">\n"
            "p, li { white-space: pre-wrap; }\n"
            "hr { height: 1px; border-width: 0; }\n"
            "li.unchecked::marker { content: \"\\2610\"; }\n"
            "li.checked::marker { content: \"\\2612\"; }\n"
            "</style></head><body style=\"");
        append_families(out, families);
        // The body's style states the values of base_, which is why runs further down need to
        // write only what differs from it. A font with neither a point nor a pixel size writes no
        // size.
        if (base_.hasProperty(F::FontPointSize))
            out += QLatin1String(" font-size:") + QString::number(base_.fontPointSize()) +
                   QLatin1String("pt;");
        else if (base_.hasProperty(F::FontPixelSize))
            out += QLatin1String(" font-size:") +
                   QString::number(base_.intProperty(F::FontPixelSize)) + QLatin1String("px;");
        out +=
            QLatin1String(" font-weight:") + QString::number(base_.fontWeight()) + QLatin1Char(';');
        out +=
            QLatin1String(base_.fontItalic() ? " font-style:italic;\">" : " font-style:normal;\">");
        if (framed) {
            out += QLatin1String("\n<table style=\"-qt-table-type: root;");
            if (root_format.hasProperty(F::FrameMargin) ||
                root_format.hasProperty(F::FrameLeftMargin) ||
                root_format.hasProperty(F::FrameRightMargin) ||
                root_format.hasProperty(F::FrameTopMargin) ||
                root_format.hasProperty(F::FrameBottomMargin))
                append_margins(out, root_format.topMargin(), root_format.bottomMargin(),
                               root_format.leftMargin(), root_format.rightMargin());
            out += QLatin1String("\">\n<tr>\n<td style=\"border: none;\">");
        }
        sink.add(out.toUtf8());
        // Blocks come in document order, list items among them. The tags of the lists come from
        // write_block(), which remembers between calls which lists are still open, so the blocks
        // cannot be written singly or in another order.
        for (QTextBlock block = document_.begin(); block.isValid(); block = block.next())
            if (!write_block(sink, block)) return false;
        if (framed) sink.add("</td></tr></table>");
        sink.add("</body></html>");
        return true;
    }

  private:
    static void append_margins(QString& out, qreal top, qreal bottom, qreal left, qreal right) {
        out += QLatin1String(" margin-top:") + QString::number(top) +
               QLatin1String("px; margin-bottom:") + QString::number(bottom) +
               QLatin1String("px; margin-left:") + QString::number(left) +
               QLatin1String("px; margin-right:") + QString::number(right) + QLatin1String("px;");
    }

    // Each format's property map is read once.
    bool char_format_known(int index) {
        // An index outside the table, such as -1, counts as unknown and so ends the walk.
        if (index < 0 || index >= formats_.size()) return false;
        int8_t& known = char_known_[size_t(index)];
        if (known < 0) {
            const QTextFormat& format = formats_[index];
            known = format.isCharFormat() && all_known(format, known_char_property) ? 1 : 0;
        }
        return known == 1;
    }

    // Keyed by the char format of the item's block. A refused format is cached as well, with `ok`
    // left false, so it is not examined twice.
    const ListItemStyle& list_item_style(int index) {
        auto found = items_.find(index);
        if (found != items_.end()) return found->second;
        ListItemStyle entry;
        if (char_format_known(index)) {
            entry.ok = true;
            const QTextCharFormat format = formats_[index].toCharFormat();
            const QTextCharFormat diff = difference(base_, format);
            // The difference itself decides on the merge, not the CSS that comes out of it. A
            // property without a CSS form here still sets `merge`, and the item then gets a style
            // attribute that may be empty.
            if (!diff.properties().isEmpty()) {
                entry.merge = true;
                QString style;
                append_char_style(style, diff, base_);
                entry.style = style.toUtf8();
                entry.base = base_;
                // The item's runs are compared with this merged format. If the document has weight
                // 400 and the item 700, the li tag carries 700, a run of 700 writes no weight and
                // a run of 400 writes 400.
                entry.base.merge(format);
            }
        }
        return items_.emplace(index, std::move(entry)).first->second;
    }

    // `context` is the list item's char format in force, or -1 for the document's.
    const CharEntry& char_entry(int index, int context, const QTextCharFormat& base) {
        // The shared answer for formats the walk cannot write: its `ok` is false, and
        // write_block() gives up on it.
        static const CharEntry unknown;
        if (!char_format_known(index)) return unknown;
        CharEntry* slot = nullptr;
        // `base` is not part of the key, so it has to be the one that belongs to `context`: base_
        // for -1, else the merged base of that list item. Entries at document level are found by
        // index alone. The others are found by both numbers: format 7 inside an item of format 3
        // has the key 7 << 32 | 3.
        if (context < 0) {
            slot = &chars_[size_t(index)];
            if (slot->ok) return *slot;
        } else {
            const uint64_t key = (uint64_t(uint32_t(index)) << 32) | uint32_t(context);
            auto found = context_chars_.find(key);
            if (found != context_chars_.end()) return found->second;
            slot = &context_chars_[key];
        }
        CharEntry entry;
        {
            entry.ok = true;
            const QTextCharFormat format = formats_[index].toCharFormat();
            if (format.isAnchor()) {
                // Only the first name is written, as an empty anchor ahead of the run. A link is
                // opened after it and stays open around the run's text.
                const QStringList names = format.anchorNames();
                if (!names.isEmpty())
                    entry.anchor_open =
                        "<a name=\"" + names.constFirst().toHtmlEscaped().toUtf8() + "\"></a>";
                const QString href = format.anchorHref();
                if (!href.isEmpty()) {
                    entry.anchor_open += "<a href=\"" + href.toHtmlEscaped().toUtf8() + "\">";
                    entry.close_anchor = true;
                }
            }
            QString style;
            // A run that looks just like the base gets no span, and its text goes out bare.
            if (append_char_style(style, format, base))
                entry.span_open = "<span style=\"" + style.toUtf8() + "\">";
            entry.image = format.isImageFormat();
            if (entry.image) entry.img = image_tag(format.toImageFormat()).toUtf8();
        }
        *slot = std::move(entry);
        return *slot;
    }

    // Returns an empty string for a picture whose new name is empty. Its CharEntry then has an
    // empty `img`, and write_block() adds nothing in its place.
    QString image_tag(const QTextImageFormat& format) const {
        QString tag = QStringLiteral("<img");
        const auto attribute = [&tag](const char* name, const QString& value) {
            tag += QLatin1Char(' ') + QLatin1String(name) + QLatin1String("=\"") +
                   value.toHtmlEscaped() + QLatin1Char('"');
        };
        if (format.hasProperty(F::ImageName)) {
            // The keys of the map are names as they stand in HTML, so a&b.png is looked up as
            // a&amp;b.png. rewrite_images() looks up the raw src text of Qt's HTML in the same
            // map, so both paths must keep to this form. The new name is held unescaped and is
            // escaped when written.
            const auto found = renamed_.constFind(format.name().toHtmlEscaped());
            if (found == renamed_.constEnd())
                attribute("src", format.name());
            else if (found->isEmpty())
                return QString();
            else
                attribute("src", *found);
        }
        if (format.hasProperty(F::ImageAltText))
            attribute("alt", format.stringProperty(F::ImageAltText));
        if (format.hasProperty(F::ImageTitle))
            attribute("title", format.stringProperty(F::ImageTitle));
        if (format.hasProperty(F::ImageWidth)) attribute("width", QString::number(format.width()));
        if (format.hasProperty(F::ImageHeight))
            attribute("height", QString::number(format.height()));
        if (format.verticalAlignment() == QTextCharFormat::AlignMiddle)
            tag += QLatin1String(" style=\"vertical-align: middle;\"");
        else if (format.verticalAlignment() == QTextCharFormat::AlignTop)
            tag += QLatin1String(" style=\"vertical-align: top;\"");
        // The object index of the format leads to the picture's own frame, which says where it
        // floats. Without such a frame the cast gives null and no float is written.
        if (const auto* frame =
                qobject_cast<const QTextFrame*>(document_.objectForFormat(format))) {
            const QTextFrameFormat::Position position = frame->frameFormat().position();
            if (position == QTextFrameFormat::FloatLeft)
                tag += QLatin1String(" style=\"float: left;\"");
            else if (position == QTextFrameFormat::FloatRight)
                tag += QLatin1String(" style=\"float: right;\"");
        }
        tag += QLatin1String(" />");
        return tag;
    }

    // Made when a list is first met, which can be during the look ahead from the block before it.
    // The reference is not const because write_block() counts the items through it.
    ListState& list_state(QTextList* list) {
        auto found = lists_.find(list);
        if (found != lists_.end()) return found->second;
        ListState state;
        const QTextListFormat format = list->format();
        if (all_known(format, [](int id, const QVariant&) { return known_list_property(id); })) {
            state.ok = true;
            state.count = list->count();
            state.indent = format.indent();
            QString open;
            switch (format.style()) {
                case QTextListFormat::ListDisc:
                    open = QStringLiteral("<ul");
                    break;
                case QTextListFormat::ListCircle:
                    open = QStringLiteral("<ul type=\"circle\"");
                    break;
                case QTextListFormat::ListSquare:
                    open = QStringLiteral("<ul type=\"square\"");
                    break;
                case QTextListFormat::ListDecimal:
                    open = QStringLiteral("<ol");
                    break;
                case QTextListFormat::ListLowerAlpha:
                    open = QStringLiteral("<ol type=\"a\"");
                    break;
                case QTextListFormat::ListUpperAlpha:
                    open = QStringLiteral("<ol type=\"A\"");
                    break;
                case QTextListFormat::ListLowerRoman:
                    open = QStringLiteral("<ol type=\"i\"");
                    break;
                case QTextListFormat::ListUpperRoman:
                    open = QStringLiteral("<ol type=\"I\"");
                    break;
                default:
                    open = QStringLiteral("<ul");
                    break;
            }
            // The opening tag decides the closing one, so a case added above needs no second entry
            // for its end tag as long as it starts with ul or ol.
            state.ordered = open.startsWith(QLatin1String("<ol"));
            open += QLatin1String(
                " style=\"margin-top: 0px; margin-bottom: 0px; margin-left: 0px; margin-right: "
                "0px;");
            if (format.hasProperty(F::ListIndent))
                open += QLatin1String(" -qt-list-indent: ") + QString::number(format.indent()) +
                        QLatin1Char(';');
            // The text stands in single quotes inside an attribute in double quotes, so both kinds
            // are replaced by CSS escapes. A prefix of one apostrophe comes out as \27.
            const auto css_text = [](QString text) {
                text.replace(QLatin1Char('"'), QLatin1String("\\22"));
                text.replace(QLatin1Char('\''), QLatin1String("\\27"));
                return text;
            };
            if (format.hasProperty(F::ListNumberPrefix))
                open += QLatin1String(" -qt-list-number-prefix: '") +
                        css_text(format.numberPrefix()) + QLatin1String("';");
            // A full stop is the usual suffix of a numbered item, so it is not spelled out.
            if (format.hasProperty(F::ListNumberSuffix) &&
                format.numberSuffix() != QLatin1String("."))
                open += QLatin1String(" -qt-list-number-suffix: '") +
                        css_text(format.numberSuffix()) + QLatin1String("';");
            open += QLatin1String("\">\n");
            state.open = open.toUtf8();
        }
        return lists_.emplace(list, std::move(state)).first->second;
    }

    // Gives the markup of a block format for one setting: in a list or not, empty or not, and
    // against which char format. `base` is not in the key and must match `context`, as in
    // char_entry().
    const BlockEntry& block_entry(const QTextBlock& block, bool in_list, bool empty, int context,
                                  const QTextCharFormat& base) {
        const int index = block.blockFormatIndex();
        const int char_index = empty ? block.charFormatIndex() : -1;
        // The char format in force is the list item's, `context`, when there is one.
        const int keyed = empty ? char_index : context;
        // The block format's index starts at bit 35, the two flags are bits 32 and 33, and the low
        // 32 bits hold the char format plus one, so that -1 becomes 0. Block format 5 in a list
        // item with text and context 2 gives 5 << 35 | 1 << 32 | 3.
        const uint64_t key = (uint64_t(uint32_t(index)) << 35) |
                             (uint64_t((in_list ? 1 : 0) | (empty ? 2 : 0)) << 32) |
                             uint32_t(keyed + 1);
        auto found = blocks_.find(key);
        if (found != blocks_.end()) return found->second;
        BlockEntry entry;
        // For a block with text char_index is -1 and is not tested here; its runs are checked one
        // by one through char_entry().
        const bool known = index >= 0 && index < formats_.size() &&
                           formats_[index].isBlockFormat() &&
                           all_known(formats_[index], known_block_property) &&
                           (char_index < 0 || char_format_known(char_index));
        const QTextBlockFormat format =
            known ? formats_[index].toBlockFormat() : QTextBlockFormat();
        // A block in another kind of group, a rule inside a list item or a coloured rule are
        // left to Qt.
        if (known && (in_list || !format.hasProperty(F::ObjectIndex))) {
            entry.ok = true;
            fill_block_entry(entry, format, in_list, empty, char_index, base);
            if (entry.hr && (in_list || format.hasProperty(F::BackgroundBrush))) entry.ok = false;
        }
        return blocks_.emplace(key, std::move(entry)).first->second;
    }

    // For a list item write_block() has already written the start of the li tag, so `head`
    // continues that tag instead of opening one, and `tail` stays empty unless the block is
    // preformatted.
    void fill_block_entry(BlockEntry& entry, const QTextBlockFormat& format, bool in_list,
                          bool empty, int char_index, const QTextCharFormat& base) {
        QString head, tail, align, a, b;
        // Has to run on every way out, the early return for a rule included, because the entry
        // gets nothing from the local strings before that.
        const auto keep = [&] {
            entry.head = head.toUtf8();
            entry.tail = tail.toUtf8();
            entry.align = align.toUtf8();
            entry.style_before_state = a.toUtf8();
            entry.style_after_state = b.toUtf8();
        };
        if (in_list && format.hasProperty(F::BlockMarker)) {
            if (format.marker() == QTextBlockFormat::MarkerType::Checked)
                head += QLatin1String(" class=\"checked\"");
            else if (format.marker() == QTextBlockFormat::MarkerType::Unchecked)
                head += QLatin1String(" class=\"unchecked\"");
        }
        if (format.hasProperty(F::BlockTrailingHorizontalRulerWidth)) {
            entry.hr = true;
            head += QLatin1String("<hr");
            // A raw value of 50 becomes width="50%" as a percentage and width="50" as a fixed
            // length. A variable length writes no width at all.
            const QTextLength width = format.lengthProperty(F::BlockTrailingHorizontalRulerWidth);
            if (width.type() != QTextLength::VariableLength)
                head += QLatin1String(" width=\"") + QString::number(width.rawValue()) +
                        QLatin1String(width.type() == QTextLength::PercentageLength ? "%\"" : "\"");
            head += QLatin1String(" />");
            keep();
            return;
        }
        entry.pre = format.nonBreakableLines();
        const int heading = format.headingLevel();
        // Levels 1 to 6 have a tag of their own; 0 and anything above 6 become an ordinary
        // paragraph.
        const bool is_heading = heading > 0 && heading <= 6;
        // Preformatted text wins over a heading level. In a list item the li tag is ended first,
        // so the alignment and style that follow land on the pre tag; without pre they land on the
        // li tag itself.
        if (entry.pre) {
            if (in_list) head += QLatin1Char('>');
            head += QLatin1String("<pre");
            tail = QStringLiteral("</pre>");
        } else if (!in_list) {
            head +=
                is_heading ? QLatin1String("<h") + QString::number(heading) : QStringLiteral("<p");
            tail = is_heading ? QLatin1String("</h") + QString::number(heading) + QLatin1Char('>')
                              : QStringLiteral("</p>");
        }

        const Qt::Alignment alignment = format.alignment();
        // Left is the default and gets no attribute.
        if (alignment & Qt::AlignLeft) {
        } else if (alignment & Qt::AlignRight) {
            align = QStringLiteral(" align=\"right\"");
        } else if (alignment & Qt::AlignHCenter) {
            align = QStringLiteral(" align=\"center\"");
        } else if (alignment & Qt::AlignJustify) {
            align = QStringLiteral(" align=\"justify\"");
        }

        // The marker tells a reader of this HTML that the line break written into an empty block
        // stands for no text.
        if (empty) a += QLatin1String("-qt-paragraph-type:empty;");
        append_margins(a, format.topMargin(), format.bottomMargin(), format.leftMargin(),
                       format.rightMargin());
        a += QLatin1String(" -qt-block-indent:") + QString::number(format.indent()) +
             QLatin1String("; text-indent:") + QString::number(format.textIndent()) +
             QLatin1String("px;");

        // A proportional height of 150 becomes "line-height:150%;". Fixed and line-distance
        // heights write a bare number and name their kind in a property of Qt's own. Single height
        // writes nothing.
        if (format.lineHeightType() != QTextBlockFormat::SingleHeight) {
            b += QLatin1String(" line-height:") + QString::number(format.lineHeight());
            switch (format.lineHeightType()) {
                case QTextBlockFormat::ProportionalHeight:
                    b += QLatin1String("%;");
                    break;
                case QTextBlockFormat::FixedHeight:
                    b += QLatin1String("; -qt-line-height-type: fixed;");
                    break;
                case QTextBlockFormat::MinimumHeight:
                    b += QLatin1String("px;");
                    break;
                case QTextBlockFormat::LineDistanceHeight:
                    b += QLatin1String("; -qt-line-height-type: line-distance;");
                    break;
                default:
                    b += QLatin1String(";");
                    break;
            }
        }
        const QTextFormat::PageBreakFlags breaks = format.pageBreakPolicy();
        if (breaks & QTextFormat::PageBreak_AlwaysBefore)
            b += QLatin1String(" page-break-before:always;");
        if (breaks & QTextFormat::PageBreak_AlwaysAfter)
            b += QLatin1String(" page-break-after:always;");
        QTextCharFormat diff;
        // Only an empty block puts its char format into the block's style. For one with text
        // `diff` starts out empty, and a background is all it can gain.
        if (empty) diff = difference(base, formats_[char_index].toCharFormat());
        // The background on the block's tag has to be the block's own. The char format's is
        // removed first and the block's brush takes its slot, so that append_char_style() writes
        // it as background-color.
        diff.clearProperty(F::BackgroundBrush);
        if (format.hasProperty(F::BackgroundBrush) && format.background().style() != Qt::NoBrush)
            diff.setProperty(F::BackgroundBrush, format.property(F::BackgroundBrush));
        if (!diff.properties().isEmpty()) append_char_style(b, diff, base);
        keep();
    }

    // Whether blocks of this format belong to a group, a list as a rule: cheaper to ask than
    // the block's list.
    bool grouped(int index) {
        // For an index outside the table the answer is yes, which makes the caller ask the block
        // itself.
        if (index < 0 || index >= formats_.size()) return true;
        int8_t& known = grouped_[size_t(index)];
        if (known < 0) known = formats_[index].hasProperty(F::ObjectIndex) ? 1 : 0;
        return known == 1;
    }

    // Writes one block with the list tags due before and after it. False means a format it cannot
    // write, and the output is then unfinished.
    bool write_block(Utf8Sink& out, const QTextBlock& block) {
        out.add("\n", 1);
        // textList() gives null for a block in some other group, such as a table. Such a block
        // goes on as if it were in no list, and block_entry() refuses it for its object index.
        QTextList* list = grouped(block.blockFormatIndex()) ? block.textList() : nullptr;
        ListState* state = nullptr;
        int context = -1;
        const QTextCharFormat* base = &base_;
        if (list != nullptr) {
            state = &list_state(list);
            if (!state->ok) return false;
            // The list's opening tag goes out with its first item. For a nested list the item
            // before it has been left open, so the new list lands inside that item.
            if (state->seen == 0) out.add(state->open);
            out.add("<li");
            const int index = block.charFormatIndex();
            const ListItemStyle& item = list_item_style(index);
            if (!item.ok) return false;
            if (item.merge) {
                out.add(" style=\"");
                out.add(item.style);
                out.add("\"", 1);
                // `context` and `base` have to change together: the caches are keyed by the first
                // and filled from the second.
                context = index;
                base = &item.base;
            }
        }
        const QTextBlock::iterator first = block.begin();
        const bool empty = first.atEnd();
        const BlockEntry& entry = block_entry(block, list != nullptr, empty, context, *base);
        if (!entry.ok) return false;
        out.add(entry.head);
        // block_entry() has refused rules inside list items, so leaving here skips no closing tag
        // of a list.
        if (entry.hr) return true;
        out.add(entry.align);
        // Asked of the block and not of its format, because Qt works the direction out from the
        // text when the format sets none.
        if (block.textDirection() == Qt::RightToLeft) out.add(" dir='rtl'");
        out.add(" style=\"");
        out.add(entry.style_before_state);
        // -1 is Qt's value for a block whose state has not been set.
        if (block.userState() != -1) {
            out.add(" -qt-user-state:");
            out.add_number(block.userState());
            out.add(";", 1);
        }
        out.add(entry.style_after_state);
        out.add("\">");
        if (empty) out.add("<br />");

        if (!empty) {
            // Kept for the whole loop, since the pieces below are views into this string and not
            // copies.
            const QString text = block.text();
            // A block's fragments follow each other from its start.
            qsizetype offset = 0;
            for (QTextBlock::iterator it = first; !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const CharEntry& chars = char_entry(fragment.charFormatIndex(), context, *base);
                if (!chars.ok) return false;
                const QStringView piece = QStringView(text).mid(offset, fragment.length());
                offset += piece.size();
                const bool image = chars.image && piece.contains(QChar::ObjectReplacementCharacter);
                out.add(chars.anchor_open);
                if (image) {
                    // Equal pictures side by side share one fragment with one replacement
                    // character each, so the tag is written once per character.
                    for (qsizetype i = 0; i < piece.size(); ++i) out.add(chars.img);
                } else {
                    // A run that holds an object replacement character but has no image format
                    // writes its anchor and span with no text between them.
                    out.add(chars.span_open);
                    const qsizetype mark = out.size();
                    if (!out.add_text(piece)) out.truncate(mark);
                    if (!chars.span_open.isEmpty()) out.add("</span>");
                }
                if (chars.close_anchor) out.add("</a>");
            }
        }
        out.add(entry.tail);

        if (list != nullptr) {
            // A preformatted item gets no end tag for its li; HTML allows that tag to be left out
            // before the next item or the end of the list.
            QByteArray close = entry.pre ? QByteArray() : QByteArray("</li>");
            const bool last = state->seen == state->count - 1;
            if (last) close += state->ordered ? "</ol>" : "</ul>";
            ++state->seen;
            // Whether this item may be closed depends on the block after it, hence the look ahead.
            // A list there that cannot be written ends the walk already at this point.
            const QTextBlock next = block.next();
            QTextList* next_list =
                next.isValid() && grouped(next.blockFormatIndex()) ? next.textList() : nullptr;
            ListState* next_state = next_list != nullptr ? &list_state(next_list) : nullptr;
            if (next_state != nullptr && !next_state->ok) return false;
            // An item whose next block opens a deeper list stays open until that list ends.
            if (next_state != nullptr && next_state->seen == 0 &&
                next_state->indent > state->indent) {
                // closing_ works as a stack with one entry for each nested list under way. If this
                // item is also the last of its own list, the entry waiting for that list is taken
                // off and joined behind this item's tags, so that the end of the deeper list
                // closes both levels at once.
                QByteArray pending;
                if (!closing_.isEmpty() && last) pending = closing_.takeLast();
                pending.prepend(close);
                closing_ << pending;
            } else if (last) {
                out.add(close);
                // The end of a nested list releases the tags its parent item held back. Take item
                // A holding a list of one item B: A pushes its closing li, B writes its own
                // closing li and ul, and then A's li follows.
                if (!closing_.isEmpty()) out.add(closing_.takeLast());
            } else {
                out.add(close);
            }
        }
        return true;
    }

    const QTextDocument& document_;
    const ImageRenames& renamed_;
    const QList<QTextFormat> formats_;
    QTextCharFormat base_;
    // Node-based maps: entries handed out stay put while others are added.
    std::vector<int8_t> char_known_;
    std::vector<CharEntry> chars_;
    std::unordered_map<uint64_t, CharEntry> context_chars_;
    std::unordered_map<int, ListItemStyle> items_;
    std::unordered_map<uint64_t, BlockEntry> blocks_;
    std::unordered_map<QTextList*, ListState> lists_;
    // Closing tags held back for items that contain a deeper list, the innermost last.
    QList<QByteArray> closing_;
    std::vector<int8_t> grouped_;
};

// Tells whole words from parts of longer ones in rewrite_images(): a tag name that merely begins
// with img is passed over, and so is an attribute such as xsrc.
bool word_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Each <img> tag of Qt's HTML whose src is in `mapping` gets the new name, or goes when that is
// empty. The HTML's text has every '<' escaped, so "<img" starts a tag wherever it appears.
QByteArray rewrite_images(const QByteArray& html, const ImageRenames& mapping) {
    if (mapping.isEmpty()) return html;
    QByteArray out;
    out.reserve(html.size());
    // Everything before `copied` is settled: already in `out` or dropped. Take a<img src="x" />b,
    // where `tag` is 1, `value` 11, `value_end` 12 and `end` 15. Byte 0 is copied, then the tag
    // with its new name, and `copied` becomes 16, so the b goes out with the rest at the end.
    qsizetype copied = 0;
    for (qsizetype tag = html.indexOf("<img"); tag >= 0; tag = html.indexOf("<img", tag + 1)) {
        const qsizetype after = tag + 4;
        if (after < html.size() && word_byte(html[after])) continue;
        const qsizetype close = html.indexOf('>', after);
        if (close < 0) break;
        qsizetype src = html.indexOf("src=\"", after);
        while (src >= 0 && src < close && word_byte(html[src - 1]))
            src = html.indexOf("src=\"", src + 1);
        // The src found may belong to a later tag, so one beyond this tag's end is not taken. A
        // picture without a src is left as it is.
        if (src < 0 || src >= close) continue;
        const qsizetype value = src + 5;
        const qsizetype value_end = html.indexOf('"', value);
        if (value_end < 0) break;
        const qsizetype end = html.indexOf('>', value_end);
        if (end < 0) break;
        // The value is looked up as it stands in the HTML, entities and all, which is the form the
        // map's keys have.
        const auto found = mapping.constFind(QString::fromUtf8(html.mid(value, value_end - value)));
        if (found == mapping.constEnd()) continue;
        out += QByteArrayView(html).sliced(copied, tag - copied);
        // With an empty new name none of the tag is copied, and moving `copied` past its end drops
        // it.
        if (!found->isEmpty()) {
            out += QByteArrayView(html).sliced(tag, value - tag);
            out += found->toHtmlEscaped().toUtf8();
            out += QByteArrayView(html).sliced(value_end, end + 1 - value_end);
        }
        copied = end + 1;
        // The search goes on behind this tag, so a new name is not itself searched for tags.
        tag = end;
    }
    // Still 0 only when no tag was replaced, as a replacement sets it to at least 1. The input is
    // then returned as it is, without a copy of its bytes.
    if (copied == 0) return html;
    out += QByteArrayView(html).sliced(copied);
    return out;
}

// Books come out at about three and a half bytes of HTML to a character of text.
qsizetype expected_size(const QTextDocument& document) {
    // A million characters give 5065536 bytes, so documents of the usual density fit without
    // growing the buffer. A guess too low costs a growth step in Utf8Sink::room() and no output.
    return qsizetype(document.characterCount()) * 5 + 65536;
}

}  // namespace

// `walked`, when given, tells which path made the result: true for the walk, false for Qt's
// export. The walk applies the new picture names as it writes, so only Qt's HTML needs
// rewrite_images() afterwards.
QByteArray rich_document_html(const QTextDocument& document, const ImageRenames& renamed,
                              bool* walked) {
    Utf8Sink sink(expected_size(document));
    // The walker is a temporary that ends with this statement, so the references it holds cannot
    // outlive the arguments.
    const bool ok = Walk(document, renamed).run(sink);
    if (walked != nullptr) *walked = ok;
    return ok ? sink.take() : rewrite_images(document.toHtml().toUtf8(), renamed);
}

// With no renames image_tag() keeps the names as they are, and rewrite_images() returns Qt's HTML
// unchanged. The temporary map lives until the call has returned.
QByteArray rich_document_html(const QTextDocument& document, bool* walked) {
    return rich_document_html(document, ImageRenames(), walked);
}

}  // namespace qel_app
