// The zoom control and its menu: what the buttons allow at the limits, the nearest preset, the
// reopen guard on an injected clock, closing by a press outside or Escape, what a row emits, and
// how both look in Slate light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include "RichTestSupport.h"
#include "app/frame/Icons.h"
#include "app/frame/ThemeManager.h"
#include "app/rich/ZoomControl.h"
#include "app/rich/ZoomMenu.h"
#include "tests/app/editor/WidgetTestSupport.h"

namespace qel_app::test {

namespace {

using Fit = ZoomModel::FitMode;

// A widget beside the control that counts the presses and keys it receives.
class Target : public QWidget {
  public:
    // The fixed size keeps the target's centre, where QTest clicks by default, inside the widget.
    explicit Target(QWidget* parent) : QWidget(parent) { setFixedSize(120, 28); }
    int presses = 0;
    int keys = 0;

  protected:
    // The base handler is not called, since it would ignore the event and let it travel on to the
    // window. Here the press stays accepted and is counted once.
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }
};

// A test window: a target on the left, the control on the right, the model and a clock.
struct Host {
    // Members are initialised in this order, so the window exists before the target and the
    // control take it as their parent. The window also deletes them, which is why they are plain
    // pointers.
    QWidget window;
    Target* target = new Target(&window);
    ZoomControl* control = new ZoomControl(&window);
    ZoomModel model{nullptr};
    // Milliseconds as the control sees them. Time stands still unless a test moves it, so the
    // reopen guard can be tested to the millisecond.
    int64_t now = 10'000;

