/*
 * Drives the folder tree panel from outside and reads the outcome from its signals, menu entries,
 * child widgets and painted pixels. Folders come from a scratch tree on disk, while project files
 * are only named by path. Input arrives as public calls, signals emitted on the view and
 * hand-built drag events. Context menus go to a menu runner the test installs, which receives the
 * finished menu and returns the chosen action, or null for none. Tests load and expand parent rows
 * before looking up a path below them. ThemeManager is one shared instance, so tests that change
 * it put it into a known state at the end.
 */
#include "app/workspace/ProjectTreePanel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>

#include "WorkspaceTestSupport.h"
#include "app/frame/ThemeManager.h"
#include "app/workspace/ThemeMonoFont.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

using M = MultiRootFileModel;

// Gives each test its own panel and folder tree, with helpers that find child widgets by object
// name and rows by path.
class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel.resize(320, 600);
        // Watches the model for breaches of the QAbstractItemModel rules for as long as the test
        // runs. In Warning mode a breach is logged and does not fail the test by itself.
        tester = std::make_unique<QAbstractItemModelTester>(
            panel.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // findChild returns the first match in the object tree, or null when no child has that name,
    // so the names used here must stay in step with the panel's.
    QLabel* label(const char* name) { return panel.findChild<QLabel*>(name); }
    QWidget* widget(const char* name) { return panel.findChild<QWidget*>(name); }
    // visualRect answers in viewport coordinates, but drag events are sent to the panel itself.
    // Moving the top-left corner into panel coordinates makes the rectangle's points usable as
    // event positions; the size is the same in both.
    QRect row_rect(const QString& path) {
        const QRect r = panel.view()->visualRect(panel.model()->index_of_path(path));
        return QRect(panel.view()->viewport()->mapTo(&panel, r.topLeft()), r.size());
    }

    // Members are destroyed in reverse order: the tester goes before the model it observes, and
    // the panel goes before the tree whose folders it shows. Keep this order when adding members.
    test::Tree tree;
    ProjectTreePanel panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// One shared list collects three signals, so the comparison checks their order as well as their
// number. Listeners may rely on the stored free folders being announced first, then the roots,
// then the active root.
TEST_F(PanelTest, EmptyPageAndSignalOrderOfAddingAFreeFolder) {
    panel.show();
    EXPECT_TRUE(widget("foldersEmpty")->isVisible());
    EXPECT_FALSE(panel.view()->isVisible());
    QStringList order;
    QObject::connect(&panel, &ProjectTreePanel::freeRootsChanged, [&] { order << "free"; });
    QObject::connect(&panel, &ProjectTreePanel::rootsChanged, [&] { order << "roots"; });
    // The path is appended to the entry, so the same list also proves which root became active.
    // Nobody calls set_active_root here: the first folder added becomes active by itself.
    QObject::connect(&panel, &ProjectTreePanel::activeRootChanged,
                     [&](const QString& p) { order << "active " + p; });
    const QString a = tree.mkdir("a");
    panel.add_free_root(a);
    EXPECT_EQ(QStringList({"free", "roots", "active " + a}), order);
    EXPECT_FALSE(widget("foldersEmpty")->isVisible());
    EXPECT_TRUE(panel.view()->isVisible());
    order.clear();
    // The same folder with a trailing slash counts as a duplicate, and adding it must emit nothing
    // at all.
    panel.add_free_root(a + "/");
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(PanelTest, HeadBarFollowsSections) {
    panel.show();
    // Several tool buttons share the name foldersAction and are told apart by their place in the
    // object tree: 0 is the add button, 1 the menu button. Creating another button of that name
    // before them would shift these numbers.
    auto* plus = panel.findChildren<QToolButton*>("foldersAction").at(0);
    auto* dots = panel.findChildren<QToolButton*>("foldersAction").at(1);
    EXPECT_EQ("Folders", label("foldersTitle")->text());
    EXPECT_TRUE(plus->isVisible());
    EXPECT_FALSE(dots->isVisible());
    // A project with an empty folder list is enough to switch the head bar from Folders to
    // Projects. It also brings up the hint, which goes away below once the project lists a folder.
    panel.set_projects({{"/p/A.qelproject", "A", {}}});
    EXPECT_EQ("Projects", label("foldersTitle")->text());
    EXPECT_FALSE(plus->isVisible());
    EXPECT_TRUE(dots->isVisible());
    EXPECT_TRUE(label("foldersHint")->isVisible());
    EXPECT_NE(nullptr, panel.findChild<QToolButton*>("foldersSeparatorAdd"));
    panel.set_projects({{"/p/A.qelproject", "A", {{tree.mkdir("x"), false}}}});
    EXPECT_FALSE(label("foldersHint")->isVisible());
}

// Checks the folder menu by flattening it to one string: entries are joined by "|", a separator is
// "-", and a submenu is written as its title with its own entries in brackets.
TEST_F(PanelTest, FolderMenuEntries) {
    const QString x = tree.mkdir("x"), w = tree.mkdir("w"), y = tree.mkdir("y");
    tree.write("w/file.txt", "");
    // One menu to check: the open projects, the folder that is right-clicked, the folder that is
    // active at that moment, and the flattened entries expected.
    struct Case {
        QList<ProjectSection> sections;
        QString folder;
        QString active;
        QString entries;
    };
    // Make Active Folder appears just for a free folder that is not active yet. With one project
    // open, adding is a plain entry; with two it becomes a submenu of project names. A name such
    // as "A&B" must be escaped to "A&&B", because a single & in a Qt menu text marks a shortcut
    // letter. A folder that belongs to a project offers only its removal from that project.
    const Case cases[] = {
        {{}, w, w, "Remove Folder"},
        {{}, x, w, "Make Active Folder|-|Remove Folder"},
        {{{"/p/A.qelproject", "A&B", {{y, false}}}},
         w,
         x,
         "Make Active Folder|Add Folder to Project|-|Remove Folder"},
        {{{"/p/A.qelproject", "A&B", {{y, false}}}, {"/p/C.qelproject", "C", {}}},
         w,
         w,
         "Add Folder to Project[A&&B|C]|-|Remove Folder"},
        {{{"/p/A.qelproject", "A", {{y, false}}}}, y, y, "Remove Folder from Project"},
    };
    for (const Case& c : cases) {
        // A new panel for each case keeps the roots, sections and active folder of the case before
        // from leaking in.
        ProjectTreePanel p;
        p.resize(320, 600);
        p.add_free_root(w);
        p.add_free_root(x);
        p.set_projects(c.sections);
        p.set_active_root(c.active);
        // Loads the children of w right away, so that the row of w/file.txt exists when its path
        // is looked up below.
        p.model()->fetchMore(p.model()->index_of_path(w));
        p.view()->expand(p.model()->index_of_path(w));
        QString entries;
        // The menu is read while the runner holds it, and returning null means that nothing was
        // chosen, so no case changes the panel.
        p.set_menu_runner([&](QMenu* menu, const QPoint&) -> QAction* {
            QStringList parts;
            for (QAction* a : menu->actions()) {
                // Separators are tested first because they are actions too, and would otherwise be
                // listed by their text.
                if (a->isSeparator())
                    parts << "-";
                else if (a->menu()) {
                    QStringList sub;
                    for (QAction* s : a->menu()->actions()) sub << s->text();
                    parts << a->text() + "[" + sub.join('|') + "]";
                } else
                    parts << a->text();
            }
            entries = parts.join('|');
            return nullptr;
        });
        // A nested row stands for its top-level folder.
        const QString at = c.folder == w ? w + "/file.txt" : c.folder;
        // The view's signal carries a position in viewport coordinates, which is what visualRect
        // gives. A row that is not laid out has an empty rectangle whose centre would point at
        // some other place, hence the check before it is used.
        const QRect r = p.view()->visualRect(p.model()->index_of_path(at));
        ASSERT_TRUE(r.isValid()) << at.toStdString();
        // Emitting the signal calls the handler directly, so the runner has filled the string by
        // the next line without any event loop.
        emit p.view()->customContextMenuRequested(r.center());
        EXPECT_EQ(c.entries, entries) << at.toStdString();
    }
}

// Runs the three entries of a free folder's menu one after the other and checks what each leaves
// behind.
TEST_F(PanelTest, FolderMenuActionsEmit) {
    const QString w = tree.mkdir("w"), y = tree.mkdir("y");
    panel.add_free_root(w);
    panel.add_free_root(y);
    panel.set_projects({{"/p/A.qelproject", "A", {}}});
    QString choose;
    // The runner captures the wanted text by reference, so a single runner serves all three steps;
    // each sets the text before it asks for the menu. If no entry matches, null is returned and
    // the check that follows fails.
    panel.set_menu_runner([&](QMenu* menu, const QPoint&) -> QAction* {
        for (QAction* a : menu->actions())
            if (a->text() == choose) return a;
        return nullptr;
    });
    QSignalSpy add(&panel, &ProjectTreePanel::addFolderToProjectRequested);
    choose = "Add Folder to Project";
    emit panel.view()->customContextMenuRequested(
        panel.view()->visualRect(panel.model()->index_of_path(w)).center());
    ASSERT_EQ(1, add.size());
    // The project comes first in the signal's arguments and the folder second.
    EXPECT_EQ(QVariantList({"/p/A.qelproject", w}), add.at(0));
    choose = "Make Active Folder";
    // This index is used again for the removal, so making y active must leave its row where it is.
    const QModelIndex yi = panel.model()->index_of_path(y);
    emit panel.view()->customContextMenuRequested(panel.view()->visualRect(yi).center());
    EXPECT_EQ(y, panel.active_root());
    choose = "Remove Folder";
    // The spy is created only now, so the announcements made while the folders were added are not
    // counted.
    QSignalSpy free(&panel, &ProjectTreePanel::freeRootsChanged);
    emit panel.view()->customContextMenuRequested(panel.view()->visualRect(yi).center());
    EXPECT_EQ(1, free.size());
    EXPECT_EQ(QList<QString>({w}), panel.free_roots());
}

// The dragged folder w is a free folder that project B already lists and project A does not, so
// one drag meets both an accepting and a refusing target.
TEST_F(PanelTest, DropZoneAsksFilterOncePerProjectAndDropEmits) {
    const QString w = tree.mkdir("w"), y = tree.mkdir("y"), z = tree.mkdir("z");
    panel.add_free_root(w);
    panel.set_projects({{"/p/A.qelproject", "A", {{y, false}}},
                        {"/p/B.qelproject", "B", {{z, false}, {w, false}}}});
    panel.show();
    QHash<QString, int> asked;
    // Counts the questions per project; a missing key starts at zero. It always agrees, so a
    // refusal in this test comes from the panel's own rules.
    panel.set_callback([&](const QString& project, const QString&) {
        ++asked[project];
        return true;
    });
    QMimeData mime;
    // The drag payload is the free folder's path as UTF-8 under the panel's own MIME type.
    mime.setData("application/x-qel-free-folder", w.toUtf8());
    const QPoint over_a = row_rect(y).center(), over_b = row_rect(z).center();
    // The events are built by hand and sent synchronously, so no real drag or mouse is involved
    // and the result can be read right after each call.
    QDragEnterEvent enter(over_a, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    auto* zone = panel.findChild<QFrame*>("foldersDropZone");
    EXPECT_TRUE(zone->isVisible());
    // The pointer alternates between the projects, B, A, B, A. Together with the enter event it is
    // over A three times, yet the filter may be asked about A just once, so the answer has to be
    // kept between events. B is turned down before the filter is asked, which gives the count of 0
    // below.
    for (const QPoint& p : {over_b, over_a, over_b, over_a}) {
        QDragMoveEvent move(p, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &move);
        // B already lists the folder: no zone there.
        EXPECT_EQ(p == over_a, zone->isVisible());
    }
    EXPECT_EQ(1, asked.value("/p/A.qelproject"));
    EXPECT_EQ(0, asked.value("/p/B.qelproject"));
    QSignalSpy add(&panel, &ProjectTreePanel::addFolderToProjectRequested);
    QDropEvent drop(over_a, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &drop);
    ASSERT_EQ(1, add.size());
    EXPECT_EQ(QVariantList({"/p/A.qelproject", w}), add.at(0));
    EXPECT_FALSE(zone->isVisible());

    // A folder that is not a stored free folder is refused at once.
    QMimeData other;
    // The folder y is shown in the tree, but as a folder of project A. Being visible is not
    // enough: the payload must name one of the free folders.
    other.setData("application/x-qel-free-folder", y.toUtf8());
    QDragEnterEvent refused(over_a, Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(PanelTest, ExpandedFolderFollowsTheDisk) {
    const QString w = tree.mkdir("w");
    tree.mkdir("w/sub");
    panel.add_free_root(w);
    panel.show();
    // The parent comes first, because the row of w/sub exists only after the children of w are
    // loaded.
    for (const QString& p : {w, w + "/sub"}) {
        panel.model()->fetchMore(panel.model()->index_of_path(p));
        panel.view()->expand(panel.model()->index_of_path(p));
    }
    // Each of the two expanded folders has its own watch, which is how a file created in the
    // nested one is noticed.
    EXPECT_EQ(2, panel.watcher()->directories().size());
    tree.write("w/sub/new.txt", "");
    // The change notice arrives through the event loop, so the check is repeated while events run
    // instead of being made once.
    QTRY_VERIFY(panel.model()->index_of_path(w + "/sub/new.txt").isValid());
    tree.write("w/late.txt", "");
    // No events run between writing the file and this call, so reveal_path has to pick up the new
    // file itself and cannot count on the watcher's notice.
    panel.reveal_path(w + "/late.txt");
    EXPECT_EQ(panel.model()->index_of_path(w + "/late.txt"), panel.view()->currentIndex());
    panel.remove_free_root(w);
    // Removing the root must also drop the watch of the nested folder, not only its own.
    EXPECT_TRUE(panel.watcher()->directories().isEmpty());
}

// Rows below a linked folder keep the link's spelling; notices and reveals find them by it.
TEST_F(PanelTest, FileBelowLinkedExpandedFolderAppears) {
    tree.mkdir("real");
    const QString w = tree.mkdir("w");
    tree.link(tree.path("real"), "w/link");
    panel.add_free_root(w);
    panel.show();
    for (const QString& p : {w, w + "/link"}) {
        panel.model()->fetchMore(panel.model()->index_of_path(p));
        panel.view()->expand(panel.model()->index_of_path(p));
    }
    // The file is written through the real folder, but its row must appear under the path that
    // goes through the link. Resolving links on either side would make the lookup miss it.
    tree.write("real/new.txt", "");
    QTRY_VERIFY(panel.model()->index_of_path(w + "/link/new.txt").isValid());
    tree.write("real/late.txt", "");
    panel.reveal_path(w + "/link/late.txt");
    EXPECT_EQ(panel.model()->index_of_path(w + "/link/late.txt"), panel.view()->currentIndex());
}

TEST_F(PanelTest, ClicksFollowRootsAndOpenFiles) {
    const QString a = tree.mkdir("a"), b = tree.mkdir("b");
    tree.write("b/f.txt", "");
    panel.add_free_root(a);
    panel.add_free_root(b);
    panel.show();
    // Loading the children of b later inserts rows below this index, not before it, so it stays
    // usable through the whole test.
    const QModelIndex bi = panel.model()->index_of_path(b);
    // Earlier tests may leave a right button held, which stops rows being followed.
    if (QGuiApplication::mouseButtons() & Qt::RightButton)
        QTest::mouseRelease(panel.view()->viewport(), Qt::RightButton);
    ASSERT_FALSE(QGuiApplication::mouseButtons() & Qt::RightButton);
    QSignalSpy active(&panel, &ProjectTreePanel::activeRootChanged);
    // One click on a root does two things, making it active and expanding it, and announces the
    // change of the active root once.
    emit panel.view()->clicked(bi);
    EXPECT_EQ(b, panel.active_root());
    EXPECT_EQ(1, active.size());
    EXPECT_TRUE(panel.view()->isExpanded(bi));
    panel.model()->fetchMore(bi);
    QSignalSpy open(&panel, &ProjectTreePanel::openFileRequested);
    emit panel.view()->doubleClicked(panel.model()->index_of_path(b + "/f.txt"));
    // Double-clicking a folder must not ask to open a file, so the count stays at the one request
    // made for f.txt.
    emit panel.view()->doubleClicked(bi);
    ASSERT_EQ(1, open.size());
    EXPECT_EQ(b + "/f.txt", open.at(0).at(0).toString());
}

// A translucent colour painted over an opaque one.
QColor over(const QColor& top, const QColor& under) {
    // Each channel is weighted by the top colour's alpha, and the result is opaque. With alpha
    // 0.25, a red of 1.0 over 0.2 gives 0.25 + 0.15 = 0.40.
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

// Allows each channel to be off by 2 to absorb rounding in blending: a wanted red of 100 accepts
// 98 to 102. Alpha is not compared.
bool near_project_tree_panel(const QColor& want, QRgb got) {
    return std::abs(want.red() - qRed(got)) <= 2 && std::abs(want.green() - qGreen(got)) <= 2 &&
           std::abs(want.blue() - qBlue(got)) <= 2;
}

// Pixel checks of the painted rows in both densities and both kinds.
TEST_F(PanelTest, RowsPaintWithTheTheme) {
    // The theme outlives this test, so its density and kind are remembered here and put back at
    // the end.
    ThemeManager& theme = ThemeManager::instance();
    const QString saved_density = theme.density;
    const bool saved_light = theme.is_light;
    // Both src folders end in the same name, which makes them twins whose rows get a second line.
    const QString one = tree.mkdir("one/src"), two = tree.mkdir("two/src"), c = tree.mkdir("c");
    panel.add_free_root(c);
    panel.add_free_root(one);
    panel.add_free_root(two);
    // Deleting the folder after it was added leaves its root in the list, now unavailable, to be
    // painted in the faint colour.
    QDir(c).removeRecursively();
    panel.set_active_root(one);
    panel.show();
    for (const int kind : {0, 1}) {
        theme.set_kind(kind);
        for (const char* density : {"dense", "normal"}) {
            theme.density = density;
            // The tree is handed its own font again after the density changed and before rows are
            // measured, since the row height depends on both.
            panel.set_tree_font(panel.view()->font());
            const QImage img = panel.view()->viewport()->grab().toImage();
            const auto rect = [&](const QString& p) {
                return panel.view()->visualRect(panel.model()->index_of_path(p));
            };
            const QRect active = rect(one), other = rect(c), twin = rect(two);
            const bool dense = QString(density) == "dense";
            // The row height is the font height plus 8, but at least 24 when dense and 28
            // otherwise. A font height of 18 gives 26, so the dense row is 26 and the normal one
            // 28.
            const int base =
                std::max(dense ? 24 : 28, QFontMetrics(panel.view()->font()).height() + 8);
            EXPECT_EQ(base, other.height()) << density;
            // The extra 12 pixels come from the path line of a twin, not from the row being
            // active.
            EXPECT_EQ(base + 12, active.height()) << density;
            // The active row: accent bar at the left, accentDim fill beside it.
            EXPECT_EQ(theme.accent.rgb(), img.pixel(active.left(), active.center().y()));
            EXPECT_EQ(theme.accent.rgb(), img.pixel(active.left() + 1, active.center().y()));
            // The fill is translucent, so the expected colour is blended first and compared with
            // tolerance, while the opaque bar must match exactly. The sample point lies right of
            // the bar and close to the top edge, to stay clear of the text.
            EXPECT_TRUE(near_project_tree_panel(over(theme.accentDim, theme.panel),
                                                img.pixel(active.left() + 6, active.top() + 2)));
            EXPECT_TRUE(
                near_project_tree_panel(theme.panel, img.pixel(twin.left() + 6, twin.top() + 2)));
            // An unavailable root's name is drawn in textFaint and nowhere in text.
            bool faint = false;
            // Glyph edges are blended with the background, so most letter pixels differ from the
            // pure colour. One exact match within the name's area is enough.
            for (int x = other.left() + 40; x < other.left() + 120; ++x)
                for (int y = other.top(); y <= other.top() + base - 1; ++y)
                    faint = faint || img.pixel(x, y) == theme.textFaint.rgb();
            EXPECT_TRUE(faint) << density << kind;
        }
    }
    // This test uses no check that returns early, so these lines run even after a failure.
    theme.density = saved_density;
    theme.set_kind(saved_light ? 1 : 0);
}

// The visible entries of a menu, "-" for separators.
QString entries_of(QMenu* menu) {
    // Hidden actions stay in the menu's list, so they must be skipped to get what a user would
    // see.
    QStringList parts;
    for (QAction* a : menu->actions())
        if (a->isVisible()) parts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return parts.join('|');
}

TEST_F(PanelTest, SectionMenuEntriesEmitForTheirProject) {
    const QString y = tree.mkdir("y");
    panel.set_projects({{"/p/A.qelproject", "A", {{y, false}}}, {"/p/B.qelproject", "B", {}}});
    panel.show();
    QWidget* head = nullptr;
    // All section heads share one object name; the project path in their "section" property tells
    // them apart. B is chosen although A comes first, so a handler that simply takes the first
    // project would be caught.
    for (QWidget* w : panel.findChildren<QWidget*>("foldersSectionHead"))
        if (w->property("section").toString() == "/p/B.qelproject") head = w;
    ASSERT_NE(nullptr, head);
    // Searching below this head avoids the panel's other buttons of the same name.
    auto* dots = head->findChild<QToolButton*>("foldersAction");
    ASSERT_NE(nullptr, dots);
    ASSERT_NE(nullptr, dots->menu());
    EXPECT_EQ("Project Menu", dots->toolTip());

    QString shown;
    QString choose;
    QStringList checked;
    panel.set_defender_check([&](const QStringList& folders) {
        checked = folders;
        return false;
    });
    panel.set_menu_runner([&](QMenu* menu, const QPoint&) -> QAction* {
        shown = entries_of(menu);
        for (QAction* a : menu->actions())
            if (a->text() == choose) return a;
        return nullptr;
    });
    emit head->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ("Rename Project…|Search Settings…|Close Project", shown);  // Defender hidden here
    // Only the check is replaced, not the projects, so the menu must ask it anew each time it
    // opens.
    panel.set_defender_check([](const QStringList&) { return true; });
    emit head->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ("Rename Project…|Search Settings…|Exclude from Microsoft Defender…|Close Project",
              shown);

    QSignalSpy rename(&panel, &ProjectTreePanel::renameProjectRequested);
    QSignalSpy search(&panel, &ProjectTreePanel::searchSettingsRequested);
    QSignalSpy defender(&panel, &ProjectTreePanel::excludeProjectFromDefenderRequested);
    QSignalSpy close(&panel, &ProjectTreePanel::closeProjectRequested);
    for (const char* entry : {"Rename Project…", "Search Settings…",
                              "Exclude from Microsoft Defender…", "Close Project"}) {
        // The texts hold an ellipsis outside ASCII, so they are decoded from UTF-8 before being
        // compared with the entries.
        choose = QString::fromUtf8(entry);
        emit head->customContextMenuRequested(QPoint(4, 4));
    }
    // Four entries were chosen once each, so a count of exactly one per signal shows that no entry
    // triggers another's signal or its own twice.
    for (QSignalSpy* spy : {&rename, &search, &defender, &close}) {
        ASSERT_EQ(1, spy->size());
        EXPECT_EQ("/p/B.qelproject", spy->at(0).at(0).toString());
    }
}

TEST_F(PanelTest, HeadBarMenuIsTheProjectsMenu) {
    QMenu projects;
    projects.addAction("Open Project…");
    panel.set_projects_menu(&projects);
    auto* dots = panel.findChildren<QToolButton*>("foldersAction").at(1);
    // The button must hold the very menu it was given, not a copy, so that entries added later by
    // its owner show up.
    EXPECT_EQ(&projects, dots->menu());
    EXPECT_EQ("Projects Menu", dots->toolTip());
    EXPECT_EQ(QToolButton::InstantPopup, dots->popupMode());
    int runs = 0;
    panel.set_menu_runner([&](QMenu* menu, const QPoint&) -> QAction* {
        EXPECT_EQ(&projects, menu);
        ++runs;
        return nullptr;
    });
    QWidget* head = widget("foldersHead");
    ASSERT_NE(nullptr, head);
    emit head->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(0, runs);  // no project open: nothing to offer there
    // With a project open, the same right-click now hands that menu to the runner.
    panel.set_projects({{"/p/A.qelproject", "A", {}}});
    emit head->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(1, runs);
}

// Compares channel by channel and stops at the first pixel that fits; an image without pixels
// gives false.
bool has_colour_near(const QImage& img, const QColor& want, int tolerance) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) <= tolerance &&
                std::abs(c.green() - want.green()) <= tolerance &&
                std::abs(c.blue() - want.blue()) <= tolerance)
                return true;
        }
    return false;
}

TEST_F(PanelTest, UnsavedMarkFollowsTheProject) {
    const QString y = tree.mkdir("y");
    panel.set_projects({{"/p/A.qelproject", "A", {{y, false}}}});
    panel.show();
    // The mark exists from the start and is merely hidden, so its size and tooltip can be checked
    // before it is needed.
    auto* mark = panel.findChild<QWidget*>("foldersProjectUnsaved");
    ASSERT_NE(nullptr, mark);
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(QSize(14, 14), mark->size());
    EXPECT_FALSE(mark->toolTip().isEmpty());
    panel.set_project_unsaved("/p/other.qelproject", true);  // not open: no mark anywhere
    EXPECT_FALSE(mark->isVisible());
    panel.set_project_unsaved("/p/A.qelproject", true);
    EXPECT_TRUE(mark->isVisible());
    const QImage img = mark->grab().toImage();
    // The picture is kept for looking at. The result of saving is not checked, so it has no say in
    // whether the test passes.
    img.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/folders-unsaved-mark.png"));
    EXPECT_TRUE(has_colour_near(img, ThemeManager::instance().warn, 24));
    panel.set_project_unsaved("/p/A.qelproject", false);
    EXPECT_FALSE(mark->isVisible());
    // New sections start without marks; the window sets them again from its entries.
    panel.set_project_unsaved("/p/A.qelproject", true);
    panel.set_projects({{"/p/A.qelproject", "A", {{y, false}}}});
    // The sections were set anew, so the mark is looked up again instead of using the earlier
    // pointer.
    mark = panel.findChild<QWidget*>("foldersProjectUnsaved");
    EXPECT_FALSE(mark->isVisible());
}

// Columns of `rect` holding any pixel unlike the row's own background, as first and last x.
std::pair<int, int> ink_extent(const QImage& img, const QRect& rect, const QColor& background) {
    // Both stay at -1 when the area holds no ink. Otherwise both ends are inclusive, so the width
    // is last - first + 1.
    int first = -1;
    int last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            const QColor c = img.pixelColor(x, y);
            // The three channel differences are added up: 20 + 20 + 20 = 60 still counts as
            // background, 61 is ink.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) >
                60) {
                // Columns are visited from left to right, so the first hit is kept and the last is
                // overwritten. One pixel settles a column, hence the break.
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

TEST_F(PanelTest, RootNamesInUpperCaseAndPathLinesOfTwins) {
    ThemeManager& theme = ThemeManager::instance();
    const QString active = tree.mkdir("a/active");
    const QString ttt = tree.mkdir("ttt");
    // A file with the same name as its folder lets the two text styles be compared on the same
    // letters.
    tree.write("ttt/ttt", "");
    const QString one = tree.mkdir("one/src"), two = tree.mkdir("two/src");
    panel.add_free_root(active);
    panel.add_free_root(ttt);
    panel.add_free_root(one);
    panel.add_free_root(two);
    // Another root is made active so that the measured rows lie on the plain panel colour, which
    // ink_extent takes as their background.
    panel.set_active_root(active);
    panel.model()->fetchMore(panel.model()->index_of_path(ttt));
    panel.view()->expand(panel.model()->index_of_path(ttt));
    panel.show();
    for (const int kind : {0, 1}) {
        theme.set_kind(kind);
        const QImage img = panel.view()->viewport()->grab().toImage();
        img.save(QStringLiteral(QEL_APP_TEST_OUTPUT "/folders-twins-%1.png")
                     .arg(kind ? "light" : "dark"));
        const auto rect = [&](const QString& p) {
            return panel.view()->visualRect(panel.model()->index_of_path(p));
        };
        const QRect root = rect(ttt), file = rect(ttt + "/ttt");
        const int base = root.height();
        QFont font = panel.view()->font();
        // The root's name is drawn as "TTT" in bold, the file's as "ttt".
        const auto [root_first, root_last] = ink_extent(
            img, QRect(root.left() + 47, root.top(), root.width() - 55, base), theme.panel);
        // The strip starts 61 pixels into the row and ends 8 before its right edge, as 69 = 61 +
        // 8; for the root it is 47 and 55. This keeps whatever is painted before the name out of
        // the measurement.
        const auto [file_first, file_last] =
            ink_extent(img, QRect(file.left() + 61, file.top(), file.width() - 69, file.height()),
                       theme.panel);
        ASSERT_GE(root_first, 0);
        ASSERT_GE(file_first, 0);
        // Rebuilds the font the root names are expected in. Its metrics apply the capitalization,
        // so measuring "ttt" gives the width of "TTT".
        QFont upper = font;
        upper.setWeight(QFont::Bold);
        upper.setCapitalization(QFont::AllUppercase);
        upper.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        const int upper_width = QFontMetrics(upper).horizontalAdvance("ttt");
        // Makes sure the two styles differ enough for the tolerance of 4 below to tell them apart.
        // A plain width of 12 requires more than 18.
        EXPECT_GT(upper_width, QFontMetrics(font).horizontalAdvance("ttt") * 3 / 2);
        EXPECT_NEAR(upper_width, root_last - root_first + 1, 4);
        EXPECT_NEAR(QFontMetrics(font).horizontalAdvance("ttt"), file_last - file_first + 1, 4);

        // Twins are 12 pixels taller, with their folder's path in the small mono font below.
        const QRect twin = rect(one);
        EXPECT_EQ(base + 12, twin.height());
        const int text_start = twin.left() + 47;
        const int w = twin.right() - 8 - text_start;
        // The area begins 2 pixels above the end of the name's line and reaches the bottom of the
        // row. With a base of 24 the row is 36 high, and the area starts at 22 and is 14 high.
        const QRect path_line(text_start, twin.top() + base - 2, w, twin.height() - base + 2);
        const auto [path_first, path_last] = ink_extent(img, path_line, theme.panel);
        const QFontMetrics mono(theme_mono_font(10));
        // A long path is shortened in the middle to fit, so the painted width is compared with
        // that of the shortened text.
        const QString shown = mono.elidedText(one, Qt::ElideMiddle, w);
        EXPECT_NEAR(mono.horizontalAdvance(shown), path_last - path_first + 1, 4);
        EXPECT_TRUE(has_colour_near(img.copy(path_line), theme.textFaint, 24));
        // A root without a twin has no second line.
        EXPECT_EQ(base, rect(ttt).height());
    }
    // The loop ends with kind 1; the second call leaves the shared theme at kind 0.
    theme.set_kind(1);
    theme.set_kind(0);
}

// Only rows inside the viewport are placed; section widgets still follow their rows through
// scrolling, resizing and collapsing, as a plain tree view would place them.
TEST_F(PanelTest, SectionWidgetsFollowTheirRowsOutsideTheViewport) {
    const QString x = tree.mkdir("x"), y = tree.mkdir("y"), w = tree.mkdir("w");
    // In a panel 600 pixels high, 150 files would fit only with rows of 4 pixels, so the sections
    // below are pushed out of view. The padding to three digits, as in f007.txt, keeps name order
    // equal to number order.
    for (int i = 0; i < 150; ++i) tree.write(QString("x/f%1.txt").arg(i, 3, 10, QChar('0')), "");
    panel.set_projects(
        {{"/p/A.qelproject", "A", {{x, false}}}, {"/p/B.qelproject", "B", {{y, false}}}});
    panel.add_free_root(w);
    panel.show();
    QTreeView* view = panel.view();
    const QModelIndex folder = panel.model()->index_of_path(x);
    view->expand(folder);
    QApplication::processEvents();
    ASSERT_EQ(150, panel.model()->rowCount(folder));

    // Ties a section widget to the row it must cover. The index is persistent because the model
    // may change while the steps run.
    struct Row {
        const char* what;
        QWidget* widget;
        QPersistentModelIndex index;
    };
    std::vector<Row> rows;
    for (QWidget* head : panel.findChildren<QWidget*>("foldersSectionHead")) {
        const QString project = head->property("section").toString();
        rows.push_back({project == "/p/A.qelproject" ? "head A" : "head B", head,
                        panel.model()->index(panel.model()->header_row(project), 0)});
    }
    rows.push_back({"separator", widget("foldersSeparator"),
                    panel.model()->index(panel.model()->separator_row(), 0)});
    ASSERT_EQ(3u, rows.size());
    // The part of the viewport a row covers by the plain view's reckoning, and what its widget
    // covers.
    const auto expected = [&](const Row& r) {
        // The qualified call bypasses any override of visualRect, giving the base class's answer
        // as an independent reference. Cutting it to the viewport compares only the visible part:
        // a row at 590 to 617 in a viewport 600 high becomes "590..599".
        const QRect at = view->QTreeView::visualRect(r.index) & view->viewport()->rect();
        return at.isEmpty() ? QString("out") : QString("%1..%2").arg(at.top()).arg(at.bottom());
    };
    const auto shown = [&](const Row& r) {
        // A widget counts as out both when it is hidden and when it lies outside the viewport, so
        // either way of clearing it away is accepted.
        const QRect at =
            r.widget->isVisible() ? r.widget->geometry() & view->viewport()->rect() : QRect();
        return at.isEmpty() ? QString("out") : QString("%1..%2").arg(at.top()).arg(at.bottom());
    };
    const QModelIndex middle = panel.model()->index(100, 0, folder);
    // The steps build on each other: each starts from the scroll position, size and expansion the
    // one before left. The first does nothing, so the initial placement is checked too.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"first shown", [] {}},
        {"bottom", [&] { view->scrollToBottom(); }},
        {"head B centred",
         [&] { view->scrollTo(rows[1].index, QAbstractItemView::PositionAtCenter); }},
        {"middle of the folder", [&] { view->scrollTo(middle, QAbstractItemView::PositionAtTop); }},
        {"back to the top", [&] { view->scrollToTop(); }},
        {"bottom again", [&] { view->scrollToBottom(); }},
        {"smaller", [&] { panel.resize(280, 300); }},
        {"larger", [&] { panel.resize(360, 900); }},
        {"collapsed", [&] { view->collapse(folder); }},
        {"expanded", [&] { view->expand(folder); }},
        {"top after expanding", [&] { view->scrollToTop(); }},
    };
    // Eleven steps with three rows make 33 comparisons. Counting both outcomes guards against a
    // run in which all rows agree merely because they are all out of view.
    int outside = 0, inside = 0;
    for (const auto& [step, act] : steps) {
        act();
        // Lets pending layout and scrolling work finish before positions are compared.
        QApplication::processEvents();
        for (const Row& r : rows) {
            EXPECT_EQ(expected(r), shown(r)) << step << ": " << r.what;
            (expected(r) == "out" ? outside : inside) += 1;
        }
    }
    // Both cases were met: rows placed in view and rows scrolled out of it.
    EXPECT_GT(outside, 5);
    EXPECT_GT(inside, 5);
}

}  // namespace
}  // namespace qel_app
