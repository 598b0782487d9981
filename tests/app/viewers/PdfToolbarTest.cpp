// The PDF tab's toolbar: page buttons and field, the two tools, the engine label and its
// properties popover, and its colours in both schemes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <functional>

#include "app/viewers/PdfPropsPopover.h"
#include "app/viewers/PdfToolbar.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// Pages go in counted from 0 and are shown from 1, so page0 4 of 10 reads "5" with both buttons
// enabled. At either end one button is disabled, with a single page both are, and without pages
// the field is empty as well.
TEST(PdfToolbar, PageButtonsAndFieldFollowThePage) {
    PdfToolbar bar;
    const struct {
        int page0;
        int total;
        const char* field;
        const char* label;
        bool prev;
        bool next;
    } cases[] = {
        {0, 0, "", "/ 0", false, false},    {0, 1, "1", "/ 1", false, false},
        {0, 10, "1", "/ 10", false, true},  {4, 10, "5", "/ 10", true, true},
        {9, 10, "10", "/ 10", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bar.set_page(c.page0, c.total);
        EXPECT_EQ(bar.page_edit()->text().toStdString(), c.field);
        EXPECT_EQ(bar.total_label()->text().toStdString(), c.label);
        EXPECT_EQ(bar.prev_button()->isEnabled(), c.prev);
        EXPECT_EQ(bar.next_button()->isEnabled(), c.next);
    }
}

TEST(PdfToolbar, ThePageFieldRefusesZeroAndEscapeRestoresTheShownPage) {
    QWidget window;
    // Owned by the window, which deletes it; the same holds for the other tests that create the
    // bar with a parent.
    auto* bar = new PdfToolbar(&window);
    window.resize(900, 42);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Index 2 is the page shown as "3", the value that the cases below start from and fall back
    // to.
    bar->set_page(2, 10);
    QSignalSpy entered(bar, &PdfToolbar::pageEntered);
    // The validator takes no minus sign: "-" leaves the shown page, "-3" reads 3.
    const struct {
        const char* typed;
        const char* shown;
        int emitted;  // 0: nothing
    } cases[] = {{"0", "0", 0}, {"-", "3", 3}, {"-3", "3", 3}, {"99999", "99999", 99999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        entered.clear();
        // Puts "3" back after the text that the previous case left in the field.
        bar->set_page(2, 10);
        bar->focus_page_field();
        EXPECT_TRUE(bar->page_edit()->hasFocus());
        EXPECT_EQ(bar->page_edit()->selectedText(), bar->page_edit()->text());
        QTest::keyClicks(bar->page_edit(), QString::fromLatin1(c.typed));
        EXPECT_EQ(bar->page_edit()->text().toStdString(), c.shown);
        QTest::keyClick(bar->page_edit(), Qt::Key_Return);
        if (c.emitted == 0) {
            EXPECT_EQ(entered.size(), 0);
        } else {
            ASSERT_EQ(entered.size(), 1);
            EXPECT_EQ(entered[0][0].toInt(), c.emitted);
        }
    }
    entered.clear();
    bar->focus_page_field();
    QTest::keyClicks(bar->page_edit(), QStringLiteral("8"));
    // Sent by hand instead of with keyClick(), so that the event can be inspected afterwards. An
    // accepted Escape is not passed on to the parent widgets, which could otherwise act on it too.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(bar->page_edit(), &escape));
    EXPECT_TRUE(escape.isAccepted());
    // The "8" is dropped without being sent, the shown page returns, and the field gives up the
    // focus.
    EXPECT_EQ(bar->page_edit()->text().toStdString(), "3");
    EXPECT_FALSE(bar->page_edit()->hasFocus());
    EXPECT_EQ(entered.size(), 0);
}

TEST(PdfToolbar, ToolSignalsComeInOrder) {
    PdfToolbar bar;
    // Both signals write into one list, because two separate spies would show what was emitted but
    // not in which order.
    QStringList heard;
    QObject::connect(&bar, &PdfToolbar::toolChanged, &bar,
                     [&](bool pan) { heard << QStringLiteral("tool %1").arg(pan); });
    QObject::connect(&bar, &PdfToolbar::searchToggled, &bar,
                     [&](bool on) { heard << QStringLiteral("search %1").arg(on); });
    EXPECT_TRUE(bar.hand_button()->isChecked());
    EXPECT_FALSE(bar.search_button()->isChecked());
    // The steps share one bar and depend on the state the step before left. Each change announces
    // the tool first and the search second, except sync_search_mode(), which sets the buttons
    // without emitting searchToggled. The field is called signals_ because "signals" is a Qt
    // macro.
    const struct {
        const char* step;
        std::function<void()> act;
        QStringList signals_;
        bool search_checked;
    } cases[] = {
        {"search clicked", [&] { bar.search_button()->click(); }, {"tool 0", "search 1"}, true},
        // The checked button stays checked and says so again.
        {"search again", [&] { bar.search_button()->click(); }, {"tool 0", "search 1"}, true},
        {"hand clicked", [&] { bar.hand_button()->click(); }, {"tool 1", "search 0"}, false},
        {"set_search_mode", [&] { bar.set_search_mode(true); }, {"tool 0", "search 1"}, true},
        {"sync_search_mode", [&] { bar.sync_search_mode(false); }, {"tool 1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        heard.clear();
        c.act();
        EXPECT_EQ(heard, c.signals_);
        EXPECT_EQ(bar.search_button()->isChecked(), c.search_checked);
        EXPECT_EQ(bar.hand_button()->isChecked(), !c.search_checked);
    }
}

TEST(PdfToolbar, ExtractAndItsMenuEntry) {
    PdfToolbar bar;
    QSignalSpy extract(&bar, &PdfToolbar::extractRequested);
    // In this mode a click on the button's main part acts directly, and just the arrow opens the
    // menu.
    EXPECT_EQ(bar.extract_button()->popupMode(), QToolButton::MenuButtonPopup);
    bar.extract_button()->click();
    bar.set_extract_images_enabled(true);
    EXPECT_TRUE(bar.with_images_action()->isEnabled());
    bar.with_images_action()->trigger();
    ASSERT_EQ(extract.size(), 2);
    // The argument says whether images are wanted: false for the plain button, true for the menu
    // entry.
    EXPECT_FALSE(extract[0][0].toBool());
    EXPECT_TRUE(extract[1][0].toBool());
}

TEST(PdfToolbar, TheLabelPressThatClosesThePopoverDoesNotReopenIt) {
    QWidget window;
    auto* bar = new PdfToolbar(&window);
    window.setGeometry(100, 100, 900, 200);
    bar->setGeometry(0, 0, 900, 42);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The test's own clock, captured by reference, so that it can move time by single milliseconds
    // without waiting.
    int64_t now = 1000;
    bar->set_clock([&] { return now; });
    // The list has eleven places with fixed meanings, and the engine is at index 8. The others
    // stay empty.
    QStringList values(11);
    values[8] = QStringLiteral("Qt PDF");
    bar->set_properties(values);
    QLabel* label = bar->engine_label();
    auto press = [&] { QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5)); };

    press();
    PdfPropsPopover* popover = bar->popover();
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(popover->isVisible());
    // The popover hangs 6 pixels below the label with its right edge on the label's. QRect's
    // topRight() is the last pixel inside, one short of the edge, hence the added point.
    const QPoint corner = label->mapToGlobal(QPoint(label->width(), label->height() + 6));
    EXPECT_EQ(popover->geometry().topRight() + QPoint(1, 0), corner);
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));

    // The press closes the popover through its own outside-press rule, then reaches the label.
    press();
    EXPECT_FALSE(popover->isVisible());
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    // One millisecond short of the guard since the popover closed, so this press must not open it.
    now += PdfToolbar::kReopenGuardMs - 1;
    press();
    EXPECT_FALSE(popover->isVisible());
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    // Now one millisecond past the guard, counted from the closing. The press refused just before
    // hasn't started the guard anew, or this one would be refused as well.
    now += 2;
    press();
    EXPECT_TRUE(popover->isVisible());
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(5, 5));
    // A closed popover takes new values at the next open; an open one at once.
    values[0] = QStringLiteral("Title now");
    bar->set_properties(values);
    ASSERT_FALSE(popover->rows().isEmpty());
    // Read while the popover is visible, so this covers the immediate update.
    EXPECT_EQ(popover->rows().first().value.toStdString(), "Title now");
    popover->close();
}

