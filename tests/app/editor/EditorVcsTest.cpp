// The text tab's version control: marks and branch from the git provider in temporary
// repositories, the recompute job, moves between changes, the hunk popover's placement, revert
// and stage, and one run end to end in the test host window. A scripted provider stands in
// where a test needs to hold a job or choose a hunk.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <tuple>

#include "app/editor/DiffPeekPopover.h"
#include "app/editor/ExternalChangeBanner.h"
#include "app/frame/ThemeManager.h"
#include "tests/app/TempHome.h"
#include "tests/app/editor/EditorWidgetSupport.h"
#include "tests/app/editor/TestHostWindow.h"
#include "tests/app/editor/WidgetTestSupport.h"
#include "tests/plugins/git_status/GitRepo.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

namespace fs = std::filesystem;
using git_test::GitRepo;
using test::doc_text;
using test::write_bytes;
using Marks = std::vector<std::tuple<int, int, int>>;

// Kinds are 0 for added, 1 for changed and 2 for removed; lines count from zero. Tuples can be
// compared with literal lists and are printed when a check fails.
Marks marks_of(const TextView& view) {
    Marks marks;
    for (const DiffHunk& h : view.diff_hunks()) marks.emplace_back(h.kind, h.first_line, h.line_count);
    return marks;
}

// git's hunks without context, as marks by the gutter's rule.
Marks oracle_marks(const std::string& diff) {
    Marks marks;
    const std::regex header(R"(^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@)");
    std::smatch m;
    std::istringstream in(diff);
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, header)) continue;
        // git leaves a count out when it is 1, so a missing group means one line, not none.
        const int b = m[2].matched ? std::stoi(m[2]) : 1;
        const int c = std::stoi(m[3]);
        const int d = m[4].matched ? std::stoi(m[4]) : 1;
        // No old lines means added, no new lines means removed, anything else changed. git counts
        // from one, so "@@ -0,0 +1,2 @@" becomes (0, 0, 2). For a removal git names the line
        // before the gap, and that number is also the zero-based index of the line after it: "@@
        // -12 +13,0 @@" becomes (2, 13, 1).
        if (b == 0)
            marks.emplace_back(0, std::max(0, c - 1), d);
        else if (d == 0)
            marks.emplace_back(2, c, 1);
        else
            marks.emplace_back(1, std::max(0, c - 1), d);
    }
    return marks;
}

// One manager serves all the tests that ask for it. The plugin is loaded on the first call; a
// failed load is not tried again, and each later call reports it once more.
editor::PluginManager& git_plugins() {
    static editor::PluginManager plugins;
    static bool loaded = plugins.load(fs::path(QEL_BINARY).parent_path() / "plugins" / "libgit_status.so") != nullptr;
    EXPECT_TRUE(loaded);
    return plugins;
}

// The provider behind this manager takes its answers from the files of a Script, so one must exist
// and be filled before a tab loads a file.
editor::PluginManager& scripted_plugins() {
    static editor::PluginManager plugins;
    static bool loaded = plugins.load(fs::path(QEL_WRITER_PLUGIN_DIR) / "libfixture_vcs_script.so") != nullptr;
    EXPECT_TRUE(loaded);
    return plugins;
}

std::string numbered(int lines, const char* eol = "\n") {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + eol;
    return text;
}

// Byte offset of the first match. A needle that is not in the text gives npos, which is no usable
// offset, so callers must look for text they know is there.
uint64_t offset_of(const EditorWidget& tab, const std::string& needle) {
    return doc_text(*tab.document()).find(needle);
}

// The scripted provider's folder, named to it through the environment.
class Script {
  public:
    // The variable holds for the whole process, so there can be one Script at a time. The folder
    // is a member and already exists when this body runs.
    Script() { qputenv("QEL_VCS_FIXTURE_DIR", dir.path().toUtf8()); }
    ~Script() { qunsetenv("QEL_VCS_FIXTURE_DIR"); }
    void set(const char* name, const std::string& text) const { write_bytes(file(name), text); }
    void remove(const char* name) const { fs::remove(file(name)); }
    // The provider logs one line per call, so counting line breaks counts calls.
    int calls() const {
        const std::string log = test::read_bytes(file("calls"));
        return int(std::count(log.begin(), log.end(), '\n'));
    }
    std::string file(const char* name) const { return dir.filePath(QString::fromLatin1(name)).toStdString(); }
    QTemporaryDir dir;
};

