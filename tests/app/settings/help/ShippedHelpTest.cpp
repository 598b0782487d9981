// The help as it ships: the three indexes, the 108 articles and every link and anchor in them. The
// window jumps to a heading by the ordinal the line scanner gives; it counts Qt's heading blocks,
// so the two must agree in every article (and so must markdown-it, the parser the preview uses).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <filesystem>
#include <variant>

#include "app/frame/AppConstants.h"
#include "app/settings/help/HelpCatalog.h"
#include "app/settings/help/HelpMarkdown.h"
#include "tests/app/QtPrinters.h"
#include "tests/editor/OutsideTool.h"

// Failure messages name slugs and links as text.
static std::ostream& operator<<(std::ostream& os, const QString& s) {
    return os << s.toStdString();
}

namespace qel_app::help {
namespace {

// The expected facts about one article. The anchors must be listed in sorted order, because they
// are compared with the sorted keys of the loaded article.
struct Row {
    const char* slug;
    const char* type;
    QStringList anchors;
};

// The order is part of the expectation: the contents must list the articles exactly so. A new
// article needs its row in the right place, with its type and its anchors, and a new folder needs
// an entry in kSectionFolders too.
const Row kArticles[] = {
    {"00-getting-started/what-is-qel", "concept", {}},
    {"00-getting-started/interface-overview", "concept", {}},
    {"00-getting-started/opening-files", "task", {}},
    {"00-getting-started/projects", "task", {}},
    {"10-editing/caret-and-selection", "task", {}},
    {"10-editing/multi-caret", "task", {}},
    {"10-editing/indent-brackets-folding", "task", {}},
    {"10-editing/word-wrap", "task", {}},
    {"20-search/find-replace", "task", {}},
    {"20-search/find-in-files", "task", {}},
    {"30-files/encoding-eol", "task", {}},
    {"30-files/saving", "concept", {}},
    {"30-files/unsaved-changes-external-changes",
     "task",
     {"changed-meanwhile", "external-changes"}},
    {"30-files/recent-files", "task", {}},
    {"40-large-files/large-files", "concept", {"disabled-features"}},
    {"50-language/syntax-highlighting", "task", {}},
    {"50-language/lsp", "task", {}},
    {"60-formats/csv", "task", {}},
    {"60-formats/html", "task", {}},
    {"60-formats/markdown", "task", {}},
    {"60-formats/books", "task", {}},
    {"60-formats/pdf", "task", {}},
    {"60-formats/rich-text", "task", {}},
    {"60-formats/images", "task", {}},
    {"70-git/overview", "task", {}},
    {"80-personalize/themes", "task", {}},
    {"80-personalize/fonts", "task", {}},
    {"80-personalize/zoom", "task", {}},
    {"80-personalize/settings", "reference", {}},
    {"90-plugins/plugins-panel", "task", {}},
    {"90-plugins/sdk", "task", {}},
    {"99-reference/shortcuts", "reference", {}},
    {"99-reference/commands", "reference", {}},
    {"99-reference/glossary", "reference", {}},
    {"99-reference/legal", "reference", {}},
    {"99-reference/troubleshooting", "reference", {}},
};
// The position gives the section number: "30" is at index 3, so its articles belong to section 4.
const QStringList kSectionFolders = {"00", "10", "20", "30", "40", "50",
                                     "60", "70", "80", "90", "99"};

// Returns null for a slug that is not in the table, which is how a stale "related" entry in the
// front matter is found.
const Row* row_of(const QString& slug) {
    for (const Row& row : kArticles)
        if (slug == QLatin1String(row.slug)) return &row;
    return nullptr;
}

// Shared by the link and the heading helper, so both see the same parse. HTML is off, so tags in
// an article cannot add links or headings.
QTextDocument::MarkdownFeatures help_dialect() {
    return QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                           QTextDocument::MarkdownNoHTML);
}

// Every link target as Qt's importer makes it, so autolinks and anything else count too.
QStringList qt_links(const QString& markdown) {
    QTextDocument doc;
    doc.setMarkdown(markdown, help_dialect());
    QStringList hrefs;
    // Links are character formats on fragments, so each block is walked piece by piece. A link
    // that is partly bold makes several fragments with one address.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                hrefs.append(it.fragment().charFormat().anchorHref());
    // Drops those repeats and keeps the first of each, so the result is still in reading order,
    // which the contents test relies on.
    hrefs.removeDuplicates();
    return hrefs;
}

QList<int> qt_heading_levels(const QString& markdown) {
    QTextDocument doc;
    doc.setMarkdown(markdown, help_dialect());
    QList<int> levels;
    // A level of 0 means an ordinary block; headings carry 1 to 6.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().headingLevel() > 0) levels.append(b.blockFormat().headingLevel());
    return levels;
}

// The headings the line scanner sees, asked of the scanner itself: every line gets a marker named
// by its index, and the map says which lines it took for headings and in which order.
QList<int> scanner_heading_levels(const QString& body) {
    QStringList lines = body.split(QLatin1Char('\n'));
    // A line of hashes alone is no heading to the scanner; a marker would make it one.
    static const QRegularExpression hashes_only(QStringLiteral("^#*$"));
    for (int i = 0; i < lines.size(); ++i)
        if (!hashes_only.match(lines[i]).hasMatch())
            lines[i] += QStringLiteral(" {#line%1}").arg(i);
    // Line indexes make every marker name unique, so no heading can hide another in the map and
    // its size is the number of headings.
    QHash<QString, int> ordinal_of;
    extract_heading_anchors(lines.join(QLatin1Char('\n')), &ordinal_of);
    // Filled by ordinal, because a hash is walked in no useful order. This needs ordinals that run
    // from 0 without gaps.
    QList<int> levels(ordinal_of.size(), 0);
    for (auto it = ordinal_of.begin(); it != ordinal_of.end(); ++it) {
        // mid(4) drops the word "line" from the marker name and leaves the index.
        const QString& line = lines[it.key().mid(4).toInt()];
        int hashes = 0;
        while (line[hashes] == QLatin1Char('#')) ++hashes;
        levels[it.value()] = hashes;
    }
    return levels;
}

std::filesystem::path markdown_it_script() {
    // The environment variable wins over the path compiled in, so a cache elsewhere can be used
    // without building again.
    const QByteArray env = qgetenv("QEL_TEST_DATA_CACHE");
    const std::filesystem::path cache = env.isEmpty() ? std::filesystem::path(QEL_TEST_DATA_CACHE)
                                                      : std::filesystem::path(env.toStdString());
    return cache / "markdown-it/dist/markdown-it.js";
}

// Heading levels of each body by markdown-it (HTML off, as the help shows no HTML).
constexpr const char* kMarkdownItDriver = R"JS(
const markdownit = require(process.argv[2]);
const md = markdownit({html: false});
const bodies = JSON.parse(require('fs').readFileSync(0, 'utf8'));
console.log(JSON.stringify(bodies.map(b => md.parse(b, {})
    .filter(t => t.type === 'heading_open').map(t => Number(t.tag.slice(1))))));
)JS";

