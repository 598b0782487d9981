/*
 * Turns the HTML that QTextDocument::toHtml writes into RTF in one forward pass, building a
 * document only for some indented blocks and pictures. The reader checks the fixed head, then
 * walks blocks and lists recursively. Formatting passes from body to block to span by copying
 * Chars, text collects into runs of equal formatting, and a block goes to the output before the
 * lists inside it are read. Markup outside the expected form makes the read return false, possibly
 * after part of the RTF is written. Pictures are looked up by name, decoded and cached as RTF.
 */
#include "RtfFromQtHtml.h"

#include <QByteArrayView>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "RtfWriter.h"
#include "common/BoundedImage.h"
#include "common/RichBlocks.h"

namespace qel_app {

namespace {

// What QTextDocument::toHtml writes before the body, to the byte; a head of any other kind may
// hold rules that change what the blocks mean.
constexpr QByteArrayView kPrologue(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
    "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
    "<html><head><meta name=\"qrichtext\" content=\"1\" /><meta charset=\"utf-8\" />");
// Must follow the prologue or the optional title byte for byte. Its pre-wrap rule is why spaces
// and tabs in a block's text are kept and not collapsed.
constexpr QByteArrayView kStyle(
    "<style type=\"text/css\">\n"
    "p, li { white-space: pre-wrap; }\n"
    "hr { height: 1px; border-width: 0; }\n"
    "li.unchecked::marker { content: \"\\2610\"; }\n"
    "li.checked::marker { content: \"\\2612\"; }\n"
    "</style></head>");
// Compared with all that is left of the input, so even a line feed after it makes the read fail.
// kind_of also appends it to close the small document it builds.
constexpr QByteArrayView kEnd("</body></html>");

bool ascii_space(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// The character properties of a run: those the writer reads, and the others only so that runs
// Qt keeps apart as fragments stay apart.
struct Chars {
    int weight = -1;  // absent
    // Three states: -1 is not stated, 0 is stated as off, 1 is on. A span with font-style:normal
    // gets italic 0 and so stays a run apart from neighbours with -1, though neither is written as
    // italic.
    signed char italic = -1, underline = -1, strike = -1, overline = -1;
    bool anchor = false;
    QString href;
    QString names;           // anchor names, each ended by a null
    // The mark for absent lies far outside the steps because -1 is itself a real step, the keyword
    // small.
    int size_adjust = -100;  // absent
    // Kept as the bytes of the style and compared that way, so 12pt and 12.0pt count as different
    // sizes.
    QByteArray family, points, pixels, color, background, valign;

    // Decides whether add_text and add_image extend the last run or start a new one.
    bool operator==(const Chars& other) const {
        return weight == other.weight && italic == other.italic && underline == other.underline &&
               strike == other.strike && overline == other.overline && anchor == other.anchor &&
               href == other.href && size_adjust == other.size_adjust && family == other.family &&
               points == other.points && pixels == other.pixels && color == other.color &&
               background == other.background && valign == other.valign;
    }
};

// Takes the two keywords or a whole hundred from 100 to 900. For example 600 is stored as it is,
// while 650 leaves a remainder of 50 and returns false, which ends the whole conversion.
bool set_weight(QByteArrayView value, Chars& chars) {
    if (value == "normal") {
        chars.weight = 400;
        return true;
    }
    if (value == "bold") {
        chars.weight = 700;
        return true;
    }
    bool ok = false;
    const int weight = value.toInt(&ok);
    if (!ok || weight < 100 || weight > 900 || weight % 100 != 0) return false;
    chars.weight = weight;
    return true;
}

// Words add to the flags inherited from the enclosing element; none clears all three, but only
// when it stands alone. "none underline" is two words, so its first word falls through to the
// failure.
bool set_decoration(QByteArrayView value, Chars& chars) {
    const QList<QByteArray> words = value.toByteArray().simplified().split(' ');
    for (const QByteArray& word : words) {
        if (word == "none" && words.size() == 1) {
            chars.underline = chars.strike = chars.overline = 0;
        } else if (word == "underline") {
            chars.underline = 1;
        } else if (word == "line-through") {
            chars.strike = 1;
        } else if (word == "overline") {
            chars.overline = 1;
        } else {
            return false;
        }
    }
    return true;
}

// Keywords are steps of Qt's size adjustment; points and pixels are properties of their own.
bool set_size(QByteArrayView value, Chars& chars) {
    // The same scale is used for headings in read_block, so a heading's default size and a keyword
    // on a span can compare equal.
    static constexpr std::pair<const char*, int> kSteps[] = {
        {"small", -1}, {"medium", 0}, {"large", 1}, {"x-large", 2}, {"xx-large", 3}};
    for (const auto& [word, step] : kSteps) {
        if (value == word) {
            chars.size_adjust = step;
            return true;
        }
    }
    // The number is not parsed, only required to be there: the unit alone leaves nothing and
    // fails.
    if (value.endsWith("pt")) {
        chars.points = value.chopped(2).toByteArray();
        return !chars.points.isEmpty();
    }
    if (value.endsWith("px")) {
        chars.pixels = value.chopped(2).toByteArray();
        return !chars.pixels.isEmpty();
    }
    return false;
}

// Lower-case digits only, the form QColor::name gives. #ff0000 passes, while #FF0000 and #f00 do
// not.
bool hex_colour(QByteArrayView value) {
    if (value.size() != 7 || value[0] != '#') return false;
    return std::all_of(value.begin() + 1, value.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// 'Family','Other family': quoted names of letters, digits, spaces, dots and dashes.
bool plain_families(QByteArrayView value) {
    // Commas are split before quotes are looked at and pieces are not trimmed. A name with a comma
    // inside its quotes, or a space after the comma between two names, therefore gives a piece
    // without a quote at each end and fails.
    for (const QByteArrayView name : QByteArray(value.toByteArray()).split(',')) {
        if (name.size() < 3 || name.front() != '\'' || name.back() != '\'') return false;
        for (const char c : name.sliced(1, name.size() - 2))
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == ' ' || c == '.' || c == '-' || c == '_'))
                return false;
    }
    return true;
}

// One declaration of character properties; false for one the reader does not follow.
bool apply_char_declaration(QByteArrayView name, QByteArrayView value, Chars& chars) {
    // An empty value fails for any property here, though read_declarations itself lets one
    // through.
    if (value.isEmpty()) return false;
    if (name == "font-weight") return set_weight(value, chars);
    if (name == "font-style") {
        if (value != "italic" && value != "normal") return false;
        chars.italic = value == "italic" ? 1 : 0;
        return true;
    }
    if (name == "text-decoration") return set_decoration(value, chars);
    if (name == "font-size") return set_size(value, chars);
    // The rest only in the forms Qt's writer gives them: another form may be one Qt's style
    // parser drops, and the runs on either side would then be one fragment.
    QByteArray* raw = nullptr;
    if (name == "font-family" && plain_families(value))
        raw = &chars.family;
    else if (name == "color" && hex_colour(value))
        raw = &chars.color;
    else if (name == "background-color" && hex_colour(value))
        raw = &chars.background;
    else if (name == "vertical-align" &&
             (value == "super" || value == "sub" || value == "middle" || value == "top" ||
              value == "bottom" || value == "baseline"))
        raw = &chars.valign;
    // Null for a property not known here and also for a known one whose value has another form, so
    // both are refused in the same way.
    if (raw == nullptr) return false;
    *raw = value.toByteArray();
    return true;
}

// Both views point into the style text they were cut from, so a declaration must not be used after
// the tag that holds that text is gone.
struct Declaration {
    QByteArrayView name;  // as written: Qt writes lower case
    QByteArrayView value;
};

// A style attribute's declarations; false when one is not "name: value".
bool read_declarations(QByteArrayView style, std::vector<Declaration>& out) {
    out.clear();
    qsizetype at = 0;
    while (at < style.size()) {
        qsizetype end = at;
        char quote = 0;
        // Finds the next semicolon outside quotes. A quote of the other kind inside a quoted value
        // is plain text, since only the opening kind closes it.
        for (; end < style.size(); ++end) {
            const char c = style[end];
            if (quote != 0) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == ';') {
                break;
            }
        }
        if (quote != 0) return false;
        const QByteArrayView item = style.sliced(at, end - at).trimmed();
        // This can step one past the end after the last item; the loop condition then stops before
        // anything is sliced.
        at = end + 1;
        // A trailing semicolon or two in a row give an empty item, which is no error. read_tag
        // relies on this when it joins two style attributes.
        if (item.isEmpty()) continue;
        const qsizetype colon = item.indexOf(':');
        // Refuses an item without a colon (-1) and one with nothing before it (0). Later colons
        // stay in the value.
        if (colon <= 0) return false;
        out.push_back({item.first(colon).trimmed(), item.sliced(colon + 1).trimmed()});
    }
    return true;
}

// The unit is required even for zero: 12px gives 12, 0px gives 0, a bare 0 fails. Negative lengths
// pass.
bool pixels(QByteArrayView value, double& out) {
    if (!value.endsWith("px")) return false;
    bool ok = false;
    out = value.chopped(2).toDouble(&ok);
    return ok;
}

// When the value had references, it views the storage member beside it, so the bytes live exactly
// as long as the attribute keeps that buffer.
struct Attribute {
    QByteArrayView name;   // lower case
    QByteArrayView value;  // UTF-8, references resolved: in the HTML or in `storage`
    QByteArray storage;
    QString text() const { return QString::fromUtf8(value); }
};

struct Tag {
    QByteArrayView name;  // lower case
    bool closing = false;
    bool self_closing = false;
    std::vector<Attribute> attributes;

