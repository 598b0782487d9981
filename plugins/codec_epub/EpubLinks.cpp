/*
 * Carries ids and links between a chapter's XHTML and the editor's HTML. Going in,
 * prepare_chapter_body scans the markup once, takes the ids off their elements and sets them down
 * again as empty anchors in front of text. Going out, anchor_aliases repeats that scan over the
 * original body to learn which ids met on one spot, and settle_anchors uses its result to write
 * them back without repeats. judge_links and retarget_links ask the same kind of callback about
 * each link but treat a lost target differently, and fragment_target turns an href into the file
 * and fragment it names. Between calls nothing is kept but compiled patterns and constant tables,
 * so the calls depend on each other through their arguments alone.
 */
#include "EpubLinks.h"

#include <QRegularExpression>
#include <QUrl>

#include <utility>

#include "EpubPackage.h"

namespace qel_app {

namespace {

// A no-break space is not in this set, so a run holding nothing else still counts as text and can
// carry an anchor.
bool is_xml_space(QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Decodes in one pass and never looks at its own output again: "&amp;lt;" gives "&lt;", not "<". A
// reference that is unknown or out of range stays as written, beginning with its "&".
QString unescape_xml(QStringView value) {
    if (!value.contains('&')) return value.toString();
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != '&') {
            out += value[i];
            continue;
        }
        const qsizetype semi = value.indexOf(';', i);
        // The longest numeric form without leading zeros, "&#x10FFFF;", has its semicolon nine
        // places after the "&". A semicolon more than ten places away belongs to later text, so
        // this "&" is taken literally.
        if (semi < 0 || semi - i > 10) {
            out += value[i];
            continue;
        }
        const QStringView name = value.mid(i + 1, semi - i - 1);
        static const std::pair<QLatin1String, char32_t> named[] = {{QLatin1String("amp"), '&'},
                                                                   {QLatin1String("lt"), '<'},
                                                                   {QLatin1String("gt"), '>'},
                                                                   {QLatin1String("quot"), '"'},
                                                                   {QLatin1String("apos"), '\''}};
        char32_t code = 0;
        for (const auto& [entity, c] : named)
            if (name == entity) code = c;
        if (name.startsWith('#')) {
            bool ok = false;
            const bool hex =
                name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X"));
            const uint n = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && n > 0 && n <= 0x10FFFF) code = n;
        }
        if (code == 0) {
            out += value[i];
            continue;
        }
        // A code above 0xFFFF becomes two QChars here, which a plain QChar conversion could not
        // give.
        out += QString::fromUcs4(&code, 1);
        i = semi;
    }
    return out;
}

QString escape_attribute(const QString& value) {
    return value.toHtmlEscaped();
}

// settle_anchors searches for exactly this spelling, so the two must change together. Escaping
// turns a quote in the id into "&quot;", which keeps the value within the quotes that pattern
// expects.
QString empty_anchor(const QString& id) {
    return QLatin1String("<a id=\"") + escape_attribute(id) + QLatin1String("\"></a>");
}

// The element name of the tag at `tag` (after "<" or "</"), lower-cased.
QString tag_name(QStringView tag) {
    // Index 0 is the "<". "</H1>" gives "h1" and "<svg:a>" gives "a", since a namespace prefix is
    // cut off at the end. "< b>" gives an empty name, which the chapter scan takes to mean plain
    // text.
    qsizetype i = 1;
    if (i < tag.size() && tag[i] == '/') ++i;
    const qsizetype start = i;
    while (i < tag.size() && (tag[i].isLetterOrNumber() || tag[i] == ':' || tag[i] == '-' ||
                              tag[i] == '_' || tag[i] == '.'))
        ++i;
    QString name = tag.mid(start, i - start).toString().toLower();
    const qsizetype colon = name.lastIndexOf(':');
    return colon < 0 ? name : name.mid(colon + 1);
}

