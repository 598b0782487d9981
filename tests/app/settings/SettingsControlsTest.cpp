// The settings controls: size hints per theme, what a press hits, clamping, which changes emit,
// the disabled state, slider drags and the picker's menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "app/settings/Picker.h"
#include "app/settings/Segmented.h"
#include "app/settings/Slider.h"
#include "app/settings/Stepper.h"
#include "app/settings/SwatchRow.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app {
namespace {

// Drives the picker, segmented control, slider, stepper and swatch row with synthetic mouse events
// and checks their values, size hints, painted pixels and `changed` signals. press and drag_to
// deliver the events, signal spies record what is emitted, and emitted turns the records into
// integers. Expected text widths are measured with width_at, so hit zones and hints follow the
// font in use. Every test runs on the fixture, which resets the theme at the end. The picker's
// menu runs an event loop of its own inside the press, so press_picker queues its answer before
// pressing.
void press(QWidget* w, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
    QMouseEvent event(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), button, button,
                      Qt::NoModifier);
    // sendEvent calls the handler directly and returns when it is done, so it also works on
    // controls that are not shown. The position keeps its fraction, which the zone edges such as
    // 23.5 need.
    QCoreApplication::sendEvent(w, &event);
}

// A move has no button of its own: the first argument is NoButton, and the held left button is
// passed in the second, as Qt reports a drag.
void drag_to(QWidget* w, QPointF pos) {
    QMouseEvent event(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// The first argument of every signal the spy caught, in order.
QList<int> emitted(const QSignalSpy& spy) {
    // toInt suits the four controls that report a number. The picker reports text, so its signals
    // are read from the spy directly.
    QList<int> out;
    for (const QList<QVariant>& args : spy) out << args.at(0).toInt();
    return out;
}

// The size is in pixels, not points, so the screen's resolution does not enter. Callers pass the
// size the control paints with: 12 for segments, 13 for the stepper's number.
int width_at(const QString& text, int pixels) {
    QFont font;
    font.setPixelSize(pixels);
    return QFontMetrics(font).horizontalAdvance(text);
}

// Each test runs in its own settings folder and leaves the theme as the program starts it.
class SettingsControls : public ::testing::Test {
  protected:
    // Members are destroyed after this body has run, so the theme is restored while the temporary
    // settings still exist.
    ~SettingsControls() override { test::restore_default_theme(); }
    test::TempSettings settings_;
};

TEST_F(SettingsControls, SizeHintsFollowTheTheme) {
    Picker picker;
    Segmented segmented;
    segmented.set_items({"Light", "Dark", "System"});
    Segmented no_segments;
    Slider slider;
    Stepper stepper;
    stepper.set_range(0, 30, 1, "");
    Stepper cache;
    cache.set_range(16, 4096, 16, " MiB");
    SwatchRow swatches;
    swatches.set_colors({"#4c8dff", "#0c9c8c", "#e0a030"});
    SwatchRow no_swatches;

    // Each segment is its text plus 22 pixels, so three segments add 66 to the measured texts.
    const int segments =
        width_at("Light", 12) + width_at("Dark", 12) + width_at("System", 12) + 3 * 22 + 2 + 2;
    // The number field is the widest value with its unit plus 16, but at least 42; everything
    // around it takes 50. For the range 0 to 30 the minimum applies, and 42 + 50 = 92 is the width
    // expected below.
    const int cache_width = std::max(width_at("4096 MiB", 13) + 16, 42) + 50;
    // The themes differ in height only, and the slider and swatches do not differ at all. Three
    // swatches are 28 wide with 1 between them: 3 * 28 + 2 = 86.
    const struct {
        const char* name;
        QWidget* control;
        QSize slate;
        QSize graphite;
    } cases[] = {
        {"picker", &picker, {188, 28}, {188, 26}},
        {"segmented", &segmented, {segments, 26}, {segments, 24}},
        {"segmented without items", &no_segments, {2, 26}, {2, 24}},
        {"slider", &slider, {236, 18}, {236, 18}},
        {"stepper 0-30, narrow number", &stepper, {92, 26}, {92, 24}},
        {"stepper with a unit", &cache, {cache_width, 26}, {cache_width, 24}},
        {"swatches", &swatches, {86, 28}, {86, 28}},
        {"swatch row without colours", &no_swatches, {20, 28}, {20, 28}},
    };
    // The same controls under both themes: the hint is read from the theme each time.
    for (const char* scheme : {"dark", "light"}) {
        test::use_theme("slate", scheme);
        for (const auto& c : cases) EXPECT_EQ(c.slate, c.control->sizeHint()) << c.name << scheme;
        test::use_theme("graphite", scheme);
        for (const auto& c : cases)
            EXPECT_EQ(c.graphite, c.control->sizeHint()) << c.name << scheme;
    }
}

// One control whose selection a press may change: how to set it, read it and count its signals.
struct Selectable {
    QWidget* control;
    std::function<void(int)> set;
    std::function<int()> get;
    // Borrowed from the test, which declares the spy before this struct and keeps it for as long
    // as the cases run.
    QSignalSpy* spy;
};

TEST_F(SettingsControls, PressesHitTheirZones) {
    Segmented segmented;
    segmented.set_items({"One", "Two", "Three"});
    // Far wider than the three segments need, which leaves empty space to press beyond the last
    // one.
    segmented.resize(400, 26);
    Stepper stepper;
    stepper.set_range(0, 100, 5, "");
    // At width 100 the minus zone is [0, 24) and the plus zone starts at 76; the middle only shows
    // the number.
    stepper.resize(100, 26);
    SwatchRow swatches;
    swatches.set_colors({"#ff0000", "#00ff00", "#0000ff"});
    swatches.resize(300, 28);
    QSignalSpy segmented_spy(&segmented, &Segmented::changed);
    QSignalSpy stepper_spy(&stepper, &Stepper::changed);
    QSignalSpy swatch_spy(&swatches, &SwatchRow::changed);
    const Selectable seg{&segmented, [&](int i) { segmented.set_current(i); },
                         [&] { return segmented.current(); }, &segmented_spy};
    const Selectable step{&stepper, [&](int v) { stepper.set_value(v); },
                          [&] { return stepper.value(); }, &stepper_spy};
    const Selectable swatch{&swatches, [&](int i) { swatches.set_current(i); },
                            [&] { return swatches.current(); }, &swatch_spy};

    // One pixel of frame comes first, then each segment's text plus 22. An edge belongs to the
    // segment on its right, so e0 hits segment 1 and e0 - 0.5 still hits segment 0.
    const double e0 = 1 + width_at("One", 12) + 22;
    const double e1 = e0 + width_at("Two", 12) + 22;
    const double e2 = e1 + width_at("Three", 12) + 22;
    // Most positions come in pairs on both sides of an edge. Swatch i starts at 29 * i and is 28
    // wide, so swatch 1 covers [29, 57) and a press at 57 falls in the gap. Where a press should
    // select something new, the start value differs from the expected one, so a press without
    // effect cannot pass.
    const struct {
        const char* name;
        const Selectable& target;
        double x;
        int start;
        int expected;
    } cases[] = {
        {"segment 0 at the left edge", seg, 0, 2, 0},
        {"segment 0 just before its edge", seg, e0 - 0.5, 2, 0},
        {"segment 1 at its left edge", seg, e0, 0, 1},
        {"segment 2 at its left edge", seg, e1, 0, 2},
        {"segment 2 just before its edge", seg, e2 - 0.5, 0, 2},
        {"past the last segment", seg, e2, 1, 1},
        {"far past the last segment", seg, 390, 1, 1},
        {"the current segment", seg, e0 + 3, 1, 1},
        {"minus zone left", step, 0, 50, 45},
        {"minus zone right", step, 23.5, 50, 45},
        {"middle left", step, 24, 50, 50},
        {"middle right", step, 75.5, 50, 50},
        {"plus zone left", step, 76, 50, 55},
        {"plus zone right", step, 99, 50, 55},
        {"swatch 0 left", swatch, 0, 2, 0},
        {"swatch 0 right", swatch, 27.5, 2, 0},
        {"gap after swatch 0", swatch, 28, 2, 2},
        {"swatch 1 left", swatch, 29, 0, 1},
        {"swatch 1 right", swatch, 56.5, 0, 1},
        {"gap after swatch 1", swatch, 57, 0, 0},
        {"swatch 2 left", swatch, 58, 0, 2},
        {"gap after swatch 2", swatch, 86, 0, 0},
        {"past the last swatch", swatch, 100, 0, 0},
    };
    for (const auto& c : cases) {
        c.target.set(c.start);
        ASSERT_EQ(c.start, c.target.get()) << c.name;
        // The cases share three spies. Clearing after the start value is set leaves just the
        // signals of the press that follows.
        c.target.spy->clear();
        press(c.target.control, QPointF(c.x, 10));
        EXPECT_EQ(c.expected, c.target.get()) << c.name;
        // A press in a gap, in the stepper's middle or on the current entry leaves the value alone
        // and must stay silent; any other press reports the new value once.
        const QList<int> expected_signals =
            c.expected == c.start ? QList<int>{} : QList<int>{c.expected};
        EXPECT_EQ(expected_signals, emitted(*c.target.spy)) << c.name;
    }
}

TEST_F(SettingsControls, ValuesAreClamped) {
    Slider slider;
    // A maximum not above the minimum becomes the minimum plus one, so 10 to 5 turns into 10 to 11
    // and the slider keeps a range it can divide by.
    slider.set_range(10, 5, "%");
    EXPECT_EQ(10, slider.min());
    EXPECT_EQ(11, slider.max());
    EXPECT_EQ(10, slider.value());  // 0 was below the new range
    slider.set_range(0, 30, "");
    slider.set_value(50);
    EXPECT_EQ(30, slider.value());
    // The readout is the number with the unit appended as it is; any space has to be part of the
    // unit, as in " s".
    EXPECT_EQ("30", slider.readout());
    slider.set_range(0, 300, "%");
    slider.set_value(-4);
    EXPECT_EQ("0%", slider.readout());

    Stepper stepper;
    // Steps of zero or less become 1, so that a press on a button still moves the value.
    stepper.set_range(0, 30, 0, "");
    EXPECT_EQ(1, stepper.step());
    stepper.set_range(0, 30, -3, "");
    EXPECT_EQ(1, stepper.step());
    stepper.set_value(50);
    EXPECT_EQ(30, stepper.value());
    stepper.set_value(-1);
    EXPECT_EQ(0, stepper.value());
    stepper.set_value(20);
    stepper.set_range(0, 12, 5, "");  // a narrower range pulls the value in
    // The value goes to the bound itself, 12, although that is no multiple of the step 5.
    EXPECT_EQ(12, stepper.value());

    // A value off the step's grid moves by whole steps and stops at the bound.
    stepper.resize(100, 26);
    stepper.set_range(0, 20, 5, "");
    stepper.set_value(7);
    QSignalSpy spy(&stepper, &Stepper::changed);
    QList<int> seen;
    // From 7 the presses give 12, 17, then 22 cut to 20, and at last 20 again without a change.
    for (int i = 0; i < 4; ++i) {
        press(&stepper, QPointF(90, 10));
        seen << stepper.value();
    }
    EXPECT_EQ((QList<int>{12, 17, 20, 20}), seen);
    EXPECT_EQ(3, spy.count());  // the press at the maximum emits nothing
    press(&stepper, QPointF(2, 10));
    // 20 - 5 = 15: after stopping at the bound, steps count from the bound and not from the
    // earlier 7, 12, 17.
    EXPECT_EQ(15, stepper.value());

    Segmented segmented;
    segmented.set_items({"2", "3", "4", "8"});
    segmented.set_current(3);
    // Indexes outside the four items are ignored, not clamped, and setting the current index again
    // changes nothing.
    for (int ignored : {-1, 4, 3}) segmented.set_current(ignored);
    EXPECT_EQ(3, segmented.current());
    segmented.set_items({"Day", "Week"});
    // Index 3 no longer exists among two items, so the selection goes back to the first and not to
    // the nearest one left.
    EXPECT_EQ(0, segmented.current());
    SwatchRow swatches;
    swatches.set_colors({"#111111", "#222222", "#333333"});
    swatches.set_current(2);
    swatches.set_current(3);
    EXPECT_EQ(2, swatches.current());
    swatches.set_colors({"#111111"});
    EXPECT_EQ(0, swatches.current());

    Picker picker;
    picker.set_value("UTF-16LE");  // need not be one of the items
    EXPECT_EQ("UTF-16LE", picker.value());
    picker.set_items({});
    // An empty list offers nothing to fall back on, so the value stays. A list with entries keeps
    // the value only if it contains it, else takes its first entry.
    EXPECT_EQ("UTF-16LE", picker.value());
    picker.set_items({"UTF-8", "UTF-16LE"});
    EXPECT_EQ("UTF-16LE", picker.value());
    picker.set_items({"UTF-8", "utf-16le"});  // the match is case-sensitive
    EXPECT_EQ("UTF-8", picker.value());
}

TEST_F(SettingsControls, SettersNeverEmitAUserChangeEmitsOnce) {
    Picker picker;
    Segmented segmented;
    Slider slider;
    Stepper stepper;
    SwatchRow swatches;
    QSignalSpy picker_spy(&picker, &Picker::changed);
    QSignalSpy segmented_spy(&segmented, &Segmented::changed);
    QSignalSpy slider_spy(&slider, &Slider::changed);
    QSignalSpy stepper_spy(&stepper, &Stepper::changed);
    QSignalSpy swatch_spy(&swatches, &SwatchRow::changed);

    // Loading stored values: every setter, including ones that clamp or reset the value.
    picker.set_value("Graphite");
    // The value is not in the list, so it changes to "Slate", and even that must not emit. The
    // segmented control and the swatches lose their selected index in the same silent way further
    // down.
    picker.set_items({"Slate", "Sheet"});
    segmented.set_items({"a", "b", "c"});
    segmented.set_current(2);
    segmented.set_items({"a"});
    segmented.set_disabled(true);
    segmented.set_disabled(false);
    slider.set_value(70);
    slider.set_range(0, 50, "%");
    // The range becomes 60 to 61 and pulls the value from 50 up to 60, the second silent clamp in
    // a row.
    slider.set_range(60, 10, "%");
    stepper.set_value(80);
    stepper.set_range(0, 40, 4, " s");
    stepper.set_disabled(true);
    stepper.set_disabled(false);
    swatches.set_colors({"#111111", "#222222"});
    swatches.set_current(1);
    swatches.set_colors({"#111111"});
    for (QSignalSpy* spy : {&picker_spy, &segmented_spy, &slider_spy, &stepper_spy, &swatch_spy})
        EXPECT_EQ(0, spy->count());

    segmented.set_items({"a", "b"});
    segmented.resize(segmented.sizeHint());
    // At its hinted width the control ends with the last segment, so 3 pixels from the right edge
    // selects index 1.
    press(&segmented, QPointF(segmented.width() - 3, 10));
    slider.set_range(0, 100, "%");
    slider.resize(236, 18);
    // The track starts at 7 and is 236 - 72 = 164 long, so this is its right end and gives 100.
    press(&slider, QPointF(7 + 164, 9));
    stepper.resize(100, 26);
    press(&stepper, QPointF(90, 10));  // at the maximum already
    // The value was clamped to 40 by the range above, and the step is 4, so the one signal carries
    // 36.
    press(&stepper, QPointF(2, 10));
    swatches.set_colors({"#111111", "#222222"});
    swatches.resize(swatches.sizeHint());
    // 40 lies in swatch 1, which covers 29 to 57. Setting one colour earlier had put the selection
    // back to 0, so this press is a change.
    press(&swatches, QPointF(40, 14));
    // The picker is not pressed here, because its choice needs an open menu; PickerMenu covers its
    // signal.
    EXPECT_EQ((QList<int>{1}), emitted(segmented_spy));
    EXPECT_EQ((QList<int>{100}), emitted(slider_spy));
    EXPECT_EQ((QList<int>{36}), emitted(stepper_spy));
    EXPECT_EQ((QList<int>{1}), emitted(swatch_spy));
}

TEST_F(SettingsControls, MouseOnlyAndDisabledLook) {
    Picker picker;
    Segmented segmented;
    Slider slider;
    Stepper stepper;
    SwatchRow swatches;
    for (QWidget* w :
         std::initializer_list<QWidget*>{&picker, &segmented, &slider, &stepper, &swatches}) {
        // Without focus the controls are left out of tab order and get no key input of their own.
        EXPECT_EQ(Qt::NoFocus, w->focusPolicy()) << w->metaObject()->className();
        EXPECT_EQ(Qt::PointingHandCursor, w->cursor().shape()) << w->metaObject()->className();
    }

    test::use_theme("slate", "dark");
    const ThemeManager& theme = ThemeManager::instance();
    segmented.set_items({"Tabs", "Spaces"});
    segmented.resize(segmented.sizeHint());
    stepper.set_range(1, 8, 1, "");
    stepper.set_value(4);
    stepper.resize(stepper.sizeHint());
    // The theme's colours are copied into the table, so the theme has to be set before it is
    // built. The first probe lies in segment 0, which is selected, left of its text; the second
    // lies in the minus button above its sign.
    const struct {
        const char* name;
        QWidget* control;
        std::function<void(bool)> disable;
        QPoint probe;   // a point painted in one colour only
        QColor colour;  // what is painted there
    } cases[] = {
        {"segmented",
         &segmented,
         [&](bool d) { segmented.set_disabled(d); },
         {4, 13},
         theme.accentDim},
        {"stepper", &stepper, [&](bool d) { stepper.set_disabled(d); }, {12, 3}, theme.bg},
    };
    for (const auto& c : cases) {
        // The control is grabbed alone, so its own window colour lies under the translucent paint.
        const QColor under = c.control->palette().color(QPalette::Window);
        // The alpha is taken off here because blend gets the opacity as a separate argument.
        const QColor solid(c.colour.red(), c.colour.green(), c.colour.blue());
        c.disable(true);
        EXPECT_EQ(Qt::ArrowCursor, c.control->cursor().shape()) << c.name;
        const QColor disabled = test::Grab(c.control).pixel(c.probe.x(), c.probe.y());
        // Disabling multiplies the colour's own alpha by 0.45: a colour at alpha 0.2 is expected
        // at 0.09 over the background.
        EXPECT_TRUE(test::near(test::blend(under, solid, c.colour.alphaF() * 0.45), disabled))
            << c.name << " " << disabled.name().toStdString();
        // Enabling again has to bring back both cursor and full colour, so the disabled state must
        // not stick.
        c.disable(false);
        EXPECT_EQ(Qt::PointingHandCursor, c.control->cursor().shape()) << c.name;
        const QColor enabled = test::Grab(c.control).pixel(c.probe.x(), c.probe.y());
        EXPECT_TRUE(test::near(test::blend(under, solid, c.colour.alphaF()), enabled))
            << c.name << " " << enabled.name().toStdString();
    }

    // Disabled controls ignore presses.
    QSignalSpy segmented_spy(&segmented, &Segmented::changed);
    QSignalSpy stepper_spy(&stepper, &Stepper::changed);
    segmented.set_disabled(true);
    stepper.set_disabled(true);
    // Both positions would change the value if the control were enabled: to segment 1 here, and
    // from 4 to 5 on the stepper's plus button.
    press(&segmented, QPointF(segmented.width() - 3, 10));
    press(&stepper, QPointF(stepper.width() - 3, 10));
    EXPECT_EQ(0, segmented.current());
    EXPECT_EQ(4, stepper.value());
    EXPECT_EQ(0, segmented_spy.count() + stepper_spy.count());
}

TEST_F(SettingsControls, SliderFollowsTheLeftButtonAndPinsAtTheEnds) {
    Slider slider;
    slider.set_range(0, 100, "%");
    slider.set_value(50);
    slider.resize(236, 18);  // track x 7 to 171
    QSignalSpy spy(&slider, &Slider::changed);

    // 41 of the track's 164 pixels is a quarter, hence 25.
    press(&slider, QPointF(7 + 41, 9));
    EXPECT_EQ(25, slider.value());
    drag_to(&slider, QPointF(500, 9));
    EXPECT_EQ(100, slider.value());
    drag_to(&slider, QPointF(600, 9));  // pinned: no second signal
    // Positions beyond the track count as its nearest end, so the drag goes from 100 straight to
    // 0.
    drag_to(&slider, QPointF(-40, 9));
    EXPECT_EQ(0, slider.value());
    EXPECT_EQ((QList<int>{25, 100, 0}), emitted(spy));
    // At this position a left press would give a value in the middle of the range, so staying at 0
    // shows that the right button is ignored.
    press(&slider, QPointF(100, 9), Qt::RightButton);
    EXPECT_EQ(0, slider.value());

    // 72 pixels or fewer leave the track no width: the pointer is ignored.
    for (int width : {72, 60}) {
        // The track is 72 shorter than the widget, so it comes out as 0 and -12 here, and no
        // position can be turned into a share of it.
        slider.resize(width, 18);
        for (double x : {0.0, 7.0, 8.0, 36.0, double(width)}) {
            press(&slider, QPointF(x, 9));
            drag_to(&slider, QPointF(x + 5, 9));
        }
    }
    EXPECT_EQ(0, slider.value());
    EXPECT_EQ(3, spy.count());
}

// What was seen of the picker's menu while it was open.
struct MenuSeen {
    bool opened = false;
    QStringList texts;
    QStringList checked;
    // Stays at -1 if no menu was seen, which differs from both answers the style can give.
    int scrollable = -1;
    QRect geometry;
    QRect screen;
};

// Presses the picker; a zero-delay timer, which runs inside the menu's own loop, records the menu
// and picks `choice`, or closes the menu with Escape when no entry has that text.
MenuSeen press_picker(Picker& picker, const QString& choice) {
    MenuSeen seen;
    // Queued before the press, because the press does not return while the menu is open. The
    // lambda may hold references to local variables, since the timer has fired before this
    // function returns.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // When the picker opens no menu, the timer runs from processEvents below and leaves `seen`
        // at its defaults.
        if (menu == nullptr) return;
        seen.opened = true;
        seen.scrollable = menu->style()->styleHint(QStyle::SH_Menu_Scrollable, nullptr, menu);
        seen.geometry = menu->geometry();
        seen.screen = menu->screen()->availableGeometry();
        QAction* target = nullptr;
        for (QAction* action : menu->actions()) {
            seen.texts << action->text();
            if (action->isChecked()) seen.checked << action->text();
            if (action->text() == choice) target = action;
        }
        if (target != nullptr) {
            menu->setActiveAction(target);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            // Each path with an open menu has to close it, or the press would wait in the menu's
            // loop for good.
            QTest::keyClick(menu, Qt::Key_Escape);
        }
    });
    press(&picker, QPointF(20, 10));
    QCoreApplication::processEvents();  // runs the timer when no menu opened
    EXPECT_EQ(nullptr, QApplication::activePopupWidget());
    EXPECT_TRUE(picker.findChildren<QMenu*>().isEmpty());  // made for one press only
    return seen;
}

