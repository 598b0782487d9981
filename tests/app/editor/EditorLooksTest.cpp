// The editor area's widgets grabbed in Slate dark and light (and Graphite for the tab strip), with
// the colours that matter checked at computed pixels; the pictures are kept under the build tree
// (app-output/editor-*.png), also from the run at pixel ratio 2.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/editor/BigFileBanner.h"
#include "app/editor/EditorStatusBar.h"
#include "app/editor/EditorTabBar.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/editor/FindBar.h"
#include "app/editor/RecoveryBanner.h"
#include "app/frame/FontManager.h"
#include "tests/app/QtPrinters.h"
#include "tests/app/editor/WidgetTestSupport.h"

using namespace qel_app;

namespace {

// Each entry is a pair of names handed to test::use_theme. It is a plain aggregate, so the tables
// of cases can be written as brace lists.
struct Scheme {
    const char* theme;
    const char* scheme;
    // Both placeholders are filled in one call, so {"slate", "dark"} gives "slate-dark". The
    // result marks the failure trace and ends the name of the saved picture.
    QString name() const { return QStringLiteral("%1-%2").arg(theme, scheme); }
};

const Scheme kSlateSchemes[] = {{"slate", "dark"}, {"slate", "light"}};

// A window in the theme's background holding the widgets under test, 10 pixels in.
class Host : public QWidget {
  public:
    // The automatic fill paints the margins in the palette's Window colour. The 10 pixels left
    // free on each side are where a test can read the bare background, for example at (3, 3).
    Host() {
        setAutoFillBackground(true);
        layout_ = new QVBoxLayout(this);
        layout_->setContentsMargins(10, 10, 10, 10);
        layout_->setSpacing(10);
    }
    void add(QWidget* w) { layout_->addWidget(w); }
    // Call this last: after test::use_theme, because the background is read from the theme here,
    // and after the widgets are added and filled, because the window's height comes from the
    // layout's size hint. It returns void because ASSERT_TRUE can't be used in a function that
    // returns a value.
    void present(int width) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, ThemeManager::instance().bg);
        setPalette(pal);
        resize(width, sizeHint().height());
        show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    // The top-left of a child in the host's coordinates.
    QPoint at(const QWidget* w) const { return w->mapTo(this, QPoint()); }

  private:
    QVBoxLayout* layout_;
};

// Adds a failure naming both colours, since the EXPECT_TRUE around it would report just a false
// value. The default tolerance of 4 suits flat areas; the checks on a thin edge and on a small dot
// pass 12 and 24.
bool near_editor_looks(const QColor& a, const QColor& b, int tolerance = 4) {
    const bool ok = test::near(a, b, tolerance);
    if (!ok) ADD_FAILURE() << a.name().toStdString() << " is not " << b.name().toStdString();
    return ok;
}

// Fonts are registered once for the whole suite, while the settings object is new for each test.
class EditorLooks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { FontManager::register_fonts(); }
    // The theme manager is one instance for the process, so a theme left set would reach the tests
    // that follow. TearDown runs before the members are destroyed, so the settings object still
    // exists while the theme is put back.
    void TearDown() override { test::restore_default_theme(); }
    test::TempSettings settings;
};

}  // namespace

