#pragma once

// The help's model: the articles are Markdown compiled in as resources ":/help/<lang>/<path>", one
// folder per help language, each with an index "README.md". The catalogue reads the index into a
// numbered table of contents, loads one article (front matter, body, heading anchors) and resolves
// the links a reader clicks. It keeps nothing: every call reads the resource again.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

#include "app/frame/HelpTarget.h"

namespace qel_app::help {

struct FrontMatter {
    QString slug;
    QString title;
    QString type;
    QString status;
    QStringList applies_to;
    QStringList modes;
    QStringList related;
    QDate updated;  // null when absent or not an ISO date
};

struct Article {
    FrontMatter front_matter;
    QString body;                 // the Markdown with the heading anchor markers removed
    QHash<QString, int> anchors;  // anchor id -> 0-based ordinal of its heading
};

struct ContentsEntry {
    QString slug;    // the link target without ".md", not checked
    QString title;   // the link text as written
    QString number;  // "1.1"
};

struct ContentsSection {
    QString number;  // "1" for the first section
    QString title;   // trimmed
    QList<ContentsEntry> entries;
};

// An article or the contents page (empty slug), an outside address, or the href of a link that
// leads nowhere.
using LinkTarget = std::variant<HelpTarget, QUrl, QString>;

// Exactly "en", "ru" and "es"; every other code has no help.
bool is_help_language(const QString& lang);
// The resource ":/help/<lang>/<path>" decoded as UTF-8; empty when it cannot be opened.
QString read_help_file(const QString& lang, const QString& path);
// Help files read so far in this process, for tests that prove a cache holds.
qsizetype help_file_reads();

// The position just after the closing "---" line, or 0 without front matter.
qsizetype front_matter_end(const QString& text);
FrontMatter parse_front_matter(const QString& text);
// "[a, b]": the first and last characters go, whatever they are; items trimmed, empty ones skipped.
QStringList parse_list_value(const QString& value);
// "n", or "prefix.n".
QString outline_number(const QString& prefix, int n);

// The index text with its sections and entries renumbered; `sections`, when given, gets them.
QString parse_index(const QString& text, QList<ContentsSection>* sections = nullptr);
QList<ContentsSection> contents(const QString& lang);
// The Markdown of the contents page.
QString contents_markdown(const QString& lang);

// "NN-section/article" in lower-case letters, digits and hyphens.
bool is_slug_path(const QString& slug);
// An anchor id a link may name: lower-case words joined by hyphens, at most 64 characters.
bool is_anchor_id(const QString& anchor);
std::optional<Article> load_article(const QString& lang, const QString& slug);
// `current_slug` is the page the link was clicked on (empty on the contents page).
LinkTarget resolve_link(const QString& current_slug, const QString& href);

}  // namespace qel_app::help
