#include "EpubChapterXhtml.h"

#include <QFontInfo>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <vector>

#include "common/RichBlocks.h"

namespace qel_app {

namespace {

const QRegularExpression& fragment_marker() {
    static const QRegularExpression re(QStringLiteral("<!--\\s*(Start|End)Fragment\\s*-->"));
    return re;
}

const QRegularExpression& epub_source() {
    static const QRegularExpression re(QStringLiteral("src=\"epub:([^\"]*)\""));
    return re;
}

struct Attribute {
    QString name;   // lower-case
    QString value;  // as written, entities kept
};

// A start tag taken apart and written back with double quotes.
struct StartTag {
    QString name;
    std::vector<Attribute> attributes;
    bool self_closing = false;

    const Attribute* find(const QString& key) const {
        for (const Attribute& a : attributes)
            if (a.name == key) return &a;
        return nullptr;
    }
    QString take(const QString& key) {
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            if (it->name == key) {
                QString value = it->value;
                attributes.erase(it);
                return value;
            }
        return {};
    }
    void set(const QString& key, const QString& value) {
        for (Attribute& a : attributes)
            if (a.name == key) {
                a.value = value;
                return;
            }
        attributes.push_back({key, value});
    }
    // Adds `css` to the style attribute, made when missing.
    void add_style(const QString& css) {
        for (Attribute& a : attributes)
            if (a.name == QLatin1String("style")) {
                append_css(a.value, css);
                return;
            }
        attributes.push_back({QStringLiteral("style"), css});
    }
    static void append_css(QString& value, const QString& css) {
        if (!value.trimmed().isEmpty() && !value.trimmed().endsWith(';')) value += ';';
        value += css;
    }
    QString text() const {
        QString out = QLatin1Char('<') + name;
        for (const Attribute& a : attributes)
            out += QLatin1Char(' ') + a.name + QLatin1String("=\"") + a.value + QLatin1Char('"');
        out += self_closing ? QLatin1String(" />") : QLatin1String(">");
        return out;
    }
};

StartTag parse_tag(const QString& name, const QString& tag) {
    static const QRegularExpression attribute(
        QStringLiteral("\\s([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    StartTag out;
    out.name = name;
    out.self_closing = tag.endsWith(QLatin1String("/>"));
    QRegularExpressionMatchIterator it = attribute.globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString key = m.captured(1).toLower();
        QString value = m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3);
        if (m.capturedStart(3) >= 0) value.replace('"', QLatin1String("&quot;"));
        // Qt writes the style of some list items twice; XML allows an attribute once.
        Attribute* seen = nullptr;
        for (Attribute& a : out.attributes)
            if (a.name == key) seen = &a;
        if (seen == nullptr)
            out.attributes.push_back({key, value});
        else if (key == QLatin1String("style") && !value.trimmed().isEmpty())
            StartTag::append_css(seen->value, value);
    }
    return out;
}

QString css_length(const QString& value) {
    return value.endsWith('%') ? value : value + QLatin1String("px");
}

QString list_style_for_type(const QString& type) {
    if (type == QLatin1String("1")) return QStringLiteral("decimal");
    if (type == QLatin1String("a")) return QStringLiteral("lower-alpha");
    if (type == QLatin1String("A")) return QStringLiteral("upper-alpha");
    if (type == QLatin1String("i")) return QStringLiteral("lower-roman");
    if (type == QLatin1String("I")) return QStringLiteral("upper-roman");
    const QString lower = type.toLower();
    if (lower == QLatin1String("disc") || lower == QLatin1String("circle") ||
        lower == QLatin1String("square"))
        return lower;
    return {};
}

bool is_numbered(const QTextList* list) {
    return list != nullptr && list->format().style() <= QTextListFormat::ListDecimal;
}

// The number a numbered list item shows: its list's start (the first item's block state, as the
// reader sets it) plus its place; -1 for any other block.
int item_number(const QTextBlock& block) {
    QTextList* list = block.textList();
    if (!is_numbered(list)) return -1;
    const int start = list->item(0).userState();
    return (start >= 0 ? start : 1) + list->itemNumber(block);
}

// Qt writes a block's state as "-qt-user-state", which is no CSS: removed from the style.
void drop_block_state(StartTag& tag) {
    static const QRegularExpression state(QStringLiteral("\\s*-qt-user-state:\\s*-?\\d+;?"));
    for (Attribute& a : tag.attributes)
        if (a.name == QLatin1String("style")) a.value.remove(state);
}

// An attribute value as Qt's export escapes it, back to its text.
QString unescape_export(QString value) {
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

void fix_tag(StartTag& tag, EpubMarkup flavor, QString& cell_padding, int first_item_number) {
    const QString& name = tag.name;
    drop_block_state(tag);
    if (name == QLatin1String("a")) {
        const QString anchor = tag.take(QStringLiteral("name"));
        if (!anchor.isEmpty() && tag.find(QStringLiteral("id")) == nullptr &&
            is_valid_id(unescape_export(anchor), flavor))
            tag.set(QStringLiteral("id"), anchor);
        return;
    }
    if (name == QLatin1String("img")) {
        if (flavor == EpubMarkup::xhtml11 && tag.find(QStringLiteral("alt")) == nullptr)
            tag.set(QStringLiteral("alt"), QString());
        return;
    }
    if (name == QLatin1String("ol") || name == QLatin1String("ul")) {
        // XHTML 1.1 has neither "type" nor "start"; HTML5 keeps both, on <ol> only.
        const bool attributes = flavor == EpubMarkup::xhtml5 && name == QLatin1String("ol");
        if (!attributes && tag.find(QStringLiteral("type")) != nullptr) {
            const QString style = list_style_for_type(tag.take(QStringLiteral("type")));
            if (!style.isEmpty()) tag.add_style(QStringLiteral("list-style-type:%1;").arg(style));
        }
        if (name == QLatin1String("ol") && first_item_number >= 0 && first_item_number != 1) {
            if (attributes)
                tag.set(QStringLiteral("start"), QString::number(first_item_number));
            else
                tag.add_style(
                    QStringLiteral("counter-reset:list-item %1;").arg(first_item_number - 1));
        }
        return;
    }
    QString css;
    const QString background = tag.take(QStringLiteral("bgcolor"));
    if (!background.isEmpty()) css += QStringLiteral("background-color:%1;").arg(background);
    if (name == QLatin1String("table")) {
        // HTML5 takes only "1" or nothing; Qt writes the border's width.
        const Attribute* border = tag.find(QStringLiteral("border"));
        if (flavor == EpubMarkup::xhtml5 && border != nullptr && !border->value.isEmpty() &&
            border->value != QLatin1String("1")) {
            if (tag.take(QStringLiteral("border")).trimmed().toDouble() > 0)
                tag.set(QStringLiteral("border"), QStringLiteral("1"));
        }
        const QString spacing = tag.take(QStringLiteral("cellspacing"));
        if (!spacing.isEmpty()) css += QStringLiteral("border-spacing:%1px;").arg(spacing);
        cell_padding = tag.take(QStringLiteral("cellpadding"));
        const QString width = tag.take(QStringLiteral("width"));
        if (!width.isEmpty()) css += QStringLiteral("width:%1;").arg(css_length(width));
        const QString align = tag.take(QStringLiteral("align"));
        if (align == QLatin1String("center"))
            css += QStringLiteral("margin-left:auto;margin-right:auto;");
        else if (align == QLatin1String("right"))
            css += QStringLiteral("margin-left:auto;");
        if (!css.isEmpty()) tag.add_style(css);
        return;
    }
    if (name == QLatin1String("td") || name == QLatin1String("th")) {
        const QString width = tag.take(QStringLiteral("width"));
        if (!width.isEmpty()) css += QStringLiteral("width:%1;").arg(css_length(width));
        if (!cell_padding.isEmpty()) css += QStringLiteral("padding:%1px;").arg(cell_padding);
    }
    const QString align = tag.take(QStringLiteral("align"));
    if (!align.isEmpty()) css += QStringLiteral("text-align:%1;").arg(align);
    if (!css.isEmpty()) tag.add_style(css);
}

}  // namespace

bool is_valid_id(const QString& id, EpubMarkup flavor) {
    if (id.isEmpty()) return false;
    if (flavor == EpubMarkup::xhtml5) {
        for (QChar c : id)
            if (c.isSpace()) return false;
        return true;
    }
    // An XML name without colons.
    const auto start = [](QChar c) { return c.isLetter() || c == '_'; };
    if (!start(id[0])) return false;
    for (QChar c : id)
        if (!start(c) && !c.isDigit() && !c.isMark() && c != '-' && c != '.' && c != QChar(0xB7))
            return false;
    return true;
}

QString xhtml_compatible(const QString& markup, EpubMarkup flavor) {
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z][A-Za-z0-9]*)(\\s[^>]*)?>"));
    static const QRegularExpression item(QStringLiteral("<li(\\s[^>]*)?>"));
    static const QRegularExpression state(QStringLiteral("-qt-user-state:\\s*(-?\\d+)"));
    QString out;
    out.reserve(markup.size());
    qsizetype copied = 0;
    QString cell_padding;  // of the last table opened
    QRegularExpressionMatchIterator it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(markup).mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        const QString name = m.captured(1).toLower();
        int first_item_number = -1;
        if (name == QLatin1String("ol")) {
            // The number the list's first item shows, left by the export as its block state.
            const QRegularExpressionMatch li = item.match(markup, copied);
            if (li.hasMatch()) {
                const QRegularExpressionMatch n = state.match(li.captured(0));
                if (n.hasMatch()) first_item_number = n.captured(1).toInt();
            }
        }
        const bool bare = name != QLatin1String("img") && name != QLatin1String("td") &&
                          name != QLatin1String("th") && first_item_number < 0;
        if (m.capturedLength(2) <= 0 && bare) {
            out += m.capturedView(0);
            continue;
        }
        StartTag parsed = parse_tag(name, m.captured(0));
        fix_tag(parsed, flavor, cell_padding, first_item_number);
        // An anchor whose name cannot be an id here is left out.
        if (name == QLatin1String("a") && parsed.attributes.empty() &&
            QStringView(markup).mid(copied).startsWith(QLatin1String("</a>"))) {
            copied += 4;
            continue;
        }
        out += parsed.text();
    }
    out += QStringView(markup).mid(copied);
    // Qt starts a nested list on a line of its own inside the item, and that line break would
    // come back as a space at the end of the item's text.
    static const QRegularExpression nested(QStringLiteral("\\n(?=<[ou]l[\\s>])"));
    out.remove(nested);
    return out;
}

