/*
 * Drives a tab bar with synthetic mouse, hover and help events and checks its geometry, badges,
 * close markers, tooltips and signals; the last test does the same for the tab widget that holds
 * such a bar. Tests fill the fixture's bar first and show it before they measure or click, because
 * the positions they aim at are read from the laid-out bar. Close and new-tab requests are
 * observed through signal spies: the bar asks, and in these tests no tab is closed in answer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <cmath>

#include "app/editor/EditorTabBar.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/PlainToolTip.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/app/QtTryChecks.h"

using namespace qel_app;

namespace {

// The theme manager is one instance for the whole process, so the theme set here has to be put
// back afterwards or it would leak into later tests. The settings member stands before the bar, so
// it is constructed first and destroyed last.
class TabBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::use_theme(QStringLiteral("slate"), QStringLiteral("dark"));
        bar.resize(900, 36);
    }
    void TearDown() override { test::restore_default_theme(); }
    // The text is used as given: the dirty flag goes into the tab data and adds no star, so a test
    // that wants both passes both.
    void add(const QString& text, const QString& tip = {}, bool dirty = false) {
        const int i = bar.addTab(text);
        bar.setTabToolTip(i, tip);
        bar.setTabData(i, dirty);
    }
    // A failed assertion here leaves just this helper, and the calling test runs on.
    void show_bar() {
        bar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    }

    test::TempSettings settings;
    EditorTabBar bar;
};

}  // namespace

TEST_F(TabBarTest, TabWidthsFollowTheLabelWithinSixtyAndTwoHundred) {
    const int tab_h = ThemeManager::instance().tabH;
    const QFontMetricsF fm(bar.font());
    const auto hint = [&](const char* label) {
        // The label's width is rounded up, then 57 pixels are added. An advance of 50.2 gives 51 +
        // 57 = 108; anything up to 3 ends at 60 and anything from 143 on ends at 200.
        return std::clamp(int(std::ceil(fm.horizontalAdvance(label))) + 57, 60, 200);
    };
    // One trailing star is left out of the measurement, so a tab keeps its width when the star
    // comes and goes. Just one is dropped: "notes.txt**" is as wide as the plain label
    // "notes.txt*".
    const struct {
        QString text;
        int width;
    } cases[] = {
        {"", 60},
        {"notes.txt", hint("notes.txt")},
        {"notes.txt*", hint("notes.txt")},
        {"notes.txt**", hint("notes.txt*")},
        {QString(80, QLatin1Char('w')), 200},
    };
    for (const auto& c : cases) add(c.text);
    show_bar();
    for (int i = 0; i < bar.count(); ++i) {
        SCOPED_TRACE(bar.tabText(i).toStdString());
        EXPECT_EQ(QSize(cases[i].width, tab_h), bar.tabRect(i).size());
    }
    // A bar without tabs must still ask for the full tab height.
    EditorTabBar empty;
    EXPECT_EQ(tab_h, empty.sizeHint().height());
}

// The tooltip's path wins over the label when there is one: "x" with a path ending in ".tar.gz"
// gives "gz", the last suffix alone. The dot in "my.dir" belongs to a folder and must not count.
// Without a path the label is used, less its stars.
TEST_F(TabBarTest, BadgeExtensionComesFromTheFileName) {
    const struct {
        QString text;
        QString tip;
        QString extension;
    } cases[] = {
        {"Makefile", "/a/my.dir/Makefile", ""},
        {"a.txt*", "", "txt"},
        {"a.txt**", "", "txt"},
        {"README", "", ""},
        {"x", "/p/<img src=x>.tar.gz", "gz"},
        {"y.md", "/p/y.md", "md"},
    };
    for (const auto& c : cases) add(c.text, c.tip);
    for (int i = 0; i < bar.count(); ++i) EXPECT_EQ(cases[i].extension, bar.badge_extension(i));
}

TEST_F(TabBarTest, ReleaseInTheCurrentZoneClosesOnlyWithTheLeftButton) {
    for (const char* t : {"one.txt", "two.txt", "three.txt"}) add(t);
    show_bar();
    bar.setCurrentIndex(1);
    QSignalSpy closes(&bar, &QTabBar::tabCloseRequested);
    const QPoint zone = bar.close_zone(1).center();
    // Four releases that must not close: two with the wrong button, one on the zone of a tab that
    // is not current, and one on the current tab but outside its zone.
    QTest::mouseRelease(&bar, Qt::RightButton, {}, zone);
    QTest::mouseRelease(&bar, Qt::MiddleButton, {}, zone);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, bar.close_zone(0).center());
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, bar.tabRect(1).center());
    EXPECT_EQ(0, closes.count());
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, zone);
    ASSERT_EQ(1, closes.count());
    EXPECT_EQ(1, closes.at(0).at(0).toInt());
}

TEST_F(TabBarTest, ATabDraggedOntoItsCrossIsNotClosed) {
    for (const char* t : {"one.txt", "two.txt", "three.txt"}) add(t);
    bar.setMovable(true);
    show_bar();
    bar.setCurrentIndex(1);
    QSignalSpy closes(&bar, &QTabBar::tabCloseRequested);
    const QPoint zone = bar.close_zone(1).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, bar.tabRect(1).center());
    // Built by hand so that it reads as a drag: no button caused the event, while the left one is
    // held.
    QMouseEvent move(QEvent::MouseMove, QPointF(zone), bar.mapToGlobal(QPointF(zone)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    // The zone is looked up again because the drag may have moved the tab.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, bar.close_zone(bar.currentIndex()).center());
    EXPECT_EQ(0, closes.count());
    // A click on the cross still closes.
    const QPoint cross = bar.close_zone(bar.currentIndex()).center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, cross);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, cross);
    EXPECT_EQ(1, closes.count());
}

TEST_F(TabBarTest, DoubleClickOnTheFreePartAsksForANewTab) {
    for (const char* t : {"one.txt", "two.txt"}) add(t);
    show_bar();
    QSignalSpy requests(&bar, &EditorTabBar::newTabRequested);
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, bar.tabRect(0).center());
    // Two tabs of at most 200 pixels each end by 400, so x = 850 in the 900 pixel bar lies beyond
    // them.
    QTest::mouseDClick(&bar, Qt::RightButton, {}, QPoint(850, 18));
    EXPECT_EQ(0, requests.count());
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(850, 18));
    EXPECT_EQ(1, requests.count());
}

TEST_F(TabBarTest, DotAndCrossFollowThePointer) {
    add("clean.txt", "/p/clean.txt", false);
    add("dirty.txt*", "/p/dirty.txt", true);
    add("other.txt*", "/p/other.txt", true);
    add("plain.txt", "/p/plain.txt", false);
    show_bar();
    const ThemeManager& theme = ThemeManager::instance();
    // (zone corner + 4) lies on a diagonal of the cross and outside the dot.
    const auto marker = [&](int i) {
        const QRect z = bar.close_zone(i);
        const test::Grab g(&bar);
        const QColor corner = g.pixel(z.left() + 4.5, z.top() + 4.5);
        const QColor centre = g.pixel(z.left() + 7, z.top() + 7);
        // The current tab has another background than the rest, so each sample is compared with
        // the colour under its own tab, with a tolerance of 8.
        const QColor under = i == bar.currentIndex() ? theme.bg : theme.chrome;
        // The corner has to be tested first: a cross also covers the centre and would otherwise
        // pass for a dot.
        if (!test::near(corner, under, 8)) return QStringLiteral("cross");
        if (!test::near(centre, under, 8)) return QStringLiteral("dot");
        return QStringLiteral("none");
    };
    struct Case {
        int current;
        bool hover;
        QStringList markers;
    };
    // A clean tab shows a cross while it is current and nothing otherwise. A dirty one shows its
    // dot, which turns into a cross when it is current and the pointer is on its zone.
    const Case cases[] = {
        {0, false, {"cross", "dot", "dot", "none"}},
        {1, false, {"none", "dot", "dot", "none"}},
        {1, true, {"none", "cross", "dot", "none"}},
        {3, true, {"none", "dot", "dot", "cross"}},
    };
    for (const Case& c : cases) {
        // Tab and hover in one number: 31 is tab 3 with the pointer on its zone.
        SCOPED_TRACE(c.current * 10 + c.hover);
        bar.setCurrentIndex(c.current);
        const QPoint pos =
            c.hover ? bar.close_zone(c.current).center() : bar.tabRect(c.current).center();
        QTest::mouseMove(&bar, pos);
        // Polled before the grabs, so no picture is taken with the previous case's hover state.
        QTRY_COMPARE(bar.close_hovered(), c.hover);
        QStringList markers;
        for (int i = 0; i < bar.count(); ++i) markers << marker(i);
        EXPECT_EQ(c.markers, markers);
    }
    // The last case left the hover on, so the check below shows that leaving the bar clears it.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&bar, &leave);
    EXPECT_FALSE(bar.close_hovered());
}

TEST_F(TabBarTest, ToolTipsShowThePathAsPlainText) {
    add("x.txt", "/p/<b>bold</b>.txt");
    show_bar();
    QHelpEvent help(QEvent::ToolTip, bar.tabRect(0).center(),
                    bar.mapToGlobal(bar.tabRect(0).center()));
    QApplication::sendEvent(&bar, &help);
    EXPECT_EQ(plain_tool_tip("/p/<b>bold</b>.txt"), QToolTip::text());
    // Checks the escaping itself, which the comparison above would miss if the helper returned the
    // path unchanged.
    EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;"));
    QToolTip::hideText();
}

TEST_F(TabBarTest, TheWidgetAnnouncesEveryInsertionAndRemoval) {
    EditorTabWidget widget;
    EXPECT_STREQ("qel_app::EditorTabWidget", widget.metaObject()->className());
    auto* tab_bar = qobject_cast<EditorTabBar*>(widget.tabBar());
    ASSERT_NE(nullptr, tab_bar);
    // Gives null unless the bar's own meta-object carries this name, which the cast above does not
    // prove by itself.
    EXPECT_NE(nullptr, tab_bar->qt_metacast("qel_app::EditorTabBar"));
    EXPECT_FALSE(widget.tabsClosable());
    EXPECT_TRUE(widget.documentMode());
    EXPECT_TRUE(tab_bar->isMovable());

    // The count is read inside the handler, so the list also shows that the signal comes after the
    // tab is in or out: 1, 2, 3, then 2.
    QList<int> counts;
    QObject::connect(&widget, &EditorTabWidget::tabsChanged, &widget,
                     [&] { counts << widget.count(); });
    for (const char* t : {"a", "b", "c"}) widget.addTab(new QLabel(t), t);
    EXPECT_EQ((QList<int>{1, 2, 3}), counts);
    widget.removeTab(1);
    EXPECT_EQ((QList<int>{1, 2, 3, 2}), counts);

    QSignalSpy closes(&widget, &QTabWidget::tabCloseRequested);
    // The widget has to pass the bar's request on as its own signal with the same index.
    emit tab_bar->tabCloseRequested(0);
    ASSERT_EQ(1, closes.count());
    EXPECT_EQ(0, closes.at(0).at(0).toInt());
}