// One past the ">" closing the tag that opens at `at`, quotes respected; -1 when there is none.
qsizetype tag_end(const QString& text, qsizetype at) {
    QChar quote;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        // A null quote means the scan is outside any attribute value. Inside one, nothing but the
        // same quote character ends it, so the ">" in title="a > b" does not close the tag.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '<') {
            return -1;  // a stray "<": the tag never closed
        }
    }
    return -1;
}

// Group 1 is the name, group 3 a double-quoted value and group 4 a single-quoted one; values
// without quotes do not match. Each match swallows its whole value, so in title="x id='y'" the
// inner text is not mistaken for an id.
const QRegularExpression& attribute_pattern() {
    static const QRegularExpression re(
        QStringLiteral("\\s([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    return re;
}

QString captured_value(const QRegularExpressionMatch& m) {
    // The test is on the position because an empty value "" also took part in the match: its start
    // is set although its text is empty.
    return m.capturedStart(3) >= 0 ? m.captured(3) : m.captured(4);
}

// Takes the id (and, on <a>, the name) out of the tag.
QString take_ids(const QString& tag, bool anchor, QStringList& ids) {
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = attribute_pattern().globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("id") && !(anchor && name == QLatin1String("name"))) continue;
        const QString id = unescape_xml(captured_value(m));
        // An <a> whose id and name are equal adds one entry, not two. The list is shared by the
        // tags waiting for the same text, so repeats among them fall away here too.
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
        // The match includes the white space before the attribute, so the two leave together: <p
        // id="x" class="y"> becomes <p class="y">.
        out += QStringView(tag).mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
    }
    // No match can end at 0, as "<" and the element name come first, so 0 reliably means that
    // nothing was taken.
    if (copied == 0) return tag;
    out += QStringView(tag).mid(copied);
    return out;
}

// The start number an <ol> tag asks for: its "start", or the counter reset of an EPUB 2 save;
// -1 for none (or a negative one, which a block state cannot carry).
int list_start(const QString& tag) {
    int start = -1;
    QRegularExpressionMatchIterator it = attribute_pattern().globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        const QString value = captured_value(m);
        if (name == QLatin1String("start")) {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            // A readable "start" decides at once, whatever a style before or after it says. One
            // that is not a number is passed over, and the style may still supply the value.
            if (ok) return n >= 0 ? n : -1;
        } else if (name == QLatin1String("style")) {
            static const QRegularExpression reset(
                QStringLiteral("counter-reset\\s*:\\s*list-item\\s+(-?\\d+)"));
            const QRegularExpressionMatch r = reset.match(value);
            if (r.hasMatch()) {
                // The first item raises the counter before it is shown, so "counter-reset:
                // list-item 4" stands for a list that begins at 5, and a reset to -1 for one that
                // begins at 0.
                const int n = r.captured(1).toInt() + 1;
                if (n >= 0) start = n;
            }
        }
    }
    return start;
}

// The tag with `css` added to its style attribute (one made when it has none).
QString with_style(const QString& tag, const QString& css) {
    // The css goes into the tag unescaped, so callers must pass text without double quotes.
    QRegularExpressionMatchIterator it = attribute_pattern().globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).toLower() != QLatin1String("style")) continue;
        // This is the offset just before the closing quote. With style="color:red" the added text
        // becomes ";-qt-user-state:5", while a value that is empty or already ends in ";" gets no
        // extra semicolon.
        const qsizetype at = m.capturedStart(3) >= 0 ? m.capturedEnd(3) : m.capturedEnd(4);
        const QString value = captured_value(m).trimmed();
        QString out = tag;
        out.insert(
            at, (value.isEmpty() || value.endsWith(';') ? QString() : QStringLiteral(";")) + css);
        return out;
    }
    // A new attribute has to go before the whole closing mark, which is two characters in a
    // self-closing tag and one otherwise.
    const qsizetype end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
    QString out = tag;
    out.insert(end, QStringLiteral(" style=\"%1\"").arg(css));
    return out;
}

