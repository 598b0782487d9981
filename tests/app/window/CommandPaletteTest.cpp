// The command palette: the fuzzy match and its order, what the harvest takes from the menus,
// the panel's geometry, keys and the one `closed` per hiding, and how the rows look.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "WindowFakes.h"
#include "app/frame/ThemeManager.h"
#include "app/window/CommandPalette.h"

namespace qel_app::test {

namespace {

// Checks the command palette from its matching functions up to its pixels. Menu actions are
// harvested into entries with a label, a shortcut and a kind; the query scores and sorts them, and
// the widget shows the result as rows under an input. The widget tests share a host window with
// the palette as its child. They need a menu bar first, then the palette opened on it, and only
// then keys and clicks, because the keys go to the focused input.
QString positions_text(const QList<int>& positions) {
    QStringList parts;
    for (int p : positions) parts.append(QString::number(p));
    return parts.join(',');
}

// The expected scores fit 1 point per matched letter, 10 more at a word start and 5 more right
// after the previous match. "fo" meets two word starts in "File: Open", 11 + 11 = 22, but a start
// and a run in "Format", 11 + 6 = 17. Letters must come in order, so "nepo" finds nothing in
// "Open".
TEST(PaletteFuzzy, ScoresBoundariesAndRunsGreedily) {
    struct Case {
        const char* query;
        const char* label;
        int score;  // -1: no match
        const char* positions;
    };
    // "ln" shows the greedy choice: the n at 8, inside "line", is taken for 11 + 1 = 12, although
    // another follows at 11.
    const Case cases[] = {
        {"fo", "File: Open", 22, "0,6"},   {"fo", "Edit: Format", 17, "6,7"},
        {"nepo", "Open", -1, ""},          {"", "Anything", 0, ""},
        {"FO", "file: open", 22, "0,6"},   {"sel", "Edit: Select Line", 23, "6,7,8"},
        {"ln", "Go to/line-n", 12, "6,8"}, {"xyz", "", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " in " + c.label);
        const std::optional<FuzzyMatch> m = fuzzy_match(c.query, c.label);
        if (c.score < 0) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(c.score, m->score);
        EXPECT_EQ(QString(c.positions), positions_text(m->positions));
    }
}

// A single & is dropped and a doubled one leaves a literal &. Pairs are read from the left:
// "a&&&b" is && and then &b, giving "a&b".
TEST(PaletteFuzzy, StripsMnemonics) {
    const std::pair<const char*, const char*> cases[] = {
        {"&&Save", "&Save"}, {"Save &As", "Save As"}, {"E&xit", "Exit"},
        {"Tail&", "Tail"},   {"a&&&b", "a&b"},        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QString(out), strip_mnemonics(in)) << in;
}

// The two File entries tie at 22, so the sort must be stable to keep Open before Other. "View:
// Nothing" has no f and drops out, while an empty query keeps all four.
TEST(PaletteFuzzy, FilterSortsByScoreAndKeepsMenuOrderOnTies) {
    QList<PaletteEntry> entries;
    for (const char* label : {"Edit: Format", "File: Open", "View: Nothing", "File: Other"}) {
        PaletteEntry e;
        e.label = label;
        entries.append(e);
    }
    QStringList got;
    for (const PaletteEntry& e : filter(entries, "fo"))
        got.append(QStringLiteral("%1=%2").arg(e.label).arg(e.score));
    EXPECT_EQ(QStringList({"File: Open=22", "File: Other=22", "Edit: Format=17"}), got);
    EXPECT_EQ(4, filter(entries, QString()).size());
    EXPECT_TRUE(filter(entries, "zzz").isEmpty());
}

// A menu bar with one of each harvest case.
struct HarvestBar {
    QMenuBar bar;
    QAction* open = nullptr;
    QAction* recent_file = nullptr;

