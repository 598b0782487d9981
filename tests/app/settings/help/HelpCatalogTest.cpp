/*
 * Checks how the help is read: index text becomes numbered contents, an article file splits into
 * front matter and body, and a link becomes an article, an outside address or a refusal. The
 * parsing tests feed strings straight to the functions, while the loading tests go through
 * load_article, where the slug, front matter and anchor rules meet on files. Many rules are tables
 * of inputs with expected results, and a failing row prints its input.
 */
#include <gtest/gtest.h>

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/settings/help/HelpCatalog.h"
#include "tests/app/QtPrinters.h"

namespace qel_app::help {

// GoogleTest finds this printer by argument-dependent lookup, which does not look into an unnamed
// namespace, so it stands before that namespace opens.
static void PrintTo(const HelpTarget& t, std::ostream* os) {
    *os << "HelpTarget{" << t.slug.toStdString() << ", " << t.anchor.toStdString() << '}';
}

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

TEST(HelpCatalog, IndexIsRenumberedAndListed) {
    // Two headings count as sections here, 00. and 10., and become 1 and 2 by their order. The
    // lines "### 5. X" and "### 10 Editing" stay as they are and use up no number, so Editing text
    // is 2 and not 4. Entries are numbered within their section, while a link before the first
    // section or without .md is left alone.
    const QString index =
        u("# Help\n"
          "- [Early](00-a/early.md) · task\n"
          "## Section map\n"
          "\n"
          "### 00.   Getting started  \n"
          "- [What is Qel](00-getting-started/what-is-qel.md) · concept\n"
          "- [Projects](00-getting-started/projects.md) · concept+task\n"
          "- [X](foo)\n"
          "text between\n"
          "### 5. X\n"
          "### 10 Editing\n"
          "### 10. Editing text\n"
          "- [Wrap](10-editing/word-wrap.md)\n"
          "- [Nested](a/b.md) · task\n");
    QList<ContentsSection> sections;
    // Apart from the numbers the text comes back unchanged, even the spaces around Getting
    // started; the trimmed title goes into the section list.
    EXPECT_EQ(parse_index(index, &sections),
              u("# Help\n"
                "- [Early](00-a/early.md) · task\n"
                "## Section map\n"
                "\n"
                "### 1.   Getting started  \n"
                "- 1.1 [What is Qel](00-getting-started/what-is-qel.md) · concept\n"
                "- 1.2 [Projects](00-getting-started/projects.md) · concept+task\n"
                "- [X](foo)\n"
                "text between\n"
                "### 5. X\n"
                "### 10 Editing\n"
                "### 2. Editing text\n"
                "- 2.1 [Wrap](10-editing/word-wrap.md)\n"
                "- 2.2 [Nested](a/b.md) · task\n"));
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0].number, u("1"));
    EXPECT_EQ(sections[0].title, u("Getting started"));
    ASSERT_EQ(sections[0].entries.size(), 2);
    EXPECT_EQ(sections[0].entries[1].slug, u("00-getting-started/projects"));
    EXPECT_EQ(sections[0].entries[1].title, u("Projects"));
    EXPECT_EQ(sections[0].entries[1].number, u("1.2"));
    EXPECT_EQ(sections[1].title, u("Editing text"));
    ASSERT_EQ(sections[1].entries.size(), 2);
    EXPECT_EQ(sections[1].entries[1].slug, u("a/b"));
    EXPECT_EQ(sections[1].entries[1].number, u("2.2"));
    EXPECT_EQ(parse_index(index), parse_index(index, &sections));
}

// An empty parent gives the bare number, and a parent such as 1.4 is joined to it with a dot, so
// one function serves all depths of the outline.
TEST(HelpCatalog, OutlineNumbers) {
    EXPECT_EQ(outline_number(QString(), 3), u("3"));
    EXPECT_EQ(outline_number(u("2"), 11), u("2.11"));
    EXPECT_EQ(outline_number(u("1.4"), 1), u("1.4.1"));
}

