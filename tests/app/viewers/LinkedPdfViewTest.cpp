// The PDF page view: its own layout against what Qt PDF paints, link hits in every zoom mode, the
// hand tool's click tolerance, fragment anchors, outside addresses and the search overlays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "app/viewers/LinkedPdfView.h"
#include "app/viewers/PdfViewerWidget.h"
#include "tests/app/viewers/PdfFixtures.h"

namespace qel_app::test {

// Shows a real viewer tab, sends synthetic mouse and wheel events to its viewport, and reads the
// outcome back from the page navigator, the scroll bars, grabbed pixels and a list of opened
// addresses. Page points become viewport pixels through the view's own layout and scroll position,
// so a click that misses means the layout and the hit test disagree. Links must be ready before a
// click, and events are processed after a zoom change so that layout and scroll bars have settled.
// The rule tests at the end call static functions and need no window.
class PdfUrlRecorder : public QObject {
    Q_OBJECT

  public slots:
    // QDesktopServices finds this slot by the name "open", so renaming it or changing its QUrl
    // parameter breaks the registration without a compile error.
    void open(const QUrl& url) { urls << url; }

  public:
    QList<QUrl> urls;
};

namespace {

// The list is wider than what the view may open, so an address that wrongly leaves the program,
// such as a file: one, lands in the recorder and fails a test instead of starting another
// application.
const QStringList kSchemes = {"http", "https", "mailto", "file", "about", "ftp"};

class PdfView : public ::testing::Test {
  protected:
    // The handlers are installed before anything can be clicked. The wait for the link source
    // matters because tests index its list straight away. A failed ASSERT here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        for (const QString& scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        tab = std::make_unique<PdfViewerWidget>();
        tab->resize(900, 700);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        const QString path = pdf_fixture("links.pdf");
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(tab->open(wpath(path)));
        view()->link_source().wait();
        ASSERT_TRUE(view()->link_source().ready());
        QApplication::processEvents();
    }
    // Handlers are registered for the whole process while the recorder lives for one test, so the
    // registrations made in SetUp are undone here.
    void TearDown() override {
        for (const QString& scheme : kSchemes) QDesktopServices::unsetUrlHandler(scheme);
    }

    LinkedPdfView* view() const { return tab->view(); }
    // Tests pick links by their position in this list: 0 to 5 are fragments, 6 is a page link, 7 a
    // named destination, 8 an https address, 9 a file: address and 10 a relative one. Changing the
    // order of links in the PDF changes what those tests click.
    const std::vector<PdfLinkTarget>& links() const {
        return view()->link_source().links_on_page(0);
    }
    // Where a page-point position is drawn, in viewport pixels.
    QPoint drawn(int page, QPointF points) const {
        // With a page at (10, 10), scale 1.5 and a vertical scroll of 50, the point (100, 40)
        // becomes (160, 70) in the document and (160, 20) in the viewport. The result may lie
        // outside the viewport if the page is scrolled away. A page the layout lacks yields a
        // default geometry, so ask only for pages it holds.
        const LinkedPdfView::PageGeometry g = view()->compute_layout().value(page);
        const QPointF doc = QPointF(g.rect.topLeft()) + points * g.scale;
        return (doc - QPointF(view()->horizontalScrollBar()->value(),
                              view()->verticalScrollBar()->value()))
            .toPoint();
    }
    void set_mode(QPdfView::ZoomMode mode, double factor) {
        view()->setZoomMode(mode);
        // QPdfView uses the factor in custom mode only; in the fitting modes it works out the
        // scale from the viewport, and the factor passed in is ignored.
        if (mode == QPdfView::ZoomMode::Custom) view()->setZoomFactor(factor);
        QApplication::processEvents();
    }
    // Follows Qt's convention: a move has no causing button, and `held` is the state after the
    // event, hence NoButton on release. sendEvent returns once the view has handled the event, so
    // callers can check effects at once.
    void send_mouse(QEvent::Type type, QPoint pos, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(pos), view()->viewport()->mapToGlobal(QPointF(pos)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
    }
    // A null offset sends no move at all, just press and release on one spot. Otherwise the
    // release happens at the moved position, as after a real drag.
    void click(QPoint pos, QPoint moved = {}) {
        send_mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton);
        if (!moved.isNull()) send_mouse(QEvent::MouseMove, pos + moved, Qt::LeftButton);
        send_mouse(QEvent::MouseButtonRelease, pos + moved, Qt::NoButton);
    }
    // Clicks the contents page's link at `index` where it is drawn.
    void click_link(int index, QPoint moved = {}) {
        click(drawn(0, links()[size_t(index)].rects[0].center()), moved);
    }
    // Counts from 0, unlike the tab's current_page(), which counts from 1.
    int page() const { return view()->pageNavigator()->currentPage(); }

