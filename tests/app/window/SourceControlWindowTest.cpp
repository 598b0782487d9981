// The window's source control over the real git provider in throw-away repositories (no global or
// system git configuration): targeting and the refresh's coalescing and epochs, the provider's
// absence, the panel's operations checked against git itself, commits and their refusals, discard
// with a dirty tab, ignore, the diff tab's refusals, its axis switch and a stale hunk, change
// navigation, and a commit that blocks in a hook while the window keeps painting.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/rich/RichEditorWidget.h"
#include "app/viewers/DiffView.h"
#include "app/viewers/SourceControlPanel.h"
#include "app/window/ActivityBar.h"
#include "app/window/MainWindowVcs.h"
#include "app/window/TabKinds.h"
#include "app/window/ViewerKinds.h"
#include "app/window/WindowMenus.h"
#include "app/workspace/ProjectTreePanel.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/plugins/git_status/GitRepo.h"

namespace qel_app::test {
namespace {

namespace fs = std::filesystem;

// Holds one plugin manager for the whole test process. The plugin is loaded on the first call, but
// the result is checked again on each later one, so a failed load shows up in every test that asks
// for this host.
editor::PluginManager& git_host() {
    static editor::PluginManager host;
    static const bool loaded =
        host.load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libgit_status.so") != nullptr;
    EXPECT_TRUE(loaded);
    return host;
}

// Splits on newlines into a set, so order and duplicates are lost and empty lines are skipped:
// "b\na\n\nb" gives {a, b}. A last line without its newline is kept.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        const std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty()) out.insert(line);
        // Without this break, npos + 1 would wrap to 0 and the loop would start again from the
        // first line.
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

// `at` letters, then a NUL byte.
std::string with_nul_at(size_t at) {
    std::string bytes(at, 'a');
    bytes.push_back('\0');
    return bytes;
}

// A repository with two committed files and a window whose source control talks to the shared git
// host. Operations and refreshes finish through the event loop, so a test starts one and then
// waits with settle() or refresh() before it looks at the panel, the status bar or git.
class SourceControlWindow : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        git_test::isolate_git_config();
        // The seams reach the windows made after this call, so it has to come before
        // make_window().
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &git_host()});
        window = make_window();
        // The discard tests compare against these exact contents, as they are what HEAD gives
        // back.
        repo.commit("a.txt", "one\ntwo\nthree\n");
        repo.commit("b.txt", "alpha\nbeta\n");
    }
    void TearDown() override {
        // The window was built on the fixture's neighbours and prompts, so it goes before the base
        // class tears down.
        window.reset();
        WindowTest::TearDown();
    }
    WindowVcs& vcs() const { return window->vcs(); }
    QString path(const std::string& name) const { return QString::fromStdString(repo.path(name).string()); }
    QString root() const { return QString::fromStdString(repo.root().string()); }
    void activate(const QString& folder) {
        window->project_panel()->add_free_root(folder);
        window->project_panel()->set_active_root(folder);
    }
    // Targets, lets the timer fire and waits for the answer to reach the panel.
    void refresh() {
        vcs().vcs_target();
        // An idle timer alone shows no more than that the request has left. Once the accepted
        // epoch has caught up with the current one, the answer to the newest target is in. A
        // timeout here ends this helper but not the test that called it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !vcs().refresh_timer()->isActive() && vcs().accepted_epoch() == vcs().epoch(); }, 20000));
    }
    void settle() {
        // Waits for the running operations, then handles the events queued by that time. It does
        // not wait for the refresh timer or the epochs; a test that needs fresh lists calls
        // refresh() as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return vcs().operations_in_flight() == 0; }, 20000));
        QApplication::processEvents();
    }
    QString status() const { return window->statusBar()->currentMessage(); }
    // How long the status bar keeps its message: its running timer's interval, 0 for none.
    int status_ms() const {
        // QStatusBar has no getter for a message's timeout, so its own timer is looked up among
        // its direct children. The interval is read rather than the time left, so 4000 stays 4000
        // however late the test asks.
        for (QTimer* timer : window->statusBar()->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
            if (timer->isActive()) return timer->interval();
        return 0;
    }
    // Null when the current tab is of another kind or there is no tab, which is how the tests tell
    // that no diff was opened.
    DiffView* diff_tab() const { return qobject_cast<DiffView*>(window->tabs()->currentWidget()); }

    git_test::GitRepo repo;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SourceControlWindow, TwoTargetsWithinTheIntervalGiveOneRequestAndOlderEpochsAreDropped) {
    activate(root());
    repo.write("a.txt", "one\nTWO\nthree\n");
    QSignalSpy requests(&vcs(), &WindowVcs::requestSourceControlRefresh);
    vcs().vcs_target();
    vcs().vcs_target();
    // No event loop has run since the two calls, so the timer had no chance to fire. The refresh()
    // below targets a third time, and still one request goes out for all three.
    EXPECT_EQ(0, requests.size());
    refresh();
    ASSERT_EQ(1, requests.size());
    EXPECT_EQ(root(), requests[0][2].toString());
    // The request carries the newest epoch, the one its answer must bring back to be accepted.
    EXPECT_EQ(vcs().epoch(), requests[0][3].toULongLong());
    EXPECT_EQ(QStringList{path("a.txt")}, vcs().unstaged_paths());
    EXPECT_EQ(1, vcs().panel()->unstaged_count());
    EXPECT_EQ("main", vcs().panel()->branch());
    // An answer of an older request changes nothing.
    vcs().on_source_control_refreshed({}, "other", vcs().epoch() - 1);
    EXPECT_EQ(1, vcs().panel()->unstaged_count());
    EXPECT_EQ("main", vcs().panel()->branch());
}