    // Names are unique once read_tag is done, because it joins a second style and refuses any
    // other repeat.
    const Attribute* find(QByteArrayView key) const {
        for (const Attribute& attribute : attributes)
            if (attribute.name == key) return &attribute;
        return nullptr;
    }
    // Checks for strangers, not for presence: a tag without attributes passes, so callers that
    // need one also call find.
    bool only(std::initializer_list<QByteArrayView> keys) const {
        for (const Attribute& attribute : attributes)
            if (std::find(keys.begin(), keys.end(), QByteArrayView(attribute.name)) == keys.end())
                return false;
        return true;
    }
};

// Resolves the references Qt's writer uses; false for any other.
bool decode_text(QByteArrayView bytes, QString& out) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype amp = bytes.indexOf('&', at);
        const qsizetype stop = amp < 0 ? bytes.size() : amp;
        // An ampersand byte cannot occur inside a multi-byte UTF-8 sequence, so each piece between
        // references decodes correctly on its own.
        out += QString::fromUtf8(bytes.sliced(at, stop - at));
        if (amp < 0) break;
        const qsizetype semi = bytes.indexOf(';', amp);
        // At most nine bytes may stand between the ampersand and the semicolon, which is enough
        // for the longest decimal code point, #1114111 with eight.
        if (semi < 0 || semi - amp > 10) return false;
        const QByteArrayView entity = bytes.sliced(amp + 1, semi - amp - 1);
        if (entity == "amp") {
            out += QLatin1Char('&');
        } else if (entity == "lt") {
            out += QLatin1Char('<');
        } else if (entity == "gt") {
            out += QLatin1Char('>');
        } else if (entity == "quot") {
            out += QLatin1Char('"');
        } else if (entity == "nbsp") {
            out += QChar(0xA0);
        } else if (entity.startsWith('#')) {
            // &#x41; is cut to 41 and read in base 16, giving 65; &#65; is cut to 65 and read in
            // base 10, giving the same letter. With no digits the conversion fails and ok stays
            // false.
            bool ok = false;
            const uint code = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                                  ? entity.sliced(2).toUInt(&ok, 16)
                                  : entity.sliced(1).toUInt(&ok, 10);
            // Controls and separators Qt may treat as white space or blocks.
            if (!ok || code < 0x20 || code > 0x10FFFF || (code >= 0x7F && code < 0xA0) ||
                code == 0x2028 || code == 0x2029 || (code >= 0xD800 && code < 0xE000))
                return false;
            const char32_t c = char32_t(code);
            out += QString::fromUcs4(&c, 1);
        } else {
            return false;
        }
        at = semi + 1;
    }
    return true;
}

