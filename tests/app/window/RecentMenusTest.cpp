// The recent-files and recent-projects menus: rows, numbers and digit keys, the missing-file
// question, noting opened files, the shared limit and how a row looks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidgetAction>

#include "WindowFakes.h"
#include "app/editor/DocumentTab.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/window/RecentMenuItem.h"

namespace qel_app::test {

namespace {

// Drives the recent-files and recent-projects menus of a window and checks their rows, digit keys,
// questions and painting. The lists and the settings are shared by the whole process, so each test
// starts with both lists empty and a limit of 20, and ends with them empty and a limit of 5. Most
// tests fill a list, directly or by opening files, then rebuild the menu and read back its
// actions; the rebuild has to come after the change, since the rows stand for the list as it was
// then.
class RecentMenus : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Room for the eleven files of the digit-key test, set before anything is noted so that
        // none of them is trimmed.
        SettingsStore::instance().set_value("settings/file/recentFilesMax", 20);
        RecentFiles::files().clear();
        RecentFiles::projects().clear();
        window = make_window();
    }
    void TearDown() override {
        // The window goes first, so it is no longer there when the lists are emptied and the limit
        // changes.
        window.reset();
        RecentFiles::files().clear();
        RecentFiles::projects().clear();
        SettingsStore::instance().set_value("settings/file/recentFilesMax", 5);
        WindowTest::TearDown();
    }

    QString file(const QString& relative, const QByteArray& text = "x\n") {
        return write_under(dir.path(), relative, text);
    }
    // Most recent first, as the list shows them.
    void note(const QStringList& paths) {
        // Each add puts its path at the front, so the paths go in backwards: for {a, b, c} the
        // calls are c, b, a and the list then reads a, b, c.
        for (auto it = paths.crbegin(); it != paths.crend(); ++it) RecentFiles::files().add(*it);
    }
    // Expects each widget action of the menu to hold a RecentMenuItem; any other widget would come
    // back as a null entry.
    QList<RecentMenuItem*> rows(QMenu* menu) {
        QList<RecentMenuItem*> found;
        for (QAction* action : menu->actions())
            if (auto* wa = qobject_cast<QWidgetAction*>(action))
                found.append(qobject_cast<RecentMenuItem*>(wa->defaultWidget()));
        return found;
    }
    // The counterpart of rows(): the plain actions in menu order, with "|" for a separator. Three
    // files give {"|", "Clear Recent"} here and three entries there.
    QStringList texts(QMenu* menu) {
        QStringList found;
        for (QAction* action : menu->actions())
            if (qobject_cast<QWidgetAction*>(action) == nullptr)
                found.append(action->isSeparator() ? QStringLiteral("|") : action->text());
        return found;
    }
    // Follows the tab order and skips tabs that are not a DocumentTab.
    QStringList open_paths() {
        QStringList found;
        for (int i = 0; i < window->tabs()->count(); ++i)
            if (auto* tab = qobject_cast<DocumentTab*>(window->tabs()->widget(i)))
                found.append(QString::fromStdWString(tab->path()));
        return found;
    }
    // Sends the key straight to the menu, which need not be popped up. The event's text is worked
    // out from the key, Key_2 giving u'0' + 2 = "2", so this holds for Key_0 to Key_9 alone.
    void press(QMenu* menu, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier,
                        QString(QChar(u'0' + (key - Qt::Key_0))));
        QApplication::sendEvent(menu, &event);
    }

    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(RecentMenus, EmptyListsShowOnlyTheirDisabledFallback) {
    window->rebuild_recent_files_menu();
    window->rebuild_recent_projects_menu();
    for (auto [menu, text] : {std::pair{window->recent_files_menu(), "No recent files"},
                              std::pair{window->recent_projects_menu(), "No recent projects"}}) {
        // A single action means that an empty list brings neither the separator nor "Clear Recent"
        // along.
        ASSERT_EQ(1, menu->actions().size());
        EXPECT_EQ(text, menu->actions().front()->text());
        EXPECT_FALSE(menu->actions().front()->isEnabled());
    }
}