    PdfUrlRecorder recorder;
    // Declared after the recorder and therefore destroyed before it, so the view never outlives
    // the object that receives its addresses.
    std::unique_ptr<PdfViewerWidget> tab;
};

const struct ZoomCase {
    const char* name;
    QPdfView::ZoomMode mode;
    double factor;
} kZoomCases[] = {
    {"custom 1.0", QPdfView::ZoomMode::Custom, 1.0},
    {"custom 1.7", QPdfView::ZoomMode::Custom, 1.7},
    {"fit to width", QPdfView::ZoomMode::FitToWidth, 1.0},
    {"fit in view", QPdfView::ZoomMode::FitInView, 1.0},
};

// Compares two directions of one mapping: drawn() goes from page points to pixels, link_at() back
// to a link. The factor 1.7 brings in fractional scales, where rounding could push a point off a
// small area. The miss is probed 3 points left of the area and 4 below its top edge, so it is
// level with the row but beside it.
TEST_F(PdfView, AClickAtALinksDrawnCentreHitsItInEveryZoomMode) {
    for (const ZoomCase& c : kZoomCases) {
        SCOPED_TRACE(c.name);
        set_mode(c.mode, c.factor);
        for (const PdfLinkTarget& link : links()) {
            const PdfLinkTarget hit = view()->link_at(drawn(0, link.rects[0].center()));
            EXPECT_EQ(hit.url, link.url);
            EXPECT_EQ(hit.page, link.page);
            // Just left of the area is no link (the rows are 8 points apart).
            EXPECT_TRUE(view()->link_at(drawn(0, link.rects[0].topLeft() - QPointF(3, -4))).empty());
        }
    }
}

// The recorded list is compared as a whole, so an address opened twice fails as surely as a wrong
// one.
TEST_F(PdfView, OnlyWebAndMailAddressesLeaveTheProgram) {
    set_mode(QPdfView::ZoomMode::FitToWidth, 1);
    for (int index : {8, 9, 10}) click_link(index);  // https, file:, relative
    EXPECT_EQ(recorder.urls, (QList<QUrl>{QUrl("https://example.org/qel")}));
}

// Counted as |dx| + |dy|, the offsets are 3 + 1 = 4, which still clicks, and 4 + 1 = 5 and 2 + 3 =
// 5, which drag. A drag may scroll the page, but click_link works out the position afresh each
// time, so later presses still start on the link.
TEST_F(PdfView, TheHandToolClicksWithinFourPixelsAndDragsFromFive) {
    ASSERT_TRUE(view()->pan_mode());
    click_link(8, QPoint(3, 1));
    EXPECT_EQ(recorder.urls.size(), 1);
    click_link(8, QPoint(4, 1));
    click_link(8, QPoint(-2, -3));
    EXPECT_EQ(recorder.urls.size(), 1);
    // The search tool follows a click as well.
    view()->set_pan_mode(false);
    click_link(8);
    EXPECT_EQ(recorder.urls.size(), 2);
}

TEST_F(PdfView, PageLinksJumpToTheirPage) {
    click_link(6);
    EXPECT_EQ(page(), 5);
    // Both links lead to page 5, so without going back first the second jump could fail unnoticed.
    tab->go_to_page(0);
    QApplication::processEvents();
    EXPECT_EQ(page(), 0);
    click_link(7);  // the named destination
    EXPECT_EQ(page(), 5);
}

TEST_F(PdfView, FragmentsGoToTheFirstPageNamingThemButNotToTheContents) {
    // A click waits for the map, which reads the pages in slices; a newer click supersedes it.
    click_link(1);  // #methods
    EXPECT_TRUE(view()->anchors_building());
    click_link(4);  // #summary
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view()->anchors_building(); }, 10'000));
    // Page 5 belongs to #summary, the later click; had the earlier one still counted, the view
    // could have ended on page 2 with #methods.
    EXPECT_EQ(page(), 5);
    // The order of the rows matters: link 5 matches nothing and expects page 3 only because the
    // row before it left the view there.
    const struct {
        int link;
        int page;
    } cases[] = {
        {1, 2},  // #methods
        {2, 3},  // about:blank#results
        {5, 3},  // #nowhere matches no page: nothing happens
        {0, 1},  // #intro: the contents page names five targets and maps none
        {3, 4},  // #discussion
    };
    for (const auto& c : cases) {
        // The view has left the contents page by now, so the computed point may lie above the
        // viewport. The event is sent straight to the viewport widget, which receives it
        // regardless of its coordinates.
        click_link(c.link);
        EXPECT_FALSE(view()->anchors_building()) << "the map is built once";
        EXPECT_EQ(page(), c.page) << c.link;
    }
    // A missing key would give 0, the number of the contents page, so the value 1 shows both that
    // the anchor exists and that the contents page did not claim it.
    EXPECT_EQ(view()->anchors().value("intro"), 1);
    EXPECT_FALSE(view()->anchors().contains("nowhere"));
    // The recorder also handles about:, so an empty list shows that about:blank#results was
    // resolved inside the document.
    EXPECT_TRUE(recorder.urls.isEmpty());
}