// The editor's import takes justified text only from the align attribute, not from CSS: a tag
// whose style ends up justified gets the attribute too, unless it has one of its own.
QString with_justify_attribute(const QString& tag) {
    // The property must stand at the start of the style or after a semicolon, and a colon must
    // follow it, so "text-align-last" does not match. A match stops before the next semicolon,
    // which leaves that one free to introduce the next declaration.
    static const QRegularExpression text_align(
        QStringLiteral("(?:^|;)\\s*text-align\\s*:\\s*([A-Za-z-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Later declarations override earlier ones, as in CSS: "text-align:justify;text-align:left"
    // ends as left and adds nothing.
    QString last;
    QRegularExpressionMatchIterator it = attribute_pattern().globalMatch(tag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toLower();
        if (name == QLatin1String("align")) return tag;
        if (name != QLatin1String("style")) continue;
        QRegularExpressionMatchIterator css = text_align.globalMatch(captured_value(m));
        while (css.hasNext()) last = css.next().captured(1).toLower();
    }
    if (last != QLatin1String("justify")) return tag;
    const qsizetype end = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
    QString out = tag;
    out.insert(end, QLatin1String(" align=\"justify\""));
    return out;
}

QString with_block_state(const QString& tag, int state) {
    return with_style(tag, QStringLiteral("-qt-user-state:%1").arg(state));
}

// A <pre> holding only a line break at `at`: the writer's form of an empty line of code.
bool lone_break_at(const QString& body, qsizetype at) {
    // The match is tied to the offset `at`. Without that option it would search onward and find a
    // break in some later <pre>.
    static const QRegularExpression pattern(QStringLiteral("<br\\s*/?></pre>"));
    return pattern.match(body, at, QRegularExpression::NormalMatch,
                         QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

// Names must come in as tag_name gives them, lower-cased and without a prefix. The set decides two
// things in the chapter scan: which tags end a link left open, and which may receive the align
// attribute.
bool is_block_tag(const QString& name) {
    static const QSet<QString> blocks{
        "p",      "div",    "h1",     "h2",         "h3",      "h4",      "h5",    "h6",
        "li",     "dt",     "dd",     "td",         "th",      "tr",      "table", "ul",
        "ol",     "dl",     "pre",    "blockquote", "section", "article", "aside", "nav",
        "header", "footer", "figure", "figcaption", "caption", "body",    "main",  "address"};
    return blocks.contains(name);
}

}  // namespace

// Ids wait in `pending` until a text run that is not just white space arrives, and are then
// written in front of it. The remembered places are offsets into `out`, so an insertion at or
// before the open link has to move link_at along.
QString prepare_chapter_body(const QString& body, QList<QStringList>* groups) {
    QString out;
    out.reserve(body.size() + body.size() / 32);
    QStringList pending;
    qsizetype link_at = -1;  // where the outermost open <a> starts in `out`
    int link_depth = 0;
    qsizetype last_spot = -1;  // where the last text's anchors stand
    qsizetype last_group = -1;
    int start = -1;  // of the <ol> whose first item is still to come

    const auto flush = [&](qsizetype spot) {
        QString anchors;
        for (const QString& id : pending) anchors += empty_anchor(id);
        out.insert(spot, anchors);
        // With link_at at 20 and one anchor of 14 characters, as for the id x, the link now starts
        // at 34. A later id from inside the same link is then inserted after the first one, which
        // keeps document order.
        if (link_depth > 0 && spot <= link_at) link_at += anchors.size();
        if (groups != nullptr) groups->append(pending);
        pending.clear();
        // The returned offset lies behind the new anchors, where the text or link begins, so ids
        // added there later follow the earlier ones.
        return spot + anchors.size();
    };
    const auto text = [&](QStringView run) {
        qsizetype first = 0;
        while (first < run.size() && is_xml_space(run[first])) ++first;
        // White space between elements cannot hold an anchor, so it is copied and the ids go on
        // waiting.
        if (first == run.size()) {
            out += run;
            return;
        }
        if (link_depth > 0) {
            if (!pending.isEmpty()) {
                // The index is read before flush appends, so it names the group that is about to
                // be added.
                last_group = groups != nullptr ? groups->size() : -1;
                last_spot = flush(link_at);
            } else {
                // This text has no anchors and so no group yet, but its place is still remembered
                // in case ids are left over at the end of the chapter.
                last_group = -1;
                last_spot = link_at;
            }
            out += run;
            return;
        }
        // Leading white space goes out first so that the anchor touches a visible character: "\n
        // Hello" with x waiting becomes "\n  <a id="x"></a>Hello".
        out += run.left(first);
        if (!pending.isEmpty()) {
            last_group = groups != nullptr ? groups->size() : -1;
            last_spot = flush(out.size());
        } else {
            last_group = -1;
            last_spot = out.size();
        }
        out += run.mid(first);
    };

    const qsizetype n = body.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lt = body.indexOf('<', i);
        text(QStringView(body).mid(i, (lt < 0 ? n : lt) - i));
        if (lt < 0) break;
        const QStringView rest = QStringView(body).mid(lt);
        qsizetype end = -1;
        // Comments, CDATA sections, declarations and processing instructions are copied whole, so
        // ids inside them stay where they are and their content does not attract anchors. One that
        // never closes takes the rest of the body.
        if (rest.startsWith(QLatin1String("<!--"))) {
            const qsizetype close = body.indexOf(QLatin1String("-->"), lt + 4);
            end = close < 0 ? n : close + 3;
        } else if (rest.startsWith(QLatin1String("<![CDATA["))) {
            const qsizetype close = body.indexOf(QLatin1String("]]>"), lt + 9);
            end = close < 0 ? n : close + 3;
        } else if (rest.startsWith(QLatin1String("<?")) || rest.startsWith(QLatin1String("<!"))) {
            const qsizetype close = body.indexOf('>', lt + 2);
            end = close < 0 ? n : close + 1;
        }
        if (end >= 0) {
            out += QStringView(body).mid(lt, end - lt);
            i = end;
            continue;
        }
        end = tag_end(body, lt);
        const QString name = end < 0 ? QString() : tag_name(rest);
        if (name.isEmpty()) {
            // A "<" that opens no tag is text.
            text(QStringView(body).mid(lt, 1));
            i = lt + 1;
            continue;
        }
        QString tag = body.mid(lt, end - lt);
        i = end;
        if (tag.startsWith(QLatin1String("</"))) {
            if (name == QLatin1String("a") && link_depth > 0 && --link_depth == 0) link_at = -1;
            // A list that ended without an item must not pass its number on to the first item of a
            // later list.
            if (name == QLatin1String("ol")) start = -1;
            out += tag;
            continue;
        }
        const bool self_closing = tag.endsWith(QLatin1String("/>"));
        // The content is copied unread, since a "<" or an id in code is not markup. The element
        // keeps its own id as well, because this branch leaves before take_ids. Without a closing
        // tag the rest of the body is copied.
        if (!self_closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
            static const QRegularExpression script(QStringLiteral("</\\s*script\\s*>"),
                                                   QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression style(QStringLiteral("</\\s*style\\s*>"),
                                                  QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch close =
                (name == QLatin1String("script") ? script : style).match(body, i);
            const qsizetype stop = close.hasMatch() ? close.capturedEnd(0) : n;
            out += tag;
            out += QStringView(body).mid(i, stop - i);
            i = stop;
            continue;
        }
        // An <a> never spans blocks in a well-formed chapter; a stray one must not pull later
        // anchors back to it.
        if (is_block_tag(name)) {
            link_depth = 0;
            link_at = -1;
        }
        // This comes before the test below, so an anchor that is dropped there has already handed
        // over its ids.
        tag = take_ids(tag, name == QLatin1String("a"), pending);
        if (self_closing && name == QLatin1String("a") &&
            !attribute_pattern().match(tag).hasMatch())
            continue;  // an anchor that only named a spot
        // Each <ol> overwrites the number, and one without a start sets it back to -1, so an inner
        // list does not inherit from an outer one.
        if (name == QLatin1String("ol")) start = list_start(tag);
        // On a table the attribute would place the table, not its text.
        if (is_block_tag(name) && name != QLatin1String("table")) tag = with_justify_attribute(tag);
        // The editor's import reads that break as a line separator inside the line, which
        // the next save would write as a styled break: marked empty, it stays an empty line.
        if (name == QLatin1String("pre") && !self_closing && lone_break_at(body, i))
            tag = with_style(tag, QStringLiteral("-qt-paragraph-type:empty"));
        // The first item uses the number up: <ol start="5"><li> gives that item
        // "-qt-user-state:5", and the items after it get none.
        if (name == QLatin1String("li") && start >= 0) {
            tag = with_block_state(tag, start);
            start = -1;
        }
        // The outermost link alone sets the position, taken before its tag is added so that it
        // points at the "<". A self-closing <a> is not counted, as no closing tag will bring the
        // depth down again.
        if (name == QLatin1String("a") && !self_closing && link_depth++ == 0) link_at = out.size();
        out += tag;
    }
    if (!pending.isEmpty()) {
        // Nothing follows: the ids go with the chapter's last text.
        if (last_spot < 0) {
            // The chapter has no text at all, so the anchors go to the end and form a group of
            // their own.
            flush(out.size());
        } else {
            const QStringList trailing = pending;
            // The last text already has a group, so the leftover ids join it rather than start a
            // second group for the same spot. The other branch inserts the same anchors at the
            // same offset, so the returned text does not depend on whether `groups` was asked for.
            if (groups != nullptr && last_group >= 0) {
                (*groups)[last_group] += trailing;
                QString anchors;
                for (const QString& id : trailing) anchors += empty_anchor(id);
                out.insert(last_spot, anchors);
                pending.clear();
            } else {
                flush(last_spot);
            }
        }
    }
    return out;
}

// Running the real preparation and discarding its text keeps the groups in step with what the
// import saw. A group a, b, c gives a → b, c. If two groups begin with the same id the first one
// counts, and it is at the first such anchor that settle_anchors looks the id up.
QHash<QString, QStringList> anchor_aliases(const QString& body) {
    QList<QStringList> groups;
    prepare_chapter_body(body, &groups);
    QHash<QString, QStringList> aliases;
    for (const QStringList& group : groups)
        if (group.size() > 1 && !aliases.contains(group.front()))
            aliases.insert(group.front(), group.mid(1));
    return aliases;
}

// Values are unescaped before they enter the set, the same form in which settle_anchors compares
// ids. The white space required before "id" keeps names such as "data-id" out.
QSet<QString> markup_ids(QStringView text) {
    static const QRegularExpression id(QStringLiteral("\\sid\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    QSet<QString> ids;
    QRegularExpressionMatchIterator it = id.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        ids.insert(unescape_xml(m.capturedStart(2) >= 0 ? m.capturedView(2) : m.capturedView(3)));
    }
    return ids;
}

// `taken` is a copy that grows as anchors are written, so the caller's set is left alone and must
// be extended by the caller if it spans several chapters.
QString settle_anchors(const QString& markup, const QHash<QString, QStringList>& aliases,
                       QSet<QString> taken, EpubMarkup flavor) {
    static const QRegularExpression anchor(QStringLiteral("<a id=\"([^\"]*)\"></a>"));
    QString out;
    out.reserve(markup.size());
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = anchor.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(markup).mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        const QString id = unescape_xml(m.capturedView(1));
        // `copied` has already moved past the anchor, so going on from here is what removes it.
        if (taken.contains(id)) continue;
        taken.insert(id);
        out += m.capturedView(0);
        const auto found = aliases.constFind(id);
        if (found == aliases.constEnd()) continue;
        for (const QString& alias : *found) {
            // With a → b, c and c already taken, the anchor of a is followed by b alone. An alias
            // written here also counts as taken, so an anchor of its own further on is dropped.
            if (taken.contains(alias) || !is_valid_id(alias, flavor)) continue;
            taken.insert(alias);
            out += empty_anchor(alias);
        }
    }
    out += QStringView(markup).mid(copied);
    return out;
}

QString judge_links(const QString& markup, const LinkJudge& judge) {
    // The groups are the tag up to the opening quote, the href, the rest of the tag and the
    // content. The content ends at the first "</a>" and may run over several lines.
    static const QRegularExpression link(
        QStringLiteral("(<a\\s[^>]*?\\bhref=\")([^\"]*)(\"[^>]*>)(.*?)</a>"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression link_look(
        QStringLiteral("\\s*(text-decoration:\\s*underline|color:\\s*#[0-9a-fA-F]{3,8});"));
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = link.globalMatch(markup);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString href = unescape_xml(m.capturedView(2));
        const std::optional<QString> verdict = judge(href);
        // An unchanged link is not copied yet. It stays in the stretch between `copied` and the
        // next change and goes out with that.
        if (verdict && *verdict == href) continue;
        out += QStringView(markup).mid(copied, m.capturedStart(0) - copied);
        copied = m.capturedEnd(0);
        if (verdict) {
            out += m.capturedView(1);
            out += escape_attribute(*verdict);
            out += m.capturedView(3);
            out += m.capturedView(4);
            out += QLatin1String("</a>");
        } else {
            // A span left with an empty style would not come back from the next reading.
            static const QRegularExpression bare(
                QStringLiteral("<span style=\"\\s*\">([^<]*)</span>"));
            // Removing the look first is what empties the style: <span style=" text-decoration:
            // underline; color:#0000ff;">x</span> turns into a span with style="" and then into
            // plain x. A span that keeps other declarations stays.
            out += m.captured(4).remove(link_look).replace(bare, QStringLiteral("\\1"));
        }
    }
    if (copied == 0) return markup;
    out += QStringView(markup).mid(copied);
    return out;
}

QString retarget_links(const QString& text, bool ncx, const LinkJudge& judge) {
    static const QRegularExpression href(
        QStringLiteral("<a\\s[^>]*?\\bhref\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    static const QRegularExpression src(
        QStringLiteral("<content\\s[^>]*?\\bsrc\\s*=\\s*(\"([^\"]*)\"|'([^']*)')"));
    QString out;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = (ncx ? src : href).globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int group = m.capturedStart(2) >= 0 ? 2 : 3;
        const QString value = unescape_xml(m.capturedView(group));
        const std::optional<QString> verdict = judge(value);
        QString written;
        if (!verdict) {
            const qsizetype hash = value.indexOf('#');
            // At -1 there is no fragment to lose, and at 0 the value is just "#x", which would
            // become empty. From "ch2.xhtml#gone" the part "ch2.xhtml" is kept.
            if (hash <= 0) continue;  // a file's own fragment stays with it
            written = value.left(hash);
        } else if (*verdict != value) {
            written = *verdict;
        } else {
            continue;
        }
        // Just the value between the quotes is replaced, so the quotes and the other attributes
        // remain as the file had them.
        out += QStringView(text).mid(copied, m.capturedStart(group) - copied);
        out += escape_attribute(written);
        copied = m.capturedEnd(group);
    }
    if (copied == 0) return text;
    out += QStringView(text).mid(copied);
    return out;
}

std::optional<LinkTarget> fragment_target(const QString& from, const QString& href) {
    const qsizetype hash = href.indexOf('#');
    if (hash < 0 || href.startsWith('/')) return std::nullopt;
    const QString path = href.left(hash);
    // The scheme test sees the part before "#" alone. An empty path is left out of it because "#x"
    // means the file the link stands in.
    if (!path.isEmpty() && !QUrl(path, QUrl::TolerantMode).isRelative()) return std::nullopt;
    LinkTarget target;
    target.file = path.isEmpty() ? from : normalize_package_path(from, path);
    // The bytes are decoded as UTF-8, so "caf%C3%A9" becomes "café" and can be compared with ids
    // as they are read from the markup.
    target.fragment =
        QString::fromUtf8(QByteArray::fromPercentEncoding(href.mid(hash + 1).toUtf8()));
    // A path can resolve to nothing, for example ".." seen from "text/a.xhtml", and then there is
    // no file to name.
    if (target.file.isEmpty()) return std::nullopt;
    return target;
}

}  // namespace qel_app