TEST_F(RecentMenus, RowsFollowTheListAndClearRecentEmptiesIt) {
    const QString a = file("a/notes.txt");
    const QString b = file("b/notes.txt");
    const QString c = file("c/other.md");
    note({a, b, c});
    window->rebuild_recent_files_menu();
    const QList<RecentMenuItem*> shown = rows(window->recent_files_menu());
    ASSERT_EQ(3, shown.size());
    EXPECT_EQ((QStringList{"|", "Clear Recent"}), texts(window->recent_files_menu()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, shown[i]->index());
        // The tooltip holds the whole path as it was noted, whatever the row has room to show.
        EXPECT_EQ((QStringList{a, b, c})[i], shown[i]->toolTip());
    }
    EXPECT_EQ("notes.txt", shown[0]->name());
    EXPECT_EQ(QDir::toNativeSeparators(dir.path() + "/a"), shown[0]->folder());
    // Two notes.txt keep the ends of their folders, the lone name its middle.
    EXPECT_TRUE(shown[0]->ambiguous());
    EXPECT_TRUE(shown[1]->ambiguous());
    EXPECT_FALSE(shown[2]->ambiguous());
    // Room for the name and 150 pixels more is too little for the whole temporary folder, which
    // forces the row to shorten it.
    for (RecentMenuItem* row : shown) {
        row->resize(QFontMetrics(row->font()).horizontalAdvance("notes.txt") + 150, row->height());
    }
    const QString left = shown[0]->shown_folder();
    ASSERT_FALSE(left.isEmpty());
    // 0x2026 is the ellipsis. At the start it shows that the front of the folder was cut, which
    // leaves the end, "a" or "b", to tell the two files apart.
    EXPECT_TRUE(left.startsWith(QChar(0x2026))) << left.toStdString();
    EXPECT_TRUE(left.endsWith(QDir::separator() + QStringLiteral("a")));
    EXPECT_TRUE(shown[1]->shown_folder().endsWith(QDir::separator() + QStringLiteral("b")));
    EXPECT_FALSE(shown[2]->shown_folder().startsWith(QChar(0x2026)));

    // The actions carry no text: the command palette never lists the rows.
    for (QAction* action : window->recent_files_menu()->actions())
        if (qobject_cast<QWidgetAction*>(action) != nullptr) {
            EXPECT_TRUE(action->text().isEmpty());
        }

    // "Clear Recent" is the last action. Triggering it empties the list at once; the menu is
    // rebuilt afterwards to show the fallback again.
    window->recent_files_menu()->actions().last()->trigger();
    EXPECT_TRUE(RecentFiles::files().paths().isEmpty());
    window->rebuild_recent_files_menu();
    EXPECT_EQ((QStringList{"No recent files"}), texts(window->recent_files_menu()));
}

TEST_F(RecentMenus, RecentProjectsShowTheProjectNameAndHome) {
    // Recording starts before the project is opened, so that the request made by the opening is
    // caught.
    neighbours->record_defender_requests();
    const QString project = dir.path() + "/Proj/.qel/.qelproject";
    // Nothing has been written at this path yet. The row is therefore missing, and its name "Proj"
    // can come from nothing but the path: the folder that holds .qel.
    RecentFiles::projects().add(project);
    window->rebuild_recent_projects_menu();
    const QList<RecentMenuItem*> shown = rows(window->recent_projects_menu());
    ASSERT_EQ(1, shown.size());
    EXPECT_EQ("Proj", shown[0]->name());
    EXPECT_EQ(QDir::toNativeSeparators(dir.path() + "/Proj"), shown[0]->folder());
    EXPECT_TRUE(shown[0]->missing());
    EXPECT_EQ(project, shown[0]->path());

    // Its digit opens the project and offers its local folders to the Defender question.
    file("Proj/.qel/.qelproject", R"({"version": 1, "folders": [{"path": "."}]})");
    // Rebuilt now that the project file exists, so that the digit acts on a row that is no longer
    // missing.
    window->rebuild_recent_projects_menu();
    press(window->recent_projects_menu(), Qt::Key_1);
    EXPECT_NE(nullptr, find_project_entry(window->open_projects(), project));
    // One request with one folder: the "." in the project file stands for Proj, not for the .qel
    // folder the file lies in.
    EXPECT_EQ(std::vector<QStringList>{{dir.path() + "/Proj"}}, neighbours->defender_requests(1));
}

