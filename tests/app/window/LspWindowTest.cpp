// The window's language-server wiring over the fixture server and project tool: when the client
// runs and with which program, compile-commands folder and root, what the project tool's answers
// show, restarts when the root moves, and which tab the diagnostics reach.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/viewers/LspManager.h"
#include "app/window/MainWindowLsp.h"
#include "app/workspace/ProjectTreePanel.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/viewers/LspFixture.h"
#include "tests/plugins/git_status/GitRepo.h"

namespace qel_app::test {
namespace {

namespace fs = std::filesystem;

// Keys in the process-wide settings store. Windows that are already open react when either value
// changes, so the order in which a test sets the two decides what starts and when.
const QString kEnabled = QStringLiteral("settings/lsp/enabled");
const QString kProgram = QStringLiteral("settings/lsp/clangdPath");

// Searches the window's whole object tree, so an action in a nested menu is found too. The text
// must match exactly, mnemonic included; otherwise the result is null, which the tests assert
// against before they trigger it.
QAction* find_action(QWidget& window, const QString& text) {
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// Null when the widget at that index is not an EditorWidget, so the tests check the result before
// using it.
EditorWidget* text_tab(MainWindow& window, int index) {
    return qobject_cast<EditorWidget*>(window.tabs()->widget(index));
}

// Gives the window a plug-in host of its own, into which a test loads the fixture server and tool.
// These leave one line per call in the log, starting with a word such as start, stop, open or
// configure, and the tests judge the window by those lines and by its status bar.
class LspWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The seams apply to windows made afterwards, so this has to happen before a test calls
        // make_window().
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &host});
        store().set_value(kProgram, QStringLiteral("fixture-server"));
    }
    // The store is one instance for the whole process: a switch left on or a program left changed
    // here would carry over into the next test's windows.
    void TearDown() override {
        store().reset(kEnabled);
        store().reset(kProgram);
        WindowTest::TearDown();
    }
    static SettingsStore& store() { return SettingsStore::instance(); }
    // Without the tool a missing database leads to no configure call, which leaves the log with
    // the client's own lines. The function returns void because the ASSERT macros need that.
    void load_server(bool with_tool = true) {
        ASSERT_NE(nullptr, host.load(lsp_fixture("fixture_lsp")));
        if (with_tool) {
            ASSERT_NE(nullptr, host.load(lsp_fixture("fixture_project_tool")));
        }
    }
    // The default text is 7 characters long, and that is the number at the end of the expected
    // open lines. The returned path serves both to open the file and to build the expected log
    // line.
    QString file(const QString& relative, const QByteArray& text = "int x;\n") {
        return write_under(dir.path(), relative, text);
    }
    // A folder of the temporary tree as the window's active root.
    static void activate(MainWindow& window, const QString& folder) {
        // The explicit activation matters from the second folder on: the first one added becomes
        // active by itself, later ones do not.
        window.project_panel()->add_free_root(folder);
        window.project_panel()->set_active_root(folder);
    }
    QString status(MainWindow& window) const { return window.statusBar()->currentMessage(); }
    // How long the status bar keeps its message: the interval of its running timer, 0 for none.
    static int status_ms(MainWindow& window) {
        // QStatusBar runs a timed message on a QTimer that is its direct child, so timers of
        // nested widgets are left out. interval() is the full time asked for, not what remains, so
        // the result does not depend on how fast the test runs.
        for (QTimer* timer :
             window.statusBar()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->isActive()) return timer->interval();
        return 0;
    }

    // Declared before the windows the tests make, so it outlives them.
    editor::PluginManager host;
    // Shared by all windows of a test, so its counts are sums over them. Tests clear it before a
    // step whose lines they want to see alone.
    LspLog log;
    QTemporaryDir dir;
};