// The temporary home and the isolated git settings keep the user's own configuration from changing
// what git reports.
class EditorVcs : public ::testing::Test {
  protected:
    void SetUp() override { git_test::isolate_git_config(); }
    test::TempHome home;
};

TEST_F(EditorVcs, MarksAgreeWithGitAndBranchIsTheSymbolicRef) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CRLF" : "LF");
        GitRepo repo;
        repo.commit("f.txt", numbered(12, eol));
        repo.git("checkout -q -b topic");
        auto tab = test::make_tab(git_plugins());
        QSignalSpy branches(tab.get(), &EditorWidget::branchChanged);
        ASSERT_EQ(0, test::load(*tab, repo.path("f.txt").string()));
        // Branch and marks come from a job and arrive later, so they are polled.
        QTRY_COMPARE(tab->branch(), QString::fromStdString(git_test::trimmed(repo.git("symbolic-ref --short HEAD"))));
        EXPECT_EQ(branches.last().at(0).toString(), QStringLiteral("topic"));
        EXPECT_TRUE(tab->view()->diff_hunks().empty());

        // Added at the start, changed in the middle, removed at the end.
        editor::Document& doc = *tab->document();
        const std::string e(eol);
        // Each offset is looked up again, because the edit before it may have moved the text.
        doc.erase(offset_of(*tab, "line 12"), ("line 12" + e).size());
        // Takes the six letters and leaves the line break, so the line stays as an empty one. The
        // next edit fills it, and git sees one changed line instead of a removal and an addition.
        doc.erase(offset_of(*tab, "line 6"), 6);
        doc.insert(offset_of(*tab, e + "line 7") , "line six");
        doc.insert(0, "first" + e + "second" + e);
        // git compares the file on disk, so the edits must be there before it is asked.
        ASSERT_TRUE(tab->save());
        const Marks expected = oracle_marks(repo.git("diff -U0 HEAD -- f.txt"));
        ASSERT_EQ(expected.size(), 3u);
        QTRY_COMPARE(marks_of(*tab->view()), expected);
    }
}

TEST_F(EditorVcs, OutsideARepositoryTheGutterStaysEmpty) {
    GitRepo repo;
    repo.commit("f.txt", "a\n");
    // The file stays and just the repository goes, so the provider has a real path to answer for
    // and nothing to compare it with.
    fs::remove_all(repo.root() / ".git");
    auto tab = test::make_tab(git_plugins());
    ASSERT_EQ(0, test::load(*tab, repo.path("f.txt").string()));
    // The job started by the load has to end first, or the count taken next could still change.
    QTRY_VERIFY(!tab->vcs_job_running());
    const uint64_t jobs = tab->vcs_jobs_started();
    test::type(*tab, QStringLiteral("changed "));
    tab->recompute_vcs();
    // A job is started even here, and it is its answer that leaves the gutter empty.
    EXPECT_EQ(tab->vcs_jobs_started(), jobs + 1);
    QTRY_VERIFY(!tab->vcs_job_running() && !tab->vcs_recompute_pending());
    EXPECT_TRUE(tab->view()->diff_hunks().empty());
    EXPECT_TRUE(tab->branch().isEmpty());
}

TEST_F(EditorVcs, NoMarksAndNoBranchForUntitledLargeAndHugeTabs) {
    Script script;
    // The script has a mark for whatever it is asked, so an empty gutter below means that the tab
    // did not ask.
    script.set("marks", "1 0 1\n");
    QTemporaryDir dir;
    auto tab = test::make_tab(scripted_plugins());
    tab->start_untitled(editor::encoding::TextEncoding::Utf8);
    tab->recompute_vcs();
    EXPECT_EQ(tab->vcs_jobs_started(), 0u);

    const std::string small = dir.filePath("small.txt").toStdString();
    write_bytes(small, "a\nb\n");
    ASSERT_EQ(0, test::load(*tab, small));
    // Shows that the script works for a normal file; without this the empty results further down
    // would prove nothing.
    QTRY_COMPARE(marks_of(*tab->view()), (Marks{{1, 0, 1}}));
    QTRY_COMPARE(tab->branch(), QStringLiteral("fixture"));

    const std::string large = dir.filePath("large.txt").toStdString();
    write_bytes(large, std::string(editor::kLargeTextBytes + 10, 'x'));
    const std::string huge = dir.filePath("huge.txt").toStdString();
    write_bytes(huge, "x\n");
    // Grows the two-byte file to the huge size without writing all that data.
    fs::resize_file(huge, editor::kHugeSliceBytes);
    for (const std::string& path : {large, huge}) {
        SCOPED_TRACE(path);
        // Going back to the small file gives the tab a branch to lose in each round. Its job must
        // have ended before the next load, so that the job count stays still.
        ASSERT_EQ(0, test::load(*tab, small));
        QTRY_COMPARE(tab->branch(), QStringLiteral("fixture"));
        QTRY_VERIFY(!tab->vcs_job_running());
        QSignalSpy branches(tab.get(), &EditorWidget::branchChanged);
        ASSERT_EQ(0, test::load(*tab, path));
        ASSERT_NE(tab->document()->mode(), editor::DocumentMode::Normal);
        const uint64_t jobs = tab->vcs_jobs_started();
        tab->recompute_vcs();
        EXPECT_EQ(tab->vcs_jobs_started(), jobs);
        EXPECT_TRUE(tab->view()->diff_hunks().empty());
        EXPECT_TRUE(tab->branch().isEmpty());
        // Losing the branch must also be announced, with an empty name, so that listeners do not
        // keep showing the old one.
        ASSERT_GE(branches.count(), 1);
        EXPECT_EQ(branches.last().at(0).toString(), QString());
    }
}