TEST_F(RecentMenus, ARenamedProjectIsListedOnlyByItsNewName) {
    const QString project = dir.path() + "/Proj/.qel/.qelproject";
    file("Proj/.qel/.qelproject", R"({"version": 1, "name": "Proj", "folders": [{"path": "."}]})");
    const QString other = dir.path() + "/Other/.qel/.qelproject";
    file("Other/.qel/.qelproject", R"({"version": 1, "folders": [{"path": "."}]})");
    // Noted before the other project is opened, so it comes second in the names expected below.
    RecentFiles::projects().add(other);
    ASSERT_TRUE(window->open_project(project));
    // The answer has to be in place before rename_project, which asks for the new name.
    prompts->text_answer = QString("Renamed");
    window->rename_project(project);
    // Takes the window as an argument so that the same check runs on the first window and on the
    // later one, each time on a freshly built menu.
    const auto names = [this](MainWindow& shown) {
        shown.rebuild_recent_projects_menu();
        QStringList found;
        for (RecentMenuItem* row : rows(shown.recent_projects_menu())) found.append(row->name());
        return found;
    };
    EXPECT_EQ((QStringList{"Renamed", "Other"}), names(*window));
    // Closed, and in a window started later, it keeps the new name.
    ASSERT_TRUE(window->close_project(project));
    EXPECT_EQ((QStringList{"Renamed", "Other"}), names(*window));
    auto later = make_window();
    EXPECT_EQ((QStringList{"Renamed", "Other"}), names(*later));
}

TEST_F(RecentMenus, DigitKeysOpenTheirEntryAndOtherKeysPassOn) {
    const QString first = file("one.txt");
    const QString second = file("two.txt");
    note({first, second});
    QMenu* menu = window->recent_files_menu();
    window->rebuild_recent_files_menu();
    // With two rows, 0 belongs to no row and 3 lies past the end, so neither may open anything.
    for (Qt::Key key : {Qt::Key_0, Qt::Key_3}) {
        press(menu, key);
        EXPECT_TRUE(open_paths().isEmpty()) << "key " << key - Qt::Key_0;
    }
    // Digits count from 1, the rows from 0: key 2 opens row 1.
    press(menu, Qt::Key_2);
    EXPECT_EQ(QStringList{second}, open_paths());

    // From the tenth row on there is no number to press.
    RecentFiles::files().clear();
    QStringList many;
    for (int i = 0; i < 11; ++i) many.append(file(QString("n%1.txt").arg(i)));
    note(many);
    window->rebuild_recent_files_menu();
    const QList<RecentMenuItem*> shown = rows(menu);
    ASSERT_EQ(11, shown.size());
    // Counts the pixels of the number cell, x from 8 up to 22, that stand out from the background,
    // which is sampled at the left edge. Widget coordinates are multiplied by the device pixel
    // ratio, as the grabbed image is in device pixels.
    auto ink_in_number_cell = [](RecentMenuItem* row) {
        row->resize(400, row->height());
        const QImage shot = row->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        const QColor bg = shot.pixelColor(0, shot.height() / 2);
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = int(8 * ratio); x < int(22 * ratio); ++x)
                ink += color_distance(shot.pixelColor(x, y), bg) > 40 ? 1 : 0;
        return ink;
    };
    // Row 8 is the ninth and still shows a number; rows 9 and 10 leave the cell empty.
    EXPECT_GT(ink_in_number_cell(shown[8]), 0);
    EXPECT_EQ(0, ink_in_number_cell(shown[9]));
    EXPECT_EQ(0, ink_in_number_cell(shown[10]));
}

TEST_F(RecentMenus, AMissingFileAsksToKeepOrRemoveIt) {
    const QString gone = dir.path() + "/gone/notes.txt";
    // The answer is the index of a button: 0 keeps, 1 removes, and -1, which matches neither
    // button, must keep the entry too.
    for (auto [answer, kept] : {std::pair{0, true}, std::pair{-1, true}, std::pair{1, false}}) {
        SCOPED_TRACE(answer);
        // Added in each round, so that no round depends on what the one before left in the list.
        RecentFiles::files().add(gone);
        prompts->choices["File not found"] = answer;
        // Emptied so that the exact comparison below sees this round's question alone.
        prompts->asked.clear();
        window->open_recent_row(gone, false);
        EXPECT_EQ((QStringList{"File not found: notes.txt is no longer at its saved path."}),
                  prompts->asked);
        EXPECT_EQ(gone, prompts->last_informative);
        ASSERT_EQ(2, prompts->last_buttons.size());
        EXPECT_EQ("Keep in list", prompts->last_buttons[0].text);
        EXPECT_EQ(QMessageBox::RejectRole, prompts->last_buttons[0].role);
        EXPECT_EQ("Remove from list", prompts->last_buttons[1].text);
        EXPECT_EQ(QMessageBox::AcceptRole, prompts->last_buttons[1].role);
        EXPECT_EQ(1, prompts->last_default);
        EXPECT_EQ(kept, RecentFiles::files().paths().contains(gone));
        EXPECT_TRUE(open_paths().isEmpty());
    }
}

