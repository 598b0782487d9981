// The PDF tab's document side: opening, passwords, pages, the text-layer test and the properties
// it collects; the page list and the properties popover.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QListWidget>
#include <QMap>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfPageList.h"
#include "app/viewers/PdfPropsPopover.h"
#include "app/viewers/PdfViewerWidget.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/viewers/PdfFixtures.h"

namespace qel_app::test {

namespace {

// Opens a missing file first, then a real one in the same tab, to show that a failed attempt
// leaves the tab untitled and does not disturb the next one.
TEST(PdfViewerTab, OpensAndReportsItsPages) {
    PdfViewerWidget tab;
    QSignalSpy pages(&tab, &PdfViewerWidget::pageChanged);
    QSignalSpy path_changed(&tab, &DocumentTab::pathChanged);
    EXPECT_TRUE(tab.is_untitled());
    EXPECT_EQ(tab.current_page(), 0);
    EXPECT_FALSE(tab.open(wpath(pdf_fixture("missing.pdf"))));
    EXPECT_TRUE(tab.is_untitled());
    EXPECT_FALSE(tab.needs_password());

    const QString path = pdf_fixture("links.pdf");
    ASSERT_TRUE(tab.open(wpath(path)));
    EXPECT_FALSE(tab.is_untitled());
    EXPECT_EQ(tab.path(), wpath(path));
    EXPECT_FALSE(tab.is_dirty());
    EXPECT_FALSE(tab.save());
    // One signal in all: the failed attempt did not report a page.
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0], (QList<QVariant>{1, 6}));
    EXPECT_EQ(path_changed.size(), 1);
    EXPECT_EQ(tab.page_count(), 6);
    EXPECT_EQ(tab.current_page(), 1);
    EXPECT_EQ(tab.page_list()->list()->count(), 6);
    EXPECT_TRUE(tab.has_text_layer());

    // go_to_page clamps; the navigator moves the page list and reports the page.
    const struct {
        // The argument counts from 0 and the document has six pages, so 99 becomes 5 and -4
        // becomes 0. Starting at 0, the targets 3, 5 and 0 each differ from the page before, which
        // is why exactly one signal can be asked of every case.
        int asked;
        int page0;
    } cases[] = {{3, 3}, {99, 5}, {-4, 0}};
    for (const auto& c : cases) {
        pages.clear();
        tab.go_to_page(c.asked);
        EXPECT_EQ(tab.current_page(), c.page0 + 1);
        EXPECT_EQ(tab.page_list()->list()->currentRow(), c.page0);
        ASSERT_EQ(pages.size(), 1) << c.asked;
        EXPECT_EQ(pages[0], (QList<QVariant>{c.page0 + 1, 6}));
    }
}

TEST(PdfViewerTab, TextOnlyOnTheNinthPageIsNoTextLayer) {
    PdfViewerWidget tab;
    ASSERT_TRUE(tab.open(wpath(pdf_fixture("no_text.pdf"))));
    EXPECT_FALSE(tab.has_text_layer());
    EXPECT_EQ(tab.properties().value(9).toStdString(), "No (scanned)");
    // A creator without a creation date stands alone.
    EXPECT_EQ(tab.properties().value(2).toStdString(), "Flatbed Scanner");
    // Index 8 is the ninth page. It does have text, which proves that the answer above comes from
    // looking at a limited number of pages and not from a file without any text.
    EXPECT_FALSE(tab.document()->getAllText(8).text().trimmed().isEmpty());
}

TEST(PdfViewerTab, AHostilePageTreeIsRefusedBeforeQtPdfWalksIt) {
    // Qt PDF cannot be stopped inside its walk of a page tree 200,000 levels deep.
    PdfViewerWidget deep;
    EXPECT_FALSE(deep.open(wpath(pdf_fixture("deep_tree.pdf"))));
    // The refusal must not look like a locked file, or the user would be asked for a password that
    // cannot help.
    EXPECT_FALSE(deep.needs_password());
    EXPECT_TRUE(deep.is_untitled());
    // A name tree that loops opens; its link read ends.
    PdfViewerWidget cycle;
    ASSERT_TRUE(cycle.open(wpath(pdf_fixture("names_cycle.pdf"))));
    // The links are read apart from open(), so the count is meaningful once this wait has
    // returned. It also shows that the read ends despite the loop.
    cycle.view()->link_source().wait();
    EXPECT_EQ(cycle.view()->link_source().links().links, 1);
}

