// The PDF tab's search and its toolbar wiring: the pause before a search, the status while
// results arrive and after the last page, stepping with wrap-around, documents without text, and
// ending a search; then pages, zoom keys and extraction of the tab.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "app/editor/FindBar.h"
#include "app/rich/ZoomControl.h"
#include "app/rich/ZoomModel.h"
#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfPageList.h"
#include "app/viewers/PdfSearchModel.h"
#include "app/viewers/PdfToolbar.h"
#include "app/viewers/PdfViewerWidget.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/viewers/PdfFixtures.h"

namespace qel_app::test {

namespace {

// A tooltip that isn't empty wins over the label's text, so the tests compare the tooltip's
// wording whenever there is one. If no label of that name is found, the result is an empty string,
// and a comparison with a status fails instead of crashing.
QString status_of(PdfViewerWidget& tab) {
    const auto* label = tab.find_bar()->findChild<QLabel*>(QStringLiteral("findCount"));
    if (label == nullptr) return {};
    return label->toolTip().isEmpty() ? label->text() : label->toolTip();
}

// Found by object name at each call. The callers use the result without a check, so the name has
// to stay the one the find bar gives its field.
QLineEdit* needle_field(PdfViewerWidget& tab) {
    return tab.find_bar()->findChild<QLineEdit*>(QStringLiteral("findEdit"));
}

// Gathers the rows that carry the hit mark in the page list. Rows count from 0 while
// current_page() counts from 1, so a hit on page 35 is row 34 here.
QSet<int> hit_rows(PdfViewerWidget& tab) {
    QSet<int> rows;
    QListWidget* list = tab.page_list()->list();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(PdfPageList::kHitRole).toBool()) rows.insert(i);
    return rows;
}

// A tab in an active window with a fixture already open. The window is shown and activated before
// the file is opened because keyboard focus depends on an active window. GoogleTest's fatal
// assertions cannot be used in a constructor, so a failure here is recorded with EXPECT and the
// test body still runs.
struct ShownTab {
    PdfViewerWidget tab;
    explicit ShownTab(const char* fixture) {
        tab.resize(900, 640);
        tab.show();
        tab.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&tab));
        EXPECT_TRUE(tab.open(wpath(pdf_fixture(fixture))));
    }
    // Opens the find bar first, then sends one key click per character, so a three-letter text
    // changes the field three times, as real typing does.
    void type(const QString& text) {
        tab.start_find();
        QTest::keyClicks(needle_field(tab), text);
    }
    // Processes events until searching() turns false, and returns false if that takes longer than
    // ms. Since searching() is already true during the typing pause, a call right after type()
    // covers both the pause and the search. On an idle tab it returns at once.
    bool settle(int ms = 30'000) {
        return QTest::qWaitFor([&] { return !tab.searching(); }, ms);
    }
};

// Checks both sides of the pause. Right after the keys the timer runs and the status already says
// so, but the model has no needle yet; once the pause is over, one needle arrives for all three
// keys.
TEST(PdfSearch, TypingInAPauseStartsOneSearch) {
    ShownTab s("links.pdf");
    // Counts the needles that reach the model. Three key clicks would give up to three signals
    // without the pause.
    QSignalSpy strings(s.tab.search_model(), &QPdfSearchModel::searchStringChanged);
    s.type(QStringLiteral("Pag"));
    EXPECT_TRUE(s.tab.search_timer().isActive());
    EXPECT_TRUE(s.tab.searching());
    EXPECT_EQ(status_of(s.tab).toStdString(), "Searching…");
    // No events are processed by the test between the last key and this line, so the pause cannot
    // have run out unnoticed: the status changed before the model did.
    EXPECT_TRUE(s.tab.search_model()->searchString().isEmpty());
    ASSERT_TRUE(strings.wait(5000));
    ASSERT_TRUE(s.settle());
    // Counted after the search has settled, so that a second search started by an earlier key
    // would show up here too.
    ASSERT_EQ(strings.size(), 1);
    EXPECT_EQ(s.tab.search_model()->searchString().toStdString(), "Pag");
    // Page 1 names "Page five"; pages 2 to 6 read "Page N of the fixture".
    EXPECT_EQ(s.tab.search_model()->rowCount({}), 6);
    EXPECT_EQ(status_of(s.tab).toStdString(), "1 of 6 · page 1");
    // Six hits on six different rows: one hit for each page of the fixture.
    EXPECT_EQ(hit_rows(s.tab), (QSet<int>{0, 1, 2, 3, 4, 5}));
}