// A strict reader for one use: the position and the block count start at zero and are not reset.
// Each read_ method starts at the current position, moves it past what it accepted, and returns
// false to give up the whole read.
class QtHtmlReader {
  public:
    // The HTML is viewed, not copied, and the source and the output are held by reference, so all
    // of them must outlive the reader. Null HTML becomes an empty view, and read then refuses it.
    QtHtmlReader(const EditorRichSource& source, MallocBytes& out)
        : source_(source),
          html_(reinterpret_cast<const char*>(source.html),
                source.html == nullptr ? 0 : qsizetype(source.html_size)),
          out_(out) {}

    bool read() {
        if (source_.html == nullptr || !html_.startsWith(kPrologue)) return false;
        at_ = kPrologue.size();
        if (rest().startsWith("<title>")) {
            const qsizetype end = html_.indexOf("</title>", at_);
            if (end < 0) return false;
            // Eight is the length of the title's end tag; the title's own text is not looked at.
            at_ = end + 8;
        }
        if (!rest().startsWith(kStyle)) return false;
        at_ += kStyle.size();
        Tag body;
        if (!read_tag(body) || body.name != "body" || body.closing || body.self_closing ||
            !body.only({"style"}))
            return false;
        // Everything before this offset is the head and the body's start tag, which kind_of puts
        // before a single block so that Qt parses it with the same base font.
        body_end_ = at_;
        if (const Attribute* style = body.find("style")) {
            if (!read_declarations(style->value, declarations_)) return false;
            // The body may set only font properties. They fill the characters that each block
            // starts from; a colour here is refused, though the same declaration on a span would
            // be followed.
            for (const Declaration& d : declarations_) {
                if (d.name != "font-family" && d.name != "font-size" && d.name != "font-weight" &&
                    d.name != "font-style")
                    return false;
                if (!apply_char_declaration(d.name, d.value, body_chars_)) return false;
            }
        }
        // Room for the whole file up front: a block grown by copies would hold two of it at once.
        // Pages not written to cost nothing.
        uint64_t room = source_.html_size + 4096;
        // Twice the size leaves room for bytes spelled as two hex digits each. With 10,000 bytes
        // of HTML and one resource of 50,000, the room is 10,000 + 4,096 + 100,000 + 128 = 114,224
        // bytes.
        for (uint64_t i = 0; source_.resources != nullptr && i < source_.resource_count; ++i)
            room += 2 * source_.resources[i].size + 128;
        try {
            // The request is capped at 4 GiB however large the resources claim to be.
            out_.reserve(size_t(std::min<uint64_t>(room, uint64_t(1) << 32)));
        } catch (const std::bad_alloc&) {
            // Only a hint: the block grows as it is written.
        }
        // Output starts before the blocks are checked, so a refusal further down leaves a begun
        // document behind.
        begin_rtf_document(out_);
        for (;;) {
            skip_space();
            if (rest() == kEnd) break;
            // The offset of the block's start tag, kept because kind_of needs the block's HTML
            // with that tag included.
            const qsizetype start = at_;
            Tag tag;
            if (!read_tag(tag) || tag.closing) return false;
            if (tag.self_closing) {
                // A rule is a block of its own without text.
                if (tag.name != "hr" || !tag.only({"width"})) return false;
                ++blocks_;
                begin_rtf_block(RtfBlockHead(), out_);
                end_rtf_block(out_);
            } else if (tag.name == "ul" || tag.name == "ol") {
                if (!read_list(tag)) return false;
            } else if (tag.name == "p" || tag.name == "pre" || is_heading(tag.name)) {
                if (!read_block(tag, start, nullptr)) return false;
            } else {
                return false;
            }
        }
        // A body without blocks gets here too; the count below turns it into a failure.
        end_rtf_document(out_);
        // Qt's document always has a block.
        return blocks_ > 0;
    }