TEST_F(SourceControlWindow, OutsideAnyRepositoryAndWithoutAFolder) {
    // With no folder there is nothing to ask the provider, so the message is there at once and no
    // wait is needed.
    vcs().vcs_target();
    EXPECT_EQ("No folder open", vcs().panel()->message_label()->text());
    QTemporaryDir plain;
    activate(plain.path());
    refresh();
    EXPECT_EQ("Not a git repository", vcs().panel()->message_label()->text());
    activate(root());
    refresh();
    // The new root replaces the state of the plain folder. A clean repository differs from no
    // repository at all: root and branch are known, and both lists are empty.
    EXPECT_EQ(root(), vcs().repo_root());
    EXPECT_EQ(QStringList(), vcs().unstaged_paths());
    EXPECT_EQ(QStringList(), vcs().staged_paths());
    EXPECT_EQ("main", vcs().panel()->branch());
    EXPECT_EQ("No changes", vcs().panel()->message_label()->text());
}

TEST_F(SourceControlWindow, WithoutAProviderSourceControlIsOff) {
    // Declared before the window that uses it, so it is destroyed after that window.
    editor::PluginManager empty;
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &empty});
    auto bare = make_window();
    QTemporaryDir folder;
    // The folder is empty, so this call adds no plugin and what follows depends on the manager
    // alone.
    bare->load_plugins(fs::path(folder.path().toStdString()));
    EXPECT_FALSE(bare->activity_bar()->items()[2].available);
    EXPECT_FALSE(bare->menus().source_control_action()->isEnabled());
    const qulonglong before = bare->vcs().epoch();
    bare->vcs().vcs_target();
    EXPECT_EQ("No version control provider", bare->vcs().panel()->message_label()->text());
    // The epoch moves on even though no request can be sent, so an answer still on its way from an
    // earlier target would count as old.
    EXPECT_EQ(before + 1, bare->vcs().epoch());
    // The provider's window has both on.
    window->load_plugins(fs::path(folder.path().toStdString()));
    EXPECT_TRUE(window->activity_bar()->items()[2].available);
    EXPECT_TRUE(window->menus().source_control_action()->isEnabled());
    // A window opened later, with the provider already loaded, has both on too.
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &git_host()});
    auto later = make_window();
    EXPECT_TRUE(later->activity_bar()->items()[2].available);
    EXPECT_TRUE(later->menus().source_control_action()->isEnabled());
}

