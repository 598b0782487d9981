// The links of a PDF as our parser reads them, against the fixtures' known links and against
// qpdf and poppler on real documents.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QPdfDocument>
#include <QPdfSearchModel>
#include <QPdfSelection>
#include <QTest>

#include <atomic>
#include <vector>

#include "app/viewers/PdfLinkSource.h"
#include "tests/app/viewers/PdfFixtures.h"

namespace qel_app::test {

namespace {

PdfLinkSet read_file_pdf_link_source(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = f.readAll();
    const std::vector<uint8_t> bytes(data.begin(), data.end());
    std::atomic<bool> cancelled{false};
    return PdfLinkSource::read(bytes, {}, cancelled);
}

PdfLinkSet read_through_source(const QString& path, const QString& password = {}) {
    PdfLinkSource source;
    source.open(wpath(path), password);
    source.wait();
    EXPECT_TRUE(source.ready());
    return source.links();
}

TEST(PdfLinkSource, ReadsEveryKindOfLinkOfTheFixture) {
    const QString path = pdf_fixture("links.pdf");
    ASSERT_FALSE(path.isEmpty());
    const PdfLinkSet set = read_through_source(path);
    ASSERT_TRUE(set.complete);
    ASSERT_EQ(set.pages.size(), 6u);
    const std::vector<PdfLinkTarget>& links = set.pages[0];
    // GoToR and Launch are never kept; every other row of the contents page is.
    ASSERT_EQ(links.size(), 11u);
    const char* urls[] = {"#intro",  "#methods", "about:blank#results", "#discussion",
                          "#summary", "#nowhere"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(links[size_t(i)].page, -1);
        EXPECT_EQ(links[size_t(i)].url.toString().toStdString(), urls[i]);
    }
    // Page five as an array and as a named destination (/XYZ 20 300 on a 400-point page).
    EXPECT_EQ(links[6].page, 5);
    EXPECT_EQ(links[6].location, QPointF(0, 0));
    EXPECT_EQ(links[7].page, 5);
    EXPECT_EQ(links[7].location, QPointF(20, 100));
    EXPECT_EQ(links[8].url, QUrl("https://example.org/qel"));
    EXPECT_EQ(links[9].url, QUrl("file:///bin/true"));
    EXPECT_EQ(links[10].url.toString(), QStringLiteral("other.pdf#intro"));
    // The first row's rectangle [28 356 130 374] in top-left points of a 400-point page.
    ASSERT_EQ(links[0].rects.size(), 1);
    EXPECT_EQ(links[0].rects[0], QRectF(QPointF(28, 26), QPointF(130, 44)));
    for (size_t p = 1; p < set.pages.size(); ++p) EXPECT_TRUE(set.pages[p].empty());
}

TEST(PdfLinkSource, HostileTreesAreBounded) {
    // A page tree 200,000 levels deep is cut where the parser stops walking; a name tree that
    // loops resolves nothing and leaves the page's other link alone.
    const PdfLinkSet deep = read_file_pdf_link_source(pdf_fixture("deep_tree.pdf"));
    EXPECT_LE(deep.pages.size(), 5001u);
    const PdfLinkSet cycle = read_file_pdf_link_source(pdf_fixture("names_cycle.pdf"));
    ASSERT_EQ(cycle.pages.size(), 1u);
    ASSERT_EQ(cycle.pages[0].size(), 1u);
    EXPECT_EQ(cycle.pages[0][0].url, QUrl("https://example.org/cycle"));
}

TEST(PdfLinkSource, CancelledReadGivesNothingAndCloseForgets) {
    const QString path = pdf_fixture("links.pdf");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    std::atomic<bool> cancelled{true};
    const PdfLinkSet none =
        PdfLinkSource::read(std::vector<uint8_t>(data.begin(), data.end()), {}, cancelled);
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(none.links, 0);

    PdfLinkSource source;
    source.open(wpath(path), {});
    source.wait();
    ASSERT_FALSE(source.links_on_page(0).empty());
    source.close();
    EXPECT_FALSE(source.ready());
    EXPECT_TRUE(source.links_on_page(0).empty());
}

TEST(PdfLinkSource, OpensAnEncryptedCopyWithItsPassword) {
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked.pdf");
    if (!run_tool("qpdf", {"--encrypt", "user", "owner", "256", "--", pdf_fixture("links.pdf"),
                           locked})) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "qpdf missing";
        GTEST_SKIP() << "qpdf missing";
    }
    EXPECT_EQ(read_through_source(locked, QStringLiteral("wrong")).links, 0);
    EXPECT_EQ(read_through_source(locked, QStringLiteral("user")).links, 11);
}

// `pdfinfo -url`: per 1-based page, its URI targets in order.
QMap<int, QStringList> poppler_urls(const QString& path) {
    QMap<int, QStringList> out;
    const std::optional<QByteArray> text = run_tool("pdfinfo", {"-url", path});
    if (!text) return out;
    const QList<QByteArray> lines = text->split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].simplified().split(' ');
        if (parts.size() < 3) continue;
        out[parts[0].toInt()].append(QString::fromUtf8(parts[2]));
    }
    return out;
}