TEST_F(EditorVcs, EditsDuringARunningJobGiveExactlyOneMoreJob) {
    Script script;
    script.set("marks", "0 0 1\n");
    // While this file exists the provider does not return, which keeps the first job running for
    // as long as the test needs it.
    script.set("hold", "");
    QTemporaryDir dir;
    const std::string file = dir.filePath("f.txt").toStdString();
    write_bytes(file, "a\nb\n");
    auto tab = test::make_tab(scripted_plugins());
    ASSERT_EQ(0, test::load(*tab, file));
    QTRY_COMPARE(script.calls(), 1);
    EXPECT_TRUE(tab->vcs_job_running());
    // Five requests during one job must merge into a single pending one instead of queueing five.
    for (int i = 0; i < 5; ++i) {
        test::type(*tab, QStringLiteral("x"));
        tab->recompute_vcs();  // as the timer does after each pause
    }
    EXPECT_TRUE(tab->vcs_recompute_pending());
    // The edits also started the timer. It has to run out while the job is still held; if it fired
    // after the release it could start a third job and spoil the count.
    QTRY_VERIFY(!tab->vcs_timer_active());
    script.remove("hold");
    QTRY_COMPARE(script.calls(), 2);
    QTRY_VERIFY(!tab->vcs_job_running());
    EXPECT_FALSE(tab->vcs_recompute_pending());
    EXPECT_EQ(tab->vcs_jobs_started(), 2u);
    EXPECT_EQ(marks_of(*tab->view()), (Marks{{0, 0, 1}}));
}

TEST_F(EditorVcs, NextAndPreviousChangeWrapAround) {
    Script script;
    script.set("marks", "1 8 1\n0 2 1\n2 5 1\n");
    QTemporaryDir dir;
    const std::string file = dir.filePath("f.txt").toStdString();
    write_bytes(file, numbered(12));
    auto tab = test::make_tab(scripted_plugins());
    ASSERT_EQ(0, test::load(*tab, file));
    QTRY_COMPARE(tab->view()->diff_hunks().size(), size_t(3));
    const editor::PieceTable& t = tab->document()->table();
    struct Step {
        bool forward;
        int line, ordinal;
    };
    // From the top of the file the moves reach 2, 5 and 8, then wrap to 2. Going back from there
    // wraps to 8 and then reaches 5. The ordinal is the change's place in line order, starting at
    // one.
    for (const Step& s : {Step{true, 2, 1}, Step{true, 5, 2}, Step{true, 8, 3}, Step{true, 2, 1}, Step{false, 8, 3},
                          Step{false, 5, 2}}) {
        const ChangeNavigation n = tab->goto_change(s.forward);
        EXPECT_TRUE(n.found);
        EXPECT_EQ(n.line, s.line);
        EXPECT_EQ(n.ordinal, s.ordinal);
        EXPECT_EQ(n.total, 3);
        // Caret and anchor both at the line's start: a move leaves no selection behind.
        EXPECT_EQ(tab->view()->selections().ranges[0].caret, t.line_start(uint32_t(s.line)));
        EXPECT_EQ(tab->view()->selections().ranges[0].anchor, t.line_start(uint32_t(s.line)));
    }
    // With no changes left a move must report nothing and leave the caret alone.
    tab->view()->set_diff_hunks({});
    test::place_caret(*tab, 3);
    EXPECT_FALSE(tab->next_change().found);
    EXPECT_EQ(tab->view()->selections().ranges[0].caret, 3u);
}