TEST_F(SourceControlWindow, StageAllStagesWhatStatusListsAndUnstageAllTakesItBack) {
    activate(root());
    // One change of each sort: a modified file, a new one in a folder with a space in its name,
    // and a deleted one.
    repo.write("a.txt", "one\n");
    repo.write("new dir/c.txt", "c\n");
    fs::remove(repo.path("b.txt"));
    refresh();
    vcs().stage_all();
    settle();
    std::set<std::string> listed;
    // With -z the names come unquoted and end in NUL, which tr turns into newlines for lines_of().
    // Each entry is two status letters, a space and the path, so "M  a.txt" cut at 3 gives
    // "a.txt". Listing all untracked files names the files in a new folder and not just the
    // folder.
    for (const std::string& entry : lines_of(repo.git("status --porcelain=v1 -z --untracked-files=all | tr '\\0' '\\n'")))
        listed.insert(entry.substr(3));
    EXPECT_EQ((std::set<std::string>{"a.txt", "b.txt", "new dir/c.txt"}), listed);
    // Equal sets show both directions: each listed path is staged, and nothing else is.
    EXPECT_EQ(listed, lines_of(repo.git("-c core.quotePath=false diff --cached --name-only")));
    refresh();
    EXPECT_EQ(3, vcs().staged_paths().size());
    vcs().unstage_all();
    settle();
    // An empty diff means that the index equals HEAD again, with the new file out of it and the
    // deleted one back in.
    EXPECT_EQ("", repo.git("diff --cached --name-only"));
}

TEST_F(SourceControlWindow, CommitsAndTheirRefusals) {
    activate(root());
    refresh();
    // Kept to show after each refusal that no commit was made.
    const std::string head = repo.git("rev-parse HEAD");
    repo.git("config user.name Tester");
    repo.git("config user.email tester@example.org");
    // Nothing staged.
    vcs().on_commit("msg");
    settle();
    EXPECT_EQ("Nothing staged to commit", status());
    EXPECT_EQ(4000, status_ms());
    repo.write("a.txt", "changed\n");
    repo.git("add a.txt");
    // A blank message commits nothing and says nothing.
    window->statusBar()->clearMessage();
    vcs().on_commit("  \n\t ");
    settle();
    EXPECT_EQ(head, repo.git("rev-parse HEAD"));
    EXPECT_EQ("", status());
    // No identity, and git may not guess one.
    repo.git("config --unset user.name");
    repo.git("config --unset user.email");
    repo.git("config user.useConfigOnly true");
    // a.txt is still staged and the message is not blank, so the refusal comes from the missing
    // identity.
    vcs().on_commit("msg");
    settle();
    EXPECT_EQ("Set git user.name and user.email to commit", status());
    EXPECT_EQ(6000, status_ms());
    EXPECT_EQ(head, repo.git("rev-parse HEAD"));
    repo.git("config user.name Tester");
    repo.git("config user.email tester@example.org");
    // The text tab's marks follow the commit.
    ASSERT_TRUE(window->open_file(path("a.txt"), false, std::nullopt));
    auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    // The marks are worked out in the background. They must be seen before the commit, or their
    // absence afterwards would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->next_change().found; }, 20000));
    // on_commit() gets its text as an argument, so the box is filled by hand to show that a
    // successful commit empties it.
    vcs().panel()->message_box()->setPlainText("msg");
    vcs().on_commit("msg");
    settle();
    EXPECT_EQ("Committed", status());
    EXPECT_EQ(4000, status_ms());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab->next_change().found; }, 20000));
    EXPECT_EQ("msg\n", repo.git("log -1 --format=%s"));
    EXPECT_EQ("", vcs().panel()->message_box()->toPlainText().toStdString());
}

TEST_F(SourceControlWindow, DiscardLeavesUntrackedFilesAndDirtyTabsAlone) {
    activate(root());
    repo.write("a.txt", "one\nTWO\nthree\n");
    repo.write("b.txt", "alpha\nBETA\n");
    repo.write("untracked.txt", "u\n");
    ASSERT_TRUE(window->open_file(path("b.txt"), false, std::nullopt));
    auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    type(*tab, "edit ");
    ASSERT_TRUE(tab->is_dirty());
    // Holds the unsaved edit, to be compared after the file under the tab has been restored.
    const QString typed = tab->whole_text();
    refresh();
    // An untracked file counts as unstaged but not as discardable, since git has no earlier
    // content to restore for it.
    EXPECT_EQ((QStringList{path("a.txt"), path("b.txt")}), vcs().discardable_paths());
    EXPECT_TRUE(vcs().unstaged_paths().contains(path("untracked.txt")));

    // Answers are looked up by the dialog's title. With Yes in place, the untracked file is kept
    // by the operation itself and not by the user's choice.
    prompts->answers.insert("Discard changes", QMessageBox::Yes);
    vcs().on_discard_file(path("untracked.txt"));
    settle();
    EXPECT_EQ("Discard failed", status());
    EXPECT_EQ("u\n", repo.read("untracked.txt"));

    vcs().on_discard_file(path("b.txt"));
    settle();
    // The file on disk goes back to the committed text while the dirty tab keeps what was typed. A
    // reload here would lose the edit.
    EXPECT_EQ("alpha\nbeta\n", repo.read("b.txt"));
    EXPECT_EQ(typed, tab->whole_text());
    EXPECT_TRUE(tab->is_dirty());

    prompts->answers.insert("Discard all changes", QMessageBox::No);
    vcs().on_discard_all();
    settle();
    // b.txt was restored above, so a.txt is the file that shows whether No was obeyed.
    EXPECT_EQ("one\nTWO\nthree\n", repo.read("a.txt"));
    prompts->answers.insert("Discard all changes", QMessageBox::Yes);
    refresh();
    vcs().on_discard_all();
    settle();
    EXPECT_EQ("one\ntwo\nthree\n", repo.read("a.txt"));
}

