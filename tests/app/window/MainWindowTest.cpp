// The window frame: construction order, first folders, drops, the file-table and theme hooks,
// the settings hooks and destruction.
#include <gtest/gtest.h>

#include <QDir>
#include <QMimeData>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/frame/RecentFiles.h"
#include "app/frame/SettingsStore.h"
#include "app/frame/ThemeManager.h"
#include "app/search/SearchRuleFiles.h"
#include "app/services/FileTableService.h"
#include "app/workspace/ProjectTreePanel.h"

namespace qel_app::test {

namespace {

using Steps = std::vector<std::string>;

// Restores the working directory a test changed.
class CurrentDir {
  public:
    // The old folder is read in the initializer list, before setCurrent runs. An ASSERT that
    // returns early still restores it, because the destructor runs on every way out of the scope.
    explicit CurrentDir(const QString& path) : old_(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentDir() { QDir::setCurrent(old_); }

  private:
    QString old_;
};

class MainWindowFrame : public WindowTest {};

// The steps are compared as one whole vector, so an added, missing or swapped step fails the test.
// Code that adds a construction step has to add its name here at the same position.
TEST_F(MainWindowFrame, ConstructionRunsItsStepsInOrderAndDestructionReleasesTheRoots) {
    // An empty list is stored on purpose. With no key at all the window would take the current
    // folder as its first root, as the table in the next test shows.
    QSettings().setValue("workspace/folders", QStringList());
    {
        // The window lives in this inner block so that its destructor has finished before the
        // checks on destruction below.
        auto window = make_window(MainWindow::Folders::Saved);
        const Steps expected = {"members",
                                "title size drops",
                                "web preview host",
                                "language server manager",
                                "tabs",
                                "recovery keeper",
                                "tab connections",
                                "side pages",
                                "side panel, activity bar, menus",
                                "rich text extractor",
                                "recent lists",
                                "autosave timer and hooks",
                                "diagnostics",
                                "folders",
                                "search rules",
                                "command palette",
                                "scan segment",
                                "file table signals",
                                "search rule hooks",
                                "rule file errors",
                                "status bar",
                                "update pill",
                                "update pill style",
                                "ready",
                                "arrow cursors",
                                "title and status",
                                "interface font",
                                "updates"};
        EXPECT_EQ(expected, neighbours->steps);
        EXPECT_TRUE(neighbours->extractor_installed);
        EXPECT_TRUE(neighbours->document_cache_installed);
        EXPECT_EQ("Qel", window->windowTitle().toStdString());
        EXPECT_EQ(QSize(1280, 800), window->size());
        EXPECT_TRUE(window->acceptDrops());
        EXPECT_EQ("Ready", window->statusBar()->currentMessage().toStdString());
        EXPECT_EQ(270, window->side_width());
        EXPECT_EQ("files", window->side_page().toStdString());
        EXPECT_FALSE(window->state_saving());
        // The search rules were set up once; autosave is off by default, so its timer waits.
        EXPECT_EQ(1, neighbours->count("refresh_search_rules"));
        // A fatal check, since the next line dereferences the timer.
        ASSERT_NE(nullptr, window->autosave_timer());
        EXPECT_FALSE(window->autosave_timer()->isActive());
        // With the construction steps cleared, the comparison after the block sees just what
        // destruction adds.
        neighbours->steps.clear();
    }
    EXPECT_EQ(Steps{"destroyed"}, neighbours->steps);
    EXPECT_EQ(1, neighbours->released);
}

// The five rows separate three states that are easy to mix up: a stored list, a stored but empty
// list, and no stored list. Only the last falls back to the working directory: with a as the
// current folder the roots are {a} and a is active, while "/" gives no root at all.
TEST_F(MainWindowFrame, FirstFoldersComeFromTheSavedListOrTheCurrentFolder) {
    QTemporaryDir work;
    const QString a = work.path() + "/a";
    const QString b = work.path() + "/b";
    QDir().mkpath(a);
    QDir().mkpath(b);
    struct Case {
        const char* name;
        MainWindow::Folders folders;
        // False leaves both workspace keys unwritten, which is not the same as writing an empty
        // list.
        bool write_list;
        QStringList list;
        QString active;
        QString cwd;
        QStringList roots;
        QString active_root;
    };
    const Case cases[] = {
        {"saved list and active root", MainWindow::Folders::Saved, true, {a, b}, b, work.path(),
         {a, b}, b},
        {"an empty list means no folder", MainWindow::Folders::Saved, true, {}, {}, work.path(), {},
         {}},
        {"no key: the current folder", MainWindow::Folders::Saved, false, {}, {}, a, {a}, a},
        {"no key in the root folder: nothing", MainWindow::Folders::Saved, false, {}, {}, "/", {},
         {}},
        {"a new window reads no workspace key", MainWindow::Folders::Empty, true, {a}, a,
         work.path(), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with its own settings, set up before anything is written, because the
        // rows without a key would fail if the list of an earlier row were still there.
        TempSettings fresh;
        if (c.write_list) {
            QSettings s;
            s.setValue("workspace/folders", c.list);
            s.setValue("workspace/activeRoot", c.active);
        }
        // The folder has to change before the window is built, since the constructor reads it.
        // Locals are destroyed in reverse order, so the window goes first, then the old folder
        // comes back, then the settings object ends.
        CurrentDir cwd(c.cwd);
        neighbours->steps.clear();
        auto window = make_window(c.folders);
        EXPECT_EQ(c.roots, QStringList(window->project_panel()->roots()));
        EXPECT_EQ(c.active_root, window->project_panel()->active_root());
    }
}

// The caller owns the returned data. A drag or drop event keeps a plain pointer to it and does not
// delete it.
QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

// Entering and dropping are judged differently. A drag with any URLs is accepted on entry, even
// when all are web addresses; the choice of local files happens at the drop. The second row
// therefore expects an accepted enter event and a refused drop.
TEST_F(MainWindowFrame, DropsTakeLocalFilesAndIgnoreWebAddresses) {
    auto window = make_window();
    window->show();
    struct Case {
        const char* name;
        QList<QUrl> urls;
        bool accepted;
        QStringList opened;
    };
    const Case cases[] = {
        {"local files in order",
         {QUrl::fromLocalFile("/w/b.txt"), QUrl("https://example.org/x"),
          QUrl::fromLocalFile("/w/a.txt")},
         true,
         {"/w/b.txt", "/w/a.txt"}},
        {"web addresses alone", {QUrl("https://example.org/x"), QUrl("ftp://h/y")}, false, {}},
    };
    // The dropped files do not exist: each open reports its failure.
    prompts->answers["Open"] = QMessageBox::Ok;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        neighbours->calls.clear();
        // Both events below point at this data, so it must outlive them; it is freed at the end of
        // the row.
        std::unique_ptr<QMimeData> data(urls(c.urls));
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        // sendEvent delivers at once, without the event loop, so the accepted flag can be read on
        // the next line.
        QApplication::sendEvent(window.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(window.get(), &drop);
        EXPECT_EQ(c.accepted, drop.isAccepted());
        // There is one argument list per call. The first row expects a single call holding
        // /w/b.txt and then /w/a.txt: the order of the drop is kept, not sorted, and the web
        // address between them is left out.
        const auto opened = neighbours->args_of("open_paths");
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opened.empty());
        } else {
            ASSERT_EQ(1u, opened.size());
            EXPECT_EQ(c.opened, opened.front());
        }
    }
    // Data without URLs is refused as early as the enter event. It can live on the stack because
    // the event does not own it.
    QMimeData text;
    text.setText("plain");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

// The signal comes from a single shared service and so reaches both windows. Each window has to
// compare the reported root with its own roots, and the second one, without this root, must keep
// its "Ready" message.
TEST_F(MainWindowFrame, SaveFailedShowsOnlyInWindowsThatShowTheRoot) {
    QTemporaryDir work;
    auto showing = make_window();
    auto other = make_window();
    showing->project_panel()->add_free_root(work.path());
    emit FileTableService::instance().saveFailed(work.path());
    EXPECT_EQ("The file list of " + QDir::toNativeSeparators(work.path()).toStdString() +
                  " could not be saved; it will be rebuilt next time.",
              showing->statusBar()->currentMessage().toStdString());
    EXPECT_EQ("Ready", other->statusBar()->currentMessage().toStdString());
    // The comparison is exact: another spelling of the root is not that root.
    showing->statusBar()->showMessage("Ready");
    // The message was put back to "Ready" first, so a reaction to the path with the trailing slash
    // would show as a changed text.
    emit FileTableService::instance().saveFailed(work.path() + "/");
    EXPECT_EQ("Ready", showing->statusBar()->currentMessage().toStdString());
}

TEST_F(MainWindowFrame, AThemeSwitchRestylesTheUpdatePillInEveryWindow) {
    ThemeManager& theme = ThemeManager::instance();
    // Kind 1 is light and 0 is dark. The theme manager is shared by the whole process, so the
    // starting kind is kept and set again at the end.
    const int kind = theme.is_light ? 1 : 0;
    auto first = make_window();
    auto second = make_window();
    // One pill is shown and the other stays hidden, so the test covers both: a hidden pill must be
    // restyled too, and restyling must not bring it into view.
    second->update_pill()->show();
    // Switching to the opposite kind makes this a real change whichever kind the test started
    // with.
    theme.set_kind(kind == 1 ? 0 : 1);
    // The expected text is built after the switch because the accent colours are those of the new
    // scheme. The first arg call fills both places marked %1. The rgba part is completed on its
    // own before it is inserted, so its markers never mix with the outer ones. Alpha has three
    // decimals: 128 of 255 becomes 0.502.
    const QString expected =
        QStringLiteral("QToolButton#updatePill { border:1px solid %1; border-radius:%2px; "
                       "background:%3; color:%1; padding:2px 8px; }")
            .arg(theme.accent.name())
            .arg(theme.radius)
            .arg(QStringLiteral("rgba(%1,%2,%3,%4)")
                     .arg(theme.accentDim.red())
                     .arg(theme.accentDim.green())
                     .arg(theme.accentDim.blue())
                     .arg(QString::number(theme.accentDim.alphaF(), 'f', 3)));
    for (MainWindow* w : {first.get(), second.get()}) {
        EXPECT_EQ(expected.toStdString(), w->update_pill()->styleSheet().toStdString());
        EXPECT_FALSE(w->update_pill()->icon().isNull());
    }
    EXPECT_TRUE(first->update_pill()->isHidden());
    theme.set_kind(kind);
}

// Both windows listen to the same settings store and report to the same neighbours object, so a
// hook that runs once per window is counted twice.
TEST_F(MainWindowFrame, SettingsHooksRunTheirOwnRefreshesOnly) {
    auto window = make_window();
    auto second = make_window();
    SettingsStore& store = SettingsStore::instance();
    struct Case {
        const char* key;
        QVariant value;
        const char* call;  // the member that must run once; null: none of them
    };
    // The rows build on each other, since values set by one row stay set for the next. After the
    // loop autosave is both enabled and set to 60 seconds, which the timer checks at the end rely
    // on.
    const Case cases[] = {
        {"settings/search/useGitignore", false, "refresh_search_rules"},
        {"settings/search/autoDefenderExclude", true, nullptr},
        {"settings/autosave/enabled", true, nullptr},
        {"settings/autosave/intervalSec", 60, nullptr},
        // The window's own session code answers this one (the session tests show it).
        {"settings/session/restoreTabs", false, nullptr},
        // The language-server keys start and stop real clients (the language-server window
        // tests show it).
    };
    const std::vector<std::string> hooks = {"refresh_search_rules"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        neighbours->calls.clear();
        store.set_value(c.key, c.value);
        // For the first row the name matches and 2 is expected, one call for each window. A row
        // with a null call expects 0, which shows that its key does not refresh the search rules
        // by mistake.
        for (const std::string& hook : hooks)
            EXPECT_EQ(c.call != nullptr && hook == c.call ? 2 : 0, neighbours->count(hook)) << hook;
    }
    // The two autosave keys restarted both windows' timers with the new period.
    for (MainWindow* w : {window.get(), second.get()}) {
        EXPECT_TRUE(w->autosave_timer()->isActive());
        // The setting is in seconds and the timer in milliseconds, so 60 becomes 60000.
        EXPECT_EQ(60000, w->autosave_timer()->interval());
    }
}

// A changed project file matters only to windows that have the project open.
TEST_F(MainWindowFrame, ProjectFileChangesReachWindowsWithThatProject) {
    QTemporaryDir work;
    const QString project_file = work.path() + "/.qel/.qelproject";
    QDir().mkpath(work.path() + "/.qel");
    QFile file(project_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"version": 1, "name": "Docs", "folders": ["."], "keepUnsaved": false,
                  "autosave": true})");
    file.close();
    auto with = make_window();
    auto without = make_window();
    // Just one of the two windows gets the project in its open list. That list decides who takes
    // over the overrides, while the search rules are refreshed in both.
    put_project_entry(with->open_projects(), project_file, {work.path()}, "Docs");
    neighbours->calls.clear();
    // The signal is emitted by hand, so the test does not depend on when a file watcher notices
    // the change.
    emit FileTableService::instance().projectFileChanged(project_file);
    EXPECT_EQ(2, neighbours->count("refresh_search_rules"));  // every window's rules
    EXPECT_TRUE(with->autosave_timer()->isActive());  // the project turns autosave on
    EXPECT_FALSE(without->autosave_timer()->isActive());
    // A fatal check, because indexing a missing key would produce a default entry and hide the
    // real failure.
    ASSERT_TRUE(with->project_overrides().contains(project_file));
    // The values are optional: false here means the file says false, which differs from a file
    // that leaves the key out.
    EXPECT_EQ(std::optional<bool>(false), with->project_overrides()[project_file].keep_unsaved);
    EXPECT_EQ(std::optional<bool>(true), with->project_overrides()[project_file].autosave);
    EXPECT_TRUE(without->project_overrides().isEmpty());
    // A project file that no longer loads leaves the overrides as they were.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    neighbours->calls.clear();
    emit FileTableService::instance().projectFileChanged(project_file);
    // The timer still runs because the earlier override stays in force; losing it would bring back
    // the autosave setting, which is off by default.
    EXPECT_TRUE(with->autosave_timer()->isActive());
    EXPECT_EQ(std::optional<bool>(true), with->project_overrides()[project_file].autosave);
}

// A rule file that fails to read later is reported by one window, not by each.
TEST_F(MainWindowFrame, RuleReadErrorsAreReportedOnce) {
    auto first = make_window();
    auto second = make_window();
    // Two windows are open when the signal arrives, so a report from each of them would give a
    // count of 2 below.
    emit SearchRuleFiles::instance().readFailed({"search-excludes.txt", 3, "bad line"});
    EXPECT_EQ(1, neighbours->count("report_rule_read_error"));
    const auto args = neighbours->args_of("report_rule_read_error");
    ASSERT_EQ(1u, args.size());
    // The recorded arguments are the file name and the message; the 3 given to the signal is not
    // among them.
    EXPECT_EQ((QStringList{"search-excludes.txt", "bad line"}), args.front());
}

TEST_F(MainWindowFrame, RecentLimitFollowsTheSetting) {
    auto window = make_window();
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 2);
    // Both lists follow the same key and change as soon as it is set, with no new window. The
    // later step from 2 to 5 shows that the limit can also grow.
    EXPECT_EQ(2, RecentFiles::files().max());
    EXPECT_EQ(2, RecentFiles::projects().max());
    SettingsStore::instance().set_value("settings/file/recentFilesMax", 5);
    EXPECT_EQ(5, RecentFiles::projects().max());
}

TEST_F(MainWindowFrame, StateSavingStartsOncePerProcessAndWritesTheFolders) {
    QTemporaryDir work;
    auto window = make_window();
    // The root is added before state saving begins, so the stored list checked below must come
    // from the start of saving and not from a later change of folders.
    window->project_panel()->add_free_root(work.path());
    window->begin_state_saving();
    // Once per process: a test binary may run it only here.
    EXPECT_TRUE(window->state_saving());
    EXPECT_EQ(QStringList{work.path()}, QSettings().value("workspace/folders").toStringList());
    // The second window asks for the same thing and is refused, since the first has already
    // claimed state saving for this process.
    auto second = make_window();
    second->begin_state_saving();
    EXPECT_FALSE(second->state_saving());
}

TEST_F(MainWindowFrame, PromptsAreTheSeamsDouble) {
    auto window = make_window();
    // The prepared answer is found by the title of the prompt. It is Yes while the call below
    // names No as its default, so a returned Yes can only come from the double.
    prompts->answers.insert("Question", QMessageBox::Yes);
    EXPECT_EQ(QMessageBox::Yes, window->prompts().message(window.get(), QMessageBox::Warning,
                                                          "Question", "Go on?",
                                                          QMessageBox::Yes | QMessageBox::No,
                                                          QMessageBox::No));
    EXPECT_EQ(QStringList{"Question: Go on?"}, prompts->asked);
}

}  // namespace

}  // namespace qel_app::test
