// The hunk popover on its own: sizes and rows for long hunks, footers by kind, the grey Stage of
// an unsaved file, no Revert when read-only, the button rects of pinned and preview popovers,
// the application-wide filter of a pinned one, and grabs in Slate dark and light
// (app-output/diff-peek-*.png).
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QSignalSpy>

#include "app/editor/DiffPeekPopover.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

// A translucent theme colour as it shows on the popover's overlay.
QColor on_overlay(const QColor& c) {
    // Paints the colour over the opaque overlay with its own alpha as the share, which is what a
    // grabbed pixel shows. A colour with alpha 0.2 comes out as one fifth colour and four fifths
    // overlay.
    return test::blend(ThemeManager::instance().overlay, c, c.alphaF());
}

// Lets every channel differ by up to 2, because blending rounds each channel: 100 against 102
// passes, 100 against 103 fails. Alpha is left out of the comparison.
bool near_diff_peek_popover(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

QStringList lines(const QString& stem, int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out << QStringLiteral("%1 %2").arg(stem).arg(i);
    return out;
}

// Builds a hunk with revert and stage both allowed, so a test that wants a disabled button has to
// switch that flag off itself. The kind is not derived from the line counts: the caller may pair
// kind 0 with removed lines, as the first test does.
DiffPeek peek_of(int kind, int removed, int added, bool pinned = true) {
    DiffPeek peek;
    peek.base_label = QStringLiteral("a1b2c3d");
    peek.kind = kind;
    peek.removed_lines = lines(QStringLiteral("old line"), removed);
    peek.added_lines = lines(QStringLiteral("new line"), added);
    peek.pinned = pinned;
    peek.can_revert = true;
    peek.can_stage = true;
    return peek;
}

// The popover is declared after its owner and is therefore destroyed first, which takes it out of
// the owner's children before the owner would delete them. The owner itself stays hidden.
class Popover : public ::testing::Test {
  protected:
    // The theme is shared by the whole process, so every test sets its own and hands the default
    // back in TearDown.
    void SetUp() override { test::use_theme(QStringLiteral("slate"), QStringLiteral("dark")); }
    void TearDown() override { test::restore_default_theme(); }

    // The hunk must be set before the resize, because sizeHint depends on its lines and kind.
    // Waiting for exposure makes sure that later grabs and clicks meet a laid-out window. The
    // function returns void because ASSERT_TRUE requires it.
    void show(const DiffPeek& peek) {
        popover.set_hunk(peek);
        popover.resize(popover.sizeHint());
        popover.move(100, 100);
        popover.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    }
    // Rows begin 4 pixels under the header. Index 12 is the "more lines" row when twelve lines are
    // shown, and index 13 is the footer after it.
    int row_y(int i) const { return popover.header_height() + 4 + i * popover.line_height(); }

    QWidget owner;
    DiffPeekPopover popover{&owner};
};

TEST_F(Popover, TwentyRemovedAndFiveAddedShowTwelveRowsThenMoreThenTheFooter) {
    const ThemeManager& theme = ThemeManager::instance();
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        show(peek_of(kind, 20, 5));
        const int lh = popover.line_height();
        EXPECT_EQ(popover.max_lines(), 12);
        EXPECT_EQ(popover.sizeHint().width(), 414);
        // Twelve lines and the "more" row make 13 rows, and kinds 0 and 2 add a footer as the
        // 14th. The remaining 16 pixels are the space above and below the rows.
        EXPECT_EQ(popover.sizeHint().height(), popover.header_height() + 12 * lh + lh + (kind == 1 ? 0 : lh) + 16);
        const test::Grab grab(&popover);
        // Twelve removed rows, no added row, then the "+13 more lines" row on the bare overlay.
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(near_diff_peek_popover(grab.pixel(popover.width() - 5, row_y(i) + lh / 2),
                                               on_overlay(theme.delBg)))
                << i;
        // Compared exactly, as nothing translucent is painted on this row. The sample sits 5
        // pixels from the right edge, clear of the short text.
        EXPECT_EQ(grab.pixel(popover.width() - 5, row_y(12) + lh / 2), theme.overlay);
        // Any pixel along the middle of the row that differs from the overlay must belong to a
        // glyph, so the scan proves that text is there without depending on the font.
        bool more_text = false;
        for (int x = 20; x < 140 && !more_text; ++x)
            more_text = grab.pixel(x, row_y(12) + lh / 2) != theme.overlay;
        EXPECT_TRUE(more_text);
        bool footer_text = false;
        for (int x = 10; x < 200 && !footer_text; ++x)
            footer_text = grab.pixel(x, row_y(13) + lh / 2) != theme.overlay;
        // Kind 1 has no footer, so the same scan has to come back empty for it.
        EXPECT_EQ(footer_text, kind != 1);
    }
}

