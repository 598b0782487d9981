#pragma once

// Full-text search over the help articles of one language. Every article of a language is read and
// turned into plain text once, on the first search in it, and kept for the life of the process (the
// articles are compiled in); later searches only scan memory, on the GUI thread as the user types.

#include <QList>
#include <QString>

namespace qel_app::help {

struct CorpusEntry {
    QString slug;
    QString title;
    QString section;  // "1. Getting started"
    QString text;     // the plain text of the body
    QString norm_text;
    QString norm_title;
};

struct SearchHit {
    QString slug;
    QString title;
    QString section;
    int matches = 0;   // non-overlapping occurrences in the text
    QString snippet;   // empty when only the title matched
    int position = 0;  // of the first occurrence in the text; 0 when only the title matched
};

// Lower case by the simple case mapping, code point by code point, "ё" as "е", and the Latin
// letters U+00C0..U+024F as the first letter of their decomposition: no length ever changes, so a
// position in the result is a position in the text (the window tints matches by them).
QString normalize_for_search(const QString& text);
// About 120 characters of the text around a match at `position`, white space collapsed, with "…"
// where the text goes on.
QString match_snippet(const QString& text, qsizetype position);
// The corpus of a language in contents order; empty for a language without help. The reference
// stays valid for the life of the process.
const QList<CorpusEntry>& search_corpus(const QString& lang);
// Hits in display order: title matches first, then by match count, then in contents order.
QList<SearchHit> search(const QString& lang, const QString& query);
QList<SearchHit> search_in(const QList<CorpusEntry>& corpus, const QString& query);
// One corpus entry from an article's Markdown body.
CorpusEntry make_corpus_entry(const QString& slug, const QString& title, const QString& section,
                              const QString& body_markdown);

}  // namespace qel_app::help
