/*
 * Checks the editor's status bar as a list of segments built from what its setters were given:
 * their order, colours, widths, places, clicks and tool tips. The fixture fills a bar with a value
 * for each kind of segment, and its helpers read the texts back, find a segment's rectangle by its
 * text, and send tool tip events. Layout depends on the bar's current width, so tests resize or
 * show the bar before they look for a place to click. The theme and the tool tip are shared by the
 * whole process, so both are put back after use.
 */
#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "app/editor/EditorStatusBar.h"
#include "app/editor/PlainToolTip.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

class StatusBarTest : public ::testing::Test {
  protected:
    void SetUp() override { test::use_theme(QStringLiteral("slate"), QStringLiteral("dark")); }
    void TearDown() override { test::restore_default_theme(); }

    // The calls are deliberately not in display order: the file kind is set first but shown last.
    // The order of the segments must come from the bar and not from its callers.
    void fill() {
        bar.set_file_kind("TXT");
        bar.set_eol("LF");
        bar.set_encoding("UTF-8");
        bar.set_mode(true, "HugeSlice");
        bar.set_cursor_position(12, 7);
        bar.set_word_count(345);
        bar.set_page(2, 9);
        bar.set_image_size(QSize(640, 480), QSize(320, 240));
        bar.set_branch("main");
        bar.set_read_only(true, "The file is locked");
    }
    QStringList texts() const {
        QStringList out;
        for (const StatusSegment& s : bar.segments()) out << s.text;
        return out;
    }
    // Pairs texts and rectangles by index and uses the bar's width at the time of the call, so a
    // result is stale after a resize or a change of segments. An unknown text gives a null
    // rectangle.
    QRect rect_of(const QString& text) const {
        const QList<StatusSegment> segs = bar.segments();
        const QList<QRect> rects = bar.layout_segments(segs);
        for (int i = 0; i < segs.size(); ++i) {
            if (segs[i].text == text) return rects[i];
        }
        return {};
    }
    // Sends the event directly, so the tip is decided before this returns, with no hover delay.
    void help_at(QPoint pos) {
        QHelpEvent help(QEvent::ToolTip, pos, bar.mapToGlobal(pos));
        QApplication::sendEvent(&bar, &help);
    }

    // Declared before the bar, so the settings exist when the bar is built and outlast it.
    test::TempSettings settings;
    EditorStatusBar bar{nullptr};
};

}  // namespace

TEST_F(StatusBarTest, SegmentsInOrderWithTheirLooks) {
    fill();
    EXPECT_EQ((QStringList{"read-only", "HugeSlice", "main", "Ln 12, Col 7", "345 words",
                           "Page 2 / 9", "640 × 480 → 320 × 240", "UTF-8", "LF", "TXT"}),
              texts());
    const ThemeManager& theme = ThemeManager::instance();
    const QList<StatusSegment> segs = bar.segments();
    EXPECT_TRUE(segs[0].lock);
    EXPECT_EQ(theme.warn, segs[0].color);
    EXPECT_EQ(theme.warn, segs[1].dot);
    // rgb() leaves out the alpha, so the tint is checked in two steps: the same colour as the
    // warning, then about a tenth of its opacity, with room for rounding.
    EXPECT_EQ(theme.warn.rgb(), segs[1].background.rgb());
    EXPECT_NEAR(0.1, segs[1].background.alphaF(), 0.01);
    EXPECT_FALSE(segs[2].icon.isEmpty());
    EXPECT_EQ(theme.text, segs[2].color);
    // The encoding segment carries this flag even though set_encoding_clickable was not called.
    // The flag alone doesn't make clicks work; the click test below shows that.
    EXPECT_TRUE(segs[7].clickable);
    EXPECT_EQ(theme.accent, segs[9].dot);
    EXPECT_EQ(theme.accent, segs[9].color);

    const QFontMetrics fm = bar.fontMetrics();
    // Each width is the text plus 18, as the plain "LF" shows. The lock adds 16, an icon 18 and a
    // dot 11, hence 29 for "HugeSlice".
    EXPECT_EQ(fm.horizontalAdvance("read-only") + 18 + 16, bar.segment_width(segs[0]));
    EXPECT_EQ(fm.horizontalAdvance("HugeSlice") + 29, bar.segment_width(segs[1]));
    EXPECT_EQ(fm.horizontalAdvance("main") + 18 + 18, bar.segment_width(segs[2]));
    EXPECT_EQ(fm.horizontalAdvance("LF") + 18, bar.segment_width(segs[8]));

    // Empty or equal values change the segments: a mode without a name reads "LargeText", a shown
    // size equal to the real one is written once, and an empty branch gives no segment.
    bar.set_mode(true, QString());
    bar.set_image_size(QSize(64, 48), QSize(64, 48));
    bar.set_branch(QString());
    EXPECT_EQ((QStringList{"read-only", "LargeText", "Ln 12, Col 7", "345 words", "Page 2 / 9",
                           "64 × 48", "UTF-8", "LF", "TXT"}),
              texts());
    bar.clear_cursor_position();
    bar.clear_word_count();
    bar.clear_page();
    bar.clear_image_size();
    bar.set_mode(false, "x");
    bar.set_read_only(false, {});
    EXPECT_EQ((QStringList{"UTF-8", "LF", "TXT"}), texts());
}