    Host() {
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(target);
        layout->addStretch();
        layout->addWidget(control);
        // The clock captures this, so the host has to stay at one address while the control lives;
        // its widget members already rule out copying.
        control->set_clock([this] { return now; });
        control->set_model(&model);
        window.setAutoFillBackground(true);
        window.resize(420, 80);
        window.show();
        // Positions and grabs need a window that is really shown. This is EXPECT and not ASSERT
        // because a fatal assertion returns, which GoogleTest does not allow in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The event is sent through the application even while the menu is open, so the menu's event
    // filter sees it before the button does.
    void click_percentage() { QTest::mouseClick(control->zoom_pct(), Qt::LeftButton); }
    // The menu pointer is tested first because there may be no menu yet. After closing, the object
    // is kept but hidden, so the pointer alone does not tell whether it is shown.
    bool menu_shown() const { return control->menu() != nullptr && control->menu()->isVisible(); }
};

// The temporary settings are built before SetUp and destroyed after TearDown, so both theme calls
// run while they are in force.
class ZoomControlTest : public ::testing::Test {
  protected:
    void SetUp() override { use_theme("slate", "light"); }
    void TearDown() override { restore_default_theme(); }
    TempSettings settings_;
};

TEST_F(ZoomControlTest, ButtonsFollowTheLimits) {
    Host host;
    // The limits are 50 and 400: at each one the button leading further out is disabled, and 51
    // already allows zooming out. The row for 100 has to stay last, as the clicks below start from
    // it.
    const struct {
        int zoom;
        bool out, in;
    } cases[] = {{50, false, true}, {51, true, true}, {400, true, false}, {100, true, true}};
    for (const auto& c : cases) {
        host.model.set_zoom(c.zoom);
        EXPECT_EQ(QString("%1%").arg(c.zoom), host.control->zoom_pct()->text());
        EXPECT_EQ(c.out, host.control->zoom_out()->isEnabled()) << c.zoom;
        EXPECT_EQ(c.in, host.control->zoom_in()->isEnabled()) << c.zoom;
    }
    QTest::mouseClick(host.control->zoom_in(), Qt::LeftButton);
    EXPECT_EQ(110, host.model.zoom());
    QTest::mouseClick(host.control->zoom_out(), Qt::LeftButton);
    // Two clicks from 110 pass through 100 to 90, so the buttons move by tens in both directions.
    QTest::mouseClick(host.control->zoom_out(), Qt::LeftButton);
    EXPECT_EQ(90, host.model.zoom());
}

TEST(ZoomMenuPresets, NearestPresetTiesToTheSmaller) {
    // 112 is 12 away from 100 and 13 from 125, so it takes 100; 113 turns to 125. 175 lies exactly
    // between 150 and 200 and takes the smaller. 400 is past the last preset and stays at 200.
    const std::pair<int, int> cases[] = {{112, 100}, {113, 125}, {175, 150}, {400, 200},
                                         {50, 50},   {62, 50},   {63, 75},   {88, 100}};
    for (const auto& [zoom, preset] : cases)
        EXPECT_EQ(preset, ZoomMenu::current_preset(zoom)) << zoom;
}

TEST_F(ZoomControlTest, OpensBelowTheRightEdgeAndAPressOutsideClosesAndArrives) {
    Host host;
    host.click_percentage();
    ASSERT_TRUE(host.menu_shown());
    ZoomMenu* menu = host.control->menu();
    EXPECT_TRUE(host.control->menu_open());
    EXPECT_TRUE(menu->filter_installed());
    // Width and height give the point just past the last pixel, so subtracting the menu's full
    // width lines up the right edges. With the corner at x 500 the menu starts at 262, and it
    // hangs 6 pixels below.
    const QPoint corner =
        host.control->mapToGlobal(QPoint(host.control->width(), host.control->height()));
    EXPECT_EQ(QPoint(corner.x() - 238, corner.y() + 6), menu->pos());
    EXPECT_EQ(QSize(238, 227), menu->size());
    QSignalSpy dismissed(menu, &ZoomMenu::dismissed);

    // The menu watches the press without swallowing it: one click both dismisses the menu and
    // counts at the target. Escape is treated differently in the next test.
    QTest::mouseClick(host.target, Qt::LeftButton);
    EXPECT_FALSE(host.menu_shown());
    EXPECT_EQ(1, dismissed.count());
    EXPECT_EQ(1, host.target->presses) << "the press still reaches its target";
    EXPECT_FALSE(host.control->menu_open());
    EXPECT_FALSE(menu->filter_installed());

    // The reopen guard: 199 ms after the close a click does nothing, 200 ms after it opens.
    host.now += 199;
    // The menu closed at 10'000 and the clock now reads 10'199, so the guard still holds.
    host.click_percentage();
    EXPECT_FALSE(host.menu_shown());
    // At 10'200 exactly 200 ms have passed, which is already enough to open.
    host.now += 1;
    host.click_percentage();
    EXPECT_TRUE(host.menu_shown());
    EXPECT_EQ(menu, host.control->menu()) << "the menu is kept and reused";

    // A click on the percentage while open closes it (its press dismisses) and does not reopen.
    host.click_percentage();
    // The clock has not moved since the press dismissed the menu, so the rest of the same click
    // falls within the guard. Without the guard it would open the menu again at once.
    EXPECT_FALSE(host.menu_shown());
    EXPECT_FALSE(host.control->menu_open());
    EXPECT_EQ(2, dismissed.count());
    host.now += 200;
    host.click_percentage();
    EXPECT_TRUE(host.menu_shown());
}

TEST_F(ZoomControlTest, EscapeAnywhereClosesAndIsConsumed) {
    Host host;
    host.click_percentage();
    ASSERT_TRUE(host.menu_shown());
    QSignalSpy dismissed(host.control->menu(), &ZoomMenu::dismissed);
    // The key goes to the target, not to the menu, so closing depends on the filter catching it on
    // the way. The target's count of 0 shows that the filter kept it.
    QTest::keyClick(host.target, Qt::Key_Escape);
    EXPECT_FALSE(host.menu_shown());
    EXPECT_EQ(1, dismissed.count());
    EXPECT_EQ(0, host.target->keys);
    // Closed, the menu no longer takes the key.
    QTest::keyClick(host.target, Qt::Key_Escape);
    EXPECT_EQ(1, host.target->keys);
    EXPECT_EQ(1, dismissed.count());
}

TEST_F(ZoomControlTest, ARowEmitsItsSignalThenDismissed) {
    // Rows start from a zoom of 120. The steps go to 130 and 110, while the fit rows keep 120
    // because the model waits for a view to report the fitted zoom and this host has none. In the
    // signal text fit width appears as 1 and whole page as 2. The last two points hit no row, so
    // an empty signal means that nothing is sent and the menu stays open.
    const struct {
        const char* name;
        QPoint at;
        QString signal;
        int zoom;
        Fit fit;
    } cases[] = {
        {"zoom in", ZoomMenu::action_rect(0).center(), "stepUp", 130, Fit::None},
        {"zoom out", ZoomMenu::action_rect(1).center(), "stepDown", 110, Fit::None},
        {"actual size", ZoomMenu::action_rect(2).center(), "actualSize", 100, Fit::None},
        {"preset 150", ZoomMenu::preset_rect(4).center(), "presetChosen 150", 150, Fit::None},
        {"fit width", ZoomMenu::fit_rect(0).center(), "fitChosen 1", 120, Fit::Width},
        {"whole page", ZoomMenu::fit_rect(1).center(), "fitChosen 2", 120, Fit::Page},
        {"between presets", QPoint(44, 109), "", 120, Fit::None},
        {"the footer", QPoint(100, 208), "", 120, Fit::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A successful row closes its menu and changes the model, so the next row needs its own
        // host.
        Host host;
        host.model.set_zoom(120);
        host.click_percentage();
        ASSERT_TRUE(host.menu_shown());
        ZoomMenu* menu = host.control->menu();
        // The handlers write into one list, which shows the order between different signals;
        // separate spies would give just their counts.
        QStringList order;
        QObject::connect(menu, &ZoomMenu::stepUp, [&] { order << "stepUp"; });
        QObject::connect(menu, &ZoomMenu::stepDown, [&] { order << "stepDown"; });
        QObject::connect(menu, &ZoomMenu::actualSize, [&] { order << "actualSize"; });
        QObject::connect(menu, &ZoomMenu::presetChosen,
                         [&](int p) { order << QString("presetChosen %1").arg(p); });
        QObject::connect(menu, &ZoomMenu::fitChosen,
                         [&](Fit f) { order << QString("fitChosen %1").arg(int(f)); });
        QObject::connect(menu, &ZoomMenu::dismissed, [&] { order << "dismissed"; });
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, c.at);
        if (c.signal.isEmpty()) {
            EXPECT_TRUE(order.isEmpty()) << order.join(", ").toStdString();
            EXPECT_TRUE(host.menu_shown());
        } else {
            // The exact list also proves that dismissed is sent once: a press inside the menu is
            // not taken for one outside.
            EXPECT_EQ(QStringList({c.signal, "dismissed"}), order);
            EXPECT_FALSE(host.menu_shown());
            EXPECT_FALSE(host.control->menu_open());
        }
        // The menu just sends signals, so the new zoom and fit show that the control has passed
        // the choice on to the model.
        EXPECT_EQ(c.zoom, host.model.zoom());
        EXPECT_EQ(c.fit, host.model.fit());
    }
}

TEST_F(ZoomControlTest, TheMenuFollowsTheModelOnlyWhileShown) {
    Host host;
    host.click_percentage();
    ZoomMenu* menu = host.control->menu();
    host.model.set_fit(Fit::Page);
    EXPECT_EQ(Fit::Page, menu->fit());
    // A fitted zoom is accepted because the line above put the model in a fit mode; with a fixed
    // zoom it would be ignored.
    host.model.set_fit_zoom(160);
    EXPECT_EQ(160, menu->zoom());
    QTest::keyClick(host.target, Qt::Key_Escape);
    host.model.set_zoom(75);
    // The hidden menu keeps its old 160 while the percentage on the control already follows the
    // model to 75.
    EXPECT_EQ(160, menu->zoom());
    EXPECT_EQ("75%", host.control->zoom_pct()->text());
    // This is well past the 200 ms guard, so the next click opens the menu and brings it up to
    // date.
    host.now += 500;
    host.click_percentage();
    EXPECT_EQ(75, menu->zoom());
    EXPECT_EQ(Fit::None, menu->fit());
}

// A translucent theme colour as painted on `under`.
QColor over(const QColor& under, const QColor& color) {
    // The colour's own alpha is the strength, so an opaque colour comes out as itself.
    return blend(under, color, color.alphaF());
}

TEST(ZoomLooks, ControlAndMenuInSlateLightAndDark) {
    // There is no fixture here, so the test makes its own temporary settings before the first
    // theme change and restores the default theme itself at the end.
    TempSettings settings;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = use_theme("slate", scheme);
        Host host;
        QPalette palette = host.window.palette();
        // The window gets the theme's background so that the translucent colours below have a
        // known ground.
        palette.setColor(QPalette::Window, theme.bg);
        host.window.setPalette(palette);
        ZoomControl* control = host.control;
        const QRect at = control->geometry();
        // The button's geometry is relative to the control and the grab covers the window, so the
        // control's offset is added.
        const QRect pct = control->zoom_pct()->geometry().translated(at.topLeft());
        // QRect::right() is the last pixel itself. For a button spanning x 0 to 69 the strip runs
        // from 45 to 66, which leaves 3 columns at the right; 4 rows are cut at the top and the
        // bottom.
        const QRect chevron(pct.right() - 24, pct.top() + 4, 22, pct.height() - 8);
        // Thin antialiased strokes: pixels that are `color` laid over `under` at some strength.
        const auto count_tinted = [](const Grab& grab, const QRect& r, const QColor& under,
                                     const QColor& color) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor p = grab.pixel(x, y);
                    const int dr = color.red() - under.red(), dg = color.green() - under.green(),
                              db = color.blue() - under.blue();
                    // The channel that differs most between the two colours gives the steadiest
                    // measure, and its sign is kept for the division below.
                    const int d = std::abs(dr) >= std::abs(dg) && std::abs(dr) >= std::abs(db) ? dr
                                  : std::abs(dg) >= std::abs(db)                               ? dg
                                                                                               : db;
                    const int pd = d == dr   ? p.red() - under.red()
                                   : d == dg ? p.green() - under.green()
                                             : p.blue() - under.blue();
                    // The share of the way from `under` to `color` that the pixel has gone. If the
                    // channel goes from 255 to 55, d is -200, and a pixel at 155 gives -100 / -200
                    // = 0.5. Equal colours give d = 0 and are not counted.
                    const double a = d == 0 ? 0 : double(pd) / d;
                    // Pixels at 0.35 or less are too faint to count. The near test then compares
                    // all the channels with the same mix, so a pixel that matches in one channel
                    // but has another hue drops out.
                    n += a > 0.35 && a <= 1.05 && near(p, blend(under, color, a), 8);
                }
            return n;
        };

