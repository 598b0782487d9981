/*
 * Reads help pages from the compiled-in resources and picks them apart with anchored line patterns
 * and plain string searches. Both ways to the table of contents run through parse_index, so the
 * section list and the rendered page carry the same numbers. load_article checks language and slug
 * before it builds a resource path, splits the text at front_matter_end and leaves the heading
 * markers to extract_heading_anchors. resolve_link works on strings alone and does not look
 * whether the target article exists. Between calls only the read counter and the compiled patterns
 * survive.
 */
#include "app/settings/help/HelpCatalog.h"

#include <QFile>
#include <QRegularExpression>

#include "app/frame/ExternalLinks.h"
#include "app/settings/help/HelpMarkdown.h"

namespace qel_app::help {

namespace {

qsizetype g_reads = 0;

// The two digits in the file only have to be there: parse_index never uses the first capture and
// counts the sections itself.
const QRegularExpression& section_line() {
    static const QRegularExpression re(QStringLiteral("^### ([0-9]{2})\\. (.+)$"));
    return re;
}

// There is no end anchor, so a description may follow the link and stays in the line. ".md" must
// stand right before the closing bracket, so a link with an anchor is not an entry.
const QRegularExpression& entry_line() {
    static const QRegularExpression re(QStringLiteral("^- \\[([^\\]]+)\\]\\(([^)]+)\\.md\\)"));
    return re;
}

// "." goes, ".." takes the segment before it (and stays when there is none); backslashes are
// slashes and repeated slashes one.
QString clean_link_path(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Noted before the split, because Qt::SkipEmptyParts drops the empty part in front of a
    // leading slash.
    const bool absolute = path.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        // "01-start/../02-tools/a.md" becomes "02-tools/a.md". In "../../a.md" both ".." stay, so
        // the result can never pass is_slug_path.
        if (part == QLatin1String("..") && !out.isEmpty() && out.last() != QLatin1String(".."))
            out.removeLast();
        else
            out.append(part);
    }
    return (absolute ? QStringLiteral("/") : QString()) + out.join(QLatin1Char('/'));
}

}  // namespace

bool is_help_language(const QString& lang) {
    return lang == QLatin1String("en") || lang == QLatin1String("ru") ||
           lang == QLatin1String("es");
}

QString read_help_file(const QString& lang, const QString& path) {
    QFile file(QStringLiteral(":/help/%1/%2").arg(lang, path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Counted after the open succeeds, so a missing resource leaves the number as it was.
    ++g_reads;
    return QString::fromUtf8(file.readAll());
}

qsizetype help_file_reads() {
    return g_reads;
}

qsizetype front_matter_end(const QString& text) {
    if (!text.startsWith(QLatin1String("---\n"))) return 0;
    // The search starts at 3, the line break that ends the opening line, so an empty block is
    // found too: "---\n---\n" gives close 3 and the result 8.
    const qsizetype close = text.indexOf(QLatin1String("\n---\n"), 3);
    return close < 0 ? 0 : close + 5;
}

FrontMatter parse_front_matter(const QString& text) {
    FrontMatter fm;
    const qsizetype end = front_matter_end(text);
    if (end == 0) return fm;
    // Undoes the + 5 of front_matter_end. For an empty block close is 3, and the test below keeps
    // mid() from getting the length -1, which would return the whole rest of the text.
    const qsizetype close = end - 5;
    const QString block = close > 4 ? text.mid(4, close - 4) : QString();
    for (const QString& line : block.split(QLatin1Char('\n'))) {
        // Only the first colon splits, so "title: Keys: basics" keeps "Keys: basics" as its value.
        // Unknown keys are ignored, and of a repeated key the last one counts.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == QLatin1String("title"))
            fm.title = value;
        else if (key == QLatin1String("slug"))
            fm.slug = value;
        else if (key == QLatin1String("type"))
            fm.type = value;
        else if (key == QLatin1String("status"))
            fm.status = value;
        else if (key == QLatin1String("applies_to"))
            fm.applies_to = parse_list_value(value);
        else if (key == QLatin1String("modes"))
            fm.modes = parse_list_value(value);
        else if (key == QLatin1String("related"))
            fm.related = parse_list_value(value);
        else if (key == QLatin1String("updated"))
            fm.updated = QDate::fromString(value, Qt::ISODate);
    }
    return fm;
}

QStringList parse_list_value(const QString& value) {
    QStringList items;
    // Shorter values cannot hold both brackets, and the length passed to mid() below would be
    // negative for an empty one.
    if (value.size() < 2) return items;
    for (const QString& item : value.mid(1, value.size() - 2).split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        if (!trimmed.isEmpty()) items.append(trimmed);
    }
    return items;
}

QString outline_number(const QString& prefix, int n) {
    return prefix.isEmpty() ? QString::number(n) : prefix + QLatin1Char('.') + QString::number(n);
}

QString parse_index(const QString& text, QList<ContentsSection>* sections) {
    QStringList lines = text.split(QLatin1Char('\n'));
    int section = 0;
    int entry = 0;
    QString section_number;
    for (QString& line : lines) {
        const QRegularExpressionMatch s = section_line().match(line);
        if (s.hasMatch()) {
            // The number comes from the order in the file: "### 07. Tools" as the second section
            // becomes "### 2. Tools".
            section_number = outline_number(QString(), ++section);
            entry = 0;
            line = QStringLiteral("### %1. %2").arg(section_number, s.captured(2));
            if (sections != nullptr)
                sections->append({section_number, s.captured(2).trimmed(), {}});
            continue;
        }
        const QRegularExpressionMatch e = entry_line().match(line);
        // Entries above the first section stay as they are. This also guarantees that
        // sections->last() below has a section to return.
        if (!e.hasMatch() || section == 0) continue;
        const QString number = outline_number(section_number, ++entry);
        // Position 2 is just behind "- ", so "- [Tabs](01-start/tabs.md)" turns into "- 1.1
        // [Tabs](01-start/tabs.md)". The match holds its own shared copy of the line, so its
        // captures are still right after the insert.
        line.insert(2, number + QLatin1Char(' '));
        if (sections != nullptr)
            sections->last().entries.append({e.captured(2), e.captured(1), number});
    }
    return lines.join(QLatin1Char('\n'));
}

QList<ContentsSection> contents(const QString& lang) {
    QList<ContentsSection> sections;
    if (is_help_language(lang))
        parse_index(read_help_file(lang, QStringLiteral("README.md")), &sections);
    return sections;
}

QString contents_markdown(const QString& lang) {
    if (!is_help_language(lang)) return {};
    return parse_index(read_help_file(lang, QStringLiteral("README.md")));
}

// Dots are not in the pattern and exactly one slash is, so ".." or a deeper folder never gets into
// a resource path through load_article.
bool is_slug_path(const QString& slug) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{2}-[a-z0-9-]+/[a-z0-9-]+$"));
    return re.match(slug).hasMatch();
}

bool is_anchor_id(const QString& anchor) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9]+(-[a-z0-9]+)*$"));
    return anchor.size() <= 64 && re.match(anchor).hasMatch();
}