// Members are destroyed from the last to the first, so the tab goes while the script's folder and
// variable are still there. Tests write the marks before they call open(), since loading the file
// already asks for them.
class EditorVcsPopover : public EditorVcs {
  protected:
    void open(const std::string& text) {
        file = dir.filePath("f.txt").toStdString();
        write_bytes(file, text);
        // A second call replaces the tab and so destroys the one before it, with its popover.
        tab = test::make_tab(scripted_plugins());
        tab->resize(700, 400);
        tab->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        ASSERT_EQ(0, test::load(*tab, file));
        QTRY_VERIFY(!tab->view()->diff_hunks().empty());
    }
    // Can be null until a hunk has been shown, so a test that polls for the popover checks the
    // pointer first.
    DiffPeekPopover* popover() const { return tab->hunk_popover(); }

    Script script;
    QTemporaryDir dir;
    std::string file;
    std::unique_ptr<EditorWidget> tab;
};

TEST_F(EditorVcsPopover, ContentRevertAsOneUndoStepAndAnEditHidesIt) {
    script.set("marks", "1 1 2\n");
    // The first line repeats the hunk's kind, first line and line count; the old text follows byte
    // for byte. One old line ends in CRLF and the other in LF, to show that a revert does not even
    // them out.
    script.set("hunk", "1 1 2\nold a\r\nold b\n");
    open("l0\nnew1\nnew2\nl3\n");
    // Offset 13 is the start of "l3": 3 bytes for the first line and 5 for each of the next two.
    // The undo below has to bring the caret back there.
    test::place_caret(*tab, 13);
    tab->show_hunk_popover(1, tab->view()->row_rect(1), true);
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_NE(popover(), nullptr);
    ASSERT_TRUE(popover()->isVisible());
    const DiffPeek& peek = popover()->peek();
    EXPECT_EQ(peek.base_label, QStringLiteral("fix1234"));
    EXPECT_EQ(peek.kind, 1);
    // The popover shows lines without their endings, while the revert below writes the stored
    // bytes with them.
    EXPECT_EQ(peek.removed_lines, (QStringList{"old a", "old b"}));
    EXPECT_EQ(peek.added_lines, (QStringList{"new1", "new2"}));
    EXPECT_TRUE(peek.pinned);
    EXPECT_TRUE(peek.can_revert);
    EXPECT_TRUE(peek.can_stage);

    emit popover()->revertRequested();
    EXPECT_EQ(doc_text(*tab->document()), "l0\nold a\r\nold b\nl3\n");
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_FALSE(tab->hunk_open());
    // A single undo must restore the text, the caret and the clean state, so the revert cannot be
    // an erase and an insert in separate steps.
    tab->undo();
    EXPECT_EQ(doc_text(*tab->document()), "l0\nnew1\nnew2\nl3\n");
    EXPECT_EQ(tab->view()->selections().ranges[0].caret, 13u);
    EXPECT_FALSE(tab->is_dirty());

    // A dirty tab greys Stage; an edit hides the popover at once.
    test::type(*tab, QStringLiteral("z"));
    tab->show_hunk_popover(1, tab->view()->row_rect(1), false);
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_TRUE(popover()->isVisible());
    EXPECT_FALSE(popover()->peek().can_stage);
    EXPECT_EQ(popover()->toolTip(), QStringLiteral("Save the file to stage this hunk"));
    test::type(*tab, QStringLiteral("y"));
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_FALSE(tab->hunk_open());

    // Read-only: no Revert, and the request does nothing.
    tab->set_read_only(true);
    tab->show_hunk_popover(1, tab->view()->row_rect(1), true);
    QTRY_VERIFY(!tab->hunk_pending());
    EXPECT_FALSE(popover()->peek().can_revert);
    const std::string before = doc_text(*tab->document());
    // Calls the action directly, past the button, because the rule must hold there too.
    tab->revert_open_hunk();
    EXPECT_EQ(doc_text(*tab->document()), before);
}