// The parameter is the language code, so each TEST_P below runs once for every language listed at
// the instantiation.
class ShippedHelp : public ::testing::TestWithParam<const char*> {
  protected:
    QString lang() const { return QString::fromLatin1(GetParam()); }
};

TEST_P(ShippedHelp, ContentsListTheCatalogueInItsOrder) {
    const QList<ContentsSection> sections = contents(lang());
    // Fatal, since the section index is used on kSectionFolders in the loop.
    ASSERT_EQ(sections.size(), kSectionFolders.size());
    QStringList slugs;
    for (int s = 0; s < sections.size(); ++s) {
        EXPECT_EQ(sections[s].number, QString::number(s + 1));
        EXPECT_FALSE(sections[s].title.isEmpty());
        for (int e = 0; e < sections[s].entries.size(); ++e) {
            const ContentsEntry& entry = sections[s].entries[e];
            EXPECT_TRUE(entry.slug.startsWith(kSectionFolders[s] + QLatin1Char('-'))) << entry.slug;
            // Numbers count from 1 on both levels: the second entry of the fourth section is
            // "4.2".
            EXPECT_EQ(entry.number, QStringLiteral("%1.%2").arg(s + 1).arg(e + 1));
            EXPECT_FALSE(entry.title.isEmpty());
            slugs.append(entry.slug);
        }
    }
    QStringList expected;
    for (const Row& row : kArticles) expected.append(QString::fromLatin1(row.slug));
    EXPECT_EQ(slugs, expected);
    // The contents page links every entry, and nothing else.
    QStringList targets;
    // The contents page belongs to no article, so its links are resolved from an empty slug.
    // Comparing the targets as a list catches a missing link, an extra one and a wrong order
    // together.
    for (const QString& href : qt_links(contents_markdown(lang()))) {
        const LinkTarget target = resolve_link(QString(), href);
        ASSERT_TRUE(std::holds_alternative<HelpTarget>(target)) << href;
        targets.append(std::get<HelpTarget>(target).slug);
    }
    EXPECT_EQ(targets, expected);
}

