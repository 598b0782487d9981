// The side panel driven by the activity bar: pages, hiding at the remembered width, the settings
// page and the items without a page.
#include <gtest/gtest.h>

#include <QSplitter>
#include <QStackedWidget>
#include <QTest>

#include "WindowFakes.h"
#include "app/window/ActivityBar.h"

namespace qel_app::test {

namespace {

class SidePanel : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = make_window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void click(const QString& id) {
        ActivityBar* bar = window->activity_bar();
        for (int i = 0; i < bar->items().size(); ++i)
            if (bar->items()[i].id == id)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cell(i).center());
    }
    bool settings_showing() const {
        return window->main_stack()->currentWidget() == window->settings_view();
    }
    int side_size() const { return window->side_splitter()->sizes().first(); }

    std::unique_ptr<MainWindow> window;
};

TEST_F(SidePanel, StartsOnTheFilesPageAt270Pixels) {
    EXPECT_EQ(0, window->side_stack()->currentIndex());
    EXPECT_EQ(270, side_size());
    EXPECT_EQ("files", window->activity_bar()->active());
    EXPECT_FALSE(window->activity_bar()->items()[4].available);  // "book"
    EXPECT_FALSE(window->activity_bar()->items()[2].available);  // "git": no version control
    EXPECT_EQ(180, window->side_stack()->minimumWidth());
}

TEST_F(SidePanel, PagesSwitchAndTheShownPageHidesAndComesBackAtItsWidth) {
    click("search");
    EXPECT_EQ(1, window->side_stack()->currentIndex());
    EXPECT_EQ("search", window->side_page());
    EXPECT_EQ(2, neighbours->count("refresh_search_rules"));  // once more than at construction
    EXPECT_EQ(1, neighbours->count("focus_query"));
    EXPECT_EQ(270, side_size());  // a switch while shown keeps the sizes

    window->side_splitter()->setSizes({320, 900});
    click("search");
    EXPECT_TRUE(window->side_stack()->isHidden());
    EXPECT_EQ("", window->side_page());
    EXPECT_EQ("", window->activity_bar()->active());
    EXPECT_EQ(320, window->side_width());

    click("search");
    EXPECT_FALSE(window->side_stack()->isHidden());
    EXPECT_EQ(320, side_size());
    EXPECT_EQ(2, neighbours->count("focus_query"));  // every time it is shown

    click("plugin");
    EXPECT_EQ(2, window->side_stack()->currentIndex());
    EXPECT_EQ(320, side_size());
}

TEST_F(SidePanel, HidingAPanelDraggedToZeroKeepsTheRememberedWidth) {
    window->side_splitter()->setSizes({0, 1200});
    window->hide_side_panel();
    EXPECT_EQ(270, window->side_width());
    window->on_toggle_side_bar();
    EXPECT_EQ("files", window->side_page());
    EXPECT_EQ(270, side_size());
    window->on_toggle_side_bar();
    EXPECT_EQ("", window->side_page());
}

TEST_F(SidePanel, GearOpensTheSettingsPageAndGoesBack) {
    click("gear");
    EXPECT_TRUE(settings_showing());
    EXPECT_EQ("gear", window->activity_bar()->active());
    EXPECT_EQ("files", window->side_page());
    click("gear");
    EXPECT_FALSE(settings_showing());
    EXPECT_EQ("files", window->activity_bar()->active());

    // From the settings page the current side id shows its page rather than hiding it.
    click("gear");
    window->on_activity("files");
    EXPECT_FALSE(settings_showing());
    EXPECT_FALSE(window->side_stack()->isHidden());
    EXPECT_EQ("files", window->activity_bar()->active());

    // With the panel hidden, going back marks nothing.
    window->hide_side_panel();
    click("gear");
    click("gear");
    EXPECT_EQ("", window->activity_bar()->active());
}

TEST_F(SidePanel, AnIdWithoutAPageShowsTheWorkingAreaOnly) {
    window->show_settings_page();
    window->on_activity("book");
    EXPECT_FALSE(settings_showing());
    EXPECT_EQ("files", window->side_page());
    EXPECT_EQ(0, window->side_stack()->currentIndex());
    // The rail's "book" is unavailable: a click reaches nobody.
    window->activity_bar()->set_active("files");
    click("book");
    EXPECT_EQ("files", window->activity_bar()->active());
    EXPECT_EQ("files", window->side_page());
}

}  // namespace

}  // namespace qel_app::test