        const Grab closed(&host.window);
        closed.save(QString("zoom-control-closed-%1").arg(scheme));
        EXPECT_TRUE(near(closed.pixel(at.center().x(), at.top()), over(theme.bg, theme.border)));
        // The closed chevron must be faint with no trace of the accent; the open state below
        // checks the reverse.
        EXPECT_EQ(0, count_tinted(closed, chevron, theme.bg, theme.accent));
        EXPECT_GT(count_tinted(closed, chevron, theme.bg, theme.textFaint), 3);

        host.click_percentage();
        ASSERT_TRUE(host.menu_shown());
        const Grab open(&host.window);
        open.save(QString("zoom-control-open-%1").arg(scheme));
        EXPECT_TRUE(near(open.pixel(at.center().x(), at.top()), theme.accent));
        // Opening also changes the fill under the chevron, so the strokes are measured against
        // this mix and not the bare background.
        const QColor open_fill = over(theme.bg, theme.accentDim);
        EXPECT_GT(count_tinted(open, chevron, open_fill, theme.accent), 3);
        EXPECT_EQ(0, count_tinted(open, chevron, open_fill, theme.textFaint));

        ZoomMenu* menu = control->menu();
        host.model.set_fit(Fit::Width);  // at 100: the current preset is the third
        // The move is built by hand and sent straight to the menu, so the hover does not depend on
        // where the real pointer is. The point lies in the first row, which is sampled below at x
        // 230.
        QMouseEvent move(QEvent::MouseMove, QPointF(200, 18), menu->mapToGlobal(QPointF(200, 18)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &move);
        const Grab shot(menu);
        shot.save(QString("zoom-menu-%1").arg(scheme));
        const QColor panel = theme.panel;
        EXPECT_TRUE(near(shot.pixel(230, 195), panel));
        EXPECT_TRUE(near(shot.pixel(230, 12), over(panel, theme.hover))) << "the hovered row";
        EXPECT_TRUE(near(shot.pixel(230, 40), panel)) << "a row not hovered";
        const QRect current = ZoomMenu::preset_rect(2);
        EXPECT_TRUE(
            near(shot.pixel(current.left() + 3, current.top() + 4), over(panel, theme.hover)));
        // Three layers meet here: the border over the hover fill over the panel. The wider
        // tolerance of 12 applies to this pixel alone.
        EXPECT_TRUE(near(shot.pixel(current.center().x(), current.top()),
                         over(over(panel, theme.hover), theme.border), 12));
        EXPECT_TRUE(
            near(shot.pixel(ZoomMenu::preset_rect(0).left() + 3, current.top() + 4), panel));
        // The marked fit row: its glyph and check in the accent.
        const QRect fit = ZoomMenu::fit_rect(0);
        const QRect glyph(12, fit.top() + 4, 16, 19);
        EXPECT_GT(count_tinted(shot, glyph, panel, theme.accent), 4);
        // The second fit row starts 27 pixels lower. The same rectangle moved there must hold the
        // dim text colour and no accent, so just the chosen fit is marked.
        EXPECT_EQ(0, count_tinted(shot, glyph.translated(0, 27), panel, theme.accent));
        EXPECT_GT(count_tinted(shot, glyph.translated(0, 27), panel, theme.textDim), 4);
        QTest::keyClick(host.target, Qt::Key_Escape);
    }
    restore_default_theme();
}