  private:
    // One for each list element, nested ones included, so numbers begin again at 1 in an inner
    // list while the outer one goes on from its own count.
    struct List {
        int indent = 0;
        bool decimal = false;
        qint64 items = 0;
    };

    enum class RunKind { text, image };
    // A text run covers neighbouring text with equal characters. An image run covers equal
    // pictures in a row and counts them instead of repeating the entry.
    struct Run {
        RunKind kind = RunKind::text;
        Chars chars;
        QString text;  // the text, or the image's name
        QString width, height, alt, title;
        int count = 0;  // pictures
    };

    static bool is_heading(QByteArrayView name) {
        return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
    }

    // A fresh view each time: one taken before the position moves still begins at the old place.
    QByteArrayView rest() const { return html_.sliced(at_); }

    void skip_space() {
        while (at_ < html_.size() && ascii_space(html_[at_])) ++at_;
    }

    // The tag at the reader (a "<"), its attributes in double or single quotes.
    bool read_tag(Tag& tag) {
        // Works on a local index and moves the reader only when the whole tag was accepted. The
        // tag passed in must be new, because the two flags are set here but not cleared.
        if (at_ >= html_.size() || html_[at_] != '<') return false;
        qsizetype i = at_ + 1;
        if (i < html_.size() && html_[i] == '/') {
            tag.closing = true;
            ++i;
        }
        const qsizetype name_start = i;
        // Upper-case names, comments and declarations give an empty name and are refused.
        while (i < html_.size() &&
               ((html_[i] >= 'a' && html_[i] <= 'z') || (html_[i] >= '0' && html_[i] <= '9')))
            ++i;
        tag.name = html_.sliced(name_start, i - name_start);
        if (tag.name.isEmpty()) return false;
        for (;;) {
            while (i < html_.size() && ascii_space(html_[i])) ++i;
            if (i >= html_.size()) return false;
            if (html_[i] == '>') {
                at_ = i + 1;
                return true;
            }
            if (html_[i] == '/' && i + 1 < html_.size() && html_[i + 1] == '>') {
                tag.self_closing = true;
                at_ = i + 2;
                return true;
            }
            if (tag.closing) return false;
            Attribute attribute;
            const qsizetype attribute_start = i;
            while (i < html_.size() && ((html_[i] >= 'a' && html_[i] <= 'z') || html_[i] == '-'))
                ++i;
            attribute.name = html_.sliced(attribute_start, i - attribute_start);
            // No space is allowed around the equals sign. The length check comes first so that the
            // quote after it can be read.
            if (attribute.name.isEmpty() || i + 1 >= html_.size() || html_[i] != '=') return false;
            const char quote = html_[i + 1];
            if (quote != '"' && quote != '\'') return false;
            // Only the same kind of quote ends the value, so single-quoted font names may stand
            // inside a double-quoted style.
            const qsizetype close = html_.indexOf(quote, i + 2);
            if (close < 0) return false;
            const QByteArrayView value = html_.sliced(i + 2, close - i - 2);
            // Checked before references are resolved: a bare < is refused, while one written as
            // &lt; passes and becomes part of the value.
            if (value.contains('<') || value.contains('\n') || value.contains('\r')) return false;
            attribute.value = value;
            if (value.contains('&')) {
                QString decoded;
                if (!decode_text(value, decoded)) return false;
                attribute.storage = decoded.toUtf8();
                attribute.value = attribute.storage;
            }
            if (const Attribute* earlier = tag.find(attribute.name)) {
                // Qt's writer gives a list item its characters in a style of their own; the
                // parser applies both in turn.
                if (attribute.name != "style") return false;
                auto* both = const_cast<Attribute*>(earlier);
                // The earlier value may view this very storage, so the joined text is built as a
                // new array before it is assigned, and the view is then set to it. Joining
                // margin-top:0px; and font-weight:700; gives a double semicolon, which
                // read_declarations skips; where both set a property, the later one wins.
                both->storage = both->value.toByteArray() + ';' + attribute.value.toByteArray();
                both->value = both->storage;
            } else {
                // Moving hands over the array's buffer, so a value that views its own storage
                // stays valid inside the vector, also when the vector grows.
                tag.attributes.push_back(std::move(attribute));
            }
            i = close + 1;
        }
    }