// Does not call load_server(): the plug-ins arrive through load_plugins() on the first window, and
// the second can start its client as well because both use the same host.
TEST_F(LspWindow, OffNothingStartsOnEveryEditorTabIsAnnounced) {
    // Declared before the windows, so the folder with the copied libraries is removed after they
    // are gone.
    QTemporaryDir plugins;
    for (const char* name : {"fixture_lsp", "fixture_project_tool"})
        ASSERT_TRUE(QFile::copy(QString::fromStdString(lsp_fixture(name).string()),
                                plugins.filePath(QString("lib%1.so").arg(name))));
    auto window = make_window();
    auto second = make_window();
    window->load_plugins(fs::path(plugins.path().toStdString()));
    const QString a = file("p/a.cpp"), h = file("p/b.h"), t = file("p/c.txt");
    for (const QString& path : {a, h, t}) ASSERT_TRUE(window->open_path(path));
    EXPECT_EQ(0, log.count("start"));
    EXPECT_FALSE(window->lsp_running());

    store().set_value(kEnabled, true);  // both windows follow the setting
    // One start for each of the two windows.
    EXPECT_EQ(2, log.count("start"));
    EXPECT_TRUE(window->lsp_running() && second->lsp_running());
    // The header is announced as cpp like the source file, while c.txt gets no open line. The
    // second window adds none because it has no tabs.
    EXPECT_EQ((QStringList{"open " + a + " cpp 7", "open " + h + " cpp 7"}), log.of("open"));

    // A new program is for the next start.
    store().set_value(kProgram, QStringLiteral("other-server"));
    // Both clients are running, so the changed program causes no restart; it shows up in the last
    // check of this test.
    EXPECT_EQ(2, log.count("start"));

    // The menu action writes the setting and both windows follow it again.
    QAction* action = find_action(*window, "Show LSP Diagnostics");
    ASSERT_NE(nullptr, action);
    action->trigger();  // checked as the setting was when the window was made: now on, as it is
    EXPECT_TRUE(store().value(kEnabled).toBool());
    EXPECT_EQ(2, log.count("start"));
    // This trigger unchecks the action and writes false, so both clients stop. The next one writes
    // true again and adds two starts to the first two, which makes 4.
    action->trigger();
    EXPECT_FALSE(store().value(kEnabled).toBool());
    EXPECT_EQ(2, log.count("stop"));
    EXPECT_FALSE(window->lsp_running() || second->lsp_running());
    action->trigger();
    EXPECT_EQ(4, log.count("start"));
    EXPECT_TRUE(log.of("start").last().startsWith("start other-server|"));
}

// The counterpart to the running case: while the setting is on but the client is down, a new
// program is tried at once.
TEST_F(LspWindow, AProgramChangeStartsAClientThatIsNotRunning) {
    load_server();
    auto window = make_window();
    // Under this name the fixture's start fails. The attempt is still logged, so the final count
    // of 2 is one refused start and one that succeeded.
    store().set_value(kProgram, QStringLiteral("refuse"));
    store().set_value(kEnabled, true);
    EXPECT_FALSE(window->lsp_running());
    store().set_value(kProgram, QStringLiteral("fixture-server"));
    EXPECT_TRUE(window->lsp_running());
    EXPECT_EQ(2, log.count("start"));
}