QString strip_fragment_markers(const QString& html) {
    const qsizetype body = html.indexOf(QLatin1String("<body"));
    if (body < 0) return html;
    const qsizetype open_end = html.indexOf('>', body);
    const qsizetype close = html.lastIndexOf(QLatin1String("</body>"));
    if (open_end < 0 || close < 0 || close < open_end) return html;
    QString inner = html.mid(open_end + 1, close - open_end - 1);
    inner.remove(fragment_marker());
    return inner;
}

namespace {

// The family Qt's import gives all text of a <pre>, white space included.
const QStringList& preformatted_families() {
    static const QStringList families = [] {
        QTextDocument probe;
        probe.setHtml(QStringLiteral("<pre>x</pre>"));
        return probe.begin().begin().fragment().charFormat().fontFamilies().toStringList();
    }();
    return families;
}

// A code block's white space outside its fixed-pitch runs (a space after a <tt>) would be read
// back set in the <pre>'s family: it is written so already.
void set_blanks_as_code(QTextDocument& copy) {
    std::vector<std::pair<int, int>> blanks;
    for (QTextBlock block = copy.begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.text().trimmed().isEmpty() &&
                !fragment.charFormat().isImageFormat() &&
                !QFontInfo(fragment.charFormat().font()).fixedPitch())
                blanks.emplace_back(fragment.position(), fragment.length());
        }
    QTextCharFormat code;
    code.setFontFamilies(preformatted_families());
    for (const auto& [at, length] : blanks) {
        QTextCursor cursor(&copy);
        cursor.setPosition(at);
        cursor.setPosition(at + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(code);
    }
}

QString range_html(const QTextBlock& first, const QTextBlock& last, bool code) {
    QTextCursor cursor(first);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const QTextBlockFormat first_format = first.blockFormat();
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(cursor.selection());
    if (code) set_blanks_as_code(copy);
    // A range that opens with a list item keeps the new document's own empty block in front.
    const int count = last.blockNumber() - first.blockNumber() + 1;
    const bool extra = copy.blockCount() > count && copy.firstBlock().length() == 1;
    const QTextBlock lead = extra ? copy.firstBlock().next() : copy.firstBlock();
    // Inserting a fragment of one block keeps neither its heading level nor its alignment.
    const bool aligned = first_format.hasProperty(QTextFormat::BlockAlignment);
    if (first_format.headingLevel() > 0 || aligned) {
        QTextCursor head(lead);
        QTextBlockFormat format = head.blockFormat();
        if (first_format.headingLevel() > 0) format.setHeadingLevel(first_format.headingLevel());
        if (aligned) format.setAlignment(first_format.alignment());
        head.setBlockFormat(format);
    }
    // Each numbered item carries the number it shows as its block state, so that a list cut by
    // the range (or by other blocks) keeps counting where it was; xhtml_compatible turns the
    // first item's number into the list's start.
    copy.firstBlock().setUserState(-1);
    QTextBlock source = first;
    for (QTextBlock block = lead; block.isValid(); block = block.next()) {
        block.setUserState(source.isValid() ? item_number(source) : -1);
        if (source.isValid()) source = source.next();
    }
    QString html = strip_fragment_markers(copy.toHtml());
    if (extra) {
        const qsizetype open = html.indexOf(QLatin1String("<p "));
        const qsizetype close = html.indexOf(QLatin1String("</p>"), open);
        if (open >= 0 && close >= 0 && html.left(open).trimmed().isEmpty() &&
            QStringView(html)
                .mid(open, close - open)
                .contains(QLatin1String("-qt-paragraph-type:empty")))
            html.remove(0, close + 4);
    }
    return html;
}

}  // namespace