    // Called with the reader just past the list's start tag and returns with it past the matching
    // end tag. Only list items may stand directly inside; a list without items is accepted and
    // writes nothing.
    bool read_list(const Tag& tag) {
        if (!tag.only({"style", "type"})) return false;
        List list;
        const Attribute* type = tag.find("type");
        if (tag.name == "ul") {
            if (type != nullptr && type->value != "circle" && type->value != "square" &&
                type->value != "disc")
                return false;
        } else {
            if (type != nullptr && type->value != "1" && type->value != "a" && type->value != "A" &&
                type->value != "i" && type->value != "I")
                return false;
            // An ordered list without a type counts as decimal; letters and Roman numerals do not.
            list.decimal = type == nullptr || type->value == "1";
        }
        const Attribute* style = tag.find("style");
        // The style is required because it carries the indent, without which the items' level is
        // unknown. Margins are checked for form and then dropped.
        if (style == nullptr || !read_declarations(style->value, declarations_)) return false;
        bool indent = false;
        for (const Declaration& d : declarations_) {
            double ignored = 0;
            if (d.name == "-qt-list-indent") {
                bool ok = false;
                list.indent = d.value.toInt(&ok);
                if (!ok) return false;
                indent = true;
            } else if (!((d.name == "margin-top" || d.name == "margin-bottom" ||
                          d.name == "margin-left" || d.name == "margin-right") &&
                         pixels(d.value, ignored))) {
                return false;
            }
        }
        if (!indent) return false;
        for (;;) {
            skip_space();
            const qsizetype start = at_;
            Tag item;
            if (!read_tag(item) || item.self_closing) return false;
            if (item.closing) return item.name == tag.name;
            // An item may hold further lists, so this call can lead back to read_list; the local
            // List keeps this level's count meanwhile.
            if (item.name != "li" || !read_block(item, start, &list)) return false;
        }
    }