TEST_F(EditorVcsPopover, RemovedLinesRevertInsertsThemBeforeTheMarkedLine) {
    script.set("marks", "2 1 1\n");
    script.set("hunk", "2 1 0\ngone 1\ngone 2\n");
    open("keep\nafter\n");
    tab->show_hunk_popover(1, tab->view()->row_rect(1), true);
    QTRY_VERIFY(!tab->hunk_pending());
    EXPECT_EQ(popover()->peek().kind, 2);
    EXPECT_TRUE(popover()->peek().added_lines.isEmpty());
    tab->revert_open_hunk();
    EXPECT_EQ(doc_text(*tab->document()), "keep\ngone 1\ngone 2\nafter\n");
}

TEST_F(EditorVcsPopover, RevertInACrlfFileKeepsItsLineEndingsOnDisk) {
    script.set("marks", "1 1 1\n");
    script.set("hunk", "1 1 1\nold\r\n");
    open("a\r\nnew\r\nb\r\n");
    tab->show_hunk_popover(1, tab->view()->row_rect(1), true);
    QTRY_VERIFY(!tab->hunk_pending());
    EXPECT_EQ(popover()->peek().removed_lines, QStringList{"old"});
    EXPECT_EQ(popover()->peek().added_lines, QStringList{"new"});
    tab->revert_open_hunk();
    ASSERT_TRUE(tab->save());
    // Compared as bytes on disk, since the popover's lines no longer show which ending they had.
    EXPECT_EQ(test::read_bytes(file), "a\r\nold\r\nb\r\n");
}

// The marks in the gutter's right edge: added, changed and removed lines in their theme colours
// (app-output/editor-tab-vcs-marks-slate-*.png).
TEST_F(EditorVcsPopover, MarksArePaintedInTheGutterInDarkAndLight) {
    script.set("marks", "0 1 2\n1 4 1\n2 6 1\n");
    for (const char* scheme : {"dark", "light"}) {
        SCOPED_TRACE(scheme);
        // Set before open() so that the new tab is built under this theme; palette and style sheet
        // are then applied to it explicitly.
        const ThemeManager& theme = test::use_theme(QStringLiteral("slate"), QString::fromLatin1(scheme));
        open(numbered(10));
        tab->setPalette(make_ui_palette(theme));
        tab->setStyleSheet(build_style_sheet(theme));
        TextView* view = tab->view();
        QTRY_COMPARE(view->diff_hunks().size(), size_t(3));
        const test::Grab grab(view->viewport());
        grab.save(QStringLiteral("editor-tab-vcs-marks-slate-%1").arg(QString::fromLatin1(scheme)));
        // Three pixels in from the gutter's right edge, a column that lies within the marks.
        const int x = view->gutter_width() - 3;
        const auto at = [&](int line) { return grab.pixel(x, view->row_rect(uint32_t(line)).center().y()); };
        EXPECT_EQ(at(1), theme.add);
        EXPECT_EQ(at(2), theme.add);
        EXPECT_EQ(at(4), theme.warn);
        EXPECT_EQ(at(6), theme.del);
        EXPECT_NE(at(3), theme.add);
        EXPECT_NE(at(7), theme.del);
    }
    test::restore_default_theme();
}

TEST_F(EditorVcsPopover, PlacedBelowTheRowFlippedNearTheBottomAndKeptInside) {
    script.set("marks", "1 0 1\n");
    script.set("hunk", "1 0 1\nold\n");
    open("one\ntwo\n");
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen->availableGeometry();
    const QRect row = tab->view()->row_rect(0);
    QWidget* viewport = tab->view()->viewport();

    tab->move(available.left() + 20, available.top() + 20);
    QTRY_COMPARE(tab->pos(), QPoint(available.left() + 20, available.top() + 20));
    tab->show_hunk_popover(0, row, false);
    QTRY_VERIFY(!tab->hunk_pending());
    // With room on all sides the popover starts 60 pixels right of the row's left edge and 4 below
    // its bottom.
    EXPECT_EQ(popover()->pos(), viewport->mapToGlobal(QPoint(row.left() + 60, row.bottom() + 4)));
    EXPECT_EQ(popover()->size(), popover()->sizeHint());

    struct Case {
        const char* name;
        QPoint window;
    };
    // Each window position takes away the room on one side. 40 pixels above the bottom nothing
    // fits below the row, so the popover goes 4 above it. At the right and left it stays next to
    // the row but is pushed back to 4 pixels inside the screen.
    for (const Case& c : {Case{"bottom", QPoint(available.left() + 20, available.bottom() - 40)},
                          Case{"right", QPoint(available.right() - 300, available.top() + 20)},
                          Case{"left", QPoint(available.left() - 200, available.top() + 20)}}) {
        SCOPED_TRACE(c.name);
        tab->move(c.window);
        // The popover is placed from the window's real position, so the move has to have taken
        // effect before it is asked for.
        QTRY_COMPARE(tab->pos(), c.window);
        tab->show_hunk_popover(0, row, false);
        QTRY_VERIFY(!tab->hunk_pending());
        const QRect g = popover()->geometry();
        if (std::string(c.name) == "bottom") {
            EXPECT_EQ(g.topLeft(), viewport->mapToGlobal(QPoint(row.left() + 60, row.top() - g.height() - 4)));
        } else if (std::string(c.name) == "right") {
            EXPECT_EQ(g.right(), available.right() - 4);
        } else {
            EXPECT_EQ(g.left(), available.left() + 4);
        }
        EXPECT_LE(g.bottom(), available.bottom());
    }
}

