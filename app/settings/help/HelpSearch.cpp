/*
 * Finds a query as a plain substring in normalised copies of the help's titles and texts.
 * search_corpus builds the list for a language on first use, from its contents and articles, and
 * keeps it for the life of the process; the cache has no lock, so callers must not enter it from
 * two threads at once. Query and corpus go through the same normalize_for_search. That function
 * keeps the length of a string, which lets search_in use an offset found in norm_text to cut the
 * snippet out of the readable text.
 */
#include "app/settings/help/HelpSearch.h"

#include <QChar>

#include <algorithm>
#include <map>

#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpMarkdown.h"

namespace qel_app::help {

namespace {

constexpr qsizetype kMaxQuery = 200;
constexpr qsizetype kSnippetBefore = 40;
constexpr qsizetype kSnippetLength = 120;

// Latin-1 letters and Latin Extended-A and B: the first character of the decomposition, when it
// is a letter ("é" to "e"); "ß" and "ø" have none and stay.
char16_t fold_latin(char16_t unit) {
    if (unit < 0x00C0 || unit >= 0x0250) return unit;
    const QString decomposition = QChar::decomposition(unit);
    if (decomposition.isEmpty() || !decomposition.at(0).isLetter()) return unit;
    return decomposition.at(0).unicode();
}

// Qt leaves a letter with a special lower case as it is ("İ", whose full lower case is "i" and a
// combining dot); its simple mapping is the first character of the full one.
char32_t special_lower(char16_t unit) {
    const QString full = QString(QChar(unit)).toLower();
    return full.isEmpty() || full.at(0).isSurrogate() ? unit : full.at(0).unicode();
}

}  // namespace

// Writes exactly one UTF-16 unit for each unit read; match_snippet relies on this. A mapping that
// would change the length is given up and the original unit kept.
QString normalize_for_search(const QString& text) {
    QString out(text.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const char16_t* src = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = src[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(src[i + 1])) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(unit, src[i + 1]));
            if (QChar::requiresSurrogates(lower)) {
                dst[i] = QChar::highSurrogate(lower);
                dst[i + 1] = QChar::lowSurrogate(lower);
            } else {  // keeps the length, so positions stay
                dst[i] = unit;
                dst[i + 1] = src[i + 1];
            }
            ++i;
            continue;
        }
        char32_t lower = QChar::toLower(char32_t(unit));
        if (lower == unit && QChar::isUpper(char32_t(unit))) lower = special_lower(unit);
        if (QChar::requiresSurrogates(lower)) lower = unit;
        char16_t folded = static_cast<char16_t>(lower);
        // Folding follows lower-casing, so capitals are covered as well. U+0451 "ё" becomes U+0435
        // "е", so either spelling finds the other.
        folded = folded == 0x0451 ? char16_t(0x0435) : fold_latin(folded);
        dst[i] = folded;
    }
    return out;
}

QString match_snippet(const QString& text, qsizetype position) {
    // A match at 100 in a text of 500 gives start 60 and the units 60 to 179, with an ellipsis at
    // both ends.
    const qsizetype start = position <= kSnippetBefore ? 0 : position - kSnippetBefore;
    // White space is collapsed after the cut, so the snippet can be shorter than kSnippetLength.
    // The test for the closing ellipsis therefore uses positions in the text, not the snippet's
    // size.
    QString snippet = text.mid(start, kSnippetLength).simplified();
    if (start > 0) snippet.prepend(QChar(0x2026));
    if (start + kSnippetLength < text.size()) snippet.append(QChar(0x2026));
    return snippet;
}

CorpusEntry make_corpus_entry(const QString& slug, const QString& title, const QString& section,
                              const QString& body_markdown) {
    CorpusEntry entry{slug, title, section, markdown_to_plain_text(body_markdown), {}, {}};
    // Made from the plain text, not from the Markdown, so that offsets in both fields agree.
    entry.norm_text = normalize_for_search(entry.text);
    entry.norm_title = normalize_for_search(entry.title);
    return entry;
}

const QList<CorpusEntry>& search_corpus(const QString& lang) {
    // Node-based, so a reference handed out stays valid when another language is added.
    static std::map<QString, QList<CorpusEntry>> cache;
    const auto found = cache.find(lang);
    if (found != cache.end()) return found->second;
    QList<CorpusEntry> corpus;
    // Another language code gets an empty corpus, and that is cached too.
    if (is_help_language(lang)) {
        for (const ContentsSection& section : contents(lang)) {
            const QString label = section.number + QStringLiteral(". ") + section.title;
            for (const ContentsEntry& entry : section.entries) {
                const std::optional<Article> article = load_article(lang, entry.slug);
                // The index is not checked against the files, so an entry with a malformed slug or
                // without an article is left out here.
                if (!article) continue;
                corpus.append(make_corpus_entry(entry.slug, article->front_matter.title, label,
                                                article->body));
            }
        }
    }
    return cache.emplace(lang, std::move(corpus)).first->second;
}

QList<SearchHit> search_in(const QList<CorpusEntry>& corpus, const QString& query) {
    const QString needle = normalize_for_search(query.trimmed().left(kMaxQuery));
    // Besides cutting off one-letter queries, this keeps an empty needle out of the loop below,
    // which would find it at the same place forever.
    if (needle.size() < 2) return {};
    struct Ranked {
        SearchHit hit;
        bool title_matched;
    };
    QList<Ranked> ranked;
    for (const CorpusEntry& entry : corpus) {
        int count = 0;
        qsizetype first = -1;
        // Goes on behind the whole match, so overlapping ones are not counted: "aa" in "aaaa"
        // gives 2.
        for (qsizetype at = entry.norm_text.indexOf(needle); at >= 0;
             at = entry.norm_text.indexOf(needle, at + needle.size())) {
            if (first < 0) first = at;
            ++count;
        }
        const bool title_matched = entry.norm_title.contains(needle);
        if (count == 0 && !title_matched) continue;
        // A hit in the title alone keeps these values: no matches, an empty snippet and position
        // 0.
        SearchHit hit{entry.slug, entry.title, entry.section, count, {}, 0};
        if (first >= 0) {
            hit.position = int(first);
            hit.snippet = match_snippet(entry.text, first);
        }
        ranked.append({std::move(hit), title_matched});
    }
    // A title match with no hit in the text still comes before an article with nine. Equal ones
    // stay in the order of the contents, which needs the stable sort.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.title_matched != b.title_matched) return a.title_matched;
        return a.hit.matches > b.hit.matches;
    });
    QList<SearchHit> hits;
    hits.reserve(ranked.size());
    for (Ranked& r : ranked) hits.append(std::move(r.hit));
    return hits;
}

QList<SearchHit> search(const QString& lang, const QString& query) {
    return search_in(search_corpus(lang), query);
}

}  // namespace qel_app::help