    // A paragraph, heading or list item from its start tag to its end tag: one block, and for a
    // list item the lists inside it after its text.
    bool read_block(const Tag& tag, qsizetype start, List* list) {
        // Steps follow a fixed order: defaults, the tag's own style, the content into runs_, the
        // output of this block, then any lists inside it. The start offset is that of the tag's <
        // character.
        if (!tag.only({"style", "align", "dir"})) return false;
        if (const Attribute* dir = tag.find("dir");
            dir != nullptr && dir->value != "rtl" && dir->value != "ltr")
            return false;
        RtfBlockHead head;
        if (const Attribute* align = tag.find("align")) {
            if (align->value == "left")
                head.alignment = Qt::AlignLeft;
            else if (align->value == "right")
                head.alignment = Qt::AlignRight;
            else if (align->value == "center")
                head.alignment = Qt::AlignHCenter;
            else if (align->value == "justify")
                head.alignment = Qt::AlignJustify;
            else
                return false;
        }
        bool empty_type = false;
        double left_margin = 0;
        // A copy for each block, so changes made by one block's style do not reach the next.
        Chars block_chars = body_chars_;
        // plain_families lets no control byte through, so the made-up name below equals no family
        // that a style can set. A family in the tag's own style still replaces it.
        if (tag.name == "pre") {
            // Qt sets a fixed-pitch family of its own on preformatted text.
            block_chars.family = "\x01pre";
        } else if (is_heading(tag.name)) {
            head.heading = tag.name[1] - '0';
            // What Qt's importer gives a heading's text; the sixth level keeps the body's.
            if (head.heading < 6) {
                block_chars.weight = 700;
                // On the scale of set_size: h1 gives 3 (xx-large), h3 gives 1 (large), h4 gives 0
                // (medium) and h5 gives -1 (small).
                block_chars.size_adjust = 4 - head.heading;
            }
        }
        // Applied after the heading defaults so that the tag's own declarations override them.
        if (const Attribute* style = tag.find("style")) {
            if (!read_declarations(style->value, declarations_)) return false;
            for (const Declaration& d : declarations_) {
                double ignored = 0;
                if (d.name == "-qt-paragraph-type") {
                    if (d.value != "empty") return false;
                    // Such a block must hold one bare line break and nothing else; it is written
                    // without runs.
                    empty_type = true;
                } else if (d.name == "margin-left") {
                    // Kept, unlike the other margins, because a positive one may make the block an
                    // indented one.
                    if (!pixels(d.value, left_margin)) return false;
                } else if (d.name == "margin-top" || d.name == "margin-bottom" ||
                           d.name == "margin-right" || d.name == "text-indent") {
                    if (!pixels(d.value, ignored)) return false;
                } else if (d.name == "line-height" || d.name == "background-color" ||
                           d.name == "page-break-before" || d.name == "page-break-after") {
                    // The block's own: no fragment's format and nothing RTF is written from.
                } else if (d.name == "-qt-block-indent") {
                    bool ok = false;
                    (void)d.value.toInt(&ok);
                    if (!ok) return false;
                } else if (!apply_char_declaration(d.name, d.value, block_chars)) {
                    return false;
                }
            }
        }

        // One buffer serves all blocks, nested items too, because a block's runs are written out
        // before the lists inside it are read.
        runs_.clear();
        bool nested = false;
        if (empty_type) {
            Tag br;
            if (!read_tag(br) || br.name != "br" || !br.self_closing || !br.attributes.empty())
                return false;
            Tag close;
            if (!read_tag(close) || !close.closing || close.name != tag.name) return false;
        } else {
            if (!read_inline(tag.name, block_chars, list != nullptr, nested)) return false;
            // White space is kept (Qt's rich-text head); a block with nothing at all is not its.
            if (runs_.empty()) return false;
        }
        // For a block without a nested list this is just past its end tag. Only blocks outside
        // lists use it, and those cannot set nested.
        const qsizetype end = at_;

        if (list != nullptr) {
            head.listed = true;
            head.list_indent = list->indent;
            head.decimal = list->decimal;
            // The first item gets 1. The count goes up before the inner lists are read, so they do
            // not disturb it.
            head.number = 1 + list->items;
            ++list->items;
        } else if (head.heading == 0 && left_margin > 0) {
            // Asked only for blocks outside lists that are no heading and have a positive left
            // margin, since each answer costs a whole QTextDocument.
            head.indented = kind_of(start, end) == 2;
        }
        ++blocks_;
        begin_rtf_block(head, out_);
        for (const Run& run : runs_) write_run(run, head.heading);
        end_rtf_block(out_);

        // The item's own block is already ended here, so inner lists follow as blocks of their own
        // and are not nested in the RTF.
        if (!nested) return true;
        // The lists inside an item, then the item's end.
        for (;;) {
            // White space is not skipped: right after an inner list must come another list or the
            // item's end tag.
            Tag inner;
            if (!read_tag(inner) || inner.self_closing) return false;
            if (inner.closing) return inner.name == tag.name;
            if ((inner.name != "ul" && inner.name != "ol") || !read_list(inner)) return false;
        }
    }