    HarvestBar() {
        QMenu* file = bar.addMenu("&File");
        file->setObjectName("menuFile");
        open = file->addAction("&Open...");
        open->setShortcut(QKeySequence("Ctrl+O"));
        file->addAction("Disabled")->setEnabled(false);
        file->addAction("Hidden")->setVisible(false);
        file->addSeparator();
        // The entry inside takes this menu's title and not the outer one: "Open Recent:
        // notes.txt".
        QMenu* recent = file->addMenu("Open &Recent");
        recent_file = recent->addAction("notes.txt");
        QMenu* off = file->addMenu("Off");
        // Enabled itself, but its menu is switched off below, and that alone must keep it out.
        off->addAction("Never listed");
        off->menuAction()->setEnabled(false);
        file->addAction("&");  // nothing left after the mnemonic
        QMenu* edit = bar.addMenu("&Edit");
        edit->setObjectName("menuEdit");
        // The kind follows the object name, not the label: goToLine gives 1, findNext and replace
        // give 2, while Findish stays 0 although its label contains Find.
        edit->addAction("Go to &Line…")->setObjectName("goToLine");
        edit->addAction("Find &Next")->setObjectName("findNext");
        edit->addAction("&Replace...")->setObjectName("replace");
        edit->addAction("Upper Find")->setObjectName("Findish");  // "find" is case-sensitive
        QMenu* view = bar.addMenu("&View");
        // Enabled and visible, yet absent from the expected rows: the palette does not offer this
        // command.
        view->addAction("Command &Palette…")->setObjectName("commandPalette");
        view->addAction("&&Ampersand");
        bar.addAction("Loose action");  // no menu: not harvested
    }
};

// Each row is label, shortcut and kind, so an action without a shortcut shows two bars together.
// The order is that of the menus, with a submenu's entries at the submenu's place.
TEST(PaletteHarvest, TakesEnabledVisibleCommandsWithTheInnermostTitle) {
    HarvestBar menus;
    QStringList got;
    for (const PaletteEntry& e : collect_actions(&menus.bar))
        got.append(
            QStringLiteral("%1|%2|%3").arg(e.label, e.shortcut).arg(static_cast<int>(e.kind)));
    EXPECT_EQ(QStringList({"File: Open...|Ctrl+O|3", "Open Recent: notes.txt||0",
                           "Edit: Go to Line…||1", "Edit: Find Next||2", "Edit: Replace...||2",
                           "Edit: Upper Find||0", "View: &Ampersand||0"}),
              got);
}

class PaletteWidget : public ::testing::Test {
  protected:
    void SetUp() override {
        host.resize(800, 500);
        palette = new CommandPalette(&host);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    // A bar with `n` commands in one menu.
    void fill(int n) {
        // Replacing the bar destroys the old one with its menus and actions, so the pointers kept
        // in the list are dropped right after.
        bar = std::make_unique<QMenuBar>();
        actions.clear();
        QMenu* menu = bar->addMenu("&Tools");
        for (int i = 0; i < n; ++i)
            actions.append(menu->addAction(QStringLiteral("Command %1").arg(i)));
    }
    // Needs a bar, from fill() or made by the test. The host is activated before the input takes
    // the focus, because a widget has keyboard focus only in the active window.
    void open() {
        palette->open(bar.get());
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        palette->input()->setFocus();
    }

    QWidget host;
    CommandPalette* palette = nullptr;
    std::unique_ptr<QMenuBar> bar;
    QList<QAction*> actions;
};

// The panel is the palette's width less 32, held between 320 and 580 and centred: 500 gives 468 at
// x = 16, 1000 gives 580 at 210, and 300 gives 320 at -10, past both edges. Its height is 64 plus
// 34 a row for one to ten rows, so 25 commands make 404 and no match still leaves room for one
// row.
TEST_F(PaletteWidget, PanelFollowsThePaletteWidthAndTheRowCount) {
    struct Case {
        int width;
        int commands;
        const char* query;
        QRect panel;
        int list_height;
    };
    const Case cases[] = {
        {300, 3, "", QRect(-10, 64, 320, 3 * 34 + 64), 3 * 34},
        {1000, 3, "", QRect(210, 64, 580, 3 * 34 + 64), 3 * 34},
        {500, 25, "", QRect(16, 64, 468, 10 * 34 + 64), 10 * 34},
        {500, 25, "nothing like it", QRect(16, 64, 468, 34 + 64), 34},
        {500, 1, "", QRect(16, 64, 468, 34 + 64), 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 wide, %2 commands, '%3'")
                         .arg(c.width)
                         .arg(c.commands)
                         .arg(c.query)
                         .toStdString());
        host.resize(c.width, 600);
        fill(c.commands);
        open();
        EXPECT_EQ(host.rect(), palette->geometry());
        QTest::keyClicks(palette->input(), c.query);
        EXPECT_EQ(c.panel, palette->panel()->geometry());
        EXPECT_EQ(c.list_height, palette->list()->height());
        EXPECT_EQ(palette->shown().size(), palette->list()->count());
        palette->dismiss();
    }
}

TEST_F(PaletteWidget, UpAndDownWrapAround) {
    fill(3);
    open();
    QListWidget* list = palette->list();
    EXPECT_EQ(0, list->currentRow());
    QTest::keyClick(palette->input(), Qt::Key_Up);
    EXPECT_EQ(2, list->currentRow());
    QTest::keyClick(palette->input(), Qt::Key_Down);
    EXPECT_EQ(0, list->currentRow());
    QTest::keyClick(palette->input(), Qt::Key_Down);
    QTest::keyClick(palette->input(), Qt::Key_Down);
    QTest::keyClick(palette->input(), Qt::Key_Down);
    EXPECT_EQ(0, list->currentRow());
}

TEST_F(PaletteWidget, EachWayOfClosingReportsOnce) {
    fill(3);
    // Starts as true, so the false expected later proves both that the slot ran and that the
    // palette was hidden before the command was triggered.
    bool visible_when_triggered = true;
    QObject::connect(actions[1], &QAction::triggered, palette,
                     [&] { visible_when_triggered = palette->isVisible(); });
    QSignalSpy triggered(actions[1], &QAction::triggered);
    QSignalSpy closed(palette, &CommandPalette::closed);

    open();
    QTest::keyClick(palette->input(), Qt::Key_Escape);
    EXPECT_EQ(1, closed.count());
    EXPECT_FALSE(palette->isVisible());

    open();
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(2, closed.count());
    open();
    // Sent to the palette itself, not to the panel, so the position alone must tell inside from
    // outside.
    QTest::mouseClick(palette, Qt::LeftButton, {}, palette->panel()->geometry().center());
    EXPECT_EQ(2, closed.count());  // inside the panel: stays open
    EXPECT_TRUE(palette->isVisible());

    QTest::keyClick(palette->input(), Qt::Key_Down);
    QTest::keyClick(palette->input(), Qt::Key_Return);
    EXPECT_EQ(3, closed.count());
    EXPECT_EQ(1, triggered.count());
    EXPECT_FALSE(visible_when_triggered);

    // Nothing shown: Return does nothing and the palette stays open.
    open();
    QTest::keyClicks(palette->input(), "qqq");
    QTest::keyClick(palette->input(), Qt::Key_Return);
    EXPECT_TRUE(palette->isVisible());
    EXPECT_EQ(3, closed.count());
    palette->dismiss();
    EXPECT_EQ(4, closed.count());
    palette->dismiss();  // already hidden
    EXPECT_EQ(4, closed.count());
}

TEST_F(PaletteWidget, ADestroyedCommandClosesAndTriggersNothing) {
    fill(2);
    open();
    // Deleted after the harvest, so the first row still stands for an action that is gone. Return
    // must cope with that and still close once.
    delete actions.takeFirst();
    QSignalSpy closed(palette, &CommandPalette::closed);
    QTest::keyClick(palette->input(), Qt::Key_Return);
    EXPECT_EQ(1, closed.count());
}

// The selected row wears accentDim and the matched letters accent, both read at paint time.
TEST_F(PaletteWidget, RowsPaintTheThemeOfTheMoment) {
    ThemeManager& theme = ThemeManager::instance();
    // The theme is shared by the whole process, so the kind found here is put back at the end.
    const bool was_light = theme.is_light;
    bar = std::make_unique<QMenuBar>();
    QMenu* file = bar->addMenu("&File");
    file->setObjectName("menuFile");
    file->addAction("&Open File...")->setShortcut(QKeySequence("Ctrl+O"));
    file->addAction("Open &Folder...");
    bar->addMenu("&Edit")->addAction("&Format Document");
    for (int kind : {1, 0}) {
        SCOPED_TRACE(kind == 1 ? "light" : "dark");
        theme.set_kind(kind);
        open();
        // Keeps all three commands: both File entries score 22 and Format 17, so row 0 is the
        // selected row and row 1 a plain one to compare with.
        QTest::keyClicks(palette->input(), "fo");
        QListWidget* list = palette->list();
        ASSERT_EQ(3, list->count());
        const QImage shot = host.grab().toImage();
        QDir().mkpath(QEL_APP_TEST_OUTPUT);
        shot.save(QString(QEL_APP_TEST_OUTPUT "/command-palette-%1.png")
                      .arg(kind == 1 ? "light" : "dark"));
        // The image is in physical pixels while widget positions are logical, so each point is
        // scaled before it is looked up.
        const qreal ratio = shot.devicePixelRatio();
        const auto at = [&](QPoint p) { return shot.pixelColor((QPointF(p) * ratio).toPoint()); };
        const QRect row0 = list->visualItemRect(list->item(0))
                               .translated(list->viewport()->mapTo(&host, QPoint(0, 0)));
        const QRect row1 = list->visualItemRect(list->item(1))
                               .translated(list->viewport()->mapTo(&host, QPoint(0, 0)));
        // The unselected row gives the background that accentDim is laid over; the blend is the
        // colour expected at the same spot of the selected row, give or take rounding.
        const QColor under = at(QPoint(row1.left() + 5, row1.center().y()));
        EXPECT_LE(color_distance(top_over(theme.accentDim, under),
                                 at(QPoint(row0.left() + 5, row0.center().y()))),
                  2);
        // Matched letters: accent pixels in the label of the first row.
        int accent_pixels = 0;
        // Letters are antialiased, so near matches up to a distance of 24 count, and only a few of
        // them are required.
        for (int x = row0.left() + 38; x < row0.left() + 160; ++x)
            for (int y = row0.top() + 8; y < row0.bottom() - 8; ++y)
                accent_pixels += color_distance(theme.accent, at(QPoint(x, y))) <= 24 ? 1 : 0;
        EXPECT_GT(accent_pixels, 6);

        // A colour changed behind the delegate's back shows at the next paint.
        const QColor kept = theme.accentDim;
        // Set on the field directly and not through set_kind, so a delegate that cached its
        // colours would still paint the old one.
        theme.accentDim = QColor(255, 0, 255);
        const QImage again = host.grab().toImage();
        theme.accentDim = kept;
        EXPECT_LE(
            color_distance(
                QColor(255, 0, 255),
                again.pixelColor((QPointF(row0.left() + 5, row0.center().y()) * ratio).toPoint())),
            2);
        palette->dismiss();
    }
    theme.set_kind(was_light ? 1 : 0);
}

}  // namespace

}  // namespace qel_app::test