TEST(PdfViewerTab, APasswordTakesEffectAtTheNextOpen) {
    QTemporaryDir dir;
    const QString locked = dir.filePath("locked.pdf");
    // Unlike an owner password alone, a user password is required for opening, so the first
    // attempt below has to fail.
    if (!run_tool("qpdf", {"--encrypt", "user", "owner", "256", "--", pdf_fixture("links.pdf"),
                           locked})) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "qpdf missing";
        GTEST_SKIP() << "qpdf missing";
    }
    PdfViewerWidget tab;
    EXPECT_FALSE(tab.open(wpath(locked)));
    EXPECT_TRUE(tab.needs_password());
    // Setting the password doesn't open anything by itself; it is used by the following open(). A
    // wrong one leaves the tab as it was, still asking and still untitled.
    tab.set_password(QStringLiteral("wrong"));
    EXPECT_FALSE(tab.open(wpath(locked)));
    EXPECT_TRUE(tab.needs_password());
    EXPECT_TRUE(tab.is_untitled());
    tab.set_password(QStringLiteral("user"));
    ASSERT_TRUE(tab.open(wpath(locked)));
    EXPECT_FALSE(tab.needs_password());
    // The link read takes the same password.
    tab.view()->link_source().wait();
    EXPECT_EQ(tab.view()->link_source().links().links, 11);
}

TEST(PdfProperties, FixtureWithoutMetadata) {
    PdfViewerWidget tab;
    const QString path = pdf_fixture("links.pdf");
    ASSERT_TRUE(tab.open(wpath(path)));
    const QStringList values = tab.properties();
    // The list has the same length whatever the file offers. A missing value is an empty string at
    // its place, so that the popover can rely on positions.
    ASSERT_EQ(values.size(), 11);
    for (int i : {0, 1, 2, 3, 10}) EXPECT_TRUE(values[i].isEmpty()) << i;
    EXPECT_EQ(values[4], "6");
    EXPECT_EQ(values[5], QString::fromUtf8("106 × 141 mm"));  // 300 × 400 points
    // A point is 1/72 inch: 300 × 25.4 / 72 = 105.8 and 400 × 25.4 / 72 = 141.1, rounded to whole
    // millimetres.
    EXPECT_EQ(values[6], pdf_file_size_text(uint64_t(QFileInfo(path).size())));
    EXPECT_EQ(values[7], "1.7");
    EXPECT_EQ(values[8], QStringLiteral("Qt PDF ") + qVersion());
    EXPECT_EQ(values[9], "Yes");

    PdfPropsPopover popover;
    popover.set_properties(values);
    QStringList labels;
    for (const auto& row : popover.rows()) labels << (row.separator ? "-" : row.label);
    // Rows without a value are left out. The first group is empty here, so the list starts with
    // "Pages" and has no separator above it.
    EXPECT_EQ(labels, (QStringList{"Pages", "Page size", "File size", "PDF version", "-",
                                   "Engine", "Text layer"}));
    EXPECT_TRUE(popover.rows()[5].emphasised);
    EXPECT_FALSE(popover.rows()[6].emphasised);
    // Six rows of 22 and one separator of 11, on top of a fixed 30 + 8; 181 in total.
    EXPECT_EQ(popover.height(), 30 + 6 * 22 + 11 + 8);
}