TEST_F(EditorLooks, Banners) {
    for (const Scheme& s : kSlateSchemes) {
        SCOPED_TRACE(s.name().toStdString());
        const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
        Host host;
        auto* big = new BigFileBanner(&host);
        auto* external = new ExternalChangeBanner(&host);
        auto* recovery = new RecoveryBanner(&host);
        host.add(big);
        host.add(external);
        host.add(recovery);
        big->set_message("huge.log", "2.50 GB", "HugeSlice", {"syntax", "folding"});
        external->show_changed("notes.txt");
        recovery->show_changed_since("notes.txt", true);
        host.present(760);
        const test::Grab g(&host);
        g.save(QStringLiteral("editor-banners-") + s.name());

        // This point lies in the host's margin, outside the banners. The colour found there is
        // first checked against the theme and then serves as the base for the expected tints.
        const QColor under = g.pixel(3, 3);
        EXPECT_TRUE(near_editor_looks(theme.bg, under));
        const QPoint b = host.at(big);
        const int mid = big->height() / 2;
        EXPECT_TRUE(
            near_editor_looks(test::blend(under, theme.warn, 0.1), g.pixel(b.x() + 5, b.y() + 3)));
        // Five pixels below the middle, the point falls on the solid part of the warning triangle.
        // The check after it reads four pixels further right at mid-height and is negated, so its
        // wide tolerance of 40 makes it stricter: the colour there has to be clearly different.
        EXPECT_TRUE(near_editor_looks(theme.warn, g.pixel(b.x() + 18, b.y() + mid + 5)));
        // The exclamation mark cuts through the triangle.
        EXPECT_FALSE(test::near(theme.warn, g.pixel(b.x() + 22, b.y() + mid), 40));
        // These two banners share a slightly stronger tint, 0.13 against 0.1 for the big-file
        // banner. The casts give the brace list a single element type, without which it can't be
        // deduced.
        for (QWidget* banner : {static_cast<QWidget*>(external), static_cast<QWidget*>(recovery)}) {
            const QPoint p = host.at(banner);
            EXPECT_TRUE(near_editor_looks(test::blend(under, theme.warn, 0.13),
                                          g.pixel(p.x() + 4, p.y() + 3)));
        }
    }
}

TEST_F(EditorLooks, FindBar) {
    for (const Scheme& s : kSlateSchemes) {
        SCOPED_TRACE(s.name().toStdString());
        const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
        Host host;
        auto* bar = new FindBar(&host);
        host.add(bar);
        bar->set_replace_visible(true);
        bar->set_needle("needle");
        bar->set_count("3 of 12");
        // The button is picked by its "role" property, so the test doesn't depend on its position
        // or label. The ASSERT after the loop stops the test before a null pointer is used.
        QToolButton* regex = nullptr;
        for (QToolButton* t : bar->findChildren<QToolButton*>()) {
            if (t->property("role").toString() == "regex") regex = t;
        }
        ASSERT_NE(nullptr, regex);
        // The button is checked before the grab because the accent colour is expected on its left
        // edge in that state.
        regex->setChecked(true);
        host.present(1100);
        const test::Grab g(&host);
        g.save(QStringLiteral("editor-findbar-") + s.name());

        const QPoint f = host.at(bar);
        EXPECT_TRUE(near_editor_looks(theme.chrome2, g.pixel(f.x() + 5, f.y() + 5)));
        const QPoint r = host.at(regex);
        // A quarter pixel in from the left is still inside the first device pixel at ratio 1
        // (0.25) and at ratio 2 (0.5), so the edge line is hit in both runs.
        EXPECT_TRUE(near_editor_looks(theme.accent,
                                      g.pixel(r.x() + 0.25, r.y() + regex->height() / 2), 12));
    }
}