    // Text, spans, links, line breaks and pictures up to the end tag of `block`; in a list item
    // also up to a list inside it (`nested` then set, the reader at its start tag).
    bool read_inline(QByteArrayView block, const Chars& base, bool item, bool& nested) {
        // Names of the open spans and links. The stack beside it holds one entry more, the block's
        // own characters at the bottom, and both grow and shrink together.
        std::vector<QByteArrayView> open;
        std::vector<Chars> stack{base};
        for (;;) {
            const qsizetype lt = html_.indexOf('<', at_);
            if (lt < 0) return false;
            QByteArrayView text = html_.sliced(at_, lt - at_);
            const QByteArrayView next = html_.sliced(lt);
            // Only a list directly in the item ends the text. One inside an open span goes on to
            // the tag checks below and is refused there.
            const bool list_next = next.startsWith("<ul") || next.startsWith("<ol");
            // Qt's writer puts a line feed before the list inside an item.
            if (item && list_next && open.empty() && text.endsWith('\n')) text.chop(1);
            // The cast matters where char is signed: bytes of multi-byte UTF-8 text would be
            // negative and look like controls. A line feed left in the text is refused too.
            for (const char c : text)
                if ((unsigned char)(c) < 0x20 && c != '\t') return false;
            if (!text.isEmpty()) {
                QString decoded;
                if (!decode_text(text, decoded)) return false;
                add_text(stack.back(), decoded);
            }
            // Moved before the nested return, so that the caller finds the reader at the list's
            // start tag.
            at_ = lt;
            if (item && list_next && open.empty()) {
                nested = true;
                // An item with no content before its inner list is refused.
                return !runs_.empty();
            }
            Tag tag;
            if (!read_tag(tag)) return false;
            // Where else a pending name goes only Qt can tell.
            if (!pending_names_.isEmpty() &&
                (tag.name == "br" || tag.name == "img" || (tag.closing && open.empty())))
                return false;
            if (tag.closing) {
                if (open.empty()) return tag.name == block;
                // Elements must close in the reverse order of their opening.
                if (tag.name != open.back()) return false;
                open.pop_back();
                stack.pop_back();
                continue;
            }
            if (tag.name == "br") {
                if (!tag.self_closing || !tag.attributes.empty()) return false;
                // A break is a character of the text, so it does not split a run: a<br />b with
                // equal formatting is one run of three characters.
                add_text(stack.back(), QString(QChar(QChar::LineSeparator)));
                continue;
            }
            if (tag.name == "img") {
                const Attribute* src = tag.find("src");
                if (!tag.self_closing || src == nullptr ||
                    !tag.only({"src", "width", "height", "alt", "title"}))
                    return false;
                // A missing attribute and an empty one compare equal as QString, so add_image does
                // not tell them apart.
                const auto text_of = [&tag](QByteArrayView key) {
                    const Attribute* found = tag.find(key);
                    return found == nullptr ? QString() : found->text();
                };
                Run image;
                image.text = src->text();
                image.width = text_of("width");
                image.height = text_of("height");
                image.alt = text_of("alt");
                image.title = text_of("title");
                add_image(stack.back(), std::move(image));
                continue;
            }
            if (tag.self_closing) return false;
            // Starts from the enclosing characters, so a span states only what it changes. A span
            // without a style still needs its entry for the matching end tag.
            Chars chars = stack.back();
            if (tag.name == "span") {
                if (!tag.only({"style"})) return false;
                if (const Attribute* style = tag.find("style")) {
                    if (!read_declarations(style->value, declarations_)) return false;
                    for (const Declaration& d : declarations_)
                        if (!apply_char_declaration(d.name, d.value, chars)) return false;
                }
            } else if (tag.name == "a" && tag.only({"name"}) && tag.find("name") != nullptr) {
                // An empty named anchor: Qt gives its name to the next character of text.
                Tag close;
                // The end tag must follow at once; a named anchor around text is refused.
                if (!read_tag(close) || !close.closing || close.name != "a") return false;
                // Names add up until text comes: anchors x and y in a row leave x, null, y, null,
                // all for the same character.
                pending_names_ += tag.find("name")->text() + QChar(0);
                continue;
            } else if (tag.name == "a") {
                const Attribute* href = tag.find("href");
                if (!tag.only({"href"}) || href == nullptr || href->value.isEmpty()) return false;
                chars.anchor = true;
                chars.href = href->text();
                // Set before any inner span is read, so a span that repeats the underline and the
                // link colour leaves the characters equal and the text in one run.
                chars.underline = 1;
                chars.color = link_color();
            } else {
                return false;
            }
            // The name views the HTML and not the tag, so it stays valid after this pass of the
            // loop.
            open.push_back(tag.name);
            stack.push_back(std::move(chars));
        }
    }

    // Read from the palette at the first link and then kept, so all links of one read compare with
    // the same colour. The name has the lower-case form hex_colour accepts, so it can equal a
    // colour from a style.
    const QByteArray& link_color() {
        if (link_color_.isEmpty())
            link_color_ = QGuiApplication::palette().link().color().name().toLatin1();
        return link_color_;
    }

    void add_text(const Chars& chars, const QString& text) {
        if (!pending_names_.isEmpty() && !text.isEmpty()) {
            Chars named = chars;
            named.anchor = true;
            named.names = pending_names_;
            // Cleared before the calls below, which would otherwise come back into this branch
            // without end.
            pending_names_.clear();
            // With a name pending, Note becomes N with the name and ote without it. For a single
            // character the second call gets an empty text and returns.
            add_text(named, text.left(1));
            add_text(chars, text.mid(1));
            return;
        }
        if (text.isEmpty()) return;
        // Neighbouring spans with the same result become one run here, however the HTML divided
        // them. A picture in between keeps texts apart.
        if (!runs_.empty() && runs_.back().kind == RunKind::text && runs_.back().chars == chars) {
            runs_.back().text += text;
            return;
        }
        Run run;
        run.chars = chars;
        run.text = text;
        runs_.push_back(std::move(run));
    }

    // A picture with its name and the attributes Qt keeps in its format.
    void add_image(const Chars& chars, Run image) {
        if (!runs_.empty()) {
            Run& last = runs_.back();
            // Pictures that differ only in an attribute stay separate runs.
            if (last.kind == RunKind::image && last.chars == chars && last.text == image.text &&
                last.width == image.width && last.height == image.height && last.alt == image.alt &&
                last.title == image.title) {
                ++last.count;
                return;
            }
        }
        image.kind = RunKind::image;
        image.chars = chars;
        image.count = 1;
        runs_.push_back(std::move(image));
    }

