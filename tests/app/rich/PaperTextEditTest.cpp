// The rich page: its sheet and column at any width and zoom, images at their natural size within
// the column, the fits, Ctrl + wheel and Ctrl + click, and what pasting and dropping accept.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QWheelEvent>

#include <sys/stat.h>

#include "RichTestSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/PaperTextEdit.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// The tests find the image in a grab by this colour alone, so the text, sheet and canvas around it
// must stay far from it.
const QColor kImageRed(255, 0, 0);

// Googletest builds the members before SetUp and destroys them after TearDown, so settings_ exists
// while the theme is chosen and while it is put back. The colour checks below depend on the scheme
// set here.
class RichPage : public ::testing::Test {
  protected:
    void SetUp() override { use_theme("slate", "light"); }
    void TearDown() override { restore_default_theme(); }
    TempSettings settings_;
};

// The protected MIME hooks, as the tests call them.
class Page : public PaperTextEdit {
  public:
    Page() : PaperTextEdit(nullptr) {}
    using PaperTextEdit::canInsertFromMimeData;
    using PaperTextEdit::insertFromMimeData;
};

// One row of input and expectations. Sheet edges are widget coordinates, with sheet_right one past
// the last sheet pixel, so 840 - 160 = 680 is the width at 100 percent. The column is that width
// less a margin of 56 on either side: 568.
struct Geometry {
    int width;  // the page area: the viewport and its margins
    int zoom;
    QSize pixels;
    // Goes into the img tag as it stands, so a value that is not empty must start with a space.
    const char* attributes;  // of the image element
    int sheet_left, sheet_right;
    int column;
    QSize image;
};

