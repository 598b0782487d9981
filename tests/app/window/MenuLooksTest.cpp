// The menus and the command palette as a user sees them, light and dark.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "WindowFakes.h"
#include "app/frame/ThemeManager.h"
#include "app/window/CommandPalette.h"

namespace qel_app::test {

namespace {

class MenuLooks : public WindowTest {};

TEST_F(MenuLooks, MenusAndPaletteInBothSchemes) {
    ThemeManager& theme = ThemeManager::instance();
    // The theme manager outlives the test, so the starting scheme is kept and put back after the
    // loop.
    const bool was_light = theme.is_light;
    QDir().mkpath(QEL_APP_TEST_OUTPUT);
    for (int kind : {1, 0}) {
        const QString scheme = kind == 1 ? "light" : "dark";
        SCOPED_TRACE(scheme.toStdString());
        theme.set_kind(kind);
        // The window is made after the switch, so each pass shows one that was built in its scheme
        // rather than restyled.
        auto window = make_window();
        window->on_action_new();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();

        for (QAction* top : window->menuBar()->actions()) {
            QMenu* menu = top->menu();
            // popup returns at once, where exec would block until the menu closes, so the test can
            // go on to take the picture.
            menu->popup(window->mapToGlobal(QPoint(0, window->menuBar()->height())));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            const QImage shot = menu->grab().toImage();
            // The height is the one automatic check on the picture; the look itself is for a
            // person to judge from the saved file.
            EXPECT_GT(shot.height(), 40);
            // The name joins object name and scheme, as in menu-menuFile-dark.png, so the two
            // passes do not overwrite each other.
            shot.save(
                QString(QEL_APP_TEST_OUTPUT "/menu-%1-%2.png").arg(menu->objectName(), scheme));
            menu->hide();
        }

        window->on_action_command_palette();
        CommandPalette* palette = window->command_palette();
        ASSERT_TRUE(palette->isVisible());
        // Typing goes through the real input, so the picture shows a filtered list.
        QTest::keyClicks(palette->input(), "fo");
        QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        shot.save(QString(QEL_APP_TEST_OUTPUT "/palette-in-window-%1.png").arg(scheme));
        // The first row is selected, and the panel sits 64 points below the palette's top.
        EXPECT_EQ(0, palette->list()->currentRow());
        EXPECT_EQ(64, palette->panel()->y());
        palette->dismiss();
    }
    theme.set_kind(was_light ? 1 : 0);
}

}  // namespace

}  // namespace qel_app::test