TEST(PdfProperties, AnA4PageWithItsDateAndCreator) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a4.pdf");
    {
        // Painter and writer live in a block of their own. They are destroyed at its end, the
        // painter first, so the file is complete before it is loaded below.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setCreator(QStringLiteral("Qel tests"));
        // The blanks around the title are there to show that the value is trimmed.
        writer.setTitle(QStringLiteral("  A title  "));
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("hello"));
    }
    QPdfDocument doc;
    ASSERT_EQ(doc.load(path), QPdfDocument::Error::None);
    const QStringList v = PdfViewerWidget::document_properties(doc, wpath(path), true);
    EXPECT_EQ(v[0], "A title");
    EXPECT_EQ(v[5], QString::fromUtf8("210 × 297 mm"));
    // The date is set when the test runs, so the expected text is built from what the document
    // itself reports, in the locale's short format.
    const QDateTime created = doc.metaData(QPdfDocument::MetaDataField::CreationDate).toDateTime();
    ASSERT_TRUE(created.isValid());
    EXPECT_EQ(v[2], QLocale().toString(created, QLocale::ShortFormat) + QString::fromUtf8(" · Qel tests"));
    EXPECT_EQ(v[6], pdf_file_size_text(uint64_t(QFileInfo(path).size())));
}

// Values 0 and 2 lie in the first group and 8 in the last. The middle group is empty and brings
// neither rows nor a second separator.
TEST(PdfProperties, GroupsSkipEmptyValuesAndTheirSeparators) {
    PdfPropsPopover popover;
    QStringList values(11);
    values[0] = "T";
    values[2] = "C";
    values[8] = "E";
    popover.set_properties(values);
    QStringList labels;
    for (const auto& row : popover.rows()) labels << (row.separator ? "-" : row.label);
    EXPECT_EQ(labels, (QStringList{"Title", "Created", "-", "Engine"}));
    popover.set_properties(QStringList(11));
    EXPECT_TRUE(popover.rows().isEmpty());
    // Without rows the fixed 30 + 8 remain.
    EXPECT_EQ(popover.height(), 38);
}