TEST_F(SettingsControls, PickerMenu) {
    Picker picker;
    picker.resize(picker.sizeHint());
    picker.move(40, 30);
    // The picker must be on screen here, since the menu's position is compared with the picker's
    // global position.
    picker.show();
    QSignalSpy spy(&picker, &Picker::changed);

    picker.set_value("Slate");
    EXPECT_FALSE(press_picker(picker, "Slate").opened);  // no items: no menu
    EXPECT_EQ("Slate", picker.value());

    picker.set_items({"Slate", "Graphite", "Sheet"});
    const MenuSeen first = press_picker(picker, "Graphite");
    EXPECT_TRUE(first.opened);
    EXPECT_EQ((QStringList{"Slate", "Graphite", "Sheet"}), first.texts);
    EXPECT_EQ(QStringList{"Slate"}, first.checked);
    // The menu opens directly below the picker, its top left corner at the picker's bottom left.
    EXPECT_EQ(picker.mapToGlobal(QPoint(0, picker.height())), first.geometry.topLeft());
    EXPECT_EQ("Graphite", picker.value());
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ("Graphite", spy.at(0).at(0).toString());

    const MenuSeen again = press_picker(picker, "Graphite");  // the entry already shown
    EXPECT_EQ(QStringList{"Graphite"}, again.checked);
    // No entry has an empty text, so press_picker sends Escape; the value stays and no signal is
    // added.
    EXPECT_TRUE(press_picker(picker, "").opened);  // closed without a choice
    EXPECT_EQ("Graphite", picker.value());
    EXPECT_EQ(1, spy.count());

    QStringList many;
    for (int i = 0; i < 200; ++i) many << QStringLiteral("Encoding %1").arg(i);
    // "Graphite" is not among the new entries, so the value silently becomes "Encoding 0". Picking
    // entry 150 is therefore a change and gives the second signal.
    picker.set_items(many);
    const MenuSeen tall = press_picker(picker, "Encoding 150");
    EXPECT_EQ(1, tall.scrollable);
    EXPECT_EQ(200, tall.texts.size());
    // 200 entries are far taller than a screen. The menu has to scroll within the available
    // height, and the width limit below rules out a wrap into several columns.
    EXPECT_LE(tall.geometry.height(), tall.screen.height());
    EXPECT_LE(tall.geometry.width(), 400);  // one column, not many
    EXPECT_EQ("Encoding 150", picker.value());
    EXPECT_EQ(2, spy.count());
}

}  // namespace
}  // namespace qel_app