TEST_F(RichPage, SheetColumnAndImagesAtEachWidthAndZoom) {
    // The sheet is 680 wide at 100 percent, 340 at 50 and 1360 at 200. A narrower view becomes
    // sheet from edge to edge, so 600 leaves a column of 600 - 112 = 488. The image limit still
    // follows the full sheet, which is why it stays 568 there. An odd remainder goes to the right:
    // 1001 leaves 160 pixels of canvas on the left and 161 on the right. Zoom never enlarges an
    // image: at 200 percent 1000 x 500 keeps its size, as the column of 1248 has room for it.
    const Geometry cases[] = {
        {1000, 100, {1000, 500}, "", 160, 840, 568, {568, 284}},
        {600, 100, {1000, 500}, "", 0, 600, 488, {568, 284}},
        {1001, 100, {1000, 500}, "", 160, 840, 568, {568, 284}},
        {1000, 50, {1000, 500}, "", 330, 670, 228, {228, 114}},
        {1000, 115, {200, 100}, "", 109, 890, 669, {200, 100}},
        {1400, 200, {1000, 500}, "", 20, 1380, 1248, {1000, 500}},
        {2800, 400, {3000, 1500}, "", 40, 2760, 2608, {2608, 1304}},
        {1000, 100, {600, 400}, " width=\"300\"", 160, 840, 568, {300, 200}},
        {1000, 100, {600, 400}, " height=\"100\"", 160, 840, 568, {150, 100}},
    };
    const ThemeManager& theme = ThemeManager::instance();
    for (const Geometry& c : cases) {
        SCOPED_TRACE(QString("width %1 zoom %2 image %3x%4%5")
                         .arg(c.width)
                         .arg(c.zoom)
                         .arg(c.pixels.width())
                         .arg(c.pixels.height())
                         .arg(c.attributes)
                         .toStdString());
        PaperTextEdit page(nullptr);
        // Visible bars would take their thickness from the page area, and its width would no
        // longer equal that of the widget.
        page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        load_page(
            page,
            QString("<p><img src=\"img:a\"%1></p><p>%2</p>").arg(c.attributes, kLongParagraph),
            solid_image(c.pixels, kImageRed));
        // Tall enough for the whole image below the top inset of 40, so the viewport can cut it at
        // the side but not at the bottom.
        page.resize(c.width, c.image.height() + 400);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // The page has already been shown at 100 percent, so in the rows with another zoom the
        // sizes below come from a change of zoom and not from the first layout.
        page.set_zoom(c.zoom);
        EXPECT_EQ(c.zoom, page.zoom());
        finish_layout(page);
        EXPECT_EQ(c.width, page.page_area_width());

        // The text column: the width of a wrapped line.
        const QTextBlock text = page.document()->lastBlock();
        // The paragraph has to wrap even in the widest case, the 2608 pixel column at 400 percent,
        // or its first line would say nothing about wrapping.
        ASSERT_GT(text.layout()->lineCount(), 1);
        EXPECT_EQ(c.column, int(std::lround(text.layout()->lineAt(0).width())));

        const Grab grab(&page);
        // A row near the bottom edge. The probes on the sheet lie at its outermost pixels, inside
        // the 56 pixel side margins, so text cannot disturb them.
        const int y = page.height() - 4;
        const auto is = [&](int x, const QColor& want) { return near(grab.pixel(x, y), want); };
        EXPECT_TRUE(is(c.sheet_left, theme.sheet));
        EXPECT_TRUE(is(c.sheet_right - 1, theme.sheet));
        // A sheet that starts at 0 has no canvas on its left, and x = -1 would lie outside the
        // grab. The same holds on the right when the sheet ends at the widget's edge.
        if (c.sheet_left > 0) {
            EXPECT_TRUE(is(c.sheet_left - 1, theme.sheetCanvas));
        }
        if (c.sheet_right < c.width) {
            EXPECT_TRUE(is(c.sheet_right, theme.sheetCanvas));
        }

        // The image as laid out and painted: at the column's left edge, under the top inset.
        const QTextLine line = page.document()->firstBlock().layout()->lineAt(0);
        // An inline image is one character of its block, so the distance between cursor positions
        // 0 and 1 is its width. It stands on the baseline and is the tallest thing in the line,
        // which makes the ascent its height.
        EXPECT_EQ(c.image.width(), int(std::lround(line.cursorToX(1) - line.cursorToX(0))));
        EXPECT_EQ(c.image.height(), int(std::lround(line.ascent())));
        const QRect shown = find_color(grab.image, kImageRed, grab.ratio, 40);
        // The left edge of the column: half of the spare width, or none when the view is narrower
        // than the sheet, plus the margin. At width 1000 and 100 percent this is 160 + 56 = 216.
        const int inset = std::max(0, (c.width - PaperTextEdit::page_width(c.zoom)) / 2) + 56;
        // At width 600 the image starts at 56 and is laid out 568 wide, so 600 - 56 = 544 pixels
        // of it are visible. The other rows have room for the whole image.
        EXPECT_EQ(QSize(std::min(c.image.width(), c.width - inset), c.image.height()), shown.size())
            << "an image wider than the viewport is cut at its edge";
        EXPECT_EQ(QPoint(inset, 40), shown.topLeft());
    }
}

TEST_F(RichPage, FitsFollowThePageArea) {
    struct Fit {
        QSize area;
        int width_zoom, page_zoom;
    };
    // The width fit divides the area's width by 680: 1360 gives 200 and 1000 gives 147. The page
    // fit obeys the height as well, so 1360 x 800 stops at 83. Both are kept between 50 and 400,
    // as the areas 20 and 3000 wide show. Without a width both return the current zoom; without a
    // height only the page fit does.
    const Fit cases[] = {
        {{1360, 800}, 200, 83}, {{20, 800}, 50, 50},  {{3000, 4000}, 400, 400},
        {{1000, 500}, 147, 52}, {{0, 500}, 130, 130}, {{1000, 0}, 147, 130},
    };
    for (const Fit& c : cases) {
        SCOPED_TRACE(QString("%1x%2").arg(c.area.width()).arg(c.area.height()).toStdString());
        PaperTextEdit page(nullptr);
        page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        page.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // No area in the table has 130 as its computed fit, so a 130 below must be the current
        // zoom handed back.
        page.set_zoom(130);
        page.resize(c.area);
        page.show();
        QCoreApplication::processEvents();
        if (c.area.height() > 0) {
            EXPECT_EQ(c.area.height(), page.viewport()->height());
        }
        EXPECT_EQ(c.width_zoom, page.fit_width_zoom());
        EXPECT_EQ(c.page_zoom, page.whole_page_zoom());
    }
}