TEST_F(Popover, ShortHunksAreSizedToTheirLinesAndFooter) {
    struct Row {
        int kind, removed, added, rows;
    };
    // The row count includes the footer: 0 + 3 lines of kind 0 need 4 rows, while 2 + 2 lines of
    // kind 1 also need 4 without one. 6 + 6 just fills the limit of 12, and 7 + 6 is cut to 12
    // lines plus the "more" row, making 13.
    for (const Row& r : {Row{0, 0, 3, 4}, Row{1, 2, 2, 4}, Row{2, 5, 0, 6}, Row{1, 6, 6, 12}, Row{1, 7, 6, 13}}) {
        popover.set_hunk(peek_of(r.kind, r.removed, r.added));
        EXPECT_EQ(popover.sizeHint().height(), popover.header_height() + r.rows * popover.line_height() + 16)
            << r.kind << " " << r.removed << " " << r.added;
    }
}

TEST_F(Popover, GreyStageInAnUnsavedFileDoesNothing) {
    const ThemeManager& theme = ThemeManager::instance();
    QSignalSpy stage(&popover, &DiffPeekPopover::stageRequested);
    DiffPeek peek = peek_of(1, 1, 1);
    show(peek);
    EXPECT_EQ(popover.toolTip(), QStringLiteral("Stage hunk"));
    // The rect is kept for the second half of the test, so the grey button is expected in the same
    // place as the live one.
    const QRect s = popover.stage_rect();
    // The pixel halfway down the left edge lies on the button's outline. The outline has the
    // border colour while the button works and the faint text colour when it is grey.
    EXPECT_TRUE(near_diff_peek_popover(test::Grab(&popover).pixel(s.x(), s.center().y()),
                                       on_overlay(theme.border)));
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, s.center());
    EXPECT_EQ(stage.count(), 1);

    peek.can_stage = false;
    show(peek);
    EXPECT_EQ(popover.toolTip(), QStringLiteral("Save the file to stage this hunk"));
    EXPECT_TRUE(near_diff_peek_popover(test::Grab(&popover).pixel(s.x(), s.center().y()),
                                       on_overlay(theme.textFaint)));
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, s.center());
    // Still 1 from the first click: the grey button swallows the click without a signal, and the
    // popover stays open.
    EXPECT_EQ(stage.count(), 1);
    EXPECT_TRUE(popover.isVisible());
}

TEST_F(Popover, ReadOnlyHasNoRevertAndAPreviewHasNoClose) {
    const ThemeManager& theme = ThemeManager::instance();
    QSignalSpy revert(&popover, &DiffPeekPopover::revertRequested);
    QSignalSpy dismissed(&popover, &DiffPeekPopover::dismissed);
    DiffPeek peek = peek_of(1, 1, 1, true);
    show(peek);
    // The pinned position is the reference for the preview below.
    const QRect pinned_revert = popover.revert_rect();
    EXPECT_TRUE(near_diff_peek_popover(
        test::Grab(&popover).pixel(pinned_revert.x(), pinned_revert.center().y()),
        on_overlay(theme.border)));
    peek.pinned = false;
    show(peek);
    // Without a close button the header's right end is free, so Revert moves 22 pixels to the
    // right.
    EXPECT_EQ(popover.revert_rect().x(), pinned_revert.x() + 22);
    // Stage ends 6 pixels before Revert, 64 wide or as wide as its label needs.
    const QRect stage = popover.stage_rect();
    EXPECT_EQ(stage.x() + stage.width() + 6, popover.revert_rect().x());
    EXPECT_GE(stage.width(), 64);
    // The label keeps 24 pixels of the button for other things, so a label 50 pixels wide needs a
    // button of at least 74, beyond the minimum of 64.
    EXPECT_GE(stage.width() - 18 - 6, QFontMetrics(popover.font()).horizontalAdvance(QStringLiteral("Stage")));
    // No close button on a preview: its place is part of Revert or plain header.
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, QPoint(popover.width() - 8, 8));
    EXPECT_EQ(dismissed.count(), 0);

    peek.can_revert = false;
    show(peek);
    const QRect r = popover.revert_rect();
    // The rect still answers when reverting is not allowed, but nothing is drawn there: its edge
    // shows the bare overlay, and a click on it emits nothing.
    EXPECT_EQ(test::Grab(&popover).pixel(r.x(), r.center().y()), theme.overlay);
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, r.center());
    EXPECT_EQ(revert.count(), 0);
}