// A preview opened by hovering closes when the pointer leaves and installs no event filter. One
// opened by a click is pinned, installs the filter and stays until it is dismissed.
TEST_F(EditorVcsPopover, HoverOpensAPreviewThatClosesOnLeavingAndAPinnedOneStays) {
    script.set("marks", "1 0 1\n1 3 1\n");
    script.set("hunk", "1 0 1\nold\n");
    open("a\nb\nc\nd\n");
    tab->on_gutter_hovered(0, tab->view()->row_rect(0));
    // The line is noted at once; the popover follows after a delay.
    EXPECT_EQ(tab->hovered_gutter_line(), 0);
    QTRY_VERIFY(popover() != nullptr && popover()->isVisible());
    EXPECT_FALSE(popover()->pinned());
    EXPECT_FALSE(popover()->filter_installed());
    tab->on_gutter_hover_left();
    EXPECT_FALSE(popover()->isVisible());
    EXPECT_EQ(tab->hovered_gutter_line(), -1);

    tab->on_gutter_clicked(0, tab->view()->row_rect(0));
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_TRUE(popover()->isVisible());
    EXPECT_TRUE(popover()->pinned());
    EXPECT_TRUE(popover()->filter_installed());
    const QPoint at = popover()->pos();
    tab->on_gutter_hovered(3, tab->view()->row_rect(3));
    EXPECT_EQ(tab->hovered_gutter_line(), -1);
    tab->on_gutter_hover_left();
    QTest::qWait(450);  // past the hover delay: nothing may replace the pinned popover
    EXPECT_TRUE(popover()->isVisible());
    EXPECT_TRUE(popover()->pinned());
    EXPECT_EQ(popover()->pos(), at);
    emit popover()->dismissed();
    EXPECT_FALSE(tab->hunk_open());
    EXPECT_FALSE(popover()->isVisible());
}

// Asking for the hunk at a line never runs the provider on the GUI thread: the marks of the
// current revision tell which lines have one, a hunk's old lines are asked on the pool once per
// revision, and after an edit both are asked again there.
TEST_F(EditorVcsPopover, HunksAreAskedOnThePoolOncePerRevision) {
    script.set("marks", "1 0 1\n1 3 1\n");
    script.set("hunk", "1 0 1\nold\n");
    open("a\nb\nc\nd\n");
    // The provider writes the kind of thread it runs on for each call, so the logs show both how
    // often it was asked and that it was a worker. Requests for marks and for a hunk's old lines
    // are logged apart.
    const auto calls = [&] { return test::read_bytes(script.file("calls")); };
    const auto hunk_calls = [&] { return test::read_bytes(script.file("hunk_calls")); };

    tab->show_hunk_popover(1, tab->view()->row_rect(1), true);  // no mark on that line
    EXPECT_FALSE(tab->hunk_pending());
    EXPECT_FALSE(tab->hunk_open());
    EXPECT_EQ(hunk_calls(), "");

    // The second round asks for the same line of the same revision and must be answered from what
    // the first one fetched, hence one entry for two rounds.
    for (int round = 0; round < 2; ++round) {
        tab->show_hunk_popover(0, tab->view()->row_rect(0), true);
        QTRY_VERIFY(!tab->hunk_pending());
        ASSERT_TRUE(tab->hunk_open());
        tab->hide_hunk_popover();
    }
    EXPECT_EQ(hunk_calls(), "worker\n");

    // Another hunk has old lines of its own, so the same revision costs one more call.
    tab->on_gutter_hovered(3, tab->view()->row_rect(3));
    QTRY_VERIFY(popover()->isVisible());
    tab->on_gutter_hover_left();
    EXPECT_EQ(hunk_calls(), "worker\nworker\n");

    test::type(*tab, QStringLiteral("x"));
    tab->show_hunk_popover(0, tab->view()->row_rect(0), true);
    EXPECT_TRUE(tab->hunk_pending());  // until the refresh of the edited text is in
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_TRUE(tab->hunk_open());
    EXPECT_EQ(calls(), "worker\nworker\n");
    EXPECT_EQ(hunk_calls(), "worker\nworker\nworker\n");
}

