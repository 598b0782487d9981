#pragma once

// The two transforms the help applies to an article's Markdown before anything else sees it: the
// heading anchors come off the heading lines (the window scrolls to a heading by its ordinal among
// the heading blocks Qt makes), and the body becomes the plain text the search counts matches in.
// Patterns are compiled without Unicode properties: "\w" is ASCII, so emphasis around a Cyrillic
// word is not stripped.

#include <QHash>
#include <QString>

namespace qel_app::help {

// The Markdown without its "{#id}" heading markers; `anchors`, when given, maps each id to the
// 0-based ordinal of its heading among all ATX headings outside "```" fences (a later id wins).
QString extract_heading_anchors(const QString& markdown, QHash<QString, int>* anchors = nullptr);

// The search text: block markers, links, emphasis, backticks and table pipes gone, table rules and
// fence lines dropped, lines joined with one space each (white space is not collapsed).
QString markdown_to_plain_text(const QString& markdown);

}  // namespace qel_app::help
