#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include "TempSettings.h"
#include "frame/ThemeManager.h"
#include "frame/standins/MainWindow.h"

namespace {

// The window the program shows until the real one exists wears the current theme.
TEST(MainWindowStandIn, WearsTheTheme) {
    qel_app::test::TempSettings settings;
    qel_app::ThemeManager theme;  // the process-wide one would outlive the test
    theme.load_settings();
    qel_app::MainWindow window(nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QImage shot = window.grab().toImage();
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    shot.save(QEL_APP_TEST_OUTPUT "/main-window-stand-in.png");
    const auto* area = window.findChild<QLabel*>("documentArea");
    ASSERT_NE(nullptr, area);
    EXPECT_EQ(theme.bg.rgb(), shot.pixelColor(area->geometry().topLeft() + QPoint(4, 4)).rgb());
    const QRect bar = window.statusBar()->geometry();
    EXPECT_EQ(theme.chrome.rgb(), shot.pixelColor(bar.right() - 4, bar.center().y()).rgb());
}

}  // namespace