// Goes through the table and not the folder, so a file missing in one language fails under its
// slug. The slug in the front matter must repeat the path, which catches a header copied from
// another article.
TEST_P(ShippedHelp, EveryArticleLoadsWithTheCataloguesFrontMatter) {
    for (const Row& row : kArticles) {
        const QString slug = QString::fromLatin1(row.slug);
        const std::optional<Article> article = load_article(lang(), slug);
        ASSERT_TRUE(article.has_value()) << slug;
        const FrontMatter& fm = article->front_matter;
        EXPECT_FALSE(fm.title.isEmpty()) << slug;
        EXPECT_EQ(fm.slug, slug);
        EXPECT_EQ(fm.type, QLatin1String(row.type)) << slug;
        EXPECT_EQ(fm.status, QLatin1String("shipped")) << slug;
        EXPECT_TRUE(fm.updated.isValid()) << slug;
        EXPECT_FALSE(fm.applies_to.isEmpty()) << slug;
        EXPECT_FALSE(fm.modes.isEmpty()) << slug;
        // Related articles are named by bare slug, without folder steps or extension, so a table
        // lookup is enough.
        for (const QString& related : fm.related)
            EXPECT_NE(row_of(related), nullptr) << slug << " names " << related;
        // Sorted so that the comparison does not depend on the order in which the container gives
        // its keys.
        QStringList anchors = article->anchors.keys();
        anchors.sort();
        EXPECT_EQ(anchors, row.anchors) << slug;
        EXPECT_FALSE(article->body.trimmed().isEmpty()) << slug;
    }
}

// Each link is followed in three steps: it must resolve to a help target, the target must load in
// the same language, and an anchor must exist in the article loaded. A translation that lost an
// anchor therefore fails even if the English text has it.
TEST_P(ShippedHelp, EveryLinkLeadsToAnArticleAndAnchorOrTheContents) {
    for (const Row& row : kArticles) {
        const QString slug = QString::fromLatin1(row.slug);
        const std::optional<Article> article = load_article(lang(), slug);
        ASSERT_TRUE(article.has_value()) << slug;
        for (const QString& href : qt_links(article->body)) {
            const LinkTarget target = resolve_link(slug, href);
            // Any other outcome of resolve_link fails here, so the shipped articles cannot link to
            // outside addresses either.
            ASSERT_TRUE(std::holds_alternative<HelpTarget>(target))
                << slug << ": (" << href << ") does not lead to an article";
            const HelpTarget& to = std::get<HelpTarget>(target);
            // An empty slug is the contents page, which has no article to load and no anchors to
            // name.
            if (to.slug.isEmpty()) {
                EXPECT_TRUE(to.anchor.isEmpty()) << slug << ": (" << href << ")";
                continue;
            }
            const std::optional<Article> linked = load_article(lang(), to.slug);
            ASSERT_TRUE(linked.has_value()) << slug << ": (" << href << ")";
            if (!to.anchor.isEmpty()) {
                EXPECT_TRUE(linked->anchors.contains(to.anchor)) << slug << ": (" << href << ")";
            }
        }
    }
}