// What a zoom or resize must leave alone: the user's document and its history.
struct DocumentState {
    bool modified;
    int undo, redo;
    QString html;
    // Compares member by member, so one == covers the flag, both history lengths and the HTML.
    bool operator==(const DocumentState&) const = default;
};

// Drops the font size from the style of the body element and keeps what stands before and after
// it: "<body style=\" font-family:'A'; font-size:13pt; font-weight:400;\">" loses just "
// font-size:13pt;". Sizes on paragraphs and spans stay, so a zoom that wrote into them would still
// be noticed.
QString without_body_font_size(QString html) {
    static const QRegularExpression body_size(
        QStringLiteral("(<body style=\"[^\"]*) font-size:[0-9.]+pt;"));
    return html.replace(body_size, QStringLiteral("\\1"));
}

// toHtml writes out the attributes of images too, so a size stored in an image's format would
// appear in the snapshot as width=.
DocumentState state_of(QTextDocument* doc) {
    return {doc->isModified(), doc->availableUndoSteps(), doc->availableRedoSteps(), doc->toHtml()};
}

TEST_F(RichPage, ZoomAndResizeLeaveTheDocumentAlone) {
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "modified" : "clean");
        PaperTextEdit page(nullptr);
        load_page(page, QString("<p><img src=\"img:a\"></p><p>%1</p>").arg(kLongParagraph),
                  solid_image({1000, 500}, kImageRed));
        page.resize(1000, 600);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QTextDocument* doc = page.document();
        if (edited) {
            // The edits set the modified flag, and the undo leaves a redo step behind. A new edit
            // discards redo steps, so a zoom that edited the document would change that count.
            QTextCursor cursor(doc);
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(" one");
            cursor.insertBlock();
            cursor.insertText("two");
            doc->undo();
        }
        const DocumentState before = state_of(doc);
        ASSERT_EQ(edited, before.modified);
        EXPECT_FALSE(before.html.contains("width=")) << "no image size is stored";
        // The spies start after the load and the edits, so they count what zooming and resizing
        // cause. They also catch a change that is taken back at once, which two equal snapshots
        // would hide.
        QSignalSpy contents(doc, &QTextDocument::contentsChanged);
        QSignalSpy changes(doc, &QTextDocument::contentsChange);

        // Goes to both limits, 50 and 400, and has to end at 100: the comparison after the loop
        // does not filter the body's font size, which differs at any other zoom.
        for (int zoom : {150, 50, 400, 100}) {
            page.set_zoom(zoom);
            // This and the margins are also called directly, since they have to leave the document
            // as untouched as the zoom does.
            page.fit_images();
            page.apply_page_margins();
            finish_layout(page);
            const DocumentState now = state_of(doc);
            EXPECT_EQ(before.modified, now.modified) << zoom;
            EXPECT_EQ(before.undo, now.undo) << zoom;
            EXPECT_EQ(before.redo, now.redo) << zoom;
            EXPECT_FALSE(now.html.contains("width=")) << zoom;
            // The zoom is the default font, which the body's style shows; nothing else moves.
            EXPECT_EQ(without_body_font_size(before.html), without_body_font_size(now.html))
                << zoom;
        }
        // 640 is less than the sheet's 680, so the column narrows; at 1300 it is back at its full
        // width. The document is laid out anew for this, yet its content must not change.
        page.resize(640, 500);
        page.resize(1300, 700);
        QCoreApplication::processEvents();
        EXPECT_TRUE(before == state_of(doc)) << "back at 100 percent the HTML is the same";
        EXPECT_EQ(0, contents.count());
        EXPECT_EQ(0, changes.count());
    }
}

