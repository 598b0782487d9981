#pragma once

// Anchors and internal links of a book's chapters. The editor's HTML import keeps an id only as a
// named anchor on the character that follows it, and only where that character is plain text in
// the same block, so the reader moves every id there; the writer puts back the ids that shared a
// character (the export writes one name per character), drops repeated ones and writes links
// whose target is gone as their text.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "EpubChapterXhtml.h"

namespace qel_app {

// The chapter body as the editor reads it: each id (and the name of an <a>) leaves its element
// and stands on an empty <a id> just before the first text after it (before the link holding
// that text), or before the chapter's last text when none follows; an ordered list's start
// number (its "start" attribute, or the counter reset this writer uses for EPUB 2) rides on its
// first item as the block state "-qt-user-state"; a <pre> holding only a <br /> (an empty line
// of code as the writer saves it) is marked as an empty paragraph. `groups` gets the ids of each
// spot, in order.
QString prepare_chapter_body(const QString& body, QList<QStringList>* groups = nullptr);

// First id of each spot that holds more than one → the others, as the editor sees the body.
QHash<QString, QStringList> anchor_aliases(const QString& body);

// The values of the id attributes of an XHTML text (character references left as written).
QSet<QString> markup_ids(QStringView text);

// Every empty <a id="x"></a> of `markup` whose id is in `taken` or came earlier is dropped; after
// the first anchor of an alias group the group's other ids that the rules allow follow as empty
// anchors.
QString settle_anchors(const QString& markup, const QHash<QString, QStringList>& aliases,
                       QSet<QString> taken, EpubMarkup flavor);

// What a link becomes: the href to write (the same or another), or nothing for plain text.
using LinkJudge = std::function<std::optional<QString>(const QString& href)>;

// Applies `judge` to the href (unescaped) of every <a> element of exported chapter markup; a link
// judged gone is replaced by its content without the link's underline and colour.
QString judge_links(const QString& markup, const LinkJudge& judge);

// Applies `judge` to the href values of an XHTML file and the src values of an NCX file kept from
// the package; a value judged gone keeps its file and loses its fragment. Unchanged text when no
// value changes.
QString retarget_links(const QString& text, bool ncx, const LinkJudge& judge);

// The file and fragment a relative link names from `from`: the file resolved against the
// folder of `from` (the same file for "#x"), the fragment percent-decoded. Nothing for links with
// a scheme, rooted links and links without a fragment.
struct LinkTarget {
    QString file;
    QString fragment;
};
std::optional<LinkTarget> fragment_target(const QString& from, const QString& href);

}  // namespace qel_app
