// Each command slot reaches the current tab through the operation of its kind: every tab answers
// the DocumentTab commands, only the text tab the text-only ones.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "WindowFakes.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "editor/Document.h"

namespace qel_app::test {

namespace {

// A viewer tab that records every operation the window calls, with a scripted save.
class RecordingTab : public FakeViewerTab {
  public:
    using FakeViewerTab::FakeViewerTab;

    // Operations in the order the window called them. Tests clear the list before a command, to
    // see that command's calls alone.
    QStringList calls;
    // What save() returns. Together with the flag below it scripts the outcomes of a save that the
    // window has to tell apart.
    bool save_result = true;
    bool cancelled = false;

    bool save() override {
        calls.append("save");
        return save_result;
    }
    bool save_cancelled() override {
        calls.append("save_cancelled");
        return cancelled;
    }
    // This and the overrides below only log their name, so a log with exactly one entry proves
    // that the command reached one operation and no other.
    void undo() override { calls.append("undo"); }
    void redo() override { calls.append("redo"); }
    void cut() override { calls.append("cut"); }
    void copy() override { calls.append("copy"); }
    void paste() override { calls.append("paste"); }
    void select_all() override { calls.append("select_all"); }
    void start_find() override { calls.append("start_find"); }
    void start_replace() override { calls.append("start_replace"); }
};

using Slot = void (MainWindow::*)();

// One command slot and what a viewer tab should see of it. The slot is a member pointer, so a
// single loop can run them all.
struct RouteCase {
    const char* name;
    Slot slot;
    const char* expected;  // the one operation a viewer tab sees; empty: none
};

const RouteCase kRoutes[] = {
    {"undo", &MainWindow::on_action_undo, "undo"},
    {"redo", &MainWindow::on_action_redo, "redo"},
    {"cut", &MainWindow::on_action_cut, "cut"},
    {"copy", &MainWindow::on_action_copy, "copy"},
    {"paste", &MainWindow::on_action_paste, "paste"},
    {"select all", &MainWindow::on_action_select_all, "select_all"},
    {"find", &MainWindow::on_action_find, "start_find"},
    {"replace", &MainWindow::on_action_replace, "start_replace"},
    {"find next", &MainWindow::on_action_find_next, ""},
    {"find previous", &MainWindow::on_action_find_prev, ""},
    {"next occurrence", &MainWindow::on_action_next_occurrence, ""},
    {"previous occurrence", &MainWindow::on_action_prev_occurrence, ""},
    {"toggle fold", &MainWindow::on_action_toggle_fold, ""},
    {"matching bracket", &MainWindow::on_action_goto_matching_bracket, ""},
    {"expand selection", &MainWindow::on_action_expand_selection, ""},
    {"shrink selection", &MainWindow::on_action_shrink_selection, ""},
    {"select line", &MainWindow::on_action_select_line, ""},
    {"go to line", &MainWindow::on_action_goto_line, ""},
    {"preview", &MainWindow::on_action_toggle_preview, ""},
};

class CommandRouting : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = make_window();
    }
    // The tab widget takes ownership of the new tab. The tab is added directly and not opened by
    // the window, so it has to be wired here, and it is made current because the slots act on the
    // current tab.
    RecordingTab* add_viewer(ViewerFacts::Kind kind, const QString& path = "/data/x") {
        auto* tab = new RecordingTab(kind, path, false);
        window->tabs()->addTab(tab, "");
        window->wire_tab(tab);
        window->tabs()->setCurrentWidget(tab);
        return tab;
    }
    // Reads the whole text from the document's table, so that checks look at the document and not
    // at what the widget shows.
    std::string text_of(EditorWidget* tab) const {
        const auto& table = tab->document()->table();
        return table.text(0, table.size());
    }

    std::unique_ptr<MainWindow> window;
};

// The viewers pile up, one per kind, with the newest current. The log is compared as a whole, so
// an extra operation fails the test just as a missing one does.
TEST_F(CommandRouting, ViewerTabsGetTheirOwnOperationAndNothingTextOnly) {
    for (ViewerFacts::Kind kind :
         {ViewerFacts::Kind::Table, ViewerFacts::Kind::Image, ViewerFacts::Kind::Pdf}) {
        RecordingTab* tab = add_viewer(kind);
        for (const RouteCase& c : kRoutes) {
            SCOPED_TRACE(std::string(c.name) + " on kind " + std::to_string(int(kind)));
            tab->calls.clear();
            (window.get()->*c.slot)();
            EXPECT_EQ(QString(c.expected).isEmpty() ? QStringList() : QStringList{c.expected},
                      tab->calls);
        }
        // The editing entries without a text tab: every entry still does nothing else.
        tab->calls.clear();
        // These two slots take an argument, so they do not fit the route table and are called on
        // their own.
        window->on_action_set_eol(editor::EolKind::Crlf);
        window->on_action_convert_encoding(editor::encoding::TextEncoding::Utf16Le);
        EXPECT_TRUE(tab->calls.isEmpty());
    }
}