// The share of pixels of an icon near a colour.
double ink_of(const QIcon& icon, const QColor& colour) {
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    int matching = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Skips transparent and half-transparent pixels: the smoothed edges of an icon would
            // blur the comparison.
            if (c.alpha() < 200) continue;
            ++inked;
            if (near(c, colour, 24)) ++matching;
        }
    // An icon without any solid pixel gives 0 instead of a division by zero, and so fails the
    // thresholds below.
    return inked == 0 ? 0 : double(matching) / inked;
}

// One bar lives through both schemes, so its colours have to change in place; a bar that read them
// just once on creation would fail in the second round.
TEST(PdfToolbarLooks, ASchemeSwitchRecoloursBarLabelAndIcons) {
    TempSettings settings;
    PdfToolbar bar;
    bar.resize(900, 42);
    // Needed for the check mark that is expected in the engine label below.
    bar.set_text_layer(true);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        const Grab shot(&bar);
        shot.save(QStringLiteral("pdf-toolbar-slate-%1").arg(QString::fromLatin1(scheme)));
        // The stretch between the tools and Extract shows the bar's own background.
        const QPoint gap = bar.search_button()->geometry().topRight() + QPoint(40, 6);
        EXPECT_TRUE(near(shot.pixel(gap.x(), gap.y()), theme.chrome2))
            << shot.pixel(gap.x(), gap.y()).name().toStdString();
        const QString text = bar.engine_label()->text();
        // The label's text is markup that names its colours, so it must be rebuilt on a switch and
        // can be checked without looking at pixels.
        EXPECT_TRUE(text.contains(theme.textFaint.name())) << text.toStdString();
        EXPECT_TRUE(text.contains(theme.accent.name())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("✓")));
        // The hand is the tool chosen from the start, so its icon has the accent colour while the
        // search icon is dimmed. 0.8 leaves room for solid pixels that are slightly off.
        EXPECT_GT(ink_of(bar.hand_button()->icon(), theme.accent), 0.8);
        EXPECT_GT(ink_of(bar.search_button()->icon(), theme.textDim), 0.8);
    }
    // The theme outlives this test, so later tests would otherwise start in the dark scheme.
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
