/*
 * Works on Markdown line by line, without a block parser: three backticks at the start of a line
 * switch a fence on or off, and one to six hashes with a space make a heading.
 * extract_heading_anchors changes nothing but the marked heading lines, while
 * markdown_to_plain_text drops markup for good, so positions in its result do not lead back to the
 * Markdown.
 */
#include "app/settings/help/HelpMarkdown.h"

#include <QRegularExpression>
#include <QStringList>

namespace qel_app::help {

namespace {

const QRegularExpression& anchor_marker() {
    static const QRegularExpression re(QStringLiteral("\\s*\\{#([^}]+)\\}\\s*$"));
    return re;
}

bool is_fence_line(const QString& line) {
    return line.startsWith(QLatin1String("```"));
}

}  // namespace

QString extract_heading_anchors(const QString& markdown, QHash<QString, int>* anchors) {
    QStringList lines = markdown.split(QLatin1Char('\n'));
    bool in_fence = false;
    int heading = 0;
    for (QString& line : lines) {
        if (is_fence_line(line)) {
            in_fence = !in_fence;
            continue;
        }
        // A "# comment" inside a code block must not count, or the ordinals of all later headings
        // would shift.
        if (in_fence || line.isEmpty()) continue;
        qsizetype hashes = 0;
        while (hashes < line.size() && line[hashes] == QLatin1Char('#')) ++hashes;
        // The size test comes before line[hashes] is read: a line of hashes alone has no character
        // there and is not counted.
        if (hashes < 1 || hashes > 6 || line.size() <= hashes || line[hashes] != QLatin1Char(' '))
            continue;
        const QRegularExpressionMatch m = anchor_marker().match(line);
        if (m.hasMatch()) {
            // Stored before the increment, and headings without a marker count too: after "# A",
            // the line "## B {#b}" gives b the ordinal 1.
            if (anchors != nullptr) anchors->insert(m.captured(1), heading);
            line.truncate(m.capturedStart());
        }
        ++heading;
    }
    return lines.join(QLatin1Char('\n'));
}

QString markdown_to_plain_text(const QString& markdown) {
    static const QRegularExpression rule(QStringLiteral("^\\|?\\s*:?-{3,}"));
    static const QRegularExpression block_marker(QStringLiteral("^(#{1,6} |> ?|[-*] |[0-9]+\\. )"));
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]*)\\]\\([^)]*\\)"));
    static const QRegularExpression star_emphasis(
        QStringLiteral("(?<![\\w*])\\*(?=\\S)([^*]*?\\S)\\*(?![\\w*])"));
    // The word boundaries on both sides leave names such as "my_file_name" whole.
    static const QRegularExpression underscore_emphasis(
        QStringLiteral("(?<!\\w)_(?=\\S)([^_]*?\\S)_(?!\\w)"));
    QStringList kept;
    for (QString line : markdown.split(QLatin1Char('\n'))) {
        // Only the fence lines go; the code between them stays searchable.
        if (rule.match(line).hasMatch() || is_fence_line(line)) continue;
        line.remove(block_marker);
        line.replace(link, QStringLiteral("\\1"));
        // Double stars go first, so "***x***" is down to "*x*" when the single-star pattern sees
        // it.
        line.remove(QLatin1String("**"));
        line.replace(star_emphasis, QStringLiteral("\\1"));
        line.replace(underscore_emphasis, QStringLiteral("\\1"));
        line.remove(QLatin1Char('`'));
        line.replace(QLatin1Char('|'), QLatin1Char(' '));
        kept.append(line);
    }
    return kept.join(QLatin1Char(' '));
}

}  // namespace qel_app::help