// The unit is 1024 bytes and small values keep one decimal: 5000 / 1024 = 4.88 gives "4.9 KB",
// while 50000 gives "49 KB". The form is chosen before rounding, so 10239 is still "10.0 KB" and
// 1048575, one byte short of a megabyte, is "1024 KB". Zero gives an empty text.
TEST(PdfProperties, FileSizeText) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {{0, ""},          {5000, "4.9 KB"},     {50000, "49 KB"},
                 {10239, "10.0 KB"}, {1048575, "1024 KB"}, {3000000, "2.9 MB"}};
    for (const auto& c : cases)
        EXPECT_EQ(pdf_file_size_text(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(PdfProperties, HeaderVersionWithinTheFirst64Bytes) {
    QTemporaryDir dir;
    // "%PDF-1.4" is 8 bytes long. After 56 blanks it ends exactly at byte 64 and is found; after
    // 57 its last digit falls outside and nothing is returned. "%PDF-2" stops before the version
    // is complete.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* version;
    } cases[] = {
        {"plain.pdf", "%PDF-1.7\n%rest", "1.7"},
        {"at56.pdf", QByteArray(56, ' ') + "%PDF-1.4\nrest", "1.4"},
        {"at57.pdf", QByteArray(57, ' ') + "%PDF-1.4\nrest", ""},
        {"short.pdf", "%PDF-2", ""},
        {"none.pdf", "not a pdf at all", ""},
    };
    for (const auto& c : cases) {
        write_bytes(dir.filePath(c.name), c.bytes);
        EXPECT_EQ(pdf_header_version(wpath(dir.filePath(c.name))).toStdString(), c.version)
            << c.name;
    }
    EXPECT_TRUE(pdf_header_version(wpath(dir.filePath("missing.pdf"))).isEmpty());
}

// pdfinfo's "Key: value" lines.
QMap<QString, QString> pdfinfo(const QString& path) {
    QMap<QString, QString> out;
    const std::optional<QByteArray> text = run_tool("pdfinfo", {path});
    // An empty map stands for a tool that could not be run; the caller checks for it before
    // comparing.
    if (!text) return out;
    for (const QString& line : QString::fromUtf8(*text).split('\n')) {
        // Splits at the first colon, because a value such as a time of day can contain more of
        // them.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) out[line.left(colon)] = line.mid(colon + 1).trimmed();
    }
    return out;
}

// Compares the collected properties of real documents with the output of an independent tool.
TEST(PdfProperties, ValuesAgreeWithPdfinfo) {
    QEL_REQUIRE_TEST_DATA("r-doc-pdf", r_docs);
    QStringList files = {r_docs + "/R-FAQ.pdf", r_docs + "/R-intro.pdf", r_docs + "/refman.pdf"};
    const QString mime = QStringLiteral("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf");
    // An additional file where it is installed; its absence does not skip the test.
    if (QFileInfo::exists(mime)) files << mime;
    for (const QString& path : files) {
        SCOPED_TRACE(path.toStdString());
        QPdfDocument doc;
        ASSERT_EQ(doc.load(path), QPdfDocument::Error::None);
        const QStringList v = PdfViewerWidget::document_properties(doc, wpath(path), true);
        const QMap<QString, QString> info = pdfinfo(path);
        ASSERT_FALSE(info.isEmpty());
        EXPECT_EQ(v[0], info.value("Title"));
        EXPECT_EQ(v[1], info.value("Author"));
        if (!info.value("Creator").isEmpty()) {
            // Compares the end alone, since a creation date may stand in front of the creator.
            EXPECT_TRUE(v[2].endsWith(info.value("Creator")));
        }
        EXPECT_EQ(v[4], info.value("Pages"));
        // "Page size: 595.276 x 841.89 pts (A4)"
        const QStringList size = info.value("Page size").split(' ');
        // The words are "595.276", "x" and "841.89", so width and height are at 0 and 2. 595.276 ×
        // 25.4 / 72 gives 210 and 841.89 gives 297.
        ASSERT_GE(size.size(), 3);
        EXPECT_EQ(v[5], QString::fromUtf8("%1 × %2 mm")
                            .arg(std::lround(size[0].toDouble() * 25.4 / 72))
                            .arg(std::lround(size[2].toDouble() * 25.4 / 72)));
        // pdfinfo writes the size with its unit after it; the first word is the number of bytes.
        EXPECT_EQ(v[6], pdf_file_size_text(info.value("File size").split(' ')[0].toULongLong()));
        EXPECT_EQ(v[7], info.value("PDF version"));
    }
}

TEST(PdfPropsPopover, AnOutsidePressClosesItAndStillReachesItsTarget) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Target"), &window);
    button->setGeometry(10, 10, 120, 30);
    window.setGeometry(100, 100, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Declared after its parent, so it is destroyed first. In the opposite order the window would
    // try to delete an object on the stack.
    PdfPropsPopover popover(&window);
    QStringList values(11);
    values[8] = "Qt PDF";
    popover.set_properties(values);
    // Placed to the right of and below the button, so that a click on the button is a press
    // outside the popover.
    popover.move(window.mapToGlobal(QPoint(200, 100)));
    QSignalSpy dismissed(&popover, &PdfPropsPopover::dismissed);
    QSignalSpy clicked(button, &QPushButton::clicked);

    popover.show();
    QTest::mouseClick(&popover, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(popover.isVisible()) << "a press inside keeps it";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(dismissed.size(), 1);
    // The press that closed the popover was not swallowed: the button got its full click.
    EXPECT_EQ(clicked.size(), 1);

    // Escape closes it wherever the focus is, and is consumed.
    popover.show();
    // Sent to the button and not to the popover, to show that the key is caught wherever it goes.
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(dismissed.size(), 2);
    // Hidden, it filters nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dismissed.size(), 2);
    EXPECT_EQ(clicked.size(), 2);
}

TEST(PdfPageList, CentresTheSelectionWithoutActivatingAndTints) {
    PdfPageList pages;
    pages.resize(168, 600);
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    QSignalSpy activated(&pages, &PdfPageList::pageActivated);
    pages.set_page_count(250);
    QListWidget* list = pages.list();
    ASSERT_EQ(list->count(), 250);
    EXPECT_EQ(list->item(0)->text(), "1");
    EXPECT_EQ(list->item(249)->text(), "250");
    // Selecting from code must not look like a request from the user; the empty spy below checks
    // that no activation was emitted.
    pages.select_page(119);
    pages.select_page(250);  // outside: nothing
    EXPECT_EQ(list->currentRow(), 119);
    const QRect row = list->visualItemRect(list->item(119));
    // The row may be off the middle by up to half its height, as exact centring depends on the
    // heights in pixels.
    EXPECT_LE(std::abs(row.center().y() - list->viewport()->height() / 2), row.height() / 2);
    EXPECT_TRUE(activated.isEmpty());

    // Each call replaces the marks of the one before; the empty set further down therefore clears
    // all 250 rows.
    pages.set_hit_pages({3, 119});
    for (int i : {0, 3, 119, 249})
        EXPECT_EQ(list->item(i)->data(PdfPageList::kHitRole).toBool(), i == 3 || i == 119) << i;
    pages.set_hit_pages({});
    for (int i = 0; i < 250; ++i) ASSERT_FALSE(list->item(i)->data(PdfPageList::kHitRole).toBool());

    // A click asks for the page; the arrow keys only move the selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 119);
    list->setFocus();
    // Down moves the current row from 119 to 120, while the number of activations stays at the one
    // from the click.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 120);
    EXPECT_EQ(activated.size(), 1);
}

TEST(PdfLooks, PopoverPageListAndOverlaysInBothSchemes) {
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        PdfViewerWidget tab;
        tab.resize(1000, 640);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        ASSERT_TRUE(tab.open(wpath(pdf_fixture("links.pdf"))));
        // Gives the needle to the model directly, so no find bar is open in the picture.
        tab.search_model()->setSearchString(QStringLiteral("Methods"));
        // Waits for hits on the first page, which is all that the current result set below needs.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !tab.search_model()->resultsOnPage(0).isEmpty(); }, 10'000));
        tab.view()->set_current_result(0);
        // Marks the first and third rows by hand and leaves the second plain, so that tinted and
        // untinted sheets can be compared in one grab.
        tab.page_list()->set_hit_pages({0, 2});
        tab.go_to_page(1);
        QTest::qWait(300);  // let the pages render for the shot
        const Grab shot(&tab);
        shot.save(QStringLiteral("pdf-tab-slate-%1").arg(QString::fromLatin1(scheme)));
        // The second row is the current page; the first and third are tinted sheets.
        QListWidget* list = tab.page_list()->list();
        const QRect first = list->visualItemRect(list->item(0));
        const QRect second = list->visualItemRect(list->item(1));
        // Item rectangles are relative to the list's viewport but the grab shows the whole tab, so
        // the viewport's origin has to be added.
        const QPoint origin = list->viewport()->mapTo(&tab, QPoint(0, 0));
        const QPoint plain = origin + second.topLeft() + QPoint(56, 40);
        const QPoint tinted = origin + first.topLeft() + QPoint(56, 40);
        EXPECT_TRUE(near(shot.pixel(plain.x(), plain.y()), theme.sheet));
        // The tint is translucent: the expected colour is the match colour laid over the sheet
        // with its own alpha.
        EXPECT_TRUE(near(shot.pixel(tinted.x(), tinted.y()),
                         blend(theme.sheet, theme.match, theme.match.alphaF())));

        PdfPropsPopover popover;
        QStringList values = tab.properties();
        // Fills the first places, which the fixture leaves empty, so that the saved picture shows
        // all groups.
        values[0] = QStringLiteral("Hypertext marks in LaTeX");
        values[1] = QStringLiteral("Sebastian Rahtz");
        values[2] = QStringLiteral("13/11/2022 · LaTeX with hyperref");
        popover.set_properties(values);
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
        const Grab card(&popover);
        card.save(QStringLiteral("pdf-properties-slate-%1").arg(QString::fromLatin1(scheme)));
        // A point close to the bottom edge, clear of the rows' text, where the panel's own colour
        // must show.
        EXPECT_TRUE(near(card.pixel(popover.width() / 2, popover.height() - 4), theme.panel));
        popover.hide();
    }
    // Sets the shared theme back, so that tests running afterwards don't inherit the dark scheme.
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