std::optional<Article> load_article(const QString& lang, const QString& slug) {
    if (!is_help_language(lang) || !is_slug_path(slug)) return std::nullopt;
    const QString text = read_help_file(lang, slug + QStringLiteral(".md"));
    // read_help_file returns the same empty string for a missing and for an empty file; both mean
    // no article.
    if (text.isEmpty()) return std::nullopt;
    Article article;
    article.front_matter = parse_front_matter(text);
    // Stays 0 without front matter. The blank lines after the block are skipped so that the body
    // begins with its first line of text.
    qsizetype start = front_matter_end(text);
    while (start < text.size() && text[start] == QLatin1Char('\n')) ++start;
    article.body = extract_heading_anchors(text.mid(start), &article.anchors);
    return article;
}

// On the page "01-start/tabs", "../02-tools/find.md#keys" is joined to
// "01-start/../02-tools/find.md", cleaned to "02-tools/find.md" and returned as slug
// "02-tools/find" with anchor "keys".
LinkTarget resolve_link(const QString& current_slug, const QString& href) {
    const QUrl url(href, QUrl::TolerantMode);
    if (!url.scheme().isEmpty()) {
        // Only the program's own allow-list leaves the help; file:, javascript: and the rest
        // lead nowhere.
        if (is_external_link(url)) return url;
        return href;
    }
    if (href.startsWith(QLatin1Char('/'))) return href;
    const qsizetype hash = href.indexOf(QLatin1Char('#'));
    const QString path = hash < 0 ? href : href.left(hash);
    const QString anchor = hash < 0 ? QString() : href.mid(hash + 1);
    // A malformed anchor voids the whole link, even if its path is good. An empty one, as in
    // "find.md#", is accepted.
    if (!anchor.isEmpty() && !is_anchor_id(anchor)) return href;
    // "#keys" stays on the current page, and so does an empty href.
    if (path.isEmpty()) return HelpTarget{current_slug, anchor};
    const QString combined = current_slug.isEmpty() ? path
                                                    : current_slug.section(QLatin1Char('/'), 0, 0) +
                                                          QLatin1Char('/') + path;
    const QString cleaned = clean_link_path(combined);
    // Only the index at the top of the language folder counts. "01-start/README.md" fails
    // is_slug_path because of its capitals.
    if (cleaned == QLatin1String("README.md")) return HelpTarget{QString(), anchor};
    if (cleaned.endsWith(QLatin1String(".md"))) {
        const QString slug = cleaned.chopped(3);
        if (is_slug_path(slug)) return HelpTarget{slug, anchor};
    }
    return href;
}

}  // namespace qel_app::help