TEST_F(SourceControlWindow, DiscardReloadsAnOpenRichTab) {
    // The codec goes into the shared host and stays there for later tests; the static keeps it
    // from being loaded twice.
    static const bool rtf =
        git_host().load(fs::path(QEL_BUILT_PLUGIN_DIR) / "libcodec_rtf.so") != nullptr;
    ASSERT_TRUE(rtf);
    // Fills a table shared by the whole process, which the last line of the test empties again for
    // the tests after it.
    install_viewer_kinds();
    repo.commit("note.rtf", "{\\rtf1\\ansi committed words\\par}");
    activate(root());
    repo.write("note.rtf", "{\\rtf1\\ansi changed\\par}");
    ASSERT_TRUE(window->open_file(path("note.rtf"), false, std::nullopt));
    auto* tab = qobject_cast<RichEditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    EXPECT_EQ(QStringLiteral("changed"), tab->document()->toPlainText());
    refresh();
    prompts->answers.insert("Discard changes", QMessageBox::Yes);
    vcs().on_discard_file(path("note.rtf"));
    settle();
    // Unlike the dirty text tab of the test before, this tab has no edits to lose, so it takes up
    // the restored file and stays unmodified.
    EXPECT_EQ(QStringLiteral("committed words"), tab->document()->toPlainText());
    EXPECT_FALSE(tab->is_dirty());
    tab_kinds() = {};
}

TEST_F(SourceControlWindow, IgnoreAgreesWithGitCheckIgnore) {
    activate(root());
    // In an ignore pattern "[1]" is a character class. Written unescaped, this name would match
    // "run 1.log" and miss the file itself, so both names are checked below.
    repo.write("logs/run [1].log", "x\n");
    vcs().on_ignore_file(path("logs/run [1].log"));
    settle();
    EXPECT_EQ("Added run [1].log to .gitignore", status());
    const auto check_ignore = [&](const std::string& name) {
        // check-ignore exits with 0 for an ignored path and 1 for one that is not. Starting at -1
        // keeps a command that never ran from passing as either.
        int rc = -1;
        git_test::shell("git -C " + git_test::quoted(repo.root().string()) + " check-ignore -q " + git_test::quoted(name), &rc);
        return rc;
    };
    EXPECT_EQ(0, check_ignore("logs/run [1].log"));
    EXPECT_EQ(1, check_ignore("logs/run 1.log"));
}

