// The window as a user sees it, light and dark: the rail, its marker and the side panel.
#include <gtest/gtest.h>

#include <QDir>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTest>

#include "WindowFakes.h"
#include "app/frame/ThemeManager.h"
#include "app/window/ActivityBar.h"

namespace qel_app::test {

namespace {

class WindowLooks : public WindowTest {};

TEST_F(WindowLooks, RailMarkerAndSidePanelInBothSchemes) {
    ThemeManager& theme = ThemeManager::instance();
    const bool was_light = theme.is_light;
    for (int kind : {1, 0}) {
        SCOPED_TRACE(kind == 1 ? "light" : "dark");
        theme.set_kind(kind);
        auto window = make_window();
        window->on_action_new();  // a text tab fills the editor column and the status bar
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        const QImage shot = window->grab().toImage();
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        shot.save(QString(QEL_APP_TEST_OUTPUT "/main-window-%1-x%2.png")
                      .arg(kind == 1 ? "light" : "dark")
                      .arg(shot.devicePixelRatio()));

        // Logical points to the grab's pixels, whatever the screen's ratio.
        const qreal ratio = shot.devicePixelRatio();
        const auto at = [&](QPoint p) { return shot.pixelColor((QPointF(p) * ratio).toPoint()); };
        ActivityBar* bar = window->activity_bar();
        const QPoint origin = bar->mapTo(window.get(), QPoint(0, 0));
        const int rail = theme.railW;
        ASSERT_EQ(rail, bar->width());
        // The rail's face, its right border line and the files marker.
        EXPECT_EQ(theme.chrome.rgb(), at(origin + QPoint(6, bar->height() / 2)).rgb());
        EXPECT_LE(color_distance(top_over(theme.border, theme.chrome),
                                 at(origin + QPoint(rail - 1, bar->height() / 2))),
                  1);
        EXPECT_EQ(theme.accent.rgb(), at(origin + QPoint(0, 4 + rail / 2)).rgb());
        EXPECT_EQ(theme.chrome.rgb(), at(origin + QPoint(0, 4 + rail + rail / 2)).rgb());
        // The status bar between its message and its segments wears the chrome colour.
        const QRect status = window->statusBar()->geometry();
        EXPECT_EQ(theme.chrome.rgb(), at(QPoint(status.center().x(), status.center().y())).rgb());
        // The side panel starts 270 pixels wide, right beside the rail.
        EXPECT_EQ(270, window->side_stack()->width());
        EXPECT_EQ(origin.x() + rail, window->side_stack()->mapTo(window.get(), QPoint(0, 0)).x());
    }
    theme.set_kind(was_light ? 1 : 0);
}

}  // namespace

}  // namespace qel_app::test