// The oracle script: per 1-based page, the target pages of its internal links.
QMap<int, QList<int>> oracle_pages(const QString& path) {
    QMap<int, QList<int>> out;
    const std::optional<QByteArray> text = run_tool(
        "/usr/bin/python3", {QStringLiteral(QEL_TEST_DATA "/../app/viewers/pdf_link_oracle.py"),
                             path});
    if (!text) return out;
    for (const QByteArray& line : text->split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        for (qsizetype i = 1; i < parts.size(); ++i)
            out[parts[0].toInt()].append(parts[i].toInt());
    }
    return out;
}

TEST(PdfLinkSource, RealManualsMatchQpdfAndPoppler) {
    QEL_REQUIRE_TEST_DATA("texlive-latex-base-doc", folder);
    for (const char* name : {"hyperref.pdf", "paper.pdf", "slides.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = folder + "/" + name;
        const PdfLinkSet set = read_file_pdf_link_source(path);
        ASSERT_TRUE(set.complete);
        QMap<int, QStringList> urls;
        QMap<int, QList<int>> pages;
        for (size_t p = 0; p < set.pages.size(); ++p)
            for (const PdfLinkTarget& link : set.pages[p]) {
                if (link.page >= 0)
                    pages[int(p) + 1].append(link.page + 1);
                else
                    urls[int(p) + 1].append(link.url.toString(QUrl::FullyEncoded));
            }
        const QMap<int, QStringList> expected_urls = poppler_urls(path);
        ASSERT_FALSE(expected_urls.isEmpty());
        EXPECT_EQ(urls, expected_urls);
        // The slides link only to other files and the web.
        const QMap<int, QList<int>> expected_pages = oracle_pages(path);
        EXPECT_EQ(expected_pages.isEmpty(), std::string(name) == "slides.pdf");
        EXPECT_EQ(pages, expected_pages);
    }
}

TEST(PdfLinkSource, EveryLinkAreaOverlapsTheSearchHitOfItsText) {
    // Qt PDF's text geometry is the oracle of our rectangles: the words under each link, found
    // by the search model, must lie where the link's area says.
    QEL_REQUIRE_TEST_DATA("texlive-latex-base-doc", folder);
    for (const char* name : {"hyperref.pdf", "paper.pdf", "slides.pdf"}) {
        SCOPED_TRACE(name);
        const QString path = folder + "/" + name;
        QPdfDocument doc;
        ASSERT_EQ(doc.load(path), QPdfDocument::Error::None);
        const PdfLinkSet set = read_file_pdf_link_source(path);
        int checked = 0;
        for (size_t p = 0; p < set.pages.size() && checked < 12; ++p)
            for (const PdfLinkTarget& link : set.pages[p]) {
                const QRectF r = link.rects.value(0);
                // The text along the middle of the area, and a search for each of its words.
                const QString words = doc.getSelection(int(p), QPointF(r.left() + 1, r.center().y()),
                                                       QPointF(r.right() - 1, r.center().y()))
                                          .text()
                                          .simplified();
                ASSERT_FALSE(words.isEmpty()) << "no text under the link on page " << p + 1;
                bool overlaps = false;
                for (const QString& word : words.split(' ')) {
                    QPdfSearchModel search;
                    search.setDocument(&doc);
                    search.setSearchString(word);
                    (void)QTest::qWaitFor([&] {
                        for (const QPdfLink& hit : search.resultsOnPage(int(p)))
                            for (const QRectF& h : hit.rectangles())
                                if (h.intersects(r)) overlaps = true;
                        return overlaps;
                    }, 2'000);
                    if (overlaps) break;
                }
                EXPECT_TRUE(overlaps) << words.toStdString() << " on page " << p + 1;
                if (++checked >= 12) break;
            }
        EXPECT_GT(checked, 0);
    }
}

}  // namespace

}  // namespace qel_app::test