TEST_F(RecentMenus, OpenedFilesAreNotedOnceByTheirCanonicalForm) {
    const QString a = file("a.txt");
    // Creates the folder x, without which the path x/../a.txt could not be resolved on disk.
    file("x/keep.txt");
    const QString roundabout = dir.path() + "/x/../a.txt";
    ASSERT_TRUE(window->open_file(roundabout, false, std::nullopt));
    // With its tab gone, the file is opened a second time instead of being found open, now under
    // its plain path. Both spellings must end up as one entry.
    delete window->tabs()->widget(0);
    ASSERT_TRUE(window->open_file(a, false, std::nullopt));
    // The expected path is made canonical as well, so the test also holds where the temporary
    // folder is reached through a symbolic link.
    EXPECT_EQ(QStringList{QFileInfo(a).canonicalFilePath()}, RecentFiles::files().paths());
    EXPECT_FALSE(RecentFiles::files().paths().front().contains('\\'));
}

TEST_F(RecentMenus, TabsRestoredFromASessionAreNotNoted) {
    const QString restored = file("restored.txt");
    const QString by_hand = file("by-hand.txt");
    window->set_opening_from_session(true, QString());
    ASSERT_TRUE(window->open_file(restored, false, std::nullopt));
    EXPECT_TRUE(RecentFiles::files().paths().isEmpty());
    window->set_opening_from_session(false);
    ASSERT_TRUE(window->open_file(by_hand, false, std::nullopt));
    EXPECT_EQ(QStringList{QFileInfo(by_hand).canonicalFilePath()}, RecentFiles::files().paths());
}

TEST_F(RecentMenus, LoweringTheLimitTrimsBothListsAndZeroDisablesTheMenu) {
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 5);
    QStringList files;
    // These files are never written: trimming goes by position in the list, not by what exists on
    // disk.
    for (int i = 0; i < 5; ++i) files.append(dir.path() + QString("/f%1.txt").arg(i));
    note(files);
    // Counts down so that p0 is added last and stands at the front.
    for (int i = 4; i >= 0; --i)
        RecentFiles::projects().add(dir.path() + QString("/p%1/.qel/.qelproject").arg(i));
    // Changing the setting is enough to trim both lists, with no add or rebuild in between. The
    // newest entries stay: f0 and f1 of the five.
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 2);
    EXPECT_EQ(files.mid(0, 2), RecentFiles::files().paths());
    ASSERT_EQ(2, RecentFiles::projects().paths().size());
    EXPECT_EQ(dir.path() + "/p0/.qel/.qelproject", RecentFiles::projects().paths().front());
    EXPECT_TRUE(window->recent_files_menu()->menuAction()->isEnabled());
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 0);
    EXPECT_FALSE(window->recent_files_menu()->menuAction()->isEnabled());
    // With a limit of zero a file still opens, but it is not noted.
    const QString opened = file("later.txt");
    ASSERT_TRUE(window->open_file(opened, false, std::nullopt));
    EXPECT_TRUE(RecentFiles::files().paths().isEmpty());
}