    // Must be called between the begin and the end of the block; runs are written in the order
    // they were read.
    void write_run(const Run& run, int heading) {
        if (run.kind == RunKind::image) {
            const QByteArray& picture = pictures_.picture(run.text);
            for (int i = 0; i < run.count; ++i) out_ += picture;
            return;
        }
        RtfInline flags;
        // A character that only carries an anchor name has the anchor flag but no target, and is
        // written as plain text.
        flags.link = run.chars.anchor && !run.chars.href.isEmpty();
        flags.href = run.chars.href;
        // 500 and above is bold; 400 and an absent weight (-1) are not. In a heading all text is
        // bold, even where a span sets it back to normal.
        flags.bold = run.chars.weight > 400 || heading > 0;
        // Tested against 1 because the absent state, -1, would count as true.
        flags.italic = run.chars.italic == 1;
        flags.underline = run.chars.underline == 1;
        flags.strike = run.chars.strike == 1;
        write_rtf_run(flags, run.text, out_);
    }

    // The block kind by Qt's own parse of the block alone: whether an indented block is set in
    // a fixed-pitch font asks the fonts of its fragments.
    int kind_of(qsizetype start, qsizetype end) const {
        // Builds a document of the original head and body tag, this one block and the closing
        // tags, so its first block is the one asked about.
        QTextDocument document;
        document.setHtml(QString::fromUtf8(html_.first(body_end_)) +
                         QString::fromUtf8(html_.sliced(start, end - start)) +
                         QString::fromLatin1(kEnd));
        return rich_block_kind(document.begin());
    }

    const EditorRichSource& source_;
    QByteArrayView html_;
    MallocBytes& out_;
    qsizetype at_ = 0;
    qsizetype body_end_ = 0;  // just past the body's start tag
    Chars body_chars_;
    // Scratch space cleared by each read_declarations call. Each loop over it ends before another
    // style is read.
    std::vector<Declaration> declarations_;
    // The runs of the block being read, emptied at the start of the next.
    std::vector<Run> runs_;
    QByteArray link_color_;
    QString pending_names_;
    qsizetype blocks_ = 0;
    // Built from source_, so it must stay declared after that member: members are initialised in
    // the order of declaration.
    RtfSourcePictures pictures_{source_};
};

}  // namespace

// Only indexes the resources by URL; nothing is decoded until a picture is asked for.
RtfSourcePictures::RtfSourcePictures(const EditorRichSource& source) : source_(source) {
    const QString scheme =
        source.image_scheme == nullptr ? QString() : QString::fromUtf8(source.image_scheme);
    // Leaves the index empty, so that each lookup goes to the fallback in picture.
    if (scheme.isEmpty() || source.resources == nullptr) return;
    for (uint64_t i = 0; i < source.resource_count; ++i) {
        const char* name = source.resources[i].name;
        const QString text = name == nullptr ? QString() : QString::fromUtf8(name);
        // Several resources may share one URL; their indices are kept in order. The key is parsed
        // in the tolerant mode, also the default for the lookup in picture, so equal spellings
        // give equal keys.
        resources_[QUrl(scheme + ":" + text, QUrl::TolerantMode)].push_back(i);
    }
}

// Returns a reference into the cache. Use it before asking for another picture, since a later
// insert may move the entries.
const QByteArray& RtfSourcePictures::picture(const QString& name) {
    auto found = pictures_.constFind(name);
    if (found != pictures_.constEnd()) return *found;
    const QUrl url(name);
    QImage image;
    const auto candidates = resources_.constFind(url);
    if (candidates != resources_.constEnd()) {
        // Goes from the last resource to the first and stops at one that decodes, so a later one
        // wins and an earlier one serves only when those after it fail.
        for (auto it = candidates->crbegin(); it != candidates->crend() && image.isNull(); ++it) {
            const EditorRichResource& item = source_.resources[*it];
            // The bytes are wrapped without a copy, so the source's data must stay in place while
            // it is decoded. Null or zero-sized data becomes an empty array.
            image = decode_bounded_image(
                item.data == nullptr || item.size == 0
                    ? QByteArray()
                    : QByteArray::fromRawData(reinterpret_cast<const char*>(item.data),
                                              qsizetype(item.size)));
        }
    }
    // Reached when no resource has this URL or none of them decodes; an empty QTextDocument is
    // then asked for the image by its own rules.
    if (image.isNull()) {
        QTextDocument loader;
        image = image_of_resource(loader.resource(QTextDocument::ImageResource, url));
    }
    // Stored even when no image was found, so a name that occurs many times is looked up once.
    return *pictures_.insert(name, rtf_picture(image));
}

// Earlier content of the output is dropped first. On false the output may hold an unfinished
// document, so the caller must use it only on true.
bool write_rtf_from_qt_html(const EditorRichSource& source, MallocBytes& out) {
    out.clear();
    return QtHtmlReader(source, out).read();
}

}  // namespace qel_app