TEST_F(LspWindow, CompileCommandsFoldersAreSearchedInOrder) {
    struct Case {
        const char* name;
        QStringList holders;  // folders under the root that hold a database
        QString found;        // relative to the root; "." the root itself, null none
    };
    // Together the rows fix the search order: the root, build, build/default, build/core-only,
    // .vscode. Where a row has two holders, the one that must lose is often listed first, so
    // creation order cannot explain the result.
    const Case cases[] = {
        {"the root first", {".", "build"}, "."},
        {"build before the last", {"build", ".vscode"}, "build"},
        {"build/default before core-only", {"build/core-only", "build/default"}, "build/default"},
        {"core-only before .vscode", {".vscode", "build/core-only"}, "build/core-only"},
        {".vscode last", {".vscode"}, ".vscode"},
        {"none", {"out", "build/other"}, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root per row (r0, r1 and so on) keeps a database written for one row from being
        // found in the next.
        const QString root = dir.filePath(QString("r%1").arg(n++));
        QDir().mkpath(root);
        for (const QString& holder : c.holders)
            write_under(root, holder + "/compile_commands.json", "[]");
        // A null result means no folder at all, while "." stands for the root without a suffix: in
        // r0 the answer is r0 itself, in r1 it is r1/build.
        const QString expected = c.found.isNull() ? QString()
                                 : c.found == "." ? root
                                                  : root + "/" + c.found;
        EXPECT_EQ(expected,
                  QString::fromStdWString(find_compile_commands_dir(root.toStdWString())));
    }
    // Any kind of entry counts, a dangling link too; an empty root has none.
    const QString linked = dir.filePath("linked");
    QDir().mkpath(linked + "/build");
    // The link's target does not exist. A test for existence that follows links would miss this
    // entry, so the search has to look at the entry itself.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.json"), linked + "/build/compile_commands.json"));
    EXPECT_EQ(linked + "/build",
              QString::fromStdWString(find_compile_commands_dir(linked.toStdWString())));
    EXPECT_TRUE(find_compile_commands_dir(L"").empty());

    // The window starts the client with the folder of its root.
    load_server();
    auto window = make_window();
    activate(*window, linked);
    // The folder is known while the setting is still off; it does not depend on a running client.
    EXPECT_EQ(linked + "/build", window->compile_commands_dir());
    store().set_value(kEnabled, true);
    // The fields of a start line are program, compile-commands folder and root, separated by bars.
    // The root stays the folder itself, as it lies in no repository here.
    EXPECT_EQ((QStringList{"start fixture-server|" + linked + "/build|" + linked}),
              log.of("start"));
    EXPECT_EQ(0, log.count("configure"));  // a database was found: the tool is not asked
}

// Covers both what the client is given and what the user is told. A program found on the PATH is
// passed on as its full path, one not found is passed as typed.
TEST_F(LspWindow, TheProgramIsLookedUpOnThePath) {
    load_server(false);
    const QString sh = QStandardPaths::findExecutable("sh");
    ASSERT_FALSE(sh.isEmpty());
    const QString with_db = dir.filePath("db");
    file("db/compile_commands.json", "[]");
    const QString without_db = dir.filePath("plain");
    QDir().mkpath(without_db);
    struct Case {
        QString program;
        QString root;
        QString started;  // the program the client was given
        QString shown;
        int ms;
    };
    // The first row lacks the program and the database alike and shows just the message about the
    // program, so that one takes precedence. With both present the bar stays empty.
    const Case cases[] = {
        {"no-such-clangd-qel", without_db, "no-such-clangd-qel",
         "LSP: clangd not found in PATH (\"no-such-clangd-qel\") — diagnostics unavailable", 8000},
        {"sh", without_db, sh,
         "LSP: compile_commands.json not found — diagnostics running in fallback mode (false "
         "positives/truncated errors possible); generate the database for accuracy",
         12000},
        {"sh", with_db, sh, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString() + " in " + c.root.toStdString());
        log.clear();
        auto window = make_window();
        activate(*window, c.root);
        // Removes whatever making the window and activating the root may have shown, so the text
        // checked below comes from the start.
        window->statusBar()->clearMessage();
        // The program is set while the setting is off, so it starts nothing yet. In the other
        // order the client would start with the previous program and keep it.
        store().set_value(kProgram, c.program);
        store().set_value(kEnabled, true);
        EXPECT_TRUE(window->lsp_running());  // a program not found is still tried
        ASSERT_EQ(1, log.count("start"));
        EXPECT_TRUE(log.of("start")[0].startsWith("start " + c.started + "|"));
        EXPECT_EQ(c.shown, status(*window));
        EXPECT_EQ(c.ms, status_ms(*window));
        // Switching off at the end of the row makes the next row's set_value(kEnabled, true) a
        // real change, and lets its window be made with the client off.
        store().set_value(kEnabled, false);
    }
}

// The table runs with the setting off, which shows that a refresh needs no running client.
TEST_F(LspWindow, TheProjectToolsAnswersShowTheirTexts) {
    load_server();
    auto window = make_window();
    const QString root = dir.filePath("ue");
    const QString doc = file("ue/Source/a.cpp");
    activate(*window, root);
    ASSERT_TRUE(window->open_path(doc));
    struct Case {
        int result;
        QString text;  // unforced; forced shows the same except for 1
        int ms;
    };
    const Case cases[] = {
        {0, "", 0},
        {1, "", 0},
        {2, "UE: .clangd generated from the UBT project — clangd is now accurate", 8000},
        {3,
         "UE project without VS project files — generate them (right-click the .uproject → "
         "Generate…), then retry",
         12000},
        {4, "UE: failed to generate .clangd (parse/write error)", 8000},
        {7, "", 0},
    };
    for (const Case& c : cases) {
        for (const bool force : {false, true}) {
            SCOPED_TRACE(QString("%1 %2").arg(c.result).arg(force).toStdString());
            // The fixture tool answers with the number in this file, so a rewrite before each call
            // selects the next result.
            file("ue/.fixture-result", QByteArray::number(c.result));
            log.clear();
            window->statusBar()->clearMessage();
            EXPECT_EQ(c.result, window->refresh_project_clangd(force));
            // The bool is formatted as 0 or 1, so a forced call ends in "|1". The middle field is
            // the file of the current tab.
            EXPECT_EQ((QStringList{QString("configure %1|%2|%3").arg(root, doc).arg(force)}),
                      log.of("configure"));
            // Result 1 is the one answer whose display depends on force: unforced it shows nothing
            // for 0 ms, forced it says the file is up to date for 5000 ms.
            const bool current = c.result == 1 && force;
            EXPECT_EQ(current ? QString("UE: .clangd is already up to date") : c.text,
                      status(*window));
            EXPECT_EQ(current ? 5000 : c.ms, status_ms(*window));
        }
    }

    // The menu's forced refresh restarts a running client only when it rewrote the file.
    store().set_value(kEnabled, true);
    QAction* refresh = find_action(*window, "Refresh UE clangd Config");
    ASSERT_NE(nullptr, refresh);
    // Result 1 leaves the client alone, result 2 gives one stop and one start. The log is cleared
    // in the loop, so the start from switching the setting on is not counted.
    for (const auto& [result, restarts] : {std::pair{1, 0}, std::pair{2, 1}}) {
        file("ue/.fixture-result", QByteArray::number(result));
        log.clear();
        refresh->trigger();
        EXPECT_EQ(restarts, log.count("stop")) << result;
        EXPECT_EQ(restarts, log.count("start")) << result;
        EXPECT_TRUE(window->lsp_running());
    }
}

// The tool is loaded on purpose: the missing configure line then shows that the window did not ask
// it, not that there was nobody to ask.
TEST_F(LspWindow, AnEmptyRootStartsTheClientWithoutTheTool) {
    load_server();
    auto window = make_window();
    window->on_action_new();
    ASSERT_TRUE(window->lsp_root().isEmpty());
    store().set_value(kEnabled, true);
    EXPECT_TRUE(window->lsp_running());
    EXPECT_EQ(QStringList{"start fixture-server||"}, log.of("start"));
    EXPECT_EQ(0, log.count("configure"));
    EXPECT_EQ(0, log.count("open"));  // an untitled tab has nothing to announce
}

// The client's root is the repository around the active folder, so moving between folders of one
// repository leaves it unchanged. The two trees mark their top differently, one with a .git folder
// and one with a .git file.
TEST_F(LspWindow, RootMovesRestartOnceAfterTheirBurstAndNeverWithinTheRepository) {
    load_server(false);
    const QString one = dir.filePath("one"), two = dir.filePath("two");
    QDir().mkpath(one + "/.git");
    file("two/.git", "gitdir: /elsewhere\n");  // a worktree's or submodule's file
    for (const QString& sub : {one + "/a", one + "/b", two + "/c"}) QDir().mkpath(sub);
    auto window = make_window();
    for (const QString& root : {one + "/a", one + "/b", two + "/c"})
        window->project_panel()->add_free_root(root);
    // The active root is one/a, yet the start below names its parent, which holds the .git entry.
    window->project_panel()->set_active_root(one + "/a");
    store().set_value(kEnabled, true);
    ASSERT_EQ(QStringList{"start fixture-server||" + one}, log.of("start"));
    struct Case {
        const char* name;
        QStringList roots;  // set one after another, at once
        QString started;    // the root of the new start; null: none
    };
    // The rows build on each other. The first stays inside "one", the burst goes to "two", back to
    // "one" and to "two" again and counts just for its end, and the last row returns from there.
    const Case cases[] = {
        {"the same repository", {one + "/b"}, QString()},
        {"a burst", {two + "/c", one + "/a", two + "/c"}, two},
        {"back", {one + "/b"}, one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (const QString& root : c.roots) window->project_panel()->set_active_root(root);
        EXPECT_EQ(0, log.count("start"));  // nothing before the 300 ms have passed
        // Twice the 300 ms delay, leaving room for the timer to fire and the restart to be logged.
        QTest::qWait(600);
        EXPECT_EQ(
            c.started.isNull() ? QStringList{} : QStringList{"start fixture-server||" + c.started},
            log.of("start"));
        // A restart is one stop and one start; where the root stayed the same, both counts are 0.
        EXPECT_EQ(log.count("start"), log.count("stop"));
    }
}

TEST_F(LspWindow, AClientStartedWithoutARootRestartsWhenOneIsChosen) {
    load_server(false);
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    QDir().mkpath(a);
    QDir().mkpath(b);
    auto window = make_window();
    window->on_action_new();
    store().set_value(kEnabled, true);
    ASSERT_EQ(QStringList{"start fixture-server||"}, log.of("start"));
    window->project_panel()->add_free_root(a);  // taken as the active root without a change
    window->project_panel()->add_free_root(b);
    window->project_panel()->set_active_root(b);
    QTest::qWait(600);
    // The log was not cleared, so both starts are listed: the first with an empty root, the second
    // with b. Folder a never appears.
    EXPECT_EQ((QStringList{"start fixture-server||", "start fixture-server||" + b}),
              log.of("start"));
}

// Without an active root the current tab's folder is the root: the check compares folders, after
// normalising, then as one file.
TEST_F(LspWindow, RootChecksCompareTheFoldersThemselves) {
    load_server(false);
    const QString a = file("r1/a.cpp"), b = file("r2/b.cpp");
    ASSERT_TRUE(QFile::link(dir.filePath("r2"), dir.filePath("link")));
    // Written through the link, so the file really lies in r2 although its path says link.
    const QString c = file("link/c.cpp");
    auto window = make_window();
    for (const QString& path : {a, b, c}) ASSERT_TRUE(window->open_path(path));
    window->tabs()->setCurrentIndex(0);
    store().set_value(kEnabled, true);
    ASSERT_EQ(QStringList{"start fixture-server||" + dir.filePath("r1")}, log.of("start"));
    struct Case {
        const char* name;
        QList<int> tabs;  // made current one after another, each followed by a check request
        int restarts;
    };
    // The burst ends on b.cpp, so the client's root is then r2. The second row relies on that:
    // link/ is another spelling of r2, and a comparison of path texts would restart for nothing.
    const Case cases[] = {
        {"a burst", {1, 0, 1}, 1},
        {"the same folder through a link", {2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (int tab : c.tabs) {
            window->tabs()->setCurrentIndex(tab);
            // The check is requested by hand after each switch of tab; several requests within the
            // delay end in a single check of the tab that is current by then.
            window->schedule_lsp_root_check();
        }
        QTest::qWait(600);
        EXPECT_EQ(c.restarts, log.count("start"));
    }
    // A stopped client is not checked.
    window->stop_lsp();
    log.clear();
    window->tabs()->setCurrentIndex(0);
    window->schedule_lsp_root_check();
    QTest::qWait(600);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(LspWindow, LoadingThePluginsStartsAnEnabledClient) {
    QTemporaryDir plugins;
    ASSERT_TRUE(QFile::copy(QString::fromStdString(lsp_fixture("fixture_lsp").string()),
                            plugins.filePath("libfixture_lsp.so")));
    // Switched on before the window exists, so no later change of the setting can be what starts
    // the client; loading the plug-ins has to do it.
    store().set_value(kEnabled, true);
    auto window = make_window();
    EXPECT_FALSE(window->lsp_running());  // no plug-in yet
    window->load_plugins(fs::path(plugins.path().toStdString()));
    EXPECT_TRUE(window->lsp_running());
    EXPECT_EQ(1, log.count("start"));
}

TEST_F(LspWindow, RepositoryRootsFromFoldersFilesAndWorktrees) {
    git_test::GitRepo repo;
    repo.commit("sub/deep/a.c", "int a;\n");
    // Next to the repository, not inside it, so a search upward from the worktree cannot reach the
    // main repository by accident. It also has to be removed separately at the end.
    const fs::path worktree = repo.root().string() + "-wt";
    repo.git("worktree add -q " + git_test::quoted(worktree.string()));
    fs::create_directories(worktree / "sub" / "deep");
    QTemporaryDir plain;
    struct Case {
        fs::path folder;
        bool in_git;
    };
    // The third row is the same folder with a trailing separator. The last one starts at the top
    // of the file system, where the upward search has no parent left to try.
    const Case cases[] = {
        {repo.root(), true},
        {repo.root() / "sub" / "deep", true},
        {repo.root() / "sub" / "deep" / "", true},
        {worktree, true},
        {worktree / "sub" / "deep", true},
        {fs::path(plain.path().toStdString()), false},
        {"/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string());
        const std::wstring found =
            find_repository_root(QString::fromStdString(c.folder.string()).toStdWString());
        // Git itself supplies the expected root. Outside a repository it prints its complaint to
        // stderr, which is dropped; those rows expect an empty result.
        const std::string git =
            git_test::trimmed(git_test::shell("git -C " + git_test::quoted(c.folder.string()) +
                                              " rev-parse --show-toplevel 2>/dev/null"));
        EXPECT_EQ(c.in_git ? git : std::string(), QString::fromStdWString(found).toStdString());
    }
    // With an error code, remove_all reports a failed cleanup there and does not throw.
    std::error_code ec;
    fs::remove_all(worktree, ec);
}

TEST_F(LspWindow, DiagnosticsReachTheTabOfThatFileUnderAnySpelling) {
    load_server(false);
    const QString a = file("d/a.cpp", "int bad;\n"), b = file("d/b.cpp");
    ASSERT_TRUE(QFile::link(dir.filePath("d"), dir.filePath("link")));
    auto window = make_window();
    ASSERT_TRUE(window->open_path(a));
    ASSERT_TRUE(window->open_path(b));
    EditorWidget* ta = text_tab(*window, 0);
    EditorWidget* tb = text_tab(*window, 1);
    ASSERT_TRUE(ta != nullptr && tb != nullptr);
    const std::vector<EditorDiagnostic> one = {{0, 4, 1, 0}};
    struct Case {
        QString path;
        bool reaches_a;
    };
    // The spellings need different means: "none" does not exist, so that path matches only after
    // its ".." is resolved as text, while link/a.cpp matches only by comparing the files
    // themselves. The last row shares just the file name with a and must not match.
    const Case cases[] = {
        {a, true},
        {dir.filePath("d/./a.cpp"), true},
        {dir.filePath("d/none/../a.cpp"), true},
        {dir.filePath("link/a.cpp"), true},
        {dir.filePath("d/c.cpp"), false},
        {dir.filePath("a.cpp"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Emptied before each delivery, so a hit from the previous row cannot pass for one in this
        // row.
        ta->set_diagnostics({});
        window->deliver_diagnostics(c.path, one);
        EXPECT_EQ(c.reaches_a ? 1u : 0u, ta->diagnostics().size());
        EXPECT_TRUE(tb->diagnostics().empty());
    }

    // From the server: a's error reaches a, b's empty list reaches b; a stop clears them all.
    tb->set_diagnostics(one);
    store().set_value(kEnabled, true);
    // Waits for two calls, one for each open file. The events processed next let what was queued
    // for the window reach the tabs.
    ASSERT_TRUE(log.wait_for("called", 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(1u, ta->diagnostics().size());
    EXPECT_TRUE(tb->diagnostics().empty());
    window->stop_lsp();
    EXPECT_TRUE(ta->diagnostics().empty());
}

TEST_F(LspWindow, TabsOpenedWhileRunningAreAnnouncedEditedAndClosed) {
    load_server();
    const QString root = dir.filePath("w");
    QDir().mkpath(root);
    auto window = make_window();
    activate(*window, root);
    store().set_value(kEnabled, true);
    const QString a = file("w/a.cpp");
    // Drops the lines from the start, which already asked for the missing database, so the
    // configure line below belongs to opening the tab.
    log.clear();
    ASSERT_TRUE(window->open_path(a));
    // No database: the tool is asked, unforced, with the new tab's file.
    EXPECT_EQ(QStringList{"configure " + root + "|" + a + "|0"}, log.of("configure"));
    EXPECT_EQ(1, log.of("open").filter(a).size());
    EditorWidget* tab = text_tab(*window, 0);
    ASSERT_NE(nullptr, tab);
    test::type(*tab, "x");
    QTest::qWait(400);  // the tab sends a change once typing rests
    // The 7 characters of the default text plus the typed x make 8. There is one change line, sent
    // after the pause.
    EXPECT_EQ(QStringList{"change " + a + " 8"}, log.of("change"));
    ASSERT_TRUE(tab->save());  // closes without a question
    window->on_tab_close(0);
    EXPECT_EQ(QStringList{"close " + a}, log.of("close"));
}

}  // namespace
}  // namespace qel_app::test
