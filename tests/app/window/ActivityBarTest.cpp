// The rail: its cells, its clicks, the gear and the dimmed items.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>

#include "WindowFakes.h"
#include "app/frame/ThemeManager.h"
#include "app/window/ActivityBar.h"

namespace qel_app {

namespace {

int index_of(const ActivityBar& bar, const QString& id) {
    for (int i = 0; i < bar.items().size(); ++i)
        if (bar.items()[i].id == id) return i;
    return -1;
}

QColor pixel(ActivityBar& bar, QPoint at) {
    const QImage image = bar.grab().toImage();
    return image.pixelColor((QPointF(at) * image.devicePixelRatio()).toPoint());
}

TEST(ActivityBar, CellsFollowTheRailWidth) {
    ThemeManager& theme = ThemeManager::instance();
    ASSERT_EQ(48, theme.railW);
    ActivityBar bar(nullptr);
    EXPECT_EQ(48, bar.width());
    EXPECT_EQ(292, bar.minimumHeight());
    EXPECT_EQ(QSize(48, 200), bar.sizeHint());
    const QStringList ids = {"files", "search", "git", "plugin", "book", "gear"};
    ASSERT_EQ(ids.size(), bar.items().size());
    for (int i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], bar.items()[i].id);
    bar.resize(48, 292);
    EXPECT_EQ(QRect(0, 52, 48, 48), bar.cell(1));  // "search": y 52 to 99
    // At the minimum height the gear directly follows the fifth cell.
    EXPECT_EQ(bar.cell(4).bottom() + 1, bar.cell(5).top());
    bar.resize(48, 600);
    EXPECT_EQ(QRect(0, 552, 48, 48), bar.cell(5));

    // A theme with another rail width resizes the bar at once.
    theme.railW = 40;
    emit theme.themeChanged();
    EXPECT_EQ(40, bar.width());
    EXPECT_EQ(6 * 40 + 4, bar.minimumHeight());
    theme.railW = 48;
    emit theme.themeChanged();
    EXPECT_EQ(48, bar.width());
}

TEST(ActivityBar, ClicksActivateAvailableItemsAndTheGearNeverBecomesActive) {
    ActivityBar bar(nullptr);
    bar.resize(48, 600);
    QSignalSpy spy(&bar, &ActivityBar::activated);
    struct Case {
        int y;
        const char* reported;  // null: nothing
        const char* active;
    };
    const Case cases[] = {
        {52 + 10, "search", "search"},  // inside "search"
        {99, "search", "search"},       // its last row
        {100, "git", "git"},            // the next cell begins
        {580, "gear", "git"},           // the gear reports and leaves the marker
        {400, nullptr, "git"},          // between the top stack and the gear: no item
        {2, nullptr, "git"},            // above the first cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        spy.clear();
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(20, c.y));
        if (c.reported == nullptr) {
            EXPECT_EQ(0, spy.count());
        } else {
            ASSERT_EQ(1, spy.count());
            EXPECT_EQ(c.reported, spy.at(0).at(0).toString());
        }
        EXPECT_EQ(c.active, bar.active());
    }
    bar.set_item_available("plugin", false);
    spy.clear();
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.cell(index_of(bar, "plugin")).center());
    EXPECT_EQ(0, spy.count());
    EXPECT_EQ("git", bar.active());
    // set_active reports nothing.
    bar.set_active("files");
    EXPECT_EQ(0, spy.count());
}

TEST(ActivityBar, MarkerAndDimmingFollowActiveAndAvailable) {
    ThemeManager& theme = ThemeManager::instance();
    ActivityBar bar(nullptr);
    bar.resize(48, 292);
    const QRect files = bar.cell(0);
    const QPoint marker(0, files.top() + 20);
    EXPECT_EQ(theme.accent.rgb(), pixel(bar, marker).rgb());
    EXPECT_EQ(theme.chrome.rgb(), pixel(bar, QPoint(5, files.top() + 2)).rgb());
    const QColor line = pixel(bar, QPoint(47, 100));
    EXPECT_LE(test::color_distance(test::top_over(theme.border, theme.chrome), line), 1)
        << line.name().toStdString() << " border " << theme.border.name(QColor::HexArgb).toStdString()
        << " chrome " << theme.chrome.name().toStdString();

    // An unavailable active item loses its marker and keeps the active id.
    bar.set_item_available("files", false);
    EXPECT_EQ("files", bar.active());
    EXPECT_EQ(theme.chrome.rgb(), pixel(bar, marker).rgb());
    // An id no item has marks nothing.
    bar.set_item_available("files", true);
    bar.set_active("nothing");
    EXPECT_EQ(theme.chrome.rgb(), pixel(bar, marker).rgb());
    bar.set_item_available("nothing", false);  // no item: no change
    for (const ActivityItem& item : bar.items()) EXPECT_TRUE(item.available);
}

TEST(ActivityBar, IconDocumentsAndTheGearResource) {
    const QByteArray svg =
        ActivityBar::render_icon("M1 1h2\n\nM4 4v2", QColor::fromRgbF(1, 0, 0, 0.5));
    EXPECT_EQ(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" "
                         "fill=\"none\" stroke=\"#ff0000\" stroke-opacity=\"0.500\" "
                         "stroke-width=\"1.6\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
                         "<path d=\"M1 1h2\"/><path d=\"M4 4v2\"/></svg>"),
              svg);
    EXPECT_TRUE(QSvgRenderer(svg).isValid());
    QFile gear(":/icons/settings.svg");
    ASSERT_TRUE(gear.open(QIODevice::ReadOnly));
    QByteArray bytes = gear.readAll();
    EXPECT_TRUE(bytes.contains("currentColor"));
    bytes.replace("currentColor", "#123456");
    QSvgRenderer renderer(bytes);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(QRectF(0, 0, 24, 24), renderer.viewBoxF());
}

}  // namespace

}  // namespace qel_app