// Save goes on to Save As only when save() returns false and save_cancelled() does too. After a
// refusal the tab has already explained, a second box would only confuse the user.
TEST_F(CommandRouting, SaveAsksForANameOnlyWhenTheTabDidNotExplain) {
    struct Case {
        const char* name;
        bool result;
        bool cancelled;
        bool save_as;
    };
    const Case cases[] = {
        {"saved", true, false, false},
        {"refused with its own message", false, true, false},
        {"failed without a word", false, false, true},
    };
    RecordingTab* tab = add_viewer(ViewerFacts::Kind::Table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tab->calls.clear();
        tab->save_result = c.result;
        tab->cancelled = c.cancelled;
        prompts->asked.clear();
        window->on_action_save();
        EXPECT_EQ(c.save_as ? QStringList{"Save As"} : QStringList(), prompts->asked);
        // value(0) gives an empty string for an empty log, so a save that was never called fails
        // the check instead of reading past the list.
        EXPECT_EQ("save", tab->calls.value(0));
    }

    // An untitled text tab cannot save to its own path: Save goes on to Save As.
    window->on_action_new();
    prompts->asked.clear();
    window->on_action_save();
    EXPECT_EQ(QStringList{"Save As"}, prompts->asked);

    // No tab at all: nothing.
    while (window->tabs()->count() > 0) delete window->tabs()->widget(0);
    prompts->asked.clear();
    window->on_action_save();
    EXPECT_TRUE(prompts->asked.isEmpty());
}

// Each step relies on the one before: copy and cut use the selection of Select All, undo and redo
// take the cut back and repeat it, and paste brings back what the cut left on the clipboard.
TEST_F(CommandRouting, TextTabCommandsEditTheDocument) {
    window->on_action_new();
    auto* text = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
    ASSERT_NE(nullptr, text);
    text->document()->insert(0, "one\ntwo (three)\n");
    const std::string all = "one\ntwo (three)\n";

    window->on_action_select_all();
    window->on_action_copy();
    EXPECT_EQ(QString::fromStdString(all), QApplication::clipboard()->text());
    window->on_action_cut();
    EXPECT_EQ("", text_of(text));
    // One undo must take back the cut alone and not the insert before it, or the text would not
    // return.
    window->on_action_undo();
    EXPECT_EQ(all, text_of(text));
    window->on_action_redo();
    EXPECT_EQ("", text_of(text));
    window->on_action_paste();
    EXPECT_EQ(all, text_of(text));

    window->on_action_set_eol(editor::EolKind::Crlf);
    EXPECT_EQ(editor::EolKind::Crlf, text->document()->eol());
    window->on_action_convert_encoding(editor::encoding::TextEncoding::Utf16Le);
    EXPECT_EQ(editor::encoding::TextEncoding::Utf16Le, text->document()->encoding());
    // The widget gives the encoding as a plain number, which must agree with the document's.
    EXPECT_EQ(int(editor::encoding::TextEncoding::Utf16Le), text->encoding());

    // Find opens the find bar of the tab.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->on_action_find();
    QCoreApplication::processEvents();
    QWidget* field = text->findChild<QWidget*>("findEdit");
    ASSERT_NE(nullptr, field);
    EXPECT_TRUE(field->isVisible());
}

TEST_F(CommandRouting, UndoAndRedoAreOffWhileAPreviewBlockEditorIsOpen) {
    add_viewer(ViewerFacts::Kind::Image);
    // Set before the text tab is made, so the flag already holds when that tab becomes current and
    // the window works out its actions.
    neighbours->preview.block_editing = true;
    window->on_action_new();
    EXPECT_FALSE(window->undo_action()->isEnabled());
    EXPECT_FALSE(window->redo_action()->isEnabled());
    window->tabs()->setCurrentIndex(0);  // a viewer, whatever the preview says
    EXPECT_TRUE(window->undo_action()->isEnabled());
    EXPECT_TRUE(window->redo_action()->isEnabled());
    window->tabs()->setCurrentIndex(1);
    neighbours->preview.block_editing = false;
    // The flag was changed without a tab switch, so the test leaves the text tab and comes back to
    // have the window work out the actions again.
    window->tabs()->setCurrentIndex(0);
    window->tabs()->setCurrentIndex(1);
    EXPECT_TRUE(window->undo_action()->isEnabled());
}

}  // namespace

}  // namespace qel_app::test
