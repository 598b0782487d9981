/*
 * Drives three notice banners directly, without the editor around them: one for big files, one for
 * files changed on disk and one for recovered changes. The tests put a banner into a state through
 * its show or set calls, then compare its text, geometry and button visibility, and count the
 * signals that keys and clicks cause. The fixture fixes the theme, because the painting and style
 * sheet checks read their expected colours from ThemeManager.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

#include "app/editor/BigFileBanner.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/editor/RecoveryBanner.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

// Each test starts in the dark slate theme and puts the default back. settings_ is built before
// SetUp and destroyed after TearDown, so both theme switches happen while the test's own settings
// are in place.
class Banners : public ::testing::Test {
  protected:
    void SetUp() override { test::use_theme(QStringLiteral("slate"), QStringLiteral("dark")); }
    void TearDown() override { test::restore_default_theme(); }
    test::TempSettings settings_;
};

// The fractional text width is rounded up to whole pixels. The geometry test expects the link to
// be exactly this wide, so the banner has to measure with the same font and rounding.
int learn_more_width(const BigFileBanner& banner) {
    return int(std::ceil(
        QFontMetricsF(banner.banner_font()).horizontalAdvance(QStringLiteral("Learn more"))));
}

}  // namespace

TEST_F(Banners, BigFileMessageAndHint) {
    BigFileBanner banner(nullptr);
    EXPECT_TRUE(banner.isHidden());
    // The hint asks for no width, and for one text line plus 16 pixels of padding in height, even
    // before a message is set.
    EXPECT_EQ(QSize(0, QFontMetrics(banner.banner_font()).height() + 16), banner.sizeHint());
    // With an empty feature list the message falls back to "some features"; a filled list is
    // joined with commas.
    banner.set_message("a.log", "120.5 MB", "LargeText", {});
    EXPECT_EQ(QStringLiteral("a.log is 120.5 MB — opened in LargeText mode via mmap. some "
                             "features are paused for responsiveness."),
              banner.message());
    EXPECT_FALSE(banner.isHidden());
    EXPECT_FALSE(banner.toolTip().isEmpty());
    // One pass: a name that looks like a place marker stays as it is.
    banner.set_message("%2.log", "1.00 GB", "HugeSlice", {"syntax", "folding"});
    EXPECT_EQ(QStringLiteral("%2.log is 1.00 GB — opened in HugeSlice mode via mmap. syntax, "
                             "folding are paused for responsiveness."),
              banner.message());
    banner.clear();
    EXPECT_TRUE(banner.message().isEmpty());
    EXPECT_TRUE(banner.isHidden());
}

// Widths are chosen around the points where a part vanishes. At 89 + t the link starts at 51 and
// the message, which ends 10 pixels before it, spans 40 to 41: one pixel. One pixel narrower
// leaves it none. At 60 + t the link would start at 22, is held at 40 and loses 18 pixels of its
// width. At 79 one pixel of link is left, at 78 none.
TEST_F(Banners, BigFileGeometryAtItsEdges) {
    BigFileBanner banner(nullptr);
    const int t = learn_more_width(banner);
    const int h = 28;
    struct Case {
        int width;
        QRect link;     // empty: none
        QRect message;  // empty: none
    };
    // close left = W - 28, b = W - 38, link left = max(40, b - t), message up to R - 50
    const Case cases[] = {
        {800, QRect(762 - t, 0, t, h), QRect(40, 0, 762 - t - 50, h)},
        {89 + t, QRect(51, 0, t, h), QRect(40, 0, 1, h)},
        {88 + t, QRect(50, 0, t, h), QRect()},
        {60 + t, QRect(40, 0, t - 18, h), QRect()},
        {79, QRect(40, 0, 1, h), QRect()},
        {78, QRect(), QRect()},
        {20, QRect(), QRect()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        banner.resize(c.width, h);
        // The mark is placed from the right edge and is not held inside the banner: at width 20 it
        // is expected at x = -8.
        EXPECT_EQ(QRect(c.width - 28, 7, 14, 14), banner.close_mark_rect());
        // QRect comparison is by coordinates, so a part that is gone must come back as a default
        // QRect, not as a zero-width one at x = 40.
        EXPECT_EQ(c.link, banner.link_rect());
        EXPECT_EQ(c.message, banner.message_rect());
    }
}

TEST_F(Banners, BigFileMessageWrapsInANarrowWindow) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* banner = new BigFileBanner(&window);
    layout->addWidget(banner);
    layout->addStretch();
    banner->set_message("access-2026-12-17.log", "1.00 GB", "HugeSlice",
                        {"syntax highlighting", "folding", "minimap", "word wrap"});
    const QFontMetrics fm(banner->banner_font());
    const int one_line = fm.height() + 16;
    window.resize(1400, 400);
    window.show();
    // Applies the pending layout at once, so the height read next belongs to the new width.
    layout->activate();
    EXPECT_EQ(one_line, banner->height());

    window.resize(420, 400);
    layout->activate();
    // Lets work queued by the resize finish before the banner is measured.
    QApplication::processEvents();
    const QRect text = banner->message_rect();
    ASSERT_FALSE(text.isEmpty());
    // Every line Qt's own word wrap needs at that width fits inside the padding.
    const int needed =
        fm.boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, banner->message())
            .height();
    // Guards the test itself: if the text fitted on one line here, the height check below would
    // prove nothing about wrapping.
    EXPECT_GT(needed, fm.height());
    EXPECT_GE(banner->height(), needed + 16);
    // The last line is painted: text ink in the lowest line band of the message.
    const test::Grab grab(banner);
    grab.save(QStringLiteral("big-file-banner-narrow"));
    const QColor ink = ThemeManager::instance().text;
    bool inked = false;
    // Scans the lowest text line, just above the 8 pixels of bottom padding. With a banner height
    // of 60 and a line height of 15 that is rows 37 to 51. Both loops stop at the first pixel
    // close to the text colour.
    for (int y = banner->height() - 8 - fm.height(); y < banner->height() - 8 && !inked; ++y) {
        for (int x = text.left(); x < text.left() + text.width() && !inked; ++x) {
            inked = test::near(ink, grab.pixel(x, y), 12);
        }
    }
    EXPECT_TRUE(inked);
}

TEST_F(Banners, BigFileKeysAndClicks) {
    BigFileBanner banner(nullptr);
    banner.resize(600, 28);
    banner.set_message("a", "1 MB", "LargeText", {});
    banner.setFocus();
    QSignalSpy learn(&banner, &BigFileBanner::learnMoreRequested);
    QSignalSpy dismissed(&banner, &BigFileBanner::dismissedByUser);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&banner, key);
    EXPECT_EQ(3, learn.count());
    // Escape neither follows the link nor closes the banner.
    QTest::keyClick(&banner, Qt::Key_Escape);
    EXPECT_EQ(3, learn.count());
    EXPECT_FALSE(banner.isHidden());

    QTest::mouseClick(&banner, Qt::RightButton, {}, banner.link_rect().center());
    // The point (5, 5) lies left of the message and the link. Neither this click nor the right
    // click on the link may count.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(3, learn.count());
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.link_rect().center());
    EXPECT_EQ(4, learn.count());
    EXPECT_EQ(0, dismissed.count());
    // The close mark does both: it reports the dismissal and hides the banner itself.
    QTest::mouseClick(&banner, Qt::LeftButton, {}, banner.close_mark_rect().center());
    EXPECT_EQ(1, dismissed.count());
    EXPECT_TRUE(banner.isHidden());
}

TEST_F(Banners, ExternalChangeNoticesAndAnswers) {
    ExternalChangeBanner banner(nullptr);
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(banner.is_active());
    // A file name may contain markup; the label must be plain text, or Qt could take the name for
    // rich text and not show it literally.
    const QString name = QStringLiteral("<img src=x>.txt");
    banner.show_changed(name);
    EXPECT_EQ(name + " changed on disk", banner.message());
    EXPECT_EQ(Qt::PlainText, banner.findChild<QLabel*>()->textFormat());
    EXPECT_TRUE(banner.is_active());
    // isHidden() tells whether the button itself was hidden, whereas isVisible() would also depend
    // on its ancestors being shown.
    EXPECT_FALSE(banner.reload_button()->isHidden());
    banner.show_deleted(name);
    EXPECT_EQ(name + " deleted on disk", banner.message());
    EXPECT_TRUE(banner.reload_button()->isHidden());
    // The same banner is reused for successive notices, so the button that the deletion notice hid
    // has to come back.
    banner.show_changed(name);
    EXPECT_FALSE(banner.reload_button()->isHidden());

    auto* help = banner.findChild<QPushButton*>(QStringLiteral("ecbHelp"));
    ASSERT_NE(nullptr, help);
    QSignalSpy learn(&banner, &ExternalChangeBanner::learnMoreRequested);
    help->click();
    EXPECT_EQ(1, learn.count());
    // Asking for help is not an answer, so the notice stays up.
    EXPECT_TRUE(banner.is_active());
    EXPECT_FALSE(banner.isHidden());

    struct Answer {
        QPushButton* button;
        void (ExternalChangeBanner::*signal)();
    };
    for (const Answer& a : {Answer{banner.reload_button(), &ExternalChangeBanner::reloadRequested},
                            Answer{banner.keep_button(), &ExternalChangeBanner::keepRequested}}) {
        // An answer ends the notice, so each round has to raise it again before its button is
        // clicked.
        banner.show_changed("a.txt");
        QSignalSpy spy(&banner, a.signal);
        a.button->click();
        EXPECT_EQ(1, spy.count());
        EXPECT_FALSE(banner.is_active());
        EXPECT_TRUE(banner.isHidden());
    }
    banner.show_deleted("a.txt");
    banner.dismiss();
    EXPECT_FALSE(banner.is_active());
    EXPECT_TRUE(banner.isHidden());
}

TEST_F(Banners, RecoveryNoticesShowTheirButtons) {
    RecoveryBanner banner(nullptr);
    EXPECT_TRUE(banner.isHidden());
    // The notices take different arguments, so each case wraps its call in a function. The two
    // flags tell whether the apply and beside buttons are expected; discard and help are expected
    // in every case.
    struct Case {
        std::function<void()> show;
        QString message;
        bool apply;
        bool beside;
    };
    // Names such as "%2.txt" and "%3" must survive the filling in of the text. In the last two
    // cases a count of 4 adds the bracketed number and 0 leaves it out.
    const Case cases[] = {
        {[&] { banner.show_target_deleted("%2.txt"); },
         "%2.txt was deleted: the unsaved changes from the last session have nothing to apply to.",
         false, false},
        {[&] { banner.show_changed_since("a.txt", true); },
         "a.txt changed on disk since the last session. Apply its unsaved changes to the new "
         "version?",
         true, true},
        {[&] { banner.show_changed_since("a.txt", false); },
         "a.txt changed on disk since the last session. Apply its unsaved changes to the new "
         "version?",
         true, false},
        {[&] { banner.show_failed(); },
         "The unsaved changes from the last session could not be restored.", false, false},
        {[&] { banner.show_missing_file("a.txt"); },
         "a.txt does not exist. Restore the unsaved text from the last session? Saving it creates "
         "the file.",
         true, true},
        {[&] { banner.show_partial("%3", 2, 5); },
         "%3 changed on disk: 2 of 5 unsaved changes from the last session no longer fit it.",
         false, false},
        {[&] { banner.show_no_longer_fits("a.txt", 4); },
         "a.txt changed on disk: the unsaved changes from the last session no longer fit it (not "
         "fitting: 4).",
         false, false},
        {[&] { banner.show_no_longer_fits("a.txt", 0); },
         "a.txt changed on disk: the unsaved changes from the last session no longer fit it.",
         false, false},
    };
    auto* help = banner.findChild<QPushButton*>(QStringLiteral("rbHelp"));
    ASSERT_NE(nullptr, help);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Hiding first makes each notice prove that it shows the banner. The buttons keep their
        // state from the case before, so the order also checks that they are switched both on and
        // off.
        banner.hide();
        c.show();
        EXPECT_FALSE(banner.isHidden());
        EXPECT_EQ(c.message, banner.message());
        EXPECT_EQ(c.apply, !banner.apply_button()->isHidden());
        EXPECT_EQ(c.beside, !banner.beside_button()->isHidden());
        EXPECT_FALSE(banner.discard_button()->isHidden());
        EXPECT_FALSE(help->isHidden());
    }
    // Each button only asks; the owner hides the banner.
    QSignalSpy apply(&banner, &RecoveryBanner::applyRequested);
    QSignalSpy beside(&banner, &RecoveryBanner::besideRequested);
    QSignalSpy discard(&banner, &RecoveryBanner::discardRequested);
    QSignalSpy learn(&banner, &RecoveryBanner::learnMoreRequested);
    // This notice offers all four buttons, so one round of clicks covers every signal.
    banner.show_missing_file("a.txt");
    for (QPushButton* b :
         {banner.apply_button(), banner.beside_button(), banner.discard_button(), help}) {
        b->click();
    }
    EXPECT_EQ(1, apply.count());
    EXPECT_EQ(1, beside.count());
    EXPECT_EQ(1, discard.count());
    EXPECT_EQ(1, learn.count());
    EXPECT_FALSE(banner.isHidden());
}

TEST_F(Banners, AHiddenBannerRestylesWhenShownNotBefore) {
    RecoveryBanner hidden(nullptr);
    ExternalChangeBanner shown(nullptr);
    shown.show_changed("a.txt");
    // The two banners must differ in visibility before the theme changes, so this one has to be
    // really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    const QString dark_hidden = hidden.styleSheet();
    const QString dark_shown = shown.styleSheet();
    EXPECT_TRUE(dark_hidden.contains(ThemeManager::instance().accent.name()));

    test::use_theme(QStringLiteral("slate"), QStringLiteral("light"));
    EXPECT_NE(dark_shown, shown.styleSheet());
    // The hidden banner still carries the dark sheet after the switch; showing it is what brings
    // in the light accent.
    EXPECT_EQ(dark_hidden, hidden.styleSheet());
    hidden.show_failed();
    EXPECT_NE(dark_hidden, hidden.styleSheet());
    EXPECT_TRUE(hidden.styleSheet().contains(ThemeManager::instance().accent.name()));
}
