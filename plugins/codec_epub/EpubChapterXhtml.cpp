#include "EpubChapterXhtml.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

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

// Adds `css` to the tag's style attribute (made when missing).
QString add_style(QString tag, const QString& css) {
    static const QRegularExpression style(QStringLiteral("\\sstyle=\"([^\"]*)\""));
    const QRegularExpressionMatch m = style.match(tag);
    if (m.hasMatch()) {
        QString value = m.captured(1);
        if (!value.trimmed().isEmpty() && !value.trimmed().endsWith(';')) value += ';';
        tag.replace(m.capturedStart(1), m.capturedLength(1), value + css);
        return tag;
    }
    const qsizetype end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
    tag.insert(end, QStringLiteral(" style=\"%1\"").arg(css));
    return tag;
}

QString take_attribute(QString& tag, const QString& name) {
    const QRegularExpression re(QStringLiteral("\\s%1=\"([^\"]*)\"").arg(name));
    const QRegularExpressionMatch m = re.match(tag);
    if (!m.hasMatch()) return {};
    const QString value = m.captured(1);
    tag.remove(m.capturedStart(0), m.capturedLength(0));
    return value;
}

QString css_length(const QString& value) {
    return value.endsWith('%') ? value : value + QLatin1String("px");
}

QString fix_tag(const QString& name, QString tag, QString& cell_padding) {
    if (name == QLatin1String("a")) {
        static const QRegularExpression anchor(QStringLiteral("(\\s)name=\""));
        tag.replace(anchor, QStringLiteral("\\1id=\""));
        return tag;
    }
    QString css;
    if (name == QLatin1String("table")) {
        const QString spacing = take_attribute(tag, QStringLiteral("cellspacing"));
        if (!spacing.isEmpty()) css += QStringLiteral("border-spacing:%1px;").arg(spacing);
        cell_padding = take_attribute(tag, QStringLiteral("cellpadding"));
        const QString width = take_attribute(tag, QStringLiteral("width"));
        if (!width.isEmpty()) css += QStringLiteral("width:%1;").arg(css_length(width));
        const QString align = take_attribute(tag, QStringLiteral("align"));
        if (align == QLatin1String("center"))
            css += QStringLiteral("margin-left:auto;margin-right:auto;");
        else if (align == QLatin1String("right"))
            css += QStringLiteral("margin-left:auto;");
        return css.isEmpty() ? tag : add_style(tag, css);
    }
    if (name == QLatin1String("td") || name == QLatin1String("th")) {
        const QString width = take_attribute(tag, QStringLiteral("width"));
        if (!width.isEmpty()) css += QStringLiteral("width:%1;").arg(css_length(width));
        if (!cell_padding.isEmpty()) css += QStringLiteral("padding:%1px;").arg(cell_padding);
    }
    const QString align = take_attribute(tag, QStringLiteral("align"));
    if (!align.isEmpty()) css += QStringLiteral("text-align:%1;").arg(align);
    return css.isEmpty() ? tag : add_style(tag, css);
}

}  // namespace

QString xhtml_compatible(const QString& markup) {
    static const QRegularExpression tag(
        QStringLiteral("<(a|p|div|h[1-6]|table|td|th|tr|li)(\\s[^>]*)?>"));
    QString out;
    out.reserve(markup.size());
    qsizetype copied = 0;
    QString cell_padding;  // of the last table opened
    QRegularExpressionMatchIterator it = tag.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(markup).mid(copied, m.capturedStart(0) - copied);
        out += fix_tag(m.captured(1), m.captured(0), cell_padding);
        copied = m.capturedEnd(0);
    }
    out += QStringView(markup).mid(copied);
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

QString block_range_html(const QTextBlock& first, const QTextBlock& last) {
    QTextCursor cursor(first);
    cursor.setPosition(first.position());
    cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    const int heading = first.blockFormat().headingLevel();
    QTextDocument copy;
    QTextCursor(&copy).insertFragment(cursor.selection());
    if (heading > 0) {
        QTextCursor head(copy.firstBlock());
        QTextBlockFormat format = head.blockFormat();
        format.setHeadingLevel(heading);
        head.setBlockFormat(format);
    }
    return strip_fragment_markers(copy.toHtml());
}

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
        const QString markup = block_range_html(block, block);
        switch (rich_block_kind(block)) {
            case 2:
                out += QLatin1String("<blockquote>") + markup + QLatin1String("</blockquote>");
                break;
            case 3: {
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