TEST_F(ZoomControlTest, AThemeChangeWhileOpenRecoloursTheControl) {
    Host host;
    host.click_percentage();
    ASSERT_TRUE(host.menu_shown());
    const ThemeManager& theme = use_theme("slate", "dark");
    // The menu is still open, so the sheet rebuilt for the dark theme must keep the open state's
    // accent border; closing brings back the ordinary border in the new theme.
    EXPECT_TRUE(host.control->styleSheet().contains(
        QString("border:1px solid %1").arg(theme.accent.name())));
    QTest::keyClick(host.target, Qt::Key_Escape);
    EXPECT_TRUE(host.control->styleSheet().contains(
        QString("border:1px solid %1").arg(css_rgba(theme.border))));
}

// Under a real X server (xvfb-run with QT_QPA_PLATFORM=xcb): a real click through xdotool opens
// the menu under the control's right edge without taking the focus, and a click outside closes
// it. Elsewhere there is no pointer to move.
TEST(ZoomControlOnDisplay, RealClicksOpenAndClose) {
    const QString xdotool = QStandardPaths::findExecutable("xdotool");
    if (QGuiApplication::platformName() != "xcb" || xdotool.isEmpty())
        GTEST_SKIP() << "needs an X display and xdotool";
    TempSettings settings;
    for (const char* scheme : {"light", "dark"}) {
        SCOPED_TRACE(scheme);
        use_theme("slate", scheme);
        Host host;
        auto* edit = new QLineEdit(&host.window);
        edit->move(16, 50);
        edit->show();
        host.window.resize(420, 90);
        host.window.move(200, 150);
        host.window.activateWindow();
        // Keyboard focus counts only in an active window, so the edit is given focus after this
        // wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
        edit->setFocus();
        QCoreApplication::processEvents();
        const auto click = [&](QPoint global) {
            // xdotool runs as a separate process and takes screen coordinates. Its exit does not
            // mean that the click has been handled here, hence the waits after each click.
            EXPECT_EQ(0, QProcess::execute(xdotool, {"mousemove", QString::number(global.x()),
                                                     QString::number(global.y()), "click", "1"}));
        };
        QToolButton* pct = host.control->zoom_pct();
        click(pct->mapToGlobal(pct->rect().center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.menu_shown(); }, 5000));
        ZoomMenu* menu = host.control->menu();
        QTest::qWait(300);  // let the X server map and paint it before the shot
        const QPoint right_bottom =
            host.control->mapToGlobal(QPoint(host.control->width(), host.control->height()));
        // x plus width is one past the last pixel, the same convention as right_bottom;
        // QRect::right() would be one less.
        EXPECT_EQ(right_bottom.x(), menu->frameGeometry().x() + menu->frameGeometry().width());
        EXPECT_EQ(right_bottom.y() + 6, menu->frameGeometry().y());
        EXPECT_EQ(&host.window, QApplication::activeWindow()) << "the menu takes no focus";
        EXPECT_EQ(edit, QApplication::focusWidget());
        const QString shot = QString(QEL_APP_TEST_OUTPUT "/zoom-display-%1.png").arg(scheme);
        // The `import` program must be installed as well, since the skip above looks for xdotool
        // alone and a program that cannot start does not return 0.
        EXPECT_EQ(0, QProcess::execute("import", {"-window", "root", shot}));

        click(host.target->mapToGlobal(host.target->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !host.menu_shown(); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.target->presses == 1; }, 5000));
        EXPECT_FALSE(host.control->menu_open());
    }
    restore_default_theme();
}

}  // namespace

}  // namespace qel_app::test