TEST(HelpCatalog, FrontMatterNeedsBothMarkers) {
    const struct {
        const char* text;
        // Offset just after the closing line's LF, or 0 when there is no front matter. In the
        // first row it is 4 + 9 + 4 = 17, so the blank lines that follow are not part of it.
        qsizetype end;
        const char* title;
    } cases[] = {
        {"---\ntitle: A\n---\n\n\ntext", 17, "A"},
        {"---\n---\nbody", 8, ""},      // the opening LF also opens the closing line
        {"---\ntitle: A\n---", 0, ""},  // the closing line needs its LF
        {"---\ntitle: A\nbody", 0, ""},
        {"--- \ntitle: A\n---\n", 0, ""},
        {"\n---\ntitle: A\n---\n", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(front_matter_end(u(c.text)), c.end) << c.text;
        EXPECT_EQ(parse_front_matter(u(c.text)).title, u(c.title)) << c.text;
    }
}

TEST(HelpCatalog, FrontMatterKeys) {
    // A repeated key takes its last value, the value starts after the first colon and is trimmed,
    // and keys are case-sensitive. So title ends as "New: with colon", and the Title line, the
    // unknown key and the line without a colon have no effect.
    const FrontMatter fm =
        parse_front_matter(u("---\n"
                             "title: Old\n"
                             "title:  New: with colon  \n"
                             "Title: case matters\n"
                             "a line without a colon\n"
                             "unknown: x\n"
                             "slug: 30-files/saving\n"
                             "type: concept\n"
                             "status: shipped\n"
                             "applies_to: [text, , markdown ]\n"
                             "modes: Normal\n"
                             "related: []\n"
                             "updated: 2026-12-17\n"
                             "---\n"));
    EXPECT_EQ(fm.title, u("New: with colon"));
    EXPECT_EQ(fm.slug, u("30-files/saving"));
    EXPECT_EQ(fm.type, u("concept"));
    EXPECT_EQ(fm.status, u("shipped"));
    EXPECT_EQ(fm.applies_to, (QStringList{"text", "markdown"}));
    EXPECT_EQ(fm.modes, QStringList{"orma"});
    EXPECT_TRUE(fm.related.isEmpty());
    EXPECT_EQ(fm.updated, QDate(2026, 12, 17));
    // A date that is not written year-month-day or is not in the calendar, such as February 30,
    // leaves updated null.
    for (const char* bad : {"2026-02-30", "17.12.2026", "2026-13-01", "tomorrow", ""})
        EXPECT_TRUE(
            parse_front_matter(u("---\nupdated: ") + u(bad) + u("\n---\n")).updated.isNull())
            << bad;
}

TEST(HelpCatalog, ListValues) {
    // The first and last characters are cut off whatever they are, which turns Normal into orma;
    // the rest is split at commas and trimmed, and empty items are dropped.
    const struct {
        const char* value;
        QStringList items;
    } cases[] = {
        {"[a, b, c]", {"a", "b", "c"}},
        {"[text, , markdown ]", {"text", "markdown"}},
        {"Normal", {"orma"}},
        {"[]", {}},
        {"[", {}},
        {"", {}},
        {"[ , ,]", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_list_value(u(c.value)), c.items) << c.value;
}

TEST(HelpCatalog, SlugAndAnchorRules) {
    for (const char* slug : {"00-getting-started/what-is-qel", "99-reference/legal", "12-a/b1"})
        EXPECT_TRUE(is_slug_path(u(slug))) << slug;
    // These break the form of one folder and one name joined by a slash: a one-digit prefix,
    // capitals, a third part, a dot, a space, an underscore or an empty name. Refusing dots also
    // keeps ".." out of the path.
    for (const char* slug : {"README", "0-a/b", "00-A/b", "00-a/b/c", "00-a/../b", "00-a/b.md",
                             "00-a/", "00-a/b c", "00_a/b", ""})
        EXPECT_FALSE(is_slug_path(u(slug))) << slug;
    EXPECT_TRUE(is_anchor_id(u("external-changes")));
    // 64 characters is the longest id accepted; the 65 below are refused.
    EXPECT_TRUE(is_anchor_id(QString(64, QLatin1Char('a'))));
    for (const QString& anchor :
         {QString(65, QLatin1Char('a')), u("Bad_Anchor"), u("a--b"), u("-a"), u("a-"), u("")})
        EXPECT_FALSE(is_anchor_id(anchor)) << anchor.toStdString();
}

TEST(HelpCatalog, LoadArticleReadsFrontMatterBodyAndAnchors) {
    const std::optional<Article> keys = load_article(u("en"), u("98-fixtures/keys"));
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->front_matter.title, u("New"));
    EXPECT_EQ(keys->front_matter.slug, u("98-fixtures/keys"));
    EXPECT_TRUE(keys->front_matter.updated.isNull());
    EXPECT_EQ(keys->body, u("# One\n\n```\n# not a heading {#no}\n```\n\n## Two\n"));
    // The value is the heading's ordinal, counted from 0: One is 0 and the line inside the fence
    // is not counted, so Two is 1.
    EXPECT_EQ(keys->anchors, (QHash<QString, int>{{"two", 1}}));

    const std::optional<Article> blank = load_article(u("en"), u("98-fixtures/blank-lines-after"));
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(blank->front_matter.title, u("A"));
    EXPECT_EQ(blank->body, u("text"));

    // Without a closing line the whole file is body, its "---" included, and its markers still go.
    const std::optional<Article> open = load_article(u("en"), u("98-fixtures/no-closing"));
    ASSERT_TRUE(open.has_value());
    EXPECT_TRUE(open->front_matter.title.isEmpty());
    EXPECT_EQ(open->body, u("---\ntitle: A\nslug: x\n\n# Body\n\n## Next\n"));
    EXPECT_EQ(open->anchors, (QHash<QString, int>{{"top", 0}, {"next", 1}}));

    const std::optional<Article> unclosed =
        load_article(u("en"), u("98-fixtures/closing-without-lf"));
    ASSERT_TRUE(unclosed.has_value());
    EXPECT_TRUE(unclosed->front_matter.title.isEmpty());
    // Without an LF after the last marker the front matter does not close, so here too the file is
    // all body and the title stays empty.
    EXPECT_EQ(unclosed->body, u("---\ntitle: A\n---"));
}

TEST(HelpCatalog, LoadArticleRefuses) {
    // Language and slug are both checked: EN in capitals is refused, and so are paths with "..",
    // even one that would lead back to an article named in the normal way.
    const struct {
        const char* lang;
        const char* slug;
    } cases[] = {
        {"en", "README"},
        {"de", "00-getting-started/what-is-qel"},
        {"EN", "00-getting-started/what-is-qel"},
        {"", "00-getting-started/what-is-qel"},
        {"en", "00-getting-started/../00-getting-started/what-is-qel"},
        {"en", "../en/00-getting-started/what-is-qel"},
        {"en", "98-fixtures/empty"},
        {"en", "98-fixtures/missing"},
        {"ru", "98-fixtures/keys"},  // no fallback to another language
    };
    for (const auto& c : cases)
        EXPECT_FALSE(load_article(u(c.lang), u(c.slug)).has_value()) << c.lang << " " << c.slug;
    EXPECT_TRUE(read_help_file(u("en"), u("98-fixtures/missing.md")).isEmpty());
}

TEST(HelpCatalog, LanguagesWithoutHelpHaveNoContents) {
    for (const char* lang : {"de", "EN", "", "en/..", "ru_RU"}) {
        EXPECT_FALSE(is_help_language(u(lang))) << lang;
        EXPECT_TRUE(contents(u(lang)).isEmpty()) << lang;
        EXPECT_TRUE(contents_markdown(u(lang)).isEmpty()) << lang;
    }
    for (const char* lang : {"en", "ru", "es"}) EXPECT_TRUE(is_help_language(u(lang)));
}

TEST(HelpCatalog, ResolveLink) {
    // Relative links start from the folder of the current article, so
    // "../40-large-files/large-files.md" from here gives 40-large-files/large-files. From the
    // index, whose slug is empty, "projects.md" has no folder and is refused.
    const QString here = u("00-getting-started/what-is-qel");
    const QString anchor65(65, QLatin1Char('a'));
    const struct {
        QString current;
        QString href;
        // Holds one of three kinds: a QUrl for an outside address, a HelpTarget for a place in the
        // help, or the href itself as a string when it is refused. An empty slug in a HelpTarget
        // stands for the index.
        LinkTarget target;
    } cases[] = {
        {here, u("https://example.org/a?b#c"), QUrl(u("https://example.org/a?b#c"))},
        {here, u("http://example.org"), QUrl(u("http://example.org"))},
        {here, u("mailto:someone@example.org"), QUrl(u("mailto:someone@example.org"))},
        {here, u("file:///etc/passwd"), u("file:///etc/passwd")},
        {here, u("javascript:alert(1)"), u("javascript:alert(1)")},
        {here, u("/etc/passwd"), u("/etc/passwd")},
        {here, u("C:/x.md"), u("C:/x.md")},
        {here, u("C:\\x.md"), u("C:\\x.md")},
        {here, u("foo.md#Bad_Anchor"), u("foo.md#Bad_Anchor")},
        {here, u("foo.md#") + anchor65, u("foo.md#") + anchor65},
        {here, u("#external-changes"), HelpTarget{here, u("external-changes")}},
        {QString(), u("#x"), HelpTarget{QString(), u("x")}},
        {here, u("../README.md"), HelpTarget{}},
        {u("99-reference/legal"), u("../README.md#top"), HelpTarget{QString(), u("top")}},
        {QString(), u("README.md"), HelpTarget{}},
        {here, u("../../x.md"), u("../../x.md")},
        {here, u("../40-large-files/large-files.md"),
         HelpTarget{u("40-large-files/large-files"), {}}},
        {here, u("interface-overview.md"),
         HelpTarget{u("00-getting-started/interface-overview"), {}}},
        {here, u("./interface-overview.md#a-b"),
         HelpTarget{u("00-getting-started/interface-overview"), u("a-b")}},
        {here, u("..\\30-files//saving.md"), HelpTarget{u("30-files/saving"), {}}},
        {QString(), u("00-getting-started/projects.md"),
         HelpTarget{u("00-getting-started/projects"), {}}},
        {QString(), u("projects.md"), u("projects.md")},
        {here, u("interface-overview"), u("interface-overview")},
        {here, u("Interface-Overview.md"), u("Interface-Overview.md")},
        {here, u("../00-getting-started/a/b.md"), u("../00-getting-started/a/b.md")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_link(c.current, c.href), c.target)
            << c.current.toStdString() << " " << c.href.toStdString();
}

}  // namespace
}  // namespace qel_app::help