TEST_F(PdfView, CtrlWheelGivesZoomSteps) {
    QList<int> steps;
    // The callback refers to a local list while the view lives on until the fixture ends, so no
    // Ctrl+wheel event may be sent after this body returns.
    view()->zoom_steps = [&](int s) { steps << s; };
    const QPoint at(100, 100);
    // A wheel notch is 120 units: 120 gives 1 step and -360 gives -3. A smaller turn of 30 still
    // gives a whole step, and 0 makes no call, hence three entries from four events.
    for (int delta : {120, 30, -360, 0}) {
        QWheelEvent event(QPointF(at), view()->viewport()->mapToGlobal(QPointF(at)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &event);
    }
    EXPECT_EQ(steps, (QList<int>{1, 1, -3}));
    // Without Control the wheel scrolls.
    const int before = view()->verticalScrollBar()->value();
    QWheelEvent scroll(QPointF(at), view()->viewport()->mapToGlobal(QPointF(at)), QPoint(),
                       QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view()->viewport(), &scroll);
    EXPECT_GT(view()->verticalScrollBar()->value(), before);
    EXPECT_EQ(steps.size(), 3);
}

// The grab of the viewport once the pages have rendered: the contents page's first row is
// drawn in black.
QImage rendered(LinkedPdfView* view, QRect probe) {
    QImage image;
    (void)QTest::qWaitFor([&] {
        // Pages are rendered asynchronously, so the first grabs may show blank paper; grabbing
        // again on each poll picks up the finished page.
        image = view->viewport()->grab().toImage();
        // The grab is in device pixels while the probe is in logical ones. At a ratio of 1.5, a
        // probe edge at 100 is read at 150.
        const double ratio = image.devicePixelRatio();
        const QRect r(QPoint(int(probe.left() * ratio), int(probe.top() * ratio)),
                      QPoint(int(probe.right() * ratio), int(probe.bottom() * ratio)));
        // One dark pixel is enough to end the wait. The bounds test covers probes that reach
        // beyond the viewport.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.rect().contains(x, y) && dark(image.pixel(x, y))) return true;
        return false;
    }, 10'000);
    // A timeout is not reported here: the last grab is returned and the caller's pixel checks
    // decide.
    return image;
}

TEST_F(PdfView, OverlaysCoverTheWordsInsideTheCurrentOutlineInEveryZoomMode) {
    PdfSearchModel* search = tab->search_model();
    search->setSearchString(QStringLiteral("Methods"));
    // The search fills its model in the background, so results are awaited before the model is
    // walked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !search->resultsOnPage(0).isEmpty(); }, 10'000));
    int current = -1;
    // Later matches overwrite earlier ones, so the last result on the contents page is the one
    // made current. The index counts over the whole document, not within the page.
    for (int i = 0; i < search->rowCount({}); ++i)
        if (search->resultAtIndex(i).page() == 0) current = i;
    ASSERT_GE(current, 0);
    view()->set_current_result(current);
    const QPdfLink hit = search->resultAtIndex(current);
    const QList<QRectF> merged = LinkedPdfView::merge_line_rects(hit.rectangles());
    ASSERT_EQ(merged.size(), 1);
    for (const ZoomCase& c : kZoomCases) {
        SCOPED_TRACE(c.name);
        set_mode(c.mode, c.factor);
        // The outline is expected one page point outside the word on each side, so its distance in
        // pixels grows with the zoom.
        const QRectF grown = merged[0].adjusted(-1, -1, 1, 1);
        const QRect outline(drawn(0, grown.topLeft()), drawn(0, grown.bottomRight()));
        // The 3-pixel inset keeps the outline's own stroke out of the probe, so the wait ends on a
        // glyph rather than on the frame.
        const QImage image = rendered(view(), outline.adjusted(3, 3, -3, -3));
        const double ratio = image.devicePixelRatio();
        auto px = [&](int x, int y) { return image.pixel(int(x * ratio), int(y * ratio)); };
        // Pixels fall into zones around the outline. With its top at 100, rows 94 to 97 are the
        // ring, where nothing dark may appear, and rows from 102 on are inside, where glyphs and
        // tint are counted. Rows 98 to 101 hold the stroke and are skipped, which leaves room for
        // rounding and line width.
        int inside_dark = 0, ring_dark = 0, tinted = 0;
        for (int y = outline.top() - 6; y <= outline.bottom() + 6; ++y)
            for (int x = outline.left() - 6; x <= outline.right() + 6; ++x) {
                const QRgb c2 = px(x, y);
                if (outline.adjusted(2, 2, -2, -2).contains(x, y)) {
                    // White paper has equal red and blue and is not counted; the tint must pull
                    // red below 240 and leave blue more than 10 above it.
                    if (dark(c2)) ++inside_dark;
                    else if (qBlue(c2) > qRed(c2) + 10 && qRed(c2) < 240) ++tinted;
                } else if (!outline.adjusted(-2, -2, 2, 2).contains(x, y) && dark(c2)) {
                    ++ring_dark;
                }
            }
        EXPECT_GT(inside_dark, 10) << "the word's glyphs lie inside its overlay";
        EXPECT_EQ(ring_dark, 0) << "no glyph of the word lies outside it";
        EXPECT_GT(tinted, 10) << "the overlay tints the paper";
        // Samples the stroke at the middle of the top edge. Bounds rather than an exact colour
        // accept a blended line: little red, much green and blue.
        const QRgb edge = px(outline.center().x(), outline.top());
        EXPECT_LT(qRed(edge), 120);
        EXPECT_GT(qGreen(edge), 160);
        EXPECT_GT(qBlue(edge), 160);
        // The page itself lies where the layout says: paper inside its top-left corner, the
        // view's background just outside.
        const QRect paper = view()->compute_layout().value(0).rect.translated(
            -view()->horizontalScrollBar()->value(), -view()->verticalScrollBar()->value());
        // Both sampled points must lie on the grabbed image; a page flush with the viewport's edge
        // or scrolled past it has no background to compare with.
        if (paper.left() > 2 && paper.top() > 2) {
            EXPECT_EQ(px(paper.left() + 2, paper.top() + 2), qRgb(255, 255, 255));
            EXPECT_NE(px(paper.left() - 2, paper.top() + 2), qRgb(255, 255, 255));
        }
    }
    // No search text, no overlays.
    search->setSearchString(QString());
    set_mode(QPdfView::ZoomMode::Custom, 1.0);
    // The word's rectangle is in page points, so it stays usable after the search is cleared, but
    // its pixel position must be worked out again because the loop ended in another zoom mode.
    const QRectF grown = merged[0].adjusted(-1, -1, 1, 1);
    const QRect outline(drawn(0, grown.topLeft()), drawn(0, grown.bottomRight()));
    const QImage image = rendered(view(), outline.adjusted(3, 3, -3, -3));
    const double ratio = image.devicePixelRatio();
    // This spot is one point above the word, so with the outline gone nothing but bare paper is
    // left there.
    const QRgb edge = image.pixel(int(outline.center().x() * ratio), int(outline.top() * ratio));
    EXPECT_EQ(edge, qRgb(255, 255, 255)) << "neither overlay nor outline";
}

TEST(PdfViewManual, GoToClicksOnAManualLandOnTheirPage) {
    QEL_REQUIRE_TEST_DATA("texlive-latex-base-doc", folder);
    PdfViewerWidget tab;
    tab.resize(900, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(tab.open(wpath(folder + "/hyperref.pdf")));
    LinkedPdfView* view = tab.view();
    view->link_source().wait();
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    QApplication::processEvents();
    int clicked = 0;
    for (int page = 1; page < 4 && clicked < 12; ++page) {
        for (const PdfLinkTarget& link : view->link_source().links_on_page(page)) {
            // A negative page marks a link that does not lead to a page of this document. The
            // limit is checked here too, since the outer condition is tested only between pages.
            if (link.page < 0 || clicked >= 12) continue;
            // The previous click has jumped elsewhere, so each link starts from its own page
            // again.
            tab.go_to_page(page);
            QApplication::processEvents();
            // Scroll the link's middle into the view, then click where it is drawn.
            const LinkedPdfView::PageGeometry g = view->compute_layout().value(page);
            const QPointF centre = QPointF(g.rect.topLeft()) + link.rects[0].center() * g.scale;
            // A link at y = 2000 in a viewport 700 high asks for 1650. The scroll bar clamps the
            // value near the document's ends, so the click position below is taken from the bar's
            // actual value, not from this one.
            view->verticalScrollBar()->setValue(int(centre.y()) - view->viewport()->height() / 2);
            QApplication::processEvents();
            // If scrolling has already made the target page current, a click could not show that
            // it jumped.
            if (view->pageNavigator()->currentPage() == link.page) continue;
            const QPoint at = (centre - QPointF(view->horizontalScrollBar()->value(),
                                                view->verticalScrollBar()->value()))
                                  .toPoint();
            ASSERT_TRUE(view->viewport()->rect().contains(at));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(view->pageNavigator()->currentPage(), link.page) << "from page " << page + 1;
            ++clicked;
        }
    }
    // Links may be skipped above, so a minimum keeps the test from passing without having clicked
    // anything.
    EXPECT_GE(clicked, 6);
}

TEST(PdfViewRules, FragmentOf) {
    // A fragment counts only when the address points into the same document: a bare "#x" or an
    // about: address. Another file or site gives an empty string even if it has a fragment.
    // Percent escapes are decoded as UTF-8, so %C3%A9 becomes one letter.
    const struct {
        const char* url;
        const char* fragment;
    } cases[] = {
        {"#chapter-2", "chapter-2"},
        {"about:blank#x", "x"},
        {"about:srcdoc#y", "y"},
        {"https://example.org/a#x", ""},
        {"other.pdf#x", ""},
        {"#", ""},
        {"no-fragment", ""},
        {"#caf%C3%A9", "café"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkedPdfView::fragment_of(QUrl(QString::fromUtf8(c.url))).toStdString(),
                  c.fragment)
            << c.url;
}

TEST(PdfViewRules, PageSlug) {
    // Runs of white space become one hyphen and the ends are trimmed. Punctuation is dropped
    // without a replacement, so "2.1" turns into "21", while an existing hyphen as in "Set-up"
    // stays.
    const struct {
        const char* text;
        const char* slug;
    } cases[] = {
        {"Chapter 2 Methods", "chapter-2-methods"},
        {"  2.1  Set-up, (again)\n", "21-set-up-again"},
        {"ĸa Über", "кa-über"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinkedPdfView::page_slug(QString::fromUtf8(c.text)).toStdString(), c.slug);
}

TEST(PdfViewRules, MergeLineRects) {
    using R = QRectF;
    // Vertical overlap decides, not the horizontal gap: heights 0-10 and 1-11 share 9 of 10 and
    // join, whereas 0-10 and 5-15 share exactly half and stay apart. In the last case 0-10 and
    // 8-18 share only 2; the piece at 4-14 joins the first, making 0-14, which now shares 6 with
    // 8-18. The results run from top to bottom.
    const struct {
        const char* name;
        QList<QRectF> in;
        QList<QRectF> out;
    } cases[] = {
        {"empty", {}, {}},
        {"one line in pieces", {R(0, 0, 10, 10), R(12, 1, 10, 10)}, {R(0, 0, 22, 11)}},
        {"two lines, lower first", {R(0, 20, 10, 10), R(0, 0, 10, 10)},
         {R(0, 0, 10, 10), R(0, 20, 10, 10)}},
        {"half an overlap is not the same line", {R(0, 0, 10, 10), R(20, 5, 10, 10)},
         {R(0, 0, 10, 10), R(20, 5, 10, 10)}},
        // Two pieces apart join once a third spans both lines' tops.
        {"joined in a second pass", {R(0, 0, 10, 10), R(0, 8, 10, 10), R(30, 4, 10, 10)},
         {R(0, 0, 40, 18)}},
    };
    for (const auto& c : cases) EXPECT_EQ(LinkedPdfView::merge_line_rects(c.in), c.out) << c.name;
}

// A long document shows its current page alone while the other pages' sizes are read on a
// thread; then they join it in one column, the page the user went to still in view. A new open
// or the tab's end meanwhile leaves no reader behind.
TEST(PdfPageSizes, PagesJoinTheCurrentOneOnceTheirSizesAreRead) {
    PdfViewerWidget tab;
    tab.resize(900, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    LinkedPdfView* view = tab.view();
    // Set before the open so that the sizes are still pending afterwards even on a fast machine;
    // the setting stays with the view for the later opens.
    view->inline_sizes_ns = 0;
    // Connected before the open, so the signal cannot be missed, and it keeps counting across the
    // documents opened below.
    QSignalSpy laid_out(view, &LinkedPdfView::pagesLaidOut);
    ASSERT_TRUE(tab.open(wpath(pdf_fixture("late_hit.pdf"))));
    EXPECT_TRUE(view->sizes_pending());
    EXPECT_EQ(view->pageMode(), QPdfView::PageMode::SinglePage);
    EXPECT_EQ(view->compute_layout().size(), 1);
    tab.go_to_page(6);
    EXPECT_EQ(view->compute_layout().keys(), QList<int>{6});
    ASSERT_TRUE(laid_out.wait(10'000));
    EXPECT_FALSE(view->sizes_pending());
    EXPECT_EQ(view->pageMode(), QPdfView::PageMode::MultiPage);
    const QHash<int, LinkedPdfView::PageGeometry> layout = view->compute_layout();
    EXPECT_EQ(layout.size(), 40);
    // go_to_page(6) counts from 0 and current_page() from 1, so 7 is the same page.
    EXPECT_EQ(tab.current_page(), 7);
    QApplication::processEvents();
    // The column now has six pages above this one, so the scroll position had to move with them;
    // the page's top must lie in the upper quarter of the viewport.
    const int top = layout.value(6).rect.top() - view->verticalScrollBar()->value();
    EXPECT_GE(top, 0);
    EXPECT_LT(top, view->viewport()->height() / 4);

    // Opened again while the sizes are read: the first document's list never arrives.
    ASSERT_TRUE(tab.open(wpath(pdf_fixture("late_hit.pdf"))));
    ASSERT_TRUE(tab.open(wpath(pdf_fixture("links.pdf"))));
    ASSERT_TRUE(laid_out.wait(10'000));
    // Gives a late list from the superseded document time to arrive. It would raise the count to
    // 3, where 2 stands for the first open and links.pdf.
    QTest::qWait(50);
    EXPECT_EQ(laid_out.size(), 2);
    EXPECT_EQ(view->compute_layout().size(), tab.page_count());

    auto gone = std::make_unique<PdfViewerWidget>();
    gone->view()->inline_sizes_ns = 0;
    ASSERT_TRUE(gone->open(wpath(pdf_fixture("late_hit.pdf"))));
    // Destroys the tab while the sizes are still being read; the wait after it lets the event loop
    // deliver whatever was queued for the dead view.
    gone.reset();
    QTest::qWait(20);
}

}  // namespace

}  // namespace qel_app::test

#include "LinkedPdfViewTest.moc"