// Compares three counts of the same headings: the line scanner's, Qt's and markdown-it's. If the
// scanner took a hash line inside a code block for a heading, later ordinals would be one too high
// and the window would jump to the wrong place.
TEST_P(ShippedHelp, HeadingOrdinalsAgreeWithQtAndMarkdownIt) {
    QStringList bodies;
    QList<QList<int>> scanned;
    for (const Row& row : kArticles) {
        const QString slug = QString::fromLatin1(row.slug);
        const std::optional<Article> article = load_article(lang(), slug);
        ASSERT_TRUE(article.has_value()) << slug;
        // The scanner runs on the file's body as written, before the markers came off.
        const QString raw = read_help_file(lang(), slug + QStringLiteral(".md"));
        // Cuts off the front matter and the blank lines after it, leaving the text with its anchor
        // markers still in place. Qt gets the loaded body below, from which they are gone, so the
        // test also shows that removing them disturbs no heading.
        QString body = raw.mid(front_matter_end(raw));
        while (body.startsWith(QLatin1Char('\n'))) body.remove(0, 1);
        const QList<int> levels = scanner_heading_levels(body);
        // Two empty lists would agree, so an article without headings must fail by itself.
        EXPECT_FALSE(levels.isEmpty()) << slug;
        EXPECT_EQ(qt_heading_levels(article->body), levels) << slug;
        // Ordinals start at 0: with 5 headings the highest valid one is 4.
        for (auto it = article->anchors.begin(); it != article->anchors.end(); ++it)
            EXPECT_LT(it.value(), levels.size()) << slug << "#" << it.key();
        // Both lists grow in table order, so index i below means the same article in them and in
        // kArticles.
        bodies.append(article->body);
        scanned.append(levels);
    }
    const std::filesystem::path script = markdown_it_script();
    // The comparison with Qt has already run for all articles by now, so a missing script costs
    // only the markdown-it part. need_data() decides whether that is a failure or a skip.
    if (!std::filesystem::exists(script)) {
        if (editor::test::need_data()) FAIL() << "run scripts/fetch-test-data.sh: " << script;
        GTEST_SKIP() << "markdown-it is not in the test data cache";
    }
    if (!editor::test::have_tool("node")) GTEST_SKIP() << "node is not installed";
    editor::test::TempDir dir;
    const auto driver = dir.write("headings.js", kMarkdownItDriver);
    // The bodies go in as one JSON array on standard input, so Node starts once for all articles
    // and no text needs shell quoting. The library path is the driver's argument.
    const auto run = editor::test::run_tool(
        "node " + editor::test::shell_quote(driver.string()) + " " +
            editor::test::shell_quote(script.string()),
        QJsonDocument(QJsonArray::fromStringList(bodies)).toJson().toStdString());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const QJsonArray parsed = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).array();
    // Fatal, because the loop uses the index of the parsed list on the scanned one.
    ASSERT_EQ(parsed.size(), bodies.size());
    for (int i = 0; i < parsed.size(); ++i) {
        QList<int> levels;
        for (const QJsonValue& v : parsed[i].toArray()) levels.append(v.toInt());
        EXPECT_EQ(levels, scanned[i]) << kArticles[i].slug;
    }
}

// A new help language is added here, and also in the plain loop of the last test, which does not
// use the parameter.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedHelp, ::testing::Values("en", "ru", "es"));

// Covers the targets that come from code and not from links in articles: renaming an article or an
// anchor would leave a widget's help button on the missing page with no link test noticing.
TEST(ShippedHelp, TargetsThatWidgetsNameLoadInEveryLanguage) {
    QList<HelpTarget> targets = {kProjects,
                                 kFindInFiles,
                                 kFindReplace,
                                 kExternalChanges,
                                 kChangedMeanwhile,
                                 kLargeFiles,
                                 kLargeFilesDisabledFeatures,
                                 kBooks,
                                 kCsv,
                                 kImages,
                                 kMarkdown,
                                 kPdf,
                                 kGitOverview,
                                 kSettings,
                                 kPluginsPanel,
                                 kCommands,
                                 kShortcuts,
                                 kTroubleshooting};
    // Those the widgets write inline.
    for (const char* slug :
         {"60-formats/markdown", "40-large-files/large-files", "99-reference/commands",
          "00-getting-started/projects", "90-plugins/plugins-panel", "20-search/find-in-files",
          "99-reference/shortcuts", "99-reference/troubleshooting"})
        targets.append({QString::fromLatin1(slug), {}});
    // The inline target that also names an anchor, so its heading is checked in each language too.
    targets.append({QStringLiteral("30-files/unsaved-changes-external-changes"),
                    QStringLiteral("external-changes")});
    for (const char* lang : {"en", "ru", "es"})
        for (const HelpTarget& t : targets) {
            const std::optional<Article> article = load_article(QString::fromLatin1(lang), t.slug);
            ASSERT_TRUE(article.has_value()) << lang << " " << t.slug;
            // An empty anchor means the top of the article, for which loading is enough.
            if (!t.anchor.isEmpty()) {
                EXPECT_TRUE(article->anchors.contains(t.anchor))
                    << lang << " " << t.slug << "#" << t.anchor;
            }
        }
}

}  // namespace
}  // namespace qel_app::help