TEST_F(SourceControlWindow, DiffRefusals) {
    activate(root());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        QString message;
    };
    // The sizes sit right on the limits: one byte over 16 MiB, and a NUL as the last of the first
    // 8192 bytes. A plain open of a FIFO for reading blocks until a writer comes, so reading it
    // like a normal file would hang the operation and make settle() time out.
    const QList<Case> cases = {
        {"missing", [](const fs::path&) {}, "File too large or missing for diff"},
        {"16 MiB + 1", [](const fs::path& p) { std::ofstream(p) << std::string(16 * 1024 * 1024 + 1, 'a'); },
         "File too large or missing for diff"},
        {"early NUL", [](const fs::path& p) { std::ofstream(p) << with_nul_at(8191); }, "Binary file \u2014 no text diff"},
        {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, "Cannot read %1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "refused" + std::to_string(n++);
        c.make(repo.path(name));
        // Axis 0 compares the working tree with the index, axis 1 the index with HEAD.
        vcs().open_diff(path(name), 0);
        settle();
        EXPECT_EQ(c.message.contains("%1") ? c.message.arg(path(name)) : c.message, status());
        EXPECT_EQ(nullptr, diff_tab());
    }
    // A name that reads as markup stays plain in the tab's tool tip.
    repo.commit("<b>bold</b>.txt", "x\n");
    repo.write("<b>bold</b>.txt", "y\n");
    vcs().open_diff(path("<b>bold</b>.txt"), 0);
    settle();
    ASSERT_NE(nullptr, diff_tab());
    // Escaped inside <qt>, the path is drawn letter for letter. A path without markup is set as it
    // is, as the axis test below shows.
    EXPECT_EQ("<qt>" + path("<b>bold</b>.txt").toHtmlEscaped() + "</qt>",
              window->tabs()->tabToolTip(window->tabs()->currentIndex()));
    // A NUL past the first 8192 bytes is text.
    repo.commit("late.txt", with_nul_at(8192) + "\n");
    std::ofstream(repo.path("late.txt"), std::ios::app) << "more\n";
    vcs().open_diff(path("late.txt"), 0);
    settle();
    EXPECT_NE(nullptr, diff_tab());
}

// A model loaded for a tab closed meanwhile is dropped.
TEST_F(SourceControlWindow, AnAnswerForAClosedTabIsDropped) {
    activate(root());
    repo.write("a.txt", "one\nTWO\nthree\n");
    vcs().open_diff(path("a.txt"), 0);
    settle();
    ASSERT_NE(nullptr, diff_tab());
    vcs().refresh_diff_tabs(path("a.txt"));
    // No event loop runs between the refresh and this delete, so the tab is gone before settle()
    // lets an answer through.
    delete diff_tab();
    settle();
    EXPECT_TRUE(vcs().diff_tabs().isEmpty());
    // The same again while the load of a new tab is on its way: the tab opens once.
    vcs().open_diff(path("a.txt"), 0);
    // Asked before the first load has been waited for, so a look at the open tabs alone could not
    // be relied on to find the duplicate.
    vcs().open_diff(path("a.txt"), 0);
    settle();
    EXPECT_EQ(1, vcs().diff_tabs().size());
}

TEST_F(SourceControlWindow, TheTabSwitchesAxisWhenItsOwnHasNothingLeft) {
    activate(root());
    repo.write("a.txt", "one\nTWO\nthree\n");
    vcs().open_diff(path("a.txt"), 0);
    settle();
    DiffView* view = diff_tab();
    ASSERT_NE(nullptr, view);
    EXPECT_EQ("a.txt \u2194 Index", window->tabs()->tabText(window->tabs()->currentIndex()));
    EXPECT_EQ(path("a.txt"), window->tabs()->tabToolTip(window->tabs()->currentIndex()));
    vcs().open_diff(path("a.txt"), 0);  // the same tab again
    settle();
    EXPECT_EQ(1, vcs().diff_tabs().size());
    emit view->stageRequested(path("a.txt"));
    settle();
    EXPECT_EQ("a.txt\n", repo.git("diff --cached --name-only"));
    // With the whole file staged, the working tree equals the index and axis 0 would be empty. The
    // same view moves to axis 1, and its one added line, "TWO", shows that the model was loaded
    // anew along with the title.
    EXPECT_EQ(1, view->axis());
    EXPECT_EQ("HEAD \u2194 a.txt", window->tabs()->tabText(window->tabs()->indexOf(view)));
    EXPECT_EQ(1, view->shown_model().added);
    // Unstaged again, it goes back to the working tree's side.
    emit view->unstageRequested(path("a.txt"));
    settle();
    EXPECT_EQ(0, view->axis());
    EXPECT_EQ(1, view->shown_model().added);
    EXPECT_EQ("a.txt \u2194 Index", window->tabs()->tabText(window->tabs()->indexOf(view)));
}

