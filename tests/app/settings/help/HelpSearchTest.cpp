/*
 * Checks how help text is normalized, searched and excerpted, with a Python run as an independent
 * oracle for letter folding. Small corpora are built from title and body pairs, queried through
 * search_in, and their hits compared by slug, count, position and snippet. Behind these checks
 * stands one rule: normalizing keeps the length of a text, so a position found in the normalized
 * text also indexes the plain one. The last test goes through the shared corpus of a language and
 * depends on its call order, since its first search sets the baseline of file reads.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpSearch.h"
#include "tests/app/QtPrinters.h"
#include "tests/editor/OutsideTool.h"

namespace qel_app::help {
namespace {

QString help_search_u(const char* s) {
    return QString::fromUtf8(s);
}

// Python's str.lower() is the full mapping; the simple one of "İ" is the first code point of it.
constexpr const char* kNormalizeOracle = R"PY(
import json, unicodedata
out = {}
for cp in range(0xC0, 0x250):
    low = chr(cp).lower()
    if len(low) != 1:
        low = low[0]
    if 0xC0 <= ord(low) < 0x250:
        parts = [p for p in unicodedata.decomposition(low).split() if not p.startswith('<')]
        if parts and unicodedata.category(chr(int(parts[0], 16))).startswith('L'):
            low = chr(int(parts[0], 16))
    out['%04X' % cp] = '%04X' % ord(low)
print(json.dumps(out))
)PY";

// The range runs from U+00C0 up to U+024F. Python folds each code point by its own Unicode tables,
// so a disagreement points at one exact letter, whose hex key is in the failure message.
TEST(HelpSearch, NormalizeAgreesWithPythonUnicodedataOverLatin) {
    if (!editor::test::have_tool("python3")) GTEST_SKIP() << "python3 is not installed";
    editor::test::TempDir dir;
    const auto script = dir.write("normalize.py", kNormalizeOracle);
    const auto run =
        editor::test::run_tool("python3 " + editor::test::shell_quote(script.string()), "");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QJsonObject expected =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    // 0x250 - 0xC0 is 592 - 192 = 400 entries. Output that failed to parse would give an empty
    // object and stop here, before 400 separate mismatches.
    ASSERT_EQ(expected.size(), 0x250 - 0xC0);
    for (char16_t cp = 0xC0; cp < 0x250; ++cp) {
        // Has to spell the key as the script's '%04X' does: U+00E9 becomes "00e9" from arg() and
        // "00E9" after toUpper().
        const QString key = QStringLiteral("%1").arg(int(cp), 4, 16, QLatin1Char('0')).toUpper();
        const QString got = normalize_for_search(QString(QChar(cp)));
        // Fatal, because got[0] is read next and an empty result would have no such character.
        ASSERT_EQ(got.size(), 1) << key.toStdString();
        EXPECT_EQ(
            QStringLiteral("%1").arg(int(got[0].unicode()), 4, 16, QLatin1Char('0')).toUpper(),
            expected.value(key).toString())
            << key.toStdString();
    }
}

TEST(HelpSearch, NormalizeKeepsEveryLength) {
    const struct {
        const char* text;
        const char* normalized;
    } cases[] = {
        {"ЁЖИК ёжик Ежик", "ежик ежик ежик"},
        {"İ", "i"},  // full lower-casing makes it two units and shifts every later position
        {"Straße Ø Œ", "straße ø œ"},
        {"Café ÀÑ ǅ", "cafe an d"},
        {"ΣΑΣ", "σασ"},  // no final sigma: that is the full mapping's context rule
        {"\xF0\x90\x90\x80x", "\xF0\x90\x90\xA8x"},  // a letter outside the BMP, as a pair
        {"ABC-123", "abc-123"},
        {"", ""},
    };
    // Equal size matters as much as equal text: a folding that grew or shrank would move later
    // matches away from their place in the original.
    for (const auto& c : cases) {
        const QString text = help_search_u(c.text);
        const QString normalized = normalize_for_search(text);
        EXPECT_EQ(normalized, help_search_u(c.normalized)) << c.text;
        EXPECT_EQ(normalized.size(), text.size()) << c.text;
    }
    // A lone surrogate passes through as it is.
    const QString lone(QChar(0xD800));
    EXPECT_EQ(normalize_for_search(lone), lone);
}

// The expected values describe a window of 120 characters that starts 40 before the match, or at 0
// when the match is nearer the beginning. An ellipsis marks each side where text was cut.
TEST(HelpSearch, Snippets) {
    const QString text = QString(300, QLatin1Char('x'));
    const QString ell(QChar(0x2026));
    EXPECT_EQ(match_snippet(text, 10), QString(120, QLatin1Char('x')) + ell);
    EXPECT_EQ(match_snippet(text, 40), QString(120, QLatin1Char('x')) + ell);
    // 41 - 40 = 1, so one character is lost on the left and the leading ellipsis appears; at
    // position 40 the window still starts at 0.
    EXPECT_EQ(match_snippet(text, 41), ell + QString(120, QLatin1Char('x')) + ell);
    EXPECT_EQ(match_snippet(text, 200), ell + QString(120, QLatin1Char('x')) + ell);
    // The window starts at 250 - 40 = 210 and the text ends at 300, which leaves 90 characters and
    // nothing cut on the right.
    EXPECT_EQ(match_snippet(text, 250), ell + QString(90, QLatin1Char('x')));
    EXPECT_EQ(match_snippet(QString(160, QLatin1Char('x')), 0),
              QString(120, QLatin1Char('x')) + ell);
    // A text of exactly 120 characters fits whole and gets no ellipsis.
    EXPECT_EQ(match_snippet(QString(120, QLatin1Char('x')), 0), QString(120, QLatin1Char('x')));
    EXPECT_EQ(match_snippet(help_search_u("short  text\n here"), 3),
              help_search_u("short text here"));
    // The window is cut first, then white space collapses.
    EXPECT_EQ(match_snippet(QString(50, QLatin1Char(' ')) + help_search_u("word"), 50),
              ell + help_search_u("word"));
}

// Slugs are numbered from 1 in the order given, so "00-a/a3" in an expectation means the third
// pair. All entries share the section "1. A".
QList<CorpusEntry> corpus(std::initializer_list<std::pair<const char*, const char*>> articles) {
    QList<CorpusEntry> list;
    int n = 0;
    for (const auto& [title, body] : articles)
        list.append(make_corpus_entry(QStringLiteral("00-a/a%1").arg(++n), help_search_u(title),
                                      help_search_u("1. A"), help_search_u(body)));
    return list;
}

QStringList slugs(const QList<SearchHit>& hits) {
    QStringList out;
    for (const SearchHit& h : hits) out.append(h.slug);
    return out;
}

TEST(HelpSearch, FoldsCaseAndDiacriticsAndCapsTheQuery) {
    const QList<CorpusEntry> c = corpus({{"T", "про ежик"},
                                         {"T", "**Ежик** идёт"},
                                         {"T", "а ёжик тоже"},
                                         {"T", "ни одного"},
                                         {"T", "Café au lait"}});
    EXPECT_EQ(slugs(search_in(c, help_search_u("ЁЖИК"))),
              (QStringList{"00-a/a1", "00-a/a2", "00-a/a3"}));
    EXPECT_EQ(slugs(search_in(c, help_search_u("cafe"))), QStringList{"00-a/a5"});
    EXPECT_EQ(slugs(search_in(c, help_search_u("  CAFÉ  "))), QStringList{"00-a/a5"});
    // Each of these trims to fewer than two characters, and such a query finds nothing instead of
    // matching nearly every article.
    for (const char* nothing : {"É", "a  ", "", "  "})
        EXPECT_TRUE(search_in(c, help_search_u(nothing)).isEmpty()) << nothing;

    // The head is exactly 200 characters, the length at which a query is cut. Its two halves
    // differ, so a shifted match cannot pass for a real one.
    const QString head = QString(100, QLatin1Char('k')) + QString(100, QLatin1Char('m'));
    const QList<CorpusEntry> capped =
        corpus({{"T", qPrintable(help_search_u("text ") + head + help_search_u(" end"))}});
    // The query has 300 characters; after the cut at 200 the z's are gone and the head alone is
    // found.
    EXPECT_EQ(search_in(capped, head + QString(100, QLatin1Char('z'))).size(), 1);
    // Here 199 + 2 = 201 characters are cut to 200, so one z stays in the query and the text has
    // no such run. A shorter limit would drop that z and wrongly match.
    EXPECT_TRUE(search_in(capped, head.mid(1) + help_search_u("zz")).isEmpty());
}

TEST(HelpSearch, CountsPlacesAndOrdersHits) {
    const QString fifty = QStringList(50, help_search_u("word")).join(QLatin1Char(' '));
    const QList<CorpusEntry> c = corpus({{"Plain", qPrintable(fifty)},
                                         {"Word in title", "nothing here"},
                                         {"Word twice", "word and word"},
                                         {"Other", "aaaa word"},
                                         {"Word once", "one word"}});
    // By title come a3 with 2 body matches, a5 with 1 and a2 with 0; the remaining a1 with 50 and
    // a4 with 1 follow. So a title hit without any body match still outranks fifty places in a
    // body.
    const QList<SearchHit> hits = search_in(c, help_search_u("Word"));
    // Title matches first, by count; then the rest by count; ties keep contents order.
    EXPECT_EQ(slugs(hits), (QStringList{"00-a/a3", "00-a/a5", "00-a/a2", "00-a/a1", "00-a/a4"}));
    ASSERT_EQ(hits.size(), 5);
    EXPECT_EQ(hits[0].matches, 2);
    EXPECT_EQ(hits[2].matches, 0);
    EXPECT_EQ(hits[2].position, 0);
    EXPECT_TRUE(hits[2].snippet.isEmpty());
    EXPECT_EQ(hits[2].title, help_search_u("Word in title"));
    EXPECT_EQ(hits[2].section, help_search_u("1. A"));
    EXPECT_EQ(hits[3].matches, 50);
    EXPECT_EQ(hits[4].position, 5);
    EXPECT_EQ(hits[4].snippet, help_search_u("aaaa word"));

    const QList<SearchHit> aa = search_in(c, help_search_u("aa"));
    ASSERT_EQ(aa.size(), 1);
    EXPECT_EQ(aa[0].matches, 2);  // non-overlapping: not 3

    // The needle stands after 41 dots, one more than the snippet keeps before a match, so one dot
    // is cut and 40 remain behind the ellipsis.
    const QString before =
        QString(41, QLatin1Char('.')) + help_search_u("needle ") + QString(200, QLatin1Char('.'));
    const QList<SearchHit> far =
        search_in(corpus({{"T", qPrintable(before)}}), help_search_u("needle"));
    ASSERT_EQ(far.size(), 1);
    EXPECT_EQ(far[0].position, 41);
    EXPECT_TRUE(far[0].snippet.startsWith(QChar(0x2026)));
    EXPECT_TRUE(far[0].snippet.startsWith(QChar(0x2026) + QString(40, QLatin1Char('.')) +
                                          help_search_u("needle")));
}

TEST(HelpSearch, PositionsInTheTextMatchTheNormalizedText) {
    // The snippet is cut from the plain text at the normalized position: they must agree.
    const QList<CorpusEntry> c = corpus({{"T", "**İstanbul** ёлка, then the Needle"}});
    const QList<SearchHit> hits = search_in(c, help_search_u("needle"));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(c[0].text.mid(hits[0].position, 6), help_search_u("Needle"));
}

TEST(HelpSearch, ASecondSearchReadsNoResource) {
    search(help_search_u("en"), help_search_u("qel"));
    // Taken after the first search, which may itself read files; from here on the count must stand
    // still.
    const qsizetype reads = help_file_reads();
    // The address is compared as well as the read count, since a corpus rebuilt from cached files
    // would read nothing and still be a new object.
    const QList<CorpusEntry>* first = &search_corpus(help_search_u("en"));
    search(help_search_u("en"), help_search_u("file"));
    search(help_search_u("en"), help_search_u("qel"));
    EXPECT_EQ(help_file_reads(), reads);
    EXPECT_EQ(&search_corpus(help_search_u("en")), first);
    // A language without help has an empty corpus, and asking again reads nothing either.
    EXPECT_TRUE(search(help_search_u("de"), help_search_u("qel")).isEmpty());
    EXPECT_TRUE(search_corpus(help_search_u("de")).isEmpty());
    EXPECT_EQ(help_file_reads(), reads);
    // Asked again after "de" has been looked up: adding a language must not move the corpus that
    // callers already hold by reference.
    EXPECT_EQ(&search_corpus(help_search_u("en")), first);
}

}  // namespace
}  // namespace qel_app::help