// Hover fill, the number in accent, and a missing name struck out beside the warning sign, in
// the light and the dark scheme.
TEST_F(RecentMenus, RowsPaintHoverNumberAndMissingMarks) {
    ThemeManager& theme = ThemeManager::instance();
    // The theme is shared by the process; the scheme found here is put back at the end.
    const bool was_light = theme.is_light;
    const QString present = file("present.txt");
    const QString gone = dir.path() + "/gone.txt";
    for (int kind : {1, 0}) {
        SCOPED_TRACE(kind == 1 ? "light" : "dark");
        theme.set_kind(kind);
        RecentMenuItem row(present, 0, false, nullptr);
        row.resize(360, row.height());
        EXPECT_EQ(recent_row_height(theme), row.height());
        // Sent by hand, so the hover does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(20, 5), QPointF(20, 5), QPointF(20, 5));
        QApplication::sendEvent(&row, &enter);
        ASSERT_TRUE(row.hovered());
        const QImage hot = row.grab().toImage();
        const qreal ratio = hot.devicePixelRatio();
        const auto at = [ratio](const QImage& shot, int x, int y) {
            return shot.pixelColor(QPoint(int(x * ratio), int(y * ratio)));
        };
        // Taken from the hovered row at x = 0, which the hover fill leaves uncovered: the same
        // colour is expected at x = 200 once the pointer has left.
        const QColor bg = at(hot, 0, row.height() / 2);
        // The expected fill is accentDim laid over the background; a distance of 1 allows for
        // rounding in the blend.
        EXPECT_LE(color_distance(top_over(theme.accentDim, bg), at(hot, 200, row.height() / 2)), 1);
        // Makes sure that the fill can be seen at all; one equal to the background would pass the
        // check above unpainted.
        EXPECT_GT(color_distance(bg, at(hot, 200, row.height() / 2)), 0);
        // Counts the pixels of a cell that lie close to a colour. QRect's right() and bottom() are
        // the last pixel inside, hence the + 1: a cell at 8 with width 14 covers x from 8 to 21.
        auto count_near = [&](const QImage& shot, QRect cell, const QColor& colour, int within) {
            int n = 0;
            for (int y = int(cell.top() * ratio); y < int((cell.bottom() + 1) * ratio); ++y)
                for (int x = int(cell.left() * ratio); x < int((cell.right() + 1) * ratio); ++x)
                    n += color_distance(shot.pixelColor(x, y), colour) <= within ? 1 : 0;
            return n;
        };
        EXPECT_GT(count_near(hot, QRect(8, 0, 14, row.height()), theme.accent, 8), 0);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        const QImage cold = row.grab().toImage();
        // The number is in accent during the hover alone; after the leave event no pixel of the
        // cell comes near that colour.
        EXPECT_EQ(0, count_near(cold, QRect(8, 0, 14, row.height()), theme.accent, 8));
        EXPECT_EQ(bg.rgb(), at(cold, 200, row.height() / 2).rgb());

        RecentMenuItem lost(gone, 1, false, nullptr);
        lost.resize(360, lost.height());
        ASSERT_TRUE(lost.missing());
        // For a missing file this message takes the place of the folder.
        EXPECT_EQ("Missing on disk", lost.shown_folder());
        const QImage shot = lost.grab().toImage();
        // The sign's strongest ink (its strokes are thin and antialiased) is the warning colour.
        QColor strongest = bg;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = int(31 * ratio); x < int(43 * ratio); ++x) {
                const QColor px = shot.pixelColor(x, y);
                // Keeps the pixel farthest from the background, the one least thinned by
                // antialiasing.
                if (color_distance(px, bg) > color_distance(strongest, bg)) strongest = px;
            }
        // Fails if nothing was drawn in the sign's cell, as the strongest colour would then still
        // be the background.
        EXPECT_GT(color_distance(strongest, bg), 40);
        // Tells the sign from dim text: its colour must be nearer to the warning colour, and
        // within 60 of it, since thin strokes may not reach the full colour.
        EXPECT_LT(color_distance(strongest, theme.warn), color_distance(strongest, theme.textDim));
        EXPECT_LE(color_distance(strongest, theme.warn), 60);
        const char* scheme = kind == 1 ? "light" : "dark";
        // The shots are kept for looking at; no check depends on them.
        hot.save(QString(QEL_APP_TEST_OUTPUT "/recent-row-hovered-%1.png").arg(scheme));
        shot.save(QString(QEL_APP_TEST_OUTPUT "/recent-row-missing-%1.png").arg(scheme));
        // The strike-out: one pixel row crossing most of the name in the dim text colour.
        QFont name_font = lost.font();
        // The name is measured at 13 pixels to learn how far the line should reach from x = 52.
        name_font.setPixelSize(13);
        const int w = QFontMetrics(name_font).horizontalAdvance("gone.txt");
        int longest = 0;
        for (int y = 0; y < int(lost.height() * ratio); ++y) {
            // Counts the dim pixels of this pixel row across the name's width; they need not be
            // adjacent.
            int run = 0;
            for (int x = int(52 * ratio); x < int((52 + w) * ratio); ++x)
                run += color_distance(shot.pixelColor(x, y), theme.textDim) <= 60 ? 1 : 0;
            longest = std::max(longest, run);
        }
        // Letters leave gaps in a pixel row, a line through them does not. For a name 50 pixels
        // wide at ratio 1, more than 40 must be dim.
        EXPECT_GT(longest, int(w * ratio * 0.8));
    }
    theme.set_kind(was_light ? 1 : 0);
}

}  // namespace

}  // namespace qel_app::test