TEST_F(EditorLooks, StatusBar) {
    for (const Scheme& s : kSlateSchemes) {
        SCOPED_TRACE(s.name().toStdString());
        const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
        Host host;
        auto* bar = new EditorStatusBar(&host);
        host.add(bar);
        bar->set_read_only(true, "locked");
        bar->set_mode(true, "LargeText");
        bar->set_branch("main");
        bar->set_cursor_position(120, 4);
        bar->set_encoding("UTF-8");
        bar->set_eol("LF");
        bar->set_file_kind("TXT");
        host.present(900);
        const test::Grab g(&host);
        g.save(QStringLiteral("editor-statusbar-") + s.name());

        const QPoint o = host.at(bar);
        const int h = bar->height();
        const QList<StatusSegment> segs = bar->segments();
        // Segments and rectangles are matched by index. The mode is second because the read-only
        // segment comes before it, and the ASSERT on the text confirms that before its rectangle
        // is used.
        const QRect mode = bar->layout_segments(segs).at(1);
        ASSERT_EQ(QStringLiteral("LargeText"), segs.at(1).text);
        EXPECT_TRUE(near_editor_looks(theme.chrome, g.pixel(o.x() + 5, o.y() + h - 4)));
        EXPECT_TRUE(near_editor_looks(test::blend(theme.chrome, theme.warn, 0.1),
                                      g.pixel(o.x() + mode.x() + 3, o.y() + h - 4)));
        // The same segment is read twice: 3 pixels in shows its pale tint, 12 pixels in at
        // mid-height shows the full warning colour.
        EXPECT_TRUE(near_editor_looks(theme.warn, g.pixel(o.x() + mode.x() + 12, o.y() + h / 2)));
        // The file kind is taken from the end of the list, so its check doesn't depend on how many
        // segments stand before it.
        const QRect kind = bar->layout_segments(segs).last();
        EXPECT_TRUE(near_editor_looks(theme.accent, g.pixel(o.x() + kind.x() + 12, o.y() + h / 2)));
    }
}

TEST_F(EditorLooks, TabBar) {
    const Scheme schemes[] = {
        {"slate", "dark"}, {"slate", "light"}, {"graphite", "dark"}, {"graphite", "light"}};
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.name().toStdString());
        const ThemeManager& theme = test::use_theme(s.theme, s.scheme);
        Host host;
        auto* bar = new EditorTabBar(&host);
        host.add(bar);
        // The dirty flag is stored as the tab's data and is separate from the star in the text.
        // Just the middle tab is dirty, which is why its close zone is the one examined below.
        const struct {
            const char* text;
            const char* tip;
            bool dirty;
        } tabs[] = {{"main.cpp", "/p/main.cpp", false},
                    {"notes.md*", "/p/notes.md", true},
                    {"data.csv", "/p/data.csv", false}};
        for (const auto& t : tabs) {
            const int i = bar->addTab(t.text);
            bar->setTabToolTip(i, t.tip);
            bar->setTabData(i, t.dirty);
        }
        host.present(600);
        const test::Grab g(&host);
        g.save(QStringLiteral("editor-tabbar-") + s.name());

        const QPoint o = host.at(bar);
        const QRect r = bar->tabRect(0).translated(o);
        // With "mac" chrome the accent line runs along the current tab's top, otherwise along its
        // bottom. The next check ties the Slate theme to the first kind and Graphite to the
        // second, so a wrong kind can't silently swap the expectations.
        const bool top = theme.chromeKind == "mac";
        EXPECT_EQ(s.theme == QLatin1String("slate"), top);
        const double x = r.center().x();
        EXPECT_TRUE(near_editor_looks(top ? theme.accent : theme.bg, g.pixel(x, r.top() + 0.5)));
        // QRect::bottom() is top + height - 1, so adding 0.5 stays inside the last row: a tab at
        // top 10 with height 30 has bottom 39 and is read at 39.5.
        EXPECT_TRUE(near_editor_looks(top ? theme.bg : theme.accent, g.pixel(x, r.bottom() + 0.5)));
        EXPECT_TRUE(near_editor_looks(theme.bg, g.pixel(x, r.center().y() + 8)));
        // QTabBar makes the first tab added the current one, so the tab at index 2 stands for
        // those not current, whose top row has the plain chrome colour.
        const QRect other = bar->tabRect(2).translated(o);
        EXPECT_TRUE(
            near_editor_looks(theme.chrome, g.pixel(other.center().x(), other.top() + 0.5)));
        // Converting to QRectF gives the true centre. For a zone 16 wide starting at 10 that is
        // 18, where the integer QRect would give 17, which matters for a dot this small.
        const QPointF dot = QRectF(bar->close_zone(1).translated(o)).center();
        EXPECT_TRUE(near_editor_looks(theme.textDim, g.pixel(dot.x(), dot.y()), 24));
    }
}