TEST_F(RichPage, ResizeKeepingTheColumnLaysNothingOut) {
    PaperTextEdit page(nullptr);
    load_page(page, QString("<p><img src=\"img:a\"></p><p>%1</p>").arg(kLongParagraph),
              solid_image({400, 300}, kImageRed));
    page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.resize(1000, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    // Layout work still pending from the load has to be finished before the spy starts, or it
    // would be counted as caused by the resize.
    finish_layout(page);
    // Every layout pass of the document announces the area it changed.
    QSignalSpy laid_out(page.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
    QSignalSpy resized(&page, &PaperTextEdit::viewportResized);
    page.resize(1300, 600);  // wider canvas, the same sheet
    QCoreApplication::processEvents();
    finish_layout(page);
    EXPECT_EQ(0, laid_out.count());
    // The viewport is the sheet itself, with the canvas outside it. A wider widget therefore moves
    // it, to (1300 - 680) / 2 = 310, and leaves its size and the column alone.
    EXPECT_EQ(QRect(310, 0, 680, 600), page.viewport()->geometry());
    EXPECT_EQ(0, resized.count()) << "the viewport kept its size";
    page.resize(600, 600);  // narrower than the sheet: the column shrinks
    QCoreApplication::processEvents();
    finish_layout(page);
    // A lower bound, because one change of width may be announced in several steps.
    EXPECT_GE(laid_out.count(), 1);
    EXPECT_GE(resized.count(), 1);
}

// Only a view narrower than the sheet scrolls sideways; within a sheet that fits, a line of code
// too long for the column ends at the sheet's edge.
TEST_F(RichPage, OnlyAViewNarrowerThanTheSheetScrollsSideways) {
    // 681 is one pixel more than the sheet and 600 is less than it. The content is the same in all
    // rows, so the view alone decides whether there is a bar.
    const struct {
        int width;
        bool bar;
    } cases[] = {{1100, false}, {681, false}, {600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        PaperTextEdit page(nullptr);
        // A vertical bar would narrow the page area, and the view of 681 would then fall below the
        // width of the sheet.
        page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        load_page(page, QString("<pre>%1</pre><p><img src=\"img:a\"></p>").arg(QString(200, 'x')),
                  solid_image({1000, 100}, kImageRed));
        page.resize(c.width, 400);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        QCoreApplication::processEvents();
        finish_layout(page);
        // Finishing the layout can post further events, and the bar is looked at after those have
        // been handled.
        QCoreApplication::processEvents();
        EXPECT_EQ(c.bar, page.horizontalScrollBar()->isVisible());
        if (c.bar) {
            EXPECT_GT(page.horizontalScrollBar()->maximum(), 0);
        }
    }
}

// Each paragraph runs in the direction of its first strong letter, whenever the text came.
TEST_F(RichPage, ParagraphsRunInTheDirectionOfTheirText) {
    // Digits are not strong letters, so 123 keeps the default, left to right. The added paragraph
    // starts in Arabic and ends in Latin letters, and its start decides. U+200F is invisible but
    // strong, so it turns a paragraph that otherwise holds digits.
    const struct {
        const char* name;
        const char* html;
        const char* added;  // a paragraph added at the end afterwards
        std::vector<Qt::LayoutDirection> expected;
    } cases[] = {
        {"latin", "<p>abc</p><p>123</p>", "", {Qt::LeftToRight, Qt::LeftToRight}},
        {"hebrew at load", "<p>abc</p><p>\u05e9\u05dc\u05d5\u05dd</p>", "",
         {Qt::LeftToRight, Qt::RightToLeft}},
        {"arabic typed", "<p>abc</p><p>x</p>", "\u0645\u0631\u062d\u0628\u0627 abc",
         {Qt::LeftToRight, Qt::LeftToRight, Qt::RightToLeft}},
        {"a mark", "<p>1 \u200f 2</p>", "", {Qt::RightToLeft}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaperTextEdit page(nullptr);
        load_page(page, QString::fromUtf8(c.html));
        if (*c.added != '\0') {
            // insertBlock copies the format of the paragraph before, here a left-to-right one, so
            // the new direction can come only from the text inserted after it.
            QTextCursor cursor(page.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertBlock();
            cursor.insertText(QString::fromUtf8(c.added));
        }
        page.resize(800, 400);
        page.show();
        QCoreApplication::processEvents();
        finish_layout(page);
        // The direction is taken from the layout of each block, which is what the lines are drawn
        // with, and not from the block's format.
        std::vector<Qt::LayoutDirection> shown;
        for (QTextBlock b = page.document()->begin(); b.isValid(); b = b.next())
            shown.push_back(b.layout()->textOption().textDirection());
        EXPECT_EQ(c.expected, shown);
    }
    // A book without right-to-left text read again after one with it.
    PaperTextEdit page(nullptr);
    load_page(page, QString::fromUtf8("<p>\u05d0</p>"));
    load_page(page, "<p>abc</p>");
    page.resize(800, 400);
    page.show();
    QCoreApplication::processEvents();
    finish_layout(page);
    EXPECT_EQ(Qt::LeftToRight, page.document()->firstBlock().layout()->textOption().textDirection());
}

TEST_F(RichPage, ImagesAreSizedByTheLayoutAlsoOfAnotherDocument) {
    PaperTextEdit page(nullptr);
    page.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page.resize(1000, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Finishes the layout first, so a call right after a load or a zoom does not measure the old
    // one. The image must be the first character of the first block.
    const auto image_width = [&page] {
        finish_layout(page);
        const QTextLine line = page.document()->firstBlock().layout()->lineAt(0);
        return int(std::lround(line.cursorToX(1) - line.cursorToX(0)));
    };
    const QString html = QString("<p><img src=\"img:a\"></p><p>%1</p>").arg(kLongParagraph);
    load_page(page, html, solid_image({1000, 500}, kImageRed));
    EXPECT_EQ(568, image_width());
    // With nothing to change, fitting the images again lays nothing out.
    QSignalSpy laid_out(page.document()->documentLayout(), &QAbstractTextDocumentLayout::update);
    page.fit_images();
    QCoreApplication::processEvents();
    EXPECT_EQ(0, laid_out.count());

    // A document of its own, with a layout of its own: the tab's calls after loading size it.
    QTextDocument other;
    // The page now shows a document it does not own. As other is declared after page, it is
    // destroyed first, so the page has to let go of it before the test ends.
    page.setDocument(&other);
    load_page(page, html, solid_image({1000, 500}, kImageRed));
    EXPECT_EQ(568, image_width());
    // Half the sheet is 340, and 340 - 2 * 56 = 228.
    page.set_zoom(50);
    EXPECT_EQ(228, image_width());
    // With a null pointer the text edit makes an empty document of its own, so it holds no pointer
    // to other when that is destroyed.
    page.setDocument(nullptr);
}

TEST_F(RichPage, ZoomClampsAndAnnouncesOnlyChanges) {
    PaperTextEdit page(nullptr);
    QSignalSpy zoomed(&page, &PaperTextEdit::zoomChanged);
    // Taken before any zoom, so this is the size at 100 percent on which the factors below rest.
    const double base = page.document()->defaultFont().pointSizeF();
    page.set_zoom(100);
    EXPECT_EQ(0, zoomed.count());
    // 30 is raised to 50 and 1000 is lowered to 400. Both differ from the zoom before them, which
    // makes two signals, and the value announced is the clamped one, not the one asked for.
    page.set_zoom(30);
    EXPECT_EQ(50, page.zoom());
    EXPECT_DOUBLE_EQ(base / 2, page.document()->defaultFont().pointSizeF());
    page.set_zoom(1000);
    EXPECT_EQ(400, page.zoom());
    EXPECT_DOUBLE_EQ(base * 4, page.document()->defaultFont().pointSizeF());
    ASSERT_EQ(2, zoomed.count());
    EXPECT_EQ(400, zoomed.last().at(0).toInt());
    // A new widget font becomes the size at 100 percent; the zoom stays on it.
    QFont font = page.font();
    // The zoom is still 400, so 10 points become 40, and later 5 at 50 percent. If the enlarged 40
    // were mistaken for the base, the last step would give 20.
    font.setPointSizeF(10);
    page.setFont(font);
    EXPECT_DOUBLE_EQ(40, page.document()->defaultFont().pointSizeF());
    page.set_zoom(50);
    EXPECT_DOUBLE_EQ(5, page.document()->defaultFont().pointSizeF());
}

TEST_F(RichPage, CtrlWheelZoomsByNotchesAndNeverScrolls) {
    struct Wheel {
        QPoint delta;
        Qt::KeyboardModifiers modifiers;
        QList<int> notches;
        bool scrolls;
        bool on_canvas;  // over the canvas beside the sheet, outside the viewport
    };
    // An angle of 120 is one notch. With Control, -240 reports -2, and half a notch still reports
    // a whole one. A sideways turn with Control reports nothing and does not scroll. Without
    // Control the page scrolls, also when the pointer is over the canvas.
    const Wheel cases[] = {
        {{0, 60}, Qt::ControlModifier, {1}, false, false},
        {{0, -240}, Qt::ControlModifier, {-2}, false, false},
        {{120, 0}, Qt::ControlModifier, {}, false, false},
        {{0, -240}, Qt::NoModifier, {}, true, false},
        {{0, 120}, Qt::ControlModifier, {1}, false, true},
        {{0, -240}, Qt::NoModifier, {}, true, true},
    };
    for (const Wheel& c : cases) {
        SCOPED_TRACE(QString("%1,%2%3")
                         .arg(c.delta.x())
                         .arg(c.delta.y())
                         .arg(c.on_canvas ? " on the canvas" : "")
                         .toStdString());
        PaperTextEdit page(nullptr);
        load_page(page, QString("<p>%1</p>").arg(kLongParagraph).repeated(40));
        page.resize(800, 300);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        // From the middle there is room in both directions, so a bar that has not moved means that
        // the wheel did not scroll, not that it was at its end.
        page.verticalScrollBar()->setValue(page.verticalScrollBar()->maximum() / 2);
        const int scrolled = page.verticalScrollBar()->value();
        QSignalSpy zoomed(&page, &PaperTextEdit::ctrlWheelZoomed);
        // The viewport covers just the sheet, so a wheel turned over the canvas arrives at the
        // page widget itself and has to be handled there in the same way.
        QWidget* under = c.on_canvas ? static_cast<QWidget*>(&page) : page.viewport();
        const QPointF at(c.on_canvas ? 20 : 200, 100);
        // childAt gives null where no child lies, which here stands for the page. The check makes
        // sure that the point is over the widget the event is sent to.
        ASSERT_EQ(under, page.childAt(at.toPoint()) ? page.childAt(at.toPoint()) : &page);
        // The pixel delta is empty, so the angle delta is the only measure of the turn.
        QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), c.delta, Qt::NoButton, c.modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(under, &wheel);
        QList<int> got;
        for (const QList<QVariant>& signal : zoomed) got << signal.at(0).toInt();
        EXPECT_EQ(c.notches, got);
        EXPECT_EQ(c.scrolls, page.verticalScrollBar()->value() != scrolled);
    }
}

TEST_F(RichPage, CtrlClickOnALinkEmitsAndKeepsTheCaret) {
    PaperTextEdit page(nullptr);
    load_page(page, "<p>Read <a href=\"https://example.org/a\">the link</a> here.</p>");
    page.resize(800, 300);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTextCursor caret(page.document());
    // A place outside the link, so a caret moved by the click would be noticed.
    caret.setPosition(2);
    page.setTextCursor(caret);
    QTextCursor in_link(page.document());
    // "Read " takes five characters, so the link covers positions 5 to 13 and 8 lies inside it. A
    // cursor's rectangle stands between two characters; two pixels further right is on the next
    // one.
    in_link.setPosition(8);
    const QPoint on_link = page.cursorRect(in_link).center() + QPoint(2, 0);
    QSignalSpy links(&page, &PaperTextEdit::linkActivated);
    QTest::mouseClick(page.viewport(), Qt::LeftButton, Qt::ControlModifier, on_link);
    ASSERT_EQ(1, links.count());
    EXPECT_EQ("https://example.org/a", links.at(0).at(0).toString());
    EXPECT_EQ(2, page.textCursor().position());
    // Without Control the click places the caret and emits nothing.
    QTest::mouseClick(page.viewport(), Qt::LeftButton, Qt::NoModifier, on_link);
    EXPECT_EQ(1, links.count());
    EXPECT_NE(2, page.textCursor().position());
}

TEST(RichImagePaths, SuffixesAndTypes) {
    // Upper and lower case are alike, and the suffix is looked for in the last part of the path: a
    // folder called a.png does not make b an image, and a name without a dot has no suffix. Paths
    // that are not images get the general binary type.
    const struct {
        const char* path;
        bool image;
        const char* mime;
    } cases[] = {
        {"/a/b.png", true, "image/png"},
        {"/a/PHOTO.JPG", true, "image/jpeg"},
        {"/a/b.jpeg", true, "image/jpeg"},
        {"/a/b.webp", true, "image/webp"},
        {"/a/b.Svg", true, "image/svg+xml"},
        {"/a/b.gif", true, "image/gif"},
        {"/a/b.txt", false, "application/octet-stream"},
        {"/a/png", false, "application/octet-stream"},
        {"/a.png/b", false, "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.image, is_image_path(c.path)) << c.path;
        EXPECT_EQ(c.mime, image_mime_for_path(c.path)) << c.path;
    }
}

TEST_F(RichPage, WhatMimeDataItAccepts) {
    QTemporaryDir dir;
    // These files are never created, so the answers below rest on the names and not on what a file
    // contains.
    const auto url = [&](const char* name) { return QUrl::fromLocalFile(dir.filePath(name)); };
    // One file that is not an image refuses the whole list. A web address is refused even if it
    // ends in .png, because it is not a local file, but image data beside such an address is
    // accepted.
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool accepted;
    } cases[] = {
        {"image data",
         [](QMimeData& m) {
             m.setImageData(solid_image({4, 4}, Qt::red));
         },
         true},
        {"image files",
         [&](QMimeData& m) {
             m.setUrls({url("a.png"), url("B.JPG")});
         },
         true},
        {"a text file", [&](QMimeData& m) { m.setUrls({url("a.txt")}); }, false},
        {"an image and a text file",
         [&](QMimeData& m) {
             m.setUrls({url("a.png"), url("a.txt")});
         },
         false},
        {"a web link", [](QMimeData& m) { m.setUrls({QUrl("https://example.org/a.png")}); }, false},
        {"a web image with its data",
         [](QMimeData& m) {
             m.setUrls({QUrl("https://example.org/a.html")});
             m.setImageData(solid_image({4, 4}, Qt::red));
         },
         true},
        {"plain text", [](QMimeData& m) { m.setText("words"); }, true},
        {"nothing", [](QMimeData&) {}, false},
    };
    Page page;
    for (const auto& c : cases) {
        QMimeData data;
        c.fill(data);
        EXPECT_EQ(c.accepted, page.canInsertFromMimeData(&data)) << c.name;
    }
}

TEST_F(RichPage, PastingFilesAndScreenshots) {
    QTemporaryDir dir;
    const QString jpg = dir.filePath("PHOTO.JPG");
    ASSERT_TRUE(solid_image({30, 20}, QColor(10, 120, 200)).save(jpg, "JPG"));
    // Read back from the disk because the page must pass on the file's own bytes. Encoding the
    // picture again could give different ones.
    const QByteArray jpg_bytes = read_bytes(jpg);
    const QString text = dir.filePath("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image\n");
    }
    const QString fifo = dir.filePath("x.png");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // page that went by the suffix and opened it like a plain file would hang the test.
    ASSERT_EQ(0, mkfifo(fifo.toLocal8Bit().constData(), 0600));
    const QString big = dir.filePath("big.png");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing any data: 65 * 1048576 = 68157440 bytes.
        ASSERT_TRUE(f.resize((qint64(65) << 20)));
    }
    // No two pixels are alike, as x * 30 reaches 180 and y * 50 reaches 200 without overflowing a
    // channel. A mirrored or shifted copy would therefore not compare equal.
    QImage shot(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) shot.setPixel(x, y, qRgba(x * 30, y * 50, 99, 255));

    struct Paste {
        const char* name;
        std::function<void(QMimeData&)> fill;
        bool read_only;
        int emitted;
        const char* mime;
    };
    const Paste cases[] = {
        {"a copied .JPG file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(jpg)}); }, false,
         1, "image/jpeg"},
        {"a screenshot", [&](QMimeData& m) { m.setImageData(shot); }, false, 1, "image/png"},
        {"a text file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(text)}); }, false, 0,
         ""},
        {"a FIFO named x.png", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(fifo)}); }, false,
         0, ""},
        {"a 65 MiB file", [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(big)}); }, false, 0,
         ""},
        {"an image file while read-only",
         [&](QMimeData& m) { m.setUrls({QUrl::fromLocalFile(jpg)}); }, true, 0, ""},
        {"a screenshot while read-only", [&](QMimeData& m) { m.setImageData(shot); }, true, 0, ""},
        {"text while read-only", [](QMimeData& m) { m.setText("words"); }, true, 0, ""},
    };
    for (const Paste& c : cases) {
        SCOPED_TRACE(c.name);
        PaperTextEdit page(nullptr);
        load_page(page, "<p>Before</p>");
        page.setReadOnly(c.read_only);
        const QString html = page.document()->toHtml();
        QSignalSpy requests(&page, &PaperTextEdit::imageInsertRequested);
        // The clipboard takes ownership in setMimeData, so the object is made with new and not
        // deleted here.
        auto* data = new QMimeData;
        c.fill(*data);
        QGuiApplication::clipboard()->setMimeData(data);
        page.paste();
        // Fatal on purpose: the arguments of the first signal are read below and must exist.
        ASSERT_EQ(c.emitted, requests.count());
        EXPECT_EQ(html, page.document()->toHtml()) << "the tab inserts images, not the page";
        if (c.emitted == 0) continue;
        const QByteArray bytes = requests.at(0).at(0).toByteArray();
        EXPECT_EQ(c.mime, requests.at(0).at(1).toString());
        if (QString(c.mime) == "image/jpeg") {
            EXPECT_EQ(jpg_bytes, bytes);
        }
        if (QString(c.mime) == "image/png") {
            EXPECT_TRUE(bytes.startsWith("\x89PNG"));
            // Comparing two QImages takes in their pixel format, and the PNG reader may choose one
            // other than that of shot.
            EXPECT_EQ(shot, QImage::fromData(bytes, "PNG").convertToFormat(shot.format()));
        }
    }
    // The clipboard outlives the page, so without this the last case's data would still be there
    // for whatever pastes next.
    QGuiApplication::clipboard()->clear();
}