TEST_F(EditorVcs, StageIsRefusedWhileDirtyOrWhileAChangeOnDiskIsUnanswered) {
    GitRepo repo;
    repo.commit("f.txt", numbered(5));
    // The file differs from the commit by one added line at the top, so there is a hunk that could
    // be staged if nothing forbade it.
    repo.write("f.txt", "changed\n" + numbered(5));
    auto tab = test::make_tab(git_plugins());
    tab->resize(700, 400);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(0, test::load(*tab, repo.path("f.txt").string()));
    QTRY_COMPARE(marks_of(*tab->view()), (Marks{{0, 0, 1}}));
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    QSignalSpy changed(tab.get(), &EditorWidget::sourceControlChanged);

    // Stands in for a change on disk. The tab itself is clean here, so the unanswered question is
    // the one reason to refuse.
    emit tab->externalChangeDetected();
    ASSERT_TRUE(tab->external_change_pending());
    tab->show_hunk_popover(0, tab->view()->row_rect(0), true);
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_TRUE(tab->hunk_open());
    emit tab->hunk_popover()->stageRequested();
    EXPECT_FALSE(tab->hunk_open());
    // Answers the question, which leaves the unsaved edit as the one reason to refuse in the
    // second half.
    tab->external_banner()->dismiss();

    test::place_caret(*tab, tab->document()->table().size());
    test::type(*tab, QStringLiteral("tail\n"));
    // Once the view has scrolled to the caret (a scroll drops a popover asked for) and the marks
    // of the edited text are in.
    QTRY_COMPARE(marks_of(*tab->view()), (Marks{{0, 0, 1}, {0, 6, 1}}));
    tab->show_hunk_popover(0, tab->view()->row_rect(0), true);
    QTRY_VERIFY(!tab->hunk_pending());
    ASSERT_TRUE(tab->hunk_open());
    emit tab->hunk_popover()->stageRequested();
    EXPECT_FALSE(tab->hunk_open());
    // Both refusals are silent: nothing in git's index, no message and no signal.
    EXPECT_EQ(repo.git("diff --cached -- f.txt"), "");
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(EditorVcs, StagingTellsThePathAsItIsAndASecondStageFindsNothingLeft) {
    GitRepo repo;
    // A backslash is an ordinary character in a file name here and must reach git and the signal
    // unchanged, neither escaped nor taken for a separator.
    const std::string name = "back\\slash.txt";
    repo.commit(name, numbered(5));
    repo.write(name, numbered(5) + "more\n");
    auto tab = test::make_tab(git_plugins());
    tab->resize(700, 400);
    tab->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
    ASSERT_EQ(0, test::load(*tab, repo.path(name).string()));
    QTRY_COMPARE(marks_of(*tab->view()), (Marks{{0, 5, 1}}));
    QSignalSpy messages(tab.get(), &EditorWidget::statusMessage);
    QSignalSpy changed(tab.get(), &EditorWidget::sourceControlChanged);
    // Marks compare the text with HEAD and not with the index, so the hunk keeps its mark after
    // staging and can be opened again. The second attempt then finds it in the index already.
    for (const char* expected : {"Hunk staged", "Changes in this hunk are already staged"}) {
        tab->show_hunk_popover(5, tab->view()->row_rect(5), true);
        QTRY_VERIFY(!tab->hunk_pending());
        ASSERT_TRUE(tab->hunk_open());
        emit tab->hunk_popover()->stageRequested();
        EXPECT_FALSE(tab->hunk_popover()->isVisible());
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.takeLast().at(0).toString(), QString::fromLatin1(expected));
    }
    // The second attempt changed nothing, so it must not make listeners refresh.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString::fromStdString(repo.path(name).string()));
    EXPECT_NE(repo.git("diff --cached -- " + git_test::quoted(name)).find("+more"), std::string::npos);
}

