// The table tab grabbed in Slate dark and light: the header band in chrome2, rainbow columns,
// right-aligned numbers and the accent bar of the active cell, checked at computed pixels; the
// pictures are kept under the build tree (app-output/viewers-table-*.png).
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <fstream>

#include "app/frame/FontManager.h"
#include "app/viewers/CsvTableView.h"
#include "app/viewers/CsvTableWidget.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

class CsvTableLooks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { FontManager::register_fonts(); }
    void TearDown() override { test::restore_default_theme(); }
    test::TempSettings settings;
};

// Whether any pixel of the rectangle is near the colour.
bool any_near(const test::Grab& g, const QRect& r, const QColor& c) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (test::near(g.pixel(x, y), c, 40)) return true;
    return false;
}

// The rightmost column of the rectangle holding a pixel unlike the background.
int last_ink(const test::Grab& g, const QRect& r, const QColor& background) {
    for (int x = r.right(); x >= r.left(); --x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (!test::near(g.pixel(x, y), background, 30)) return x;
    return -1;
}

TEST_F(CsvTableLooks, HeaderRainbowNumbersAndActiveCell) {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.path().toStdString() + "/cities.csv";
    std::ofstream(path) << "city,region,country,population,note\n"
                           "Southborough,MA,United States,9686,\"two\nlines\"\n"
                           "Northbridge,MA,United States,14061,\n"
                           "Westborough,MA,United States,29313,plain\n"
                           "Marlborough,MA,United States,38334,\n"
                           "Springfield,MA,United States,152227,\n";
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        const ThemeManager& theme = test::use_theme("slate", scheme);
        CsvTableWidget tab(nullptr);
        ASSERT_TRUE(tab.load_file(path.wstring()));
        tab.resize(760, 260);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        tab.view()->set_active_cell(3, 1);
        const test::Grab g(tab.view()->viewport());
        g.save(QStringLiteral("viewers-table-slate-") + scheme);

        const CsvTableView* v = tab.view();
        const int gw = v->gutter_width();
        const int rh = v->row_height();
        const int hh = v->header_height();
        const auto& starts = v->column_starts();
        // The header band and the corner.
        EXPECT_TRUE(test::near(g.pixel(gw + starts[1] - 4, 2), theme.chrome2));
        EXPECT_TRUE(test::near(g.pixel(3, 3), theme.chrome2));
        // Background below the rows.
        EXPECT_TRUE(test::near(g.pixel(gw + 40, hh + rh * 6 + 4), theme.bg));
        // The active row and its accent bar at the left edge of the active column.
        const int y3 = hh + rh * 2;
        const QColor line = test::blend(theme.bg, theme.activeLine, theme.activeLine.alphaF());
        EXPECT_TRUE(test::near(g.pixel(gw + starts[4] - 6, y3 + rh / 2), line));
        EXPECT_TRUE(test::near(g.pixel(gw + starts[1] + 1, y3 + rh / 2), theme.accent));
        // Columns in rainbow colours.
        for (int j = 0; j < 3; ++j) {
            const QRect cell(gw + starts[j] + 10, hh + rh * 2 + 3, starts[j + 1] - starts[j] - 20,
                             rh - 6);
            EXPECT_TRUE(any_near(g, cell, theme.rainbow[static_cast<size_t>(j)])) << "column " << j;
        }
        // Numbers end at the right edge of their cell; text starts at the left.
        const QRect numbers(gw + starts[3] + 10, hh + 3, starts[4] - starts[3] - 20, rh - 6);
        EXPECT_GE(last_ink(g, numbers, theme.bg), numbers.right() - 3);
        const QRect names(gw + starts[0] + 10, hh + rh + 3, starts[1] - starts[0] - 20, rh - 6);
        EXPECT_LT(last_ink(g, names, theme.bg), names.right() - 5);
    }
}

}  // namespace