TEST_F(StatusBarTest, RightAlignedAndOverflowingToTheLeft) {
    fill();
    int total = 0;
    for (const StatusSegment& s : bar.segments()) total += bar.segment_width(s);
    EXPECT_EQ(QSize(total, ThemeManager::instance().statusH), bar.sizeHint());
    // One width with room to spare and one too small. The first segment starts at 300 and then at
    // -200: the right end stays in view and the left end is cut off.
    for (int width : {total + 300, total - 200}) {
        bar.resize(width, 24);
        const QList<QRect> rects = bar.layout_segments(bar.segments());
        EXPECT_EQ(width - total, rects.first().left());
        // Left plus width is used because QRect::right() is one less than the real edge.
        EXPECT_EQ(width, rects.last().left() + rects.last().width());
        for (int i = 1; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i - 1].left() + rects[i - 1].width(), rects[i].left());
        }
    }
    // Clearing must also drop the tool tip that the read-only reason had set.
    bar.clear();
    EXPECT_EQ(QSize(0, ThemeManager::instance().statusH), bar.sizeHint());
    EXPECT_TRUE(bar.segments().isEmpty());
    EXPECT_TRUE(bar.toolTip().isEmpty());
}

TEST_F(StatusBarTest, EncodingClicksAndTipOnlyInsideTheSegmentWhileClickable) {
    fill();
    bar.resize(1400, 24);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy clicks(&bar, &EditorStatusBar::encodingClicked);
    const QPoint inside = rect_of("UTF-8").center();
    const QPoint beside = rect_of("LF").center();

    // Until the encoding is made clickable, a click on it is ignored and its tip offers no change.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, inside);
    EXPECT_EQ(0, clicks.count());
    help_at(inside);
    EXPECT_FALSE(QToolTip::text().contains("Encoding"));

    bar.set_encoding_clickable(true);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, beside);
    QTest::mouseClick(&bar, Qt::RightButton, {}, inside);
    EXPECT_EQ(0, clicks.count());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, inside);
    ASSERT_EQ(1, clicks.count());
    // The signal carries the click in screen coordinates, not in the bar's own.
    EXPECT_EQ(bar.mapToGlobal(inside), clicks.at(0).at(0).toPoint());

    help_at(inside);
    EXPECT_EQ(plain_tool_tip("Encoding: UTF-8. Click to change."), QToolTip::text());
    // Outside the encoding segment the tip falls back to the read-only reason.
    help_at(beside);
    EXPECT_EQ(plain_tool_tip("The file is locked"), QToolTip::text());
    QToolTip::hideText();
}

TEST_F(StatusBarTest, ReadOnlyReasonIsTheToolTipShownAsPlainText) {
    const QString reason = QStringLiteral("<img src=x> is read-only");
    bar.set_read_only(true, reason);
    EXPECT_EQ(reason, bar.toolTip());
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    help_at(QPoint(2, 2));
    // Qt shows a tool tip that looks like markup as rich text, so the reason must be escaped when
    // shown. The toolTip property above still holds it unescaped.
    EXPECT_TRUE(QToolTip::text().contains("&lt;img src=x&gt;"));
    QToolTip::hideText();
    bar.set_read_only(true, QString());
    EXPECT_TRUE(bar.toolTip().isEmpty());
    EXPECT_EQ(QStringList{"read-only"}, texts());
    // A reason given while read-only is off is ignored, so no tip remains.
    bar.set_read_only(false, reason);
    EXPECT_TRUE(bar.toolTip().isEmpty());
}