// Fault check: a hunk renumbered by an edit outside the editor is never applied under the old
// index; both changes stay.
TEST_F(SourceControlWindow, AStaleHunkIsRefusedAndBothChangesKept) {
    activate(root());
    repo.commit("long.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n");
    repo.write("long.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n");
    vcs().open_diff(path("long.txt"), 0);
    settle();
    DiffView* view = diff_tab();
    ASSERT_NE(nullptr, view);
    ASSERT_EQ(1, view->shown_model().hunks.size());
    // Edited outside after the paint: a new hunk 0 above the shown one.
    repo.write("long.txt", "ONE\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n");
    prompts->answers.insert("Discard hunk", QMessageBox::Yes);
    // The last argument is the hunk's index as shown. On disk, index 0 is by now the "ONE" change,
    // so going by the number alone would throw away a change the user has not seen.
    emit view->hunkApplyRequested(path("long.txt"), 2, 0);
    settle();
    EXPECT_EQ("Could not apply hunk", status());
    EXPECT_EQ("ONE\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n", repo.read("long.txt"));
    EXPECT_EQ(2, view->shown_model().hunks.size());  // refreshed
    // The fresh hunk 0 goes.
    emit view->hunkApplyRequested(path("long.txt"), 2, 0);
    settle();
    EXPECT_EQ("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n", repo.read("long.txt"));
    // No means no.
    prompts->answers.insert("Discard hunk", QMessageBox::No);
    emit view->hunkApplyRequested(path("long.txt"), 2, 0);
    settle();
    EXPECT_EQ("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n", repo.read("long.txt"));
}

TEST_F(SourceControlWindow, ChangeNavigationOnlyInTheTextEditor) {
    repo.write("a.txt", "one\nTWO\nthree\n");
    ASSERT_TRUE(window->open_file(path("a.txt"), false, std::nullopt));
    auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, tab);
    // Navigation needs the marks, which arrive in the background after the file is opened.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->next_change().found; }, 20000));
    window->on_action_next_change();
    EXPECT_EQ("Change 1 of 1", status());
    activate(root());
    vcs().open_diff(path("a.txt"), 0);
    settle();
    ASSERT_NE(nullptr, diff_tab());
    window->on_action_prev_change();
    EXPECT_EQ("Change navigation is available in the text editor", status());
}

// The commit's hook waits for the test: meanwhile the window paints and answers, then the commit
// lands. A second commit asked while it runs is ignored.
class PaintCounter : public QWidget {
  public:
    // Rises in paintEvent(), which needs the window's thread to be free to handle events.
    int paints = 0;

  protected:
    void paintEvent(QPaintEvent*) override {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::red);
    }
};

TEST_F(SourceControlWindow, ASlowCommitLeavesTheWindowPainting) {
    activate(root());
    refresh();
    repo.git("config user.name Tester");
    repo.git("config user.email tester@example.org");
    const fs::path go = repo.root() / "go";
    // The commit cannot end before the test writes the file "go", so all checks up to that point
    // happen while it runs.
    repo.write(".git/hooks/pre-commit", "#!/bin/sh\nsleep 2\nwhile [ ! -e " + git_test::quoted(go.string()) + " ]; do sleep 0.05; done\n");
    // Git skips a hook that is not executable, and the commit would then finish at once.
    fs::permissions(repo.path(".git/hooks/pre-commit"), fs::perms::owner_all);
    repo.write("a.txt", "slow\n");
    repo.git("add a.txt");
    PaintCounter probe;
    probe.resize(20, 20);
    probe.show();
    QApplication::processEvents();
    const std::string head = repo.git("rev-parse HEAD");
    vcs().on_commit("slow");
    vcs().on_commit("second");
    EXPECT_EQ(1, vcs().operations_in_flight());
    const int before = probe.paints;
    // update() merely schedules a paint, so the count grows only if the event loop still turns
    // during the commit.
    probe.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.paints > before; }, 20000));
    // Still in flight with HEAD unmoved: the paint came during the commit, not after it.
    EXPECT_EQ(1, vcs().operations_in_flight());
    EXPECT_EQ(head, repo.git("rev-parse HEAD"));
    repo.write("go", "");
    settle();
    EXPECT_EQ("Committed", status());
    EXPECT_EQ("slow\n", repo.git("log -1 --format=%s"));
    // Counts the commits since the old HEAD; 1 means that the second request was not queued for
    // later either. The hash is cut to its 40 digits to drop the newline of git's output.
    EXPECT_EQ("1\n", repo.git("rev-list --count HEAD ^" + head.substr(0, 40)));
}

}  // namespace
}  // namespace qel_app::test