QString block_range_html(const QTextBlock& first, const QTextBlock& last) {
    return range_html(first, last, false);
}

namespace {

// Qt's import indents a <blockquote>'s blocks by 40 px on each side on top of the margins in
// their markup, which the export of one block writes in some cases (list items) and not in others:
// the block's markup gets its margins less the quotation's, so that a reopened quotation is
// indented as before, not 40 px more on every save.
QString without_quote_indent(const QString& markup, const QTextBlockFormat& format) {
    static const QRegularExpression block(QStringLiteral("<(?:p|li)\\s[^>]*>"));
    static const QRegularExpression side(
        QStringLiteral("margin-(left|right):\\s*(-?\\d+(?:\\.\\d+)?)px"));
    const QRegularExpressionMatch tag = block.match(markup);
    if (!tag.hasMatch()) return markup;
    QString out = markup.left(tag.capturedStart(0));
    const QString text = tag.captured(0);
    qsizetype copied = 0;
    for (QRegularExpressionMatchIterator it = side.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const double margin =
            m.captured(1) == QLatin1String("left") ? format.leftMargin() : format.rightMargin();
        out += QStringView(text).mid(copied, m.capturedStart(2) - copied);
        out += QString::number(margin - 40);
        copied = m.capturedEnd(2);
    }
    out += QStringView(text).mid(copied);
    out += QStringView(markup).mid(tag.capturedEnd(0));
    return out;
}

}  // namespace