TEST_F(Popover, APinnedPopoverWatchesTheApplicationUntilHidden) {
    QSignalSpy dismissed(&popover, &DiffPeekPopover::dismissed);
    // A window of its own, placed clear of the popover: that one starts at x = 100 and is 414
    // wide, so it ends at 514, before this one begins at 600.
    QWidget elsewhere;
    elsewhere.resize(200, 200);
    elsewhere.move(600, 400);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));

    show(peek_of(1, 1, 1, false));
    popover.activate();
    // A preview installs no filter even when activated, so clicks in other windows leave it open.
    EXPECT_FALSE(popover.filter_installed());
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_TRUE(popover.isVisible());

    show(peek_of(1, 1, 1, true));
    popover.activate();
    EXPECT_TRUE(popover.filter_installed());
    // The filter sees clicks inside the popover too and must not take them for clicks elsewhere.
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, QPoint(40, popover.height() - 10));
    EXPECT_TRUE(popover.isVisible());
    QTest::mouseClick(&elsewhere, Qt::LeftButton);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(popover.isVisible());
    // Hiding has to take the filter off again, or the popover would go on watching events while
    // invisible.
    EXPECT_FALSE(popover.filter_installed());

    // Escape anywhere closes it and goes no further.
    show(peek_of(1, 1, 1, true));
    popover.activate();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key is sent to the other window, so it can reach the popover solely through the
    // application-wide filter.
    QApplication::sendEvent(&elsewhere, &escape);
    EXPECT_EQ(dismissed.count(), 2);
    EXPECT_FALSE(popover.isVisible());

    show(peek_of(1, 1, 1, true));
    popover.activate();
    QTest::mouseClick(&popover, Qt::LeftButton, Qt::NoModifier, popover.close_rect().center());
    // The spy counts across the whole test: outside click, Escape and close button add exactly one
    // each.
    EXPECT_EQ(dismissed.count(), 3);
    EXPECT_FALSE(popover.isVisible());
}

TEST(DiffPeekLooks, InDarkAndLight) {
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = test::use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        QWidget owner;
        DiffPeekPopover popover(&owner);
        struct Shot {
            const char* name;
            DiffPeek peek;
        };
        // An unpinned hunk that cannot be staged, with code-like lines so that the picture shows
        // indentation and lines of unequal length.
        DiffPeek unsaved = peek_of(1, 2, 3, false);
        unsaved.can_stage = false;
        unsaved.removed_lines = QStringList{QStringLiteral("    return parse(text, options);"),
                                            QStringLiteral("}")};
        unsaved.added_lines = QStringList{QStringLiteral("    const auto tree = parse(text, options);"),
                                          QStringLiteral("    return tree.root();"), QStringLiteral("}")};
        for (const Shot& shot : {Shot{"changed-pinned", peek_of(1, 3, 2, true)}, Shot{"changed-preview-unsaved", unsaved},
                                 Shot{"added", peek_of(0, 0, 4, true)}, Shot{"removed-long", peek_of(2, 20, 0, true)}}) {
            popover.set_hunk(shot.peek);
            popover.resize(popover.sizeHint());
            popover.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
            const test::Grab grab(&popover);
            grab.save(QStringLiteral("diff-peek-%1-slate-%2").arg(QString::fromLatin1(shot.name), QString::fromLatin1(scheme)));
            // The last row ends 12 pixels above the bottom (16 spare pixels less the 4 at the
            // top), so a point 6 pixels up must show the bare overlay.
            EXPECT_EQ(grab.pixel(popover.width() / 2, popover.height() - 6), theme.overlay);
            // Hiding between shots makes the next show a fresh one, with its own exposure to wait
            // for.
            popover.hide();
        }
    }
    test::restore_default_theme();
}

}  // namespace
}  // namespace qel_app