// The one hit lies on page 35 of 40, so many pages are searched without a result first. The test
// records the sequence of statuses to show that an empty interim result is not reported as a final
// one.
TEST(PdfSearch, ALateOnlyHitIsWaitedForAndNeverPrecededByNoResults) {
    ShownTab s("late_hit.pdf");
    ASSERT_EQ(s.tab.page_count(), 40);
    QStringList seen;
    QTimer watch;
    // Samples the status and keeps it when it differs from the last one kept, so a status that
    // lasts for many ticks is listed once. The third argument ties the connection to the timer
    // itself.
    QObject::connect(&watch, &QTimer::timeout, &watch, [&] {
        const QString now = status_of(s.tab);
        if (seen.isEmpty() || seen.last() != now) seen << now;
    });
    watch.start(5);
    s.type(QStringLiteral("zebra"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !s.tab.searching() && !s.tab.search_timer().isActive(); }, 60'000));
    // Gives the 5 ms watch further ticks after the search has ended. Without this wait the loop
    // above could return before the last status was sampled, and the list would lack its final
    // entry.
    QTest::qWait(50);
    watch.stop();
    // The trailing ellipsis marks a count that may still grow: the hit on page 35 is known while
    // pages after it are still to be searched. When the last page is done the same text stands
    // without it. A premature "No results" would appear as an extra entry and fail the comparison.
    EXPECT_EQ(seen, (QStringList{"Searching…", "1 of 1 · page 35…", "1 of 1 · page 35"}));
    EXPECT_EQ(s.tab.current_page(), 35);
    // Page 35 is row 34, as rows count from 0.
    EXPECT_EQ(hit_rows(s.tab), (QSet<int>{34}));
    EXPECT_TRUE(s.tab.search_model()->end_known());
    EXPECT_FALSE(s.tab.search_model()->running());
}

// Asks the current thread's event dispatcher which timers are registered for the object itself. A
// QTimer that the object owns is registered under the QTimer and would not be counted, so this
// measures timers started with the object's own startTimer().
int timers_of(QObject* object) {
    return int(QAbstractEventDispatcher::instance()->registeredTimers(object).size());
}

// Starts four searches in a row without returning to the event loop, so that each one replaces a
// search that has had no chance to finish. A walk left behind would show as a second timer or as a
// second finished signal.
TEST(PdfSearchModel, ANewSearchEndsTheWalksItReplaces) {
    QPdfDocument document;
    ASSERT_EQ(document.load(pdf_fixture("late_hit.pdf")), QPdfDocument::Error::None);
    PdfSearchModel model;
    model.setDocument(&document);
    QSignalSpy finished(&model, &PdfSearchModel::finished);
    for (const char* text : {"Filler", "zebra", "page", "text"}) {
        model.search(QString::fromLatin1(text));
        EXPECT_TRUE(model.running());
        EXPECT_TRUE(model.end_known());
        // Stays at 1 through all four rounds: the timer of the replaced search must be gone before
        // the new one starts, or the count would climb to 4.
        EXPECT_EQ(timers_of(&model), 1) << text;
    }
    ASSERT_TRUE(finished.wait(30'000));
    // Four searches but one signal, as the three that were replaced end without announcing
    // anything.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(model.running());
    // A finished model leaves no timer behind that would keep waking the event loop.
    EXPECT_EQ(timers_of(&model), 0);
    EXPECT_EQ(model.rowCount({}), 39);  // every page but the 35th reads "Filler text"
    EXPECT_GE(model.pages_searched(), 39);
}

// The model's rows are Qt PDF's own results, page by page in page order, searched off the GUI
// thread: each equals what a QPdfSearchModel gives for its page, in every role.
TEST(PdfSearchModel, RowsAreQtPdfsResultsInPageOrder) {
    // Pairs a document with a needle. The single letter can hit several times on one page, which
    // exercises the index within a page, and "text of" contains a space.
    struct Case {
        const char* fixture;
        const char* needle;
    };
    for (const Case c : {Case{"links.pdf", "Page"}, Case{"links.pdf", "e"},
                         Case{"late_hit.pdf", "text of"}}) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.needle);
        QPdfDocument document;
        ASSERT_EQ(document.load(pdf_fixture(c.fixture)), QPdfDocument::Error::None);
        PdfSearchModel model;
        model.setDocument(&document);
        QSignalSpy finished(&model, &PdfSearchModel::finished);
        model.search(QString::fromLatin1(c.needle));
        ASSERT_TRUE(finished.wait(30'000));
        // The reference result. QPdfSearchModel searches a page when resultsOnPage() asks for it,
        // so the loop below needs no waiting. It is created after the tested model has finished on
        // the same document.
        QPdfSearchModel qt;
        qt.setDocument(&document);
        qt.setSearchString(QString::fromLatin1(c.needle));
        QList<QPdfLink> want;
        for (int page = 0; page < document.pageCount(); ++page) {
            const QList<QPdfLink> on_page = qt.resultsOnPage(page);
            EXPECT_EQ(model.resultsOnPage(page).size(), on_page.size()) << "page " << page;
            // Appending page by page puts the reference in page order, so its entry i has to match
            // row i of the tested model.
            want += on_page;
        }
        // Fatal, because the loop below pairs the two lists by index and unequal lengths would
        // make each later comparison meaningless.
        ASSERT_EQ(model.rowCount({}), want.size());
        // Guards against a case that passes because neither model found anything.
        ASSERT_GT(want.size(), 0);
        EXPECT_EQ(model.pages_searched(), document.pageCount());
        for (int i = 0; i < want.size(); ++i) {
            const QPdfLink got = model.resultAtIndex(i);
            const QModelIndex index = model.index(i, 0);
            EXPECT_EQ(got.page(), want[i].page()) << i;
            EXPECT_EQ(got.location(), want[i].location()) << i;
            EXPECT_EQ(got.rectangles(), want[i].rectangles()) << i;
            EXPECT_EQ(got.contextBefore(), want[i].contextBefore()) << i;
            EXPECT_EQ(got.contextAfter(), want[i].contextAfter()) << i;
            using Role = QPdfSearchModel::Role;
            EXPECT_EQ(model.data(index, int(Role::Page)).toInt(), want[i].page());
            EXPECT_EQ(model.data(index, int(Role::Location)).toPointF(), want[i].location());
            EXPECT_EQ(model.data(index, int(Role::ContextAfter)).toString(),
                      want[i].contextAfter());
            // The first row that belongs to the same page, found by scanning from row 0. If that
            // row is 3, then row 5 must report 2 as its index on the page. The -1 for a page
            // without results keeps the scan from looking for a page that no row has.
            const int first = model.resultsOnPage(want[i].page()).isEmpty()
                                  ? -1
                                  : [&] {
                                        int r = 0;
                                        while (model.resultAtIndex(r).page() != want[i].page())
                                            ++r;
                                        return r;
                                    }();
            EXPECT_EQ(model.data(index, int(Role::IndexOnPage)).toInt(), i - first);
        }
        // One past the last row gives an invalid link, and a negative page below gives an empty
        // list; neither may read outside the results.
        EXPECT_FALSE(model.resultAtIndex(int(want.size())).isValid());
        EXPECT_TRUE(model.resultsOnPage(-1).isEmpty());
    }
}

// The document reloaded or gone in the middle of a search: the search stops before Qt PDF frees
// it, and a search afterwards reads the new one.
TEST(PdfSearchModel, StopsBeforeItsDocumentChanges) {
    // Held by pointer so that the test can destroy the document while the model still refers to
    // it.
    auto document = std::make_unique<QPdfDocument>();
    ASSERT_EQ(document->load(pdf_fixture("late_hit.pdf")), QPdfDocument::Error::None);
    PdfSearchModel model;
    model.setDocument(document.get());
    model.search(QStringLiteral("Filler"));
    EXPECT_TRUE(model.running());
    // Loads into the same QPdfDocument object, which closes the 40-page file that is still being
    // searched. The search has to be over by the time load() returns, as the next line checks
    // without processing events.
    ASSERT_EQ(document->load(pdf_fixture("links.pdf")), QPdfDocument::Error::None);
    EXPECT_FALSE(model.running());
    // Created after the reload, so that it hears nothing of the stopped search.
    QSignalSpy finished(&model, &PdfSearchModel::finished);
    model.search(QStringLiteral("Page"));
    ASSERT_TRUE(finished.wait(30'000));
    EXPECT_EQ(model.rowCount({}), 6);
    model.search(QStringLiteral("Filler"));
    // Destroys the document during a running search. From here on the model has no document, yet
    // must still answer calls.
    document.reset();
    EXPECT_FALSE(model.running());
    model.search(QStringLiteral("other"));
    // A search without a document still ends with the signal, here with zero rows. The signal has
    // to come through the event loop, since wait() counts what is emitted after it begins.
    ASSERT_TRUE(finished.wait(30'000));
    EXPECT_EQ(model.rowCount({}), 0);
}

TEST(PdfSearch, ANeedleWithoutHitsEndsInNoResults) {
    ShownTab s("links.pdf");
    s.type(QStringLiteral("qqq"));
    // Waits for the end of the pause alone, not of the search, so the next line sees the status at
    // the moment the model has just been given the needle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.tab.search_timer().isActive(); }, 5000));
    EXPECT_EQ(status_of(s.tab).toStdString(), "Searching…");
    ASSERT_TRUE(s.settle());
    // Allowed only once the search has settled, that is, when no further page can bring a hit.
    EXPECT_EQ(status_of(s.tab).toStdString(), "No results");
    EXPECT_TRUE(hit_rows(s.tab).isEmpty());
}

// Runs next, previous and step from chosen starting points, including "no current result" (-1),
// and checks that the view, the page and the status agree after each move.
TEST(PdfSearch, SteppingWrapsAroundBothWays) {
    ShownTab s("links.pdf");
    s.type(QStringLiteral("Page"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.tab.search_timer().isActive(); }, 5000));
    ASSERT_TRUE(s.settle());
    const int n = s.tab.search_model()->rowCount({});
    ASSERT_EQ(n, 6);
    // From -1 a forward step lands on the first hit and a backward step on the last. With six
    // hits, 5 goes forward to 0 and 0 goes back to 5, while 2 moves to 3 or 1 without wrapping.
    const struct {
        int from;
        const char* op;
        int to;
    } cases[] = {
        {-1, "next", 0},        {-1, "previous", n - 1}, {n - 1, "next", 0},
        {0, "previous", n - 1}, {2, "next", 3},          {2, "previous", 1},
        {-1, "step -1", n - 1}, {-1, "step 1", 0},       {n - 1, "step 1", 0},
        {0, "step -1", n - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " from " + std::to_string(c.from));
        // Sets the starting point directly, so each case is independent of where the one before it
        // ended.
        s.tab.view()->set_current_result(c.from);
        const std::string op = c.op;
        if (op == "next")
            s.tab.next_result();
        else if (op == "previous")
            s.tab.previous_result();
        else
            s.tab.step_result(op == "step 1" ? 1 : -1);
        EXPECT_EQ(s.tab.view()->current_result(), c.to);
        // Results give their page counted from 0, the tab and the status from 1. Hits are shown
        // from 1 as well, so index 3 reads "4 of 6".
        const int page = s.tab.search_model()->resultAtIndex(c.to).page();
        EXPECT_EQ(s.tab.current_page(), page + 1);
        EXPECT_EQ(status_of(s.tab),
                  QStringLiteral("%1 of %2 · page %3").arg(c.to + 1).arg(n).arg(page + 1));
    }
    // The find bar's Enter and Shift+Enter step too.
    s.tab.view()->set_current_result(n - 1);
    // Starts from the last hit, so that Enter has to wrap to 0 and Shift+Enter has to wrap back
    // again.
    QTest::keyClick(needle_field(s.tab), Qt::Key_Return);
    EXPECT_EQ(s.tab.view()->current_result(), 0);
    QTest::keyClick(needle_field(s.tab), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(s.tab.view()->current_result(), n - 1);
}

TEST(PdfSearch, WithoutATextLayerTheBarOpensDisabled) {
    ShownTab s("no_text.pdf");
    QSignalSpy toggled(s.tab.toolbar(), &PdfToolbar::searchToggled);
    s.tab.start_find();
    // Opening the bar goes through the toolbar's search tool, and announces it once.
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(s.tab.find_bar()->isVisible());
    // The bar is shown with its field disabled, so the user sees the reason in the status instead
    // of getting a bar that silently finds nothing.
    EXPECT_FALSE(needle_field(s.tab)->isEnabled());
    EXPECT_EQ(status_of(s.tab).toStdString(), "scanned — text layer unavailable");
    EXPECT_TRUE(s.tab.toolbar()->search_button()->isChecked());
    EXPECT_FALSE(s.tab.toolbar()->text_layer());
}

// Pixels of the hit overlay in a grab of the view.
int overlay_pixels(LinkedPdfView* view) {
    // Looks for the overlay colour blended over white by its own alpha, which is how a highlight
    // appears on blank paper. Glyph pixels under a highlight have other colours and aren't
    // counted.
    const QImage image = view->viewport()->grab().toImage();
    const QColor tint =
        blend(Qt::white, LinkedPdfView::overlay_colour(), LinkedPdfView::overlay_colour().alphaF());
    int count = 0;
    // Samples every second pixel in both directions, about a quarter of the image, so the result
    // serves to tell "some" from "none" and is not an area.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (near(image.pixelColor(x, y), tint, 4)) ++count;
    return count;
}

// Ends a finished search in three ways, each with a fresh tab, and checks that model, view, page
// list and overlay are all reset together.
TEST(PdfSearch, ClearingTheFieldOrTheHandToolEndsTheSearchAtOnce) {
    for (const char* how : {"clear field", "hand button", "close bar"}) {
        SCOPED_TRACE(how);
        ShownTab s("links.pdf");
        s.type(QStringLiteral("Page"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !s.tab.search_timer().isActive(); }, 5000));
        ASSERT_TRUE(s.settle());
        QTest::qWait(300);  // let the page render under the overlay
        // Proves that the highlight can be seen in the grab; otherwise the count of 0 further down
        // would pass for the wrong reason.
        ASSERT_GT(overlay_pixels(s.tab.view()), 20);
        ASSERT_GE(s.tab.view()->current_result(), 0);
        const std::string way = how;
        if (way == "clear field")
            needle_field(s.tab)->clear();
        else if (way == "hand button")
            s.tab.toolbar()->hand_button()->click();
        else
            QTest::keyClick(needle_field(s.tab), Qt::Key_Escape);
        // At once: no waiting for any timer.
        EXPECT_TRUE(s.tab.search_model()->searchString().isEmpty());
        EXPECT_EQ(s.tab.search_model()->rowCount({}), 0);
        EXPECT_EQ(s.tab.view()->current_result(), -1);
        EXPECT_TRUE(hit_rows(s.tab).isEmpty());
        EXPECT_FALSE(s.tab.searching());
        EXPECT_EQ(overlay_pixels(s.tab.view()), 0);
        // Clearing the field ends the search but leaves the bar open and the search tool chosen.
        // The hand button and Escape also hide the bar and return to panning.
        const bool ended = way != "clear field";
        EXPECT_EQ(s.tab.find_bar()->isVisible(), !ended);
        EXPECT_EQ(s.tab.toolbar()->hand_button()->isChecked(), ended);
        EXPECT_EQ(s.tab.view()->pan_mode(), ended);
        if (ended) {
            EXPECT_TRUE(s.tab.needle().isEmpty());
        }
    }
}

// Hits per page of Qt PDF's search against pdftotext's text of each page.
TEST(PdfSearchOracle, HitPagesAgreeWithPdftotext) {
    const QString path =
        QStringLiteral("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf");
    // Both the document and the tool are needed. On a developer's machine the test is skipped, but
    // with CI set to "true" a missing one is a failure, so the comparison cannot drop out
    // unnoticed.
    if (!QFileInfo::exists(path) || !run_tool("pdftotext", {"-v"})) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "shared-mime-info or poppler missing";
        GTEST_SKIP() << "shared-mime-info's specification or pdftotext missing";
    }
    PdfViewerWidget tab;
    ASSERT_TRUE(tab.open(wpath(path)));
    for (const char* word : {"magic", "glob", "subclass"}) {
        SCOPED_TRACE(word);
        // Hands over the needle and applies it directly, without a find bar, key clicks or the
        // typing pause.
        tab.on_needle_changed(QString::fromLatin1(word));
        tab.apply_needle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.searching(); }, 60'000));
        // Hits by page, counted from 1 to match pdftotext's page numbers; hence the + 1 on the
        // result's page.
        std::map<int, int> ours;
        for (int i = 0; i < tab.search_model()->rowCount({}); ++i)
            ++ours[tab.search_model()->resultAtIndex(i).page() + 1];
        std::map<int, int> theirs;
        for (int page = 1; page <= tab.page_count(); ++page) {
            // The same number for -f and -l limits the output to one page, and "-" sends the text
            // to standard output.
            const std::optional<QByteArray> text = run_tool(
                "pdftotext", {"-f", QString::number(page), "-l", QString::number(page), path, "-"});
            ASSERT_TRUE(text);
            const int hits =
                int(QString::fromUtf8(*text).count(QString::fromLatin1(word), Qt::CaseInsensitive));
            // Pages without hits stay out of the map, so its keys are exactly the pages with hits.
            if (hits > 0) theirs[page] = hits;
        }
        QStringList differences;
        // Tests count() before using operator[], which would insert a zero entry for a missing
        // page. Such entries would turn up in the page sets built below and make pages without
        // hits look like pages with them.
        for (int page = 1; page <= tab.page_count(); ++page)
            if (ours.count(page) ? ours[page] : 0) {
                if (!theirs.count(page) || theirs[page] != ours[page])
                    differences << QStringLiteral("page %1: %2 against %3")
                                       .arg(page)
                                       .arg(ours[page])
                                       .arg(theirs.count(page) ? theirs[page] : 0);
            } else if (theirs.count(page)) {
                differences << QStringLiteral("page %1: 0 against %2").arg(page).arg(theirs[page]);
            }
        std::set<int> our_pages;
        std::set<int> their_pages;
        for (const auto& [page, n] : ours) our_pages.insert(page);
        for (const auto& [page, n] : theirs) their_pages.insert(page);
        // The test demands the same set of pages, not the same number of hits on each. Differing
        // counts are recorded as a test property and printed, but don't fail the test.
        EXPECT_EQ(our_pages, their_pages) << differences.join("; ").toStdString();
        RecordProperty(
            word, differences.isEmpty() ? "same counts" : differences.join("; ").toStdString());
        if (!differences.isEmpty())
            std::printf("%s: %s\n", word, differences.join("; ").toUtf8().constData());
    }
}

TEST(PdfTab, ADocumentWithoutPagesOpensEmpty) {
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.pdf");
    // The outcome of qpdf is ignored on purpose: if it cannot write the file, the loop below finds
    // no such path and skips it, leaving the fixture as the case.
    ASSERT_TRUE(run_tool("qpdf", {"--empty", empty}) || true);
    for (const QString& path : {pdf_fixture("no_pages.pdf"), empty}) {
        if (!QFileInfo::exists(path)) continue;
        SCOPED_TRACE(path.toStdString());
        PdfViewerWidget tab;
        QSignalSpy pages(&tab, &PdfViewerWidget::pageChanged);
        ASSERT_TRUE(tab.open(wpath(path)));
        // An empty document still reports its page once, as 0 of 0, so that listeners can clear
        // what they showed before.
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(pages[0], (QList<QVariant>{0, 0}));
        EXPECT_EQ(tab.toolbar()->page_edit()->text().toStdString(), "");
        EXPECT_EQ(tab.toolbar()->total_label()->text().toStdString(), "/ 0");
        EXPECT_FALSE(tab.toolbar()->prev_button()->isEnabled());
        EXPECT_FALSE(tab.toolbar()->next_button()->isEnabled());
        EXPECT_EQ(tab.current_page(), 0);
        tab.go_to_page(3);
        // Going to a page does nothing here, as there is no page to clamp to: still the one signal
        // from opening.
        EXPECT_EQ(pages.size(), 1);
    }
}

TEST(PdfTab, AnOwnerPasswordAloneOpensWithoutAsking) {
    QTemporaryDir dir;
    const QString locked = dir.filePath("owner.pdf");
    // qpdf takes the user password first, then the owner password. An empty user password means
    // that anyone can open the file, so the tab must not ask.
    if (!run_tool("qpdf",
                  {"--encrypt", "", "owner", "256", "--", pdf_fixture("links.pdf"), locked})) {
        if (qEnvironmentVariable("CI") == "true") FAIL() << "qpdf missing";
        GTEST_SKIP() << "qpdf missing";
    }
    PdfViewerWidget tab;
    ASSERT_TRUE(tab.open(wpath(locked)));
    EXPECT_FALSE(tab.needs_password());
    EXPECT_EQ(tab.page_count(), 6);
}

TEST(PdfTab, PageButtonsFieldAndListMoveTheView) {
    ShownTab s("links.pdf");
    PdfToolbar* bar = s.tab.toolbar();
    EXPECT_EQ(bar->page_edit()->text().toStdString(), "1");
    EXPECT_EQ(bar->total_label()->text().toStdString(), "/ 6");
    QSignalSpy pages(&s.tab, &PdfViewerWidget::pageChanged);
    bar->next_button()->click();
    EXPECT_EQ(s.tab.current_page(), 2);
    EXPECT_EQ(bar->page_edit()->text().toStdString(), "2");
    EXPECT_TRUE(bar->prev_button()->isEnabled());
    bar->prev_button()->click();
    EXPECT_EQ(s.tab.current_page(), 1);
    // Focusing the field this way selects its text, so the digits typed next replace the "1"
    // instead of following it.
    bar->focus_page_field();
    QTest::keyClicks(bar->page_edit(), QStringLiteral("99999"));
    QTest::keyClick(bar->page_edit(), Qt::Key_Return);
    // The number typed is far beyond the document and is clamped to the last page, after which the
    // field shows 6 and not 99999.
    EXPECT_EQ(s.tab.current_page(), 6);
    EXPECT_EQ(bar->page_edit()->text().toStdString(), "6");
    EXPECT_FALSE(bar->next_button()->isEnabled());
    EXPECT_EQ(s.tab.page_list()->list()->currentRow(), 5);
    EXPECT_EQ(pages.last(), (QList<QVariant>{6, 6}));
}

// Drives the zoom by keyboard and wheel, and checks after each step that the view, the zoom model
// and the toolbar's percentage tell the same story.
TEST(PdfTab, ZoomKeysFitModesAndTheWheel) {
    ShownTab s("links.pdf");
    ZoomModel* zoom = s.tab.zoom();
    LinkedPdfView* view = s.tab.view();
    view->setFocus();
    // The percentage a fit mode shows: the layout's scale of the current page.
    auto fitted = [&] {
        // The layout's scale includes the view's resolution; dividing by it leaves the zoom ratio.
        // With a resolution of 2, a scale of 3 would give 150.
        const auto layout = view->compute_layout();
        return int(std::lround(layout.value(view->pageNavigator()->currentPage()).scale /
                               view->resolution() * 100));
    };
    // The rows build on each other and must run in this order: 100 goes up to 110 and 120, back
    // down to 110, then is reset to 100 before the two fit modes.
    const struct {
        QKeySequence key;
        QPdfView::ZoomMode mode;
        ZoomModel::FitMode fit;
        int percent;  // 0: the fitted one
    } cases[] = {
        {QKeySequence(QStringLiteral("Ctrl+=")), QPdfView::ZoomMode::Custom,
         ZoomModel::FitMode::None, 110},
        {QKeySequence(QStringLiteral("Ctrl++")), QPdfView::ZoomMode::Custom,
         ZoomModel::FitMode::None, 120},
        {QKeySequence(QStringLiteral("Ctrl+-")), QPdfView::ZoomMode::Custom,
         ZoomModel::FitMode::None, 110},
        {QKeySequence(QStringLiteral("Ctrl+0")), QPdfView::ZoomMode::Custom,
         ZoomModel::FitMode::None, 100},
        {QKeySequence(QStringLiteral("Ctrl+1")), QPdfView::ZoomMode::FitToWidth,
         ZoomModel::FitMode::Width, 0},
        {QKeySequence(QStringLiteral("Ctrl+2")), QPdfView::ZoomMode::FitInView,
         ZoomModel::FitMode::Page, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString());
        QTest::keySequence(view, c.key);
        EXPECT_EQ(view->zoomMode(), c.mode);
        EXPECT_EQ(zoom->fit(), c.fit);
        const int want = c.percent ? c.percent : fitted();
        EXPECT_EQ(zoom->zoom(), want);
        if (c.mode == QPdfView::ZoomMode::Custom) {
            EXPECT_DOUBLE_EQ(view->zoomFactor(), want / 100.0);
        }
        EXPECT_EQ(s.tab.toolbar()->zoom_control()->zoom_pct()->text(),
                  QStringLiteral("%1%").arg(want));
    }
    // A resize in a fit mode refreshes the percentage; Ctrl+wheel returns to a custom zoom.
    QTest::keySequence(view, QKeySequence(QStringLiteral("Ctrl+1")));
    // Kept to show that the percentage really changes; agreeing with fitted() alone would not
    // prove that the resize had any effect.
    const int before = zoom->zoom();
    s.tab.resize(600, 640);
    QTest::qWait(50);
    EXPECT_NE(zoom->zoom(), before);
    EXPECT_EQ(zoom->zoom(), fitted());
    const int fit_zoom = zoom->zoom();
    // An angle delta of 120 is one notch of a common wheel, turned away from the user. The event
    // goes straight to the viewport, so it has been handled when sendEvent() returns.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::Custom);
    EXPECT_EQ(zoom->fit(), ZoomModel::FitMode::None);
    // The wheel continues from the percentage that the fit mode had reached, not from the last
    // custom zoom.
    EXPECT_EQ(zoom->zoom(), int(std::lround(fit_zoom * ZoomModel::kWheelFactor)));
}

TEST(PdfTab, ExtractAndExtractWithImagesNameThePath) {
    PdfViewerWidget tab;
    const QString path = pdf_fixture("links.pdf");
    ASSERT_TRUE(tab.open(wpath(path)));
    QSignalSpy extract(&tab, &PdfViewerWidget::extractRequested);
    EXPECT_TRUE(tab.toolbar()->with_images_action()->isEnabled());
    tab.toolbar()->extract_button()->click();
    tab.toolbar()->with_images_action()->trigger();
    ASSERT_EQ(extract.size(), 2);
    // Each request carries the path and whether images are wanted: false from the button, true
    // from the menu entry.
    EXPECT_EQ(extract[0], (QList<QVariant>{path, false}));
    EXPECT_EQ(extract[1], (QList<QVariant>{path, true}));
}

}  // namespace

}  // namespace qel_app::test