// In the test host window: revert two edits by clicking their marks, save, and the file equals
// HEAD; edit two places, save, stage one through its mark; the next change wraps.
TEST_F(EditorVcs, EndToEndInTheHostWindow) {
    GitRepo repo;
    const std::string base = numbered(30);
    repo.commit("f.txt", base);
    test::TestHostWindow host(git_plugins());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    host.activateWindow();
    ASSERT_EQ(0, host.open(repo.path("f.txt")));
    EditorWidget* tab = host.current();
    TextView* view = tab->view();
    QTRY_COMPARE(tab->branch(), QStringLiteral("main"));

    const auto edit_two_places = [&] {
        test::place_caret(*tab, offset_of(*tab, "line 3\n") + 6);
        test::type(*tab, QStringLiteral(" edited"));
        test::place_caret(*tab, offset_of(*tab, "line 25\n") + 8);
        test::type(*tab, QStringLiteral("inserted\n"));
    };
    const auto click_mark = [&](int line) {
        SCOPED_TRACE(line);
        // A row outside the view has no place to click on, so it is scrolled into view before its
        // position is read.
        tab->goto_line_column(line, 0, 2);  // in view
        const QRect row = view->row_rect(uint32_t(line));
        // Spaced like separate clicks, so no two of them make a double click.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(view->gutter_width() - 2, row.center().y()), 600);
        QTRY_VERIFY(!tab->hunk_pending());
        EXPECT_TRUE(tab->hunk_popover() != nullptr && tab->hunk_popover()->isVisible());
        EXPECT_TRUE(tab->hunk_popover()->pinned());
    };
    const auto save = [&] {
        QTest::keyClick(&host, Qt::Key_S, Qt::ControlModifier);
        if (tab->is_dirty()) host.save_action()->trigger();  // no shortcut without a focus window
        ASSERT_FALSE(tab->is_dirty());
    };

    edit_two_places();
    QTRY_COMPARE(marks_of(*view), (Marks{{1, 2, 1}, {0, 25, 1}}));
    // The lower change goes first, and removing its added line leaves the index of the upper one
    // as it was.
    for (const int line : {25, 2}) {
        click_mark(line);
        DiffPeekPopover* popover = tab->hunk_popover();
        QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, popover->revert_rect().center(), 600);
        EXPECT_FALSE(popover->isVisible());
        // The marks are computed again after each revert; the next click must wait for that, or it
        // would meet the old ones.
        QTRY_COMPARE(view->diff_hunks().size(), size_t(line == 25 ? 1 : 0));
    }
    EXPECT_EQ(doc_text(*tab->document()), base);
    save();
    int status = -1;
    // With --quiet git reports through its exit status, and 0 means no difference.
    repo.git("diff --quiet -- f.txt", &status);
    EXPECT_EQ(status, 0);
    QTRY_VERIFY(view->diff_hunks().empty());

    edit_two_places();
    save();
    QTRY_COMPARE(marks_of(*view), (Marks{{1, 2, 1}, {0, 25, 1}}));
    QSignalSpy changed(tab, &EditorWidget::sourceControlChanged);
    // Stages the lower of the two changes, so the checks below can tell a single hunk from the
    // whole file.
    click_mark(25);
    DiffPeekPopover* popover = tab->hunk_popover();
    QTest::mouseClick(popover, Qt::LeftButton, Qt::NoModifier, popover->stage_rect().center(), 600);
    EXPECT_EQ(host.last_message(), QStringLiteral("Hunk staged"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QString::fromStdString(repo.path("f.txt").string()));
    const std::string cached = repo.git("diff --cached -U0 -- f.txt");
    EXPECT_NE(cached.find("@@ -25,0 +26 @@"), std::string::npos) << cached;
    EXPECT_EQ(cached.find("edited"), std::string::npos) << cached;
    const std::string unstaged = repo.git("diff -U0 -- f.txt");
    EXPECT_NE(unstaged.find("+line 3 edited"), std::string::npos) << unstaged;
    EXPECT_EQ(unstaged.find("inserted"), std::string::npos) << unstaged;

    test::place_caret(*tab, tab->document()->table().size());
    const ChangeNavigation n = tab->next_change();
    EXPECT_TRUE(n.found);
    EXPECT_EQ(n.line, 2);
    EXPECT_EQ(n.ordinal, 1);
    EXPECT_EQ(n.total, 2);
}

}  // namespace
}  // namespace qel_app
