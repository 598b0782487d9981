// The on/off switch: its fixed size in any layout, clicks and code setting its state, and its
// pill, ring and knob in the colours of each theme, read when it paints.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "app/settings/ToggleSwitch.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

// Within a few units per channel, naming both colours when not.
::testing::AssertionResult same_color_toggle_switch(const QColor& want, const QColor& got,
                                                    int tolerance = 3) {
    if (near(want, got, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "want " << want.name().toStdString() << ", got " << got.name().toStdString();
}

// The same colour over the grab's background, painted with its own alpha.
QColor over_toggle_switch(const QColor& top, const QColor& under) {
    return blend(under, top, top.alphaF());
}

TEST(ToggleSwitch, StaysFixedInAStretchingLayout) {
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    auto* toggle = new ToggleSwitch(&host);
    row->addWidget(toggle, 1);
    host.resize(400, 120);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(QSize(34, 18), toggle->size());
    EXPECT_EQ(QSize(34, 18), toggle->sizeHint());
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_EQ(Qt::NoFocus, toggle->focusPolicy());
    EXPECT_EQ(Qt::PointingHandCursor, toggle->cursor().shape());
}

TEST(ToggleSwitch, AClickFlipsAndEmitsOnceAndTheSameStateFromCodeEmitsNothing) {
    ToggleSwitch toggle;
    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, QPoint(30, 9));
    EXPECT_TRUE(toggle.isChecked());
    ASSERT_EQ(1, toggled.count());
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_EQ(1, clicked.count());
    toggle.setChecked(true);
    EXPECT_EQ(1, toggled.count());
    EXPECT_EQ(1, clicked.count());
}

// The pill, the ring when off, and the knob 14 pixels wide at x 2 (off) or 18 (on), from one
// switch across the themes.
TEST(ToggleSwitchLooks, TrackRingAndKnobInEachTheme) {
    TempSettings settings;
    ToggleSwitch toggle;
    toggle.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    const struct {
        const char* theme;
        const char* scheme;
    } themes[] = {{"slate", "light"}, {"slate", "dark"}, {"graphite", "dark"}};
    for (const auto& t : themes) {
        SCOPED_TRACE(std::string(t.theme) + " " + t.scheme);
        const ThemeManager& theme = use_theme(t.theme, t.scheme);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            toggle.setChecked(on);
            const Grab grab(&toggle);
            grab.save(
                QStringLiteral("toggle-switch-%1-%2-%3")
                    .arg(t.theme, t.scheme, on ? QStringLiteral("on") : QStringLiteral("off")));
            // Outside the rounded end: what the switch is painted on.
            const QColor under = grab.pixel(0, 0);
            const QColor track = over_toggle_switch(on ? theme.accent : theme.elevated, under);
            const QColor knob = over_toggle_switch(on ? theme.accentText : theme.text, track);
            const int left = on ? 18 : 2;
            EXPECT_TRUE(same_color_toggle_switch(track, grab.pixel(left - 1, 9)));
            EXPECT_TRUE(same_color_toggle_switch(knob, grab.pixel(left + 1, 9)));
            EXPECT_TRUE(same_color_toggle_switch(knob, grab.pixel(left + 12, 9)));
            EXPECT_TRUE(same_color_toggle_switch(track, grab.pixel(left + 14, 9)));
            // The top edge between the rounded ends: a 1-pixel border ring only when off.
            const QColor top = on ? track : over_toggle_switch(theme.border, track);
            EXPECT_TRUE(same_color_toggle_switch(top, grab.pixel(17, 0)));
            EXPECT_TRUE(same_color_toggle_switch(track, grab.pixel(17, 2)));
        }
    }
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
