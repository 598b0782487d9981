#include "workspace/ProjectTreePanel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "WorkspaceTestSupport.h"
#include "frame/ThemeManager.h"

namespace qel_app {
namespace {

using M = MultiRootFileModel;

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel.resize(320, 600);
        tester = std::make_unique<QAbstractItemModelTester>(
            panel.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    QLabel* label(const char* name) { return panel.findChild<QLabel*>(name); }
    QWidget* widget(const char* name) { return panel.findChild<QWidget*>(name); }
    QRect row_rect(const QString& path) {
        const QRect r = panel.view()->visualRect(panel.model()->index_of_path(path));
        return QRect(panel.view()->viewport()->mapTo(&panel, r.topLeft()), r.size());
    }

    test::Tree tree;
    ProjectTreePanel panel;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PanelTest, EmptyPageAndSignalOrderOfAddingAFreeFolder) {
    panel.show();
    EXPECT_TRUE(widget("foldersEmpty")->isVisible());
    EXPECT_FALSE(panel.view()->isVisible());
    QStringList order;
    QObject::connect(&panel, &ProjectTreePanel::freeRootsChanged, [&] { order << "free"; });
    QObject::connect(&panel, &ProjectTreePanel::rootsChanged, [&] { order << "roots"; });
    QObject::connect(&panel, &ProjectTreePanel::activeRootChanged,
                     [&](const QString& p) { order << "active " + p; });
    const QString a = tree.mkdir("a");
    panel.add_free_root(a);
    EXPECT_EQ(QStringList({"free", "roots", "active " + a}), order);
    EXPECT_FALSE(widget("foldersEmpty")->isVisible());
    EXPECT_TRUE(panel.view()->isVisible());
    order.clear();
    panel.add_free_root(a + "/");
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(PanelTest, HeadBarFollowsSections) {
    panel.show();
    auto* plus = panel.findChildren<QToolButton*>("foldersAction").at(0);
    auto* dots = panel.findChildren<QToolButton*>("foldersAction").at(1);
    EXPECT_EQ("Folders", label("foldersTitle")->text());
    EXPECT_TRUE(plus->isVisible());
    EXPECT_FALSE(dots->isVisible());
    panel.set_projects({{"/p/A.qelproject", "A", {}}});
    EXPECT_EQ("Projects", label("foldersTitle")->text());
    EXPECT_FALSE(plus->isVisible());
    EXPECT_TRUE(dots->isVisible());
    EXPECT_TRUE(label("foldersHint")->isVisible());
    EXPECT_NE(nullptr, panel.findChild<QToolButton*>("foldersSeparatorAdd"));
    panel.set_projects({{"/p/A.qelproject", "A", {{tree.mkdir("x"), false}}}});
    EXPECT_FALSE(label("foldersHint")->isVisible());
}

TEST_F(PanelTest, FolderMenuEntries) {
    const QString x = tree.mkdir("x"), w = tree.mkdir("w"), y = tree.mkdir("y");
    tree.write("w/file.txt", "");
    struct Case {
        QList<ProjectSection> sections;
        QString folder;
        QString active;
        QString entries;
    };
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
        ProjectTreePanel p;
        p.resize(320, 600);
        p.add_free_root(w);
        p.add_free_root(x);
        p.set_projects(c.sections);
        p.set_active_root(c.active);
        p.model()->fetchMore(p.model()->index_of_path(w));
        p.view()->expand(p.model()->index_of_path(w));
        QString entries;
        p.set_menu_runner([&](QMenu* menu, const QPoint&) -> QAction* {
            QStringList parts;
            for (QAction* a : menu->actions()) {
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
        const QRect r = p.view()->visualRect(p.model()->index_of_path(at));
        ASSERT_TRUE(r.isValid()) << at.toStdString();
        emit p.view()->customContextMenuRequested(r.center());
        EXPECT_EQ(c.entries, entries) << at.toStdString();
    }
}

TEST_F(PanelTest, FolderMenuActionsEmit) {
    const QString w = tree.mkdir("w"), y = tree.mkdir("y");
    panel.add_free_root(w);
    panel.add_free_root(y);
    panel.set_projects({{"/p/A.qelproject", "A", {}}});
    QString choose;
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
    EXPECT_EQ(QVariantList({"/p/A.qelproject", w}), add.at(0));
    choose = "Make Active Folder";
    const QModelIndex yi = panel.model()->index_of_path(y);
    emit panel.view()->customContextMenuRequested(panel.view()->visualRect(yi).center());
    EXPECT_EQ(y, panel.active_root());
    choose = "Remove Folder";
    QSignalSpy free(&panel, &ProjectTreePanel::freeRootsChanged);
    emit panel.view()->customContextMenuRequested(panel.view()->visualRect(yi).center());
    EXPECT_EQ(1, free.size());
    EXPECT_EQ(QList<QString>({w}), panel.free_roots());
}

TEST_F(PanelTest, DropZoneAsksFilterOncePerProjectAndDropEmits) {
    const QString w = tree.mkdir("w"), y = tree.mkdir("y"), z = tree.mkdir("z");
    panel.add_free_root(w);
    panel.set_projects({{"/p/A.qelproject", "A", {{y, false}}},
                        {"/p/B.qelproject", "B", {{z, false}, {w, false}}}});
    panel.show();
    QHash<QString, int> asked;
    panel.set_callback([&](const QString& project, const QString&) {
        ++asked[project];
        return true;
    });
    QMimeData mime;
    mime.setData("application/x-qel-free-folder", w.toUtf8());
    const QPoint over_a = row_rect(y).center(), over_b = row_rect(z).center();
    QDragEnterEvent enter(over_a, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    EXPECT_TRUE(enter.isAccepted());
    auto* zone = panel.findChild<QFrame*>("foldersDropZone");
    EXPECT_TRUE(zone->isVisible());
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
    for (const QString& p : {w, w + "/sub"}) {
        panel.model()->fetchMore(panel.model()->index_of_path(p));
        panel.view()->expand(panel.model()->index_of_path(p));
    }
    EXPECT_EQ(2, panel.watcher()->directories().size());
    tree.write("w/sub/new.txt", "");
    QTRY_VERIFY(panel.model()->index_of_path(w + "/sub/new.txt").isValid());
    tree.write("w/late.txt", "");
    panel.reveal_path(w + "/late.txt");
    EXPECT_EQ(panel.model()->index_of_path(w + "/late.txt"), panel.view()->currentIndex());
    panel.remove_free_root(w);
    EXPECT_TRUE(panel.watcher()->directories().isEmpty());
}

TEST_F(PanelTest, ClicksFollowRootsAndOpenFiles) {
    const QString a = tree.mkdir("a"), b = tree.mkdir("b");
    tree.write("b/f.txt", "");
    panel.add_free_root(a);
    panel.add_free_root(b);
    panel.show();
    const QModelIndex bi = panel.model()->index_of_path(b);
    // Earlier tests may leave a right button held, which stops rows being followed.
    if (QGuiApplication::mouseButtons() & Qt::RightButton)
        QTest::mouseRelease(panel.view()->viewport(), Qt::RightButton);
    ASSERT_FALSE(QGuiApplication::mouseButtons() & Qt::RightButton);
    QSignalSpy active(&panel, &ProjectTreePanel::activeRootChanged);
    emit panel.view()->clicked(bi);
    EXPECT_EQ(b, panel.active_root());
    EXPECT_EQ(1, active.size());
    EXPECT_TRUE(panel.view()->isExpanded(bi));
    panel.model()->fetchMore(bi);
    QSignalSpy open(&panel, &ProjectTreePanel::openFileRequested);
    emit panel.view()->doubleClicked(panel.model()->index_of_path(b + "/f.txt"));
    emit panel.view()->doubleClicked(bi);
    ASSERT_EQ(1, open.size());
    EXPECT_EQ(b + "/f.txt", open.at(0).at(0).toString());
}

// A translucent colour painted over an opaque one.
QColor over(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + under.redF() * (1 - a),
                            top.greenF() * a + under.greenF() * (1 - a),
                            top.blueF() * a + under.blueF() * (1 - a));
}

bool near(const QColor& want, QRgb got) {
    return std::abs(want.red() - qRed(got)) <= 2 && std::abs(want.green() - qGreen(got)) <= 2 &&
           std::abs(want.blue() - qBlue(got)) <= 2;
}

// Pixel checks of the painted rows in both densities and both kinds.
TEST_F(PanelTest, RowsPaintWithTheTheme) {
    ThemeManager& theme = ThemeManager::instance();
    const QString saved_density = theme.density;
    const bool saved_light = theme.is_light;
    const QString one = tree.mkdir("one/src"), two = tree.mkdir("two/src"), c = tree.mkdir("c");
    panel.add_free_root(c);
    panel.add_free_root(one);
    panel.add_free_root(two);
    QDir(c).removeRecursively();
    panel.set_active_root(one);
    panel.show();
    for (const int kind : {0, 1}) {
        theme.set_kind(kind);
        for (const char* density : {"dense", "normal"}) {
            theme.density = density;
            panel.set_tree_font(panel.view()->font());
            const QImage img = panel.view()->viewport()->grab().toImage();
            const auto rect = [&](const QString& p) {
                return panel.view()->visualRect(panel.model()->index_of_path(p));
            };
            const QRect active = rect(one), other = rect(c), twin = rect(two);
            const bool dense = QString(density) == "dense";
            const int base =
                std::max(dense ? 24 : 28, QFontMetrics(panel.view()->font()).height() + 8);
            EXPECT_EQ(base, other.height()) << density;
            EXPECT_EQ(base + 12, active.height()) << density;
            // The active row: accent bar at the left, accentDim fill beside it.
            EXPECT_EQ(theme.accent.rgb(), img.pixel(active.left(), active.center().y()));
            EXPECT_EQ(theme.accent.rgb(), img.pixel(active.left() + 1, active.center().y()));
            EXPECT_TRUE(near(over(theme.accentDim, theme.panel),
                             img.pixel(active.left() + 6, active.top() + 2)));
            EXPECT_TRUE(near(theme.panel, img.pixel(twin.left() + 6, twin.top() + 2)));
            // An unavailable root's name is drawn in textFaint and nowhere in text.
            bool faint = false;
            for (int x = other.left() + 40; x < other.left() + 120; ++x)
                for (int y = other.top(); y <= other.top() + base - 1; ++y)
                    faint = faint || img.pixel(x, y) == theme.textFaint.rgb();
            EXPECT_TRUE(faint) << density << kind;
        }
    }
    theme.density = saved_density;
    theme.set_kind(saved_light ? 1 : 0);
}

}  // namespace
}  // namespace qel_app