QString blocks_to_xhtml(const QTextBlock& first, const QTextBlock& last) {
    bool special = false;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int kind = rich_block_kind(block);
        if (kind == 2 || kind == 3) special = true;
        if (block == last || special) break;
    }
    if (!special) return block_range_html(first, last);
    QString out;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const int kind = rich_block_kind(block);
        const QString markup = range_html(block, block, kind == 3);
        switch (kind) {
            case 2:
                out += QLatin1String("<blockquote>") +
                       without_quote_indent(markup, block.blockFormat()) +
                       QLatin1String("</blockquote>");
                break;
            case 3: {
                // Only a paragraph's inside can go into <pre>; a list item or a table keeps its
                // own markup.
                if (!markup.trimmed().startsWith(QLatin1String("<p"))) {
                    out += markup;
                    break;
                }
                const qsizetype open = markup.indexOf('>');
                const qsizetype close = markup.lastIndexOf('<');
                out +=
                    QLatin1String("<pre>") +
                    (open >= 0 && open < close ? markup.mid(open + 1, close - open - 1) : markup) +
                    QLatin1String("</pre>");
                break;
            }
            default:
                out += markup;
        }
        if (block == last) break;
    }
    return out;
}

QString relative_href(const QString& from, const QString& to) {
    QStringList dirs = from.split('/');
    dirs.removeLast();
    const QStringList target = to.split('/');
    qsizetype common = 0;
    while (common < dirs.size() && common < target.size() - 1 && dirs[common] == target[common])
        ++common;
    QString out;
    for (qsizetype i = common; i < dirs.size(); ++i) out += QLatin1String("../");
    return out + target.mid(common).join('/');
}

QString relink_epub_images(const QString& markup, const QString& chapter_path) {
    QString out;
    out.reserve(markup.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = epub_source().globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString path = m.captured(1);
        path.replace(QLatin1String("&quot;"), QLatin1String("\""));
        path.replace(QLatin1String("&lt;"), QLatin1String("<"));
        path.replace(QLatin1String("&gt;"), QLatin1String(">"));
        path.replace(QLatin1String("&amp;"), QLatin1String("&"));
        out += QStringView(markup).mid(copied, m.capturedStart(0) - copied);
        out +=
            QLatin1String("src=\"") +
            QString::fromLatin1(relative_href(chapter_path, path).toUtf8().toPercentEncoding("/")) +
            QLatin1Char('"');
        copied = m.capturedEnd(0);
    }
    out += QStringView(markup).mid(copied);
    return out;
}

}  // namespace qel_app