// The scheme changes inside this test, so it does without the fixture, keeps settings of its own
// and restores the default theme itself.
TEST(RichPageLooks, SheetCanvasAndInkInBothSchemes) {
    TempSettings settings;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = use_theme("slate", scheme);
        PaperTextEdit page(nullptr);
        load_page(page, "<p style=\"font-size:40pt\">MWMW MWMW</p>");
        page.resize(1000, 300);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const Grab grab(&page);
        grab.save(QString("rich-page-%1").arg(scheme));
        // The sheet spans 160 to 840 in a view of 1000, so 80 and 920 are on the canvas to either
        // side and 500 is on the sheet.
        EXPECT_TRUE(near(grab.pixel(80, 250), theme.sheetCanvas));
        EXPECT_TRUE(near(grab.pixel(920, 250), theme.sheetCanvas));
        EXPECT_TRUE(near(grab.pixel(500, 250), theme.sheet));
        // The letters are drawn in the ink, inside the column only.
        const QRect ink = find_color(grab.image, theme.sheetInk, grab.ratio, 24);
        ASSERT_FALSE(ink.isEmpty());
        // The column starts at 216 and its first line at 40. The demand on the width rules out
        // that a few stray pixels of the same colour were taken for the letters.
        EXPECT_GE(ink.left(), 160 + 56);
        EXPECT_GE(ink.top(), 40);
        EXPECT_GT(ink.width(), 100);
    }
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
