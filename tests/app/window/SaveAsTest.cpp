// Save As from the window: the dialog, the bytes on disk, names another tab holds under other
// spellings, the PDF copy, and a new format reopened in a rich tab or kept in the rich editor.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QTextBlockFormat>
#include <QTextCursor>

#include <filesystem>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/view/TextView.h"
#include "app/workspace/RecoveryKeeper.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// An empty subclass, so that these tests are listed under their own suite name while using the
// shared fixture.
class SaveAs : public SaveWindowTest {};

// The entry expected in `prompts->asked` for a message: title, colon, text. A save-file dialog
// adds its title alone, which lets the tests tell the two apart.
QString clash_text(const QString& name) {
    return "Save As: " + name + " is open in another tab. Close that tab or choose another name.";
}

TEST_F(SaveAs, TypedTextSavedUnderANewNameIsOnDiskByteForByte) {
    auto window = make_window();
    window->show();
    EditorWidget* tab = open_text(*window, write_file("draft.txt", "line one\n"));
    ASSERT_NE(nullptr, tab);
    tab->view()->setFocus();
    // Real key events go to the view with the cursor at the start of the file, which gives "typed
    // line one".
    QTest::keyClicks(tab->view(), "typed ");
    ASSERT_TRUE(tab->is_dirty());

    const QString target = dir.filePath("final.txt");
    // Answers are taken from the front of this list, one per dialog; an empty list means the user
    // cancelled.
    prompts->save_answers = {target};
    window->on_action_save_as();
    ASSERT_EQ(1u, prompts->dialogs.size());
    EXPECT_EQ("Save As", prompts->dialogs[0].title.toStdString());
    EXPECT_TRUE(prompts->dialogs[0].path.isEmpty());
    EXPECT_TRUE(prompts->dialogs[0].filter.isEmpty());
    // The expected bytes are written to a second file and compared by `cmp`, so an added byte
    // order mark or a changed line ending would show. The draft must keep its old text, because
    // Save As moves the tab to the new file and leaves the old one alone.
    EXPECT_EQ(0, cmp(target, write_file("expected.txt", "typed line one\n")));
    EXPECT_EQ("line one\n", read_file(dir.filePath("draft.txt")).toStdString());
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_EQ(target.toStdWString(), tab->path());
    EXPECT_EQ("final.txt", window->tabs()->tabText(0).toStdString());
    EXPECT_EQ("final.txt \u2014 Qel", window->windowTitle().toStdString());
}

// The replace resolves links, so two tabs on one file would overwrite each other.
TEST_F(SaveAs, AnotherTabsFileIsRefusedUnderEverySpelling) {
    auto window = make_window();
    // The folder must exist, or the system could not resolve "sub/../held.txt" to the held file.
    QDir().mkpath(dir.filePath("sub"));
    const QString held = write_file("held.txt", "held\n");
    ASSERT_NE(nullptr, open_text(*window, held));
    EditorWidget* other = open_text(*window, write_file("other.txt", "other\n"));
    ASSERT_NE(nullptr, other);
    // Unsaved text in the second tab shows that a refused save leaves it dirty; this tab was
    // opened last, so it is the one `save_tab_as` works on.
    other->controller()->type_text("x");
    ASSERT_EQ(0, QProcess::execute("ln", {"-s", held, dir.filePath("soft.txt")}));
    // A hard link is a second name of equal rank: resolving its path does not lead back to
    // held.txt. It is recognised by the identity of the file, not by comparing resolved paths.
    ASSERT_EQ(0, QProcess::execute("ln", {held, dir.filePath("hard.txt")}));

    prompts->answers["Save As"] = QMessageBox::Ok;
    const QString spellings[] = {held, dir.filePath("sub/../held.txt"), dir.filePath("soft.txt"),
                                 dir.filePath("hard.txt")};
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // The list grows with each question, so it is cleared to check one refusal at a time.
        prompts->asked.clear();
        EXPECT_FALSE(window->save_tab_as(spelling));
        // The message carries the name the user chose, so the soft link gives "soft.txt is open in
        // another tab", not "held.txt".
        EXPECT_EQ(QStringList{clash_text(QFileInfo(spelling).fileName())}, prompts->asked);
        EXPECT_EQ("held\n", read_file(held).toStdString());
        EXPECT_TRUE(other->is_dirty());
    }
    // Its own path is no clash.
    prompts->asked.clear();
    EXPECT_TRUE(window->save_tab_as(QString::fromStdWString(other->path())));
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ("xother\n", read_file(dir.filePath("other.txt")).toStdString());
}

TEST_F(SaveAs, APdfCopyLeavesTheTabAsItWasAndPassesQpdf) {
    auto window = make_window();
    EditorWidget* text = open_text(*window, write_file("notes.txt", "Plain notes\n"));
    ASSERT_NE(nullptr, text);
    text->controller()->type_text("More ");
    struct Case {
        const char* name;
        bool rich;
    };
    // Both rounds use one window, and the text tab stays dirty from the typing above. The rich tab
    // is opened in the second round alone.
    for (const Case c : {Case{"text tab", false}, Case{"rich tab", true}}) {
        SCOPED_TRACE(c.name);
        DocumentTab* tab = text;
        if (c.rich) {
            ASSERT_TRUE(window->open_file(write_file("story.rtf", "{\\rtf1 {\\b Bold} words\\par}"),
                                          false, std::nullopt));
            auto* rich = qobject_cast<FakeRichDocTab*>(window->current_tab());
            ASSERT_NE(nullptr, rich);
            QTextCursor(&rich->document).insertText("Edited ");
            tab = rich;
        }
        // `save_tab_as` acts on the current tab, so the tab under test is brought to the front
        // first.
        window->tabs()->setCurrentWidget(tab);
        const std::wstring before = tab->path();
        // Path and label are taken before the export; a PDF is a copy, so the tab must keep its
        // file, its name and its unsaved mark.
        const QString label = window->tabs()->tabText(window->tabs()->indexOf(tab));
        const QString pdf = dir.filePath(QString(c.name).replace(' ', '_') + ".pdf");
        EXPECT_TRUE(window->save_tab_as(pdf));
        EXPECT_EQ(("Exported to " + pdf).toStdString(),
                  window->statusBar()->currentMessage().toStdString());
        EXPECT_EQ(before, tab->path());
        EXPECT_TRUE(tab->is_dirty());
        EXPECT_EQ(label, window->tabs()->tabText(window->tabs()->indexOf(tab)));
        EXPECT_TRUE(label.endsWith('*'));
        // `qpdf --check` exits with 0 when it finds neither errors nor warnings, so a PDF that it
        // can merely repair fails too.
        EXPECT_EQ(0, QProcess::execute("qpdf", {"--check", pdf}));
    }
}

TEST_F(SaveAs, TextSavedAsRtfComesBackAsARichTabInTheSamePlace) {
    auto window = make_window();
    ASSERT_NE(nullptr, open_text(*window, write_file("a.txt", "first\n")));
    EditorWidget* text = open_text(*window, write_file("b.txt", "Rich soon\n"));
    ASSERT_NE(nullptr, open_text(*window, write_file("c.txt", "third\n")));
    // The middle of three tabs is saved, so a replacement put at either end would not be found at
    // index 1.
    window->tabs()->setCurrentWidget(text);
    // This pointer turns null once the old editor is destroyed, which shows that the replaced tab
    // is not kept alive.
    QPointer<EditorWidget> old(text);

    const QString rtf = dir.filePath("b.rtf");
    EXPECT_TRUE(window->save_tab_as(rtf));
    EXPECT_TRUE(read_file(rtf).startsWith("{\\rtf"));
    // The rich tab comes from the factory that the fixture's SetUp installs, hence the fake type.
    // It is looked up by position, and the count of 3 further down proves that it replaced the
    // text tab instead of joining it.
    auto* rich = qobject_cast<FakeRichDocTab*>(window->tabs()->widget(1));
    ASSERT_NE(nullptr, rich);
    EXPECT_EQ(rich, window->current_tab());
    EXPECT_EQ(rtf.toStdWString(), rich->path());
    EXPECT_EQ("Rich soon", rich->document.toPlainText().trimmed().toStdString());
    EXPECT_EQ("b.rtf", window->tabs()->tabText(1).toStdString());
    EXPECT_EQ(rtf, window->tabs()->tabToolTip(1));
    EXPECT_EQ(3, window->tabs()->count());
    // Recovery must follow the new tab, or edits made after the change of format would have no
    // record.
    EXPECT_TRUE(window->recovery_keeper()->is_tracked(rich));
    // The check is repeated while the event loop runs, so a deletion put off to a later turn still
    // passes.
    QTRY_VERIFY(old.isNull());
}

TEST_F(SaveAs, RichSavedAsTextKeepsItsEditorAndSaysWhatWasDroppedAfterTheWrite) {
    auto window = make_window();
    ASSERT_TRUE(window->open_file(write_file("story.rtf", "{\\rtf1 {\\b Bold} words\\par}"), false,
                                  std::nullopt));
    auto* rich = qobject_cast<FakeRichDocTab*>(window->current_tab());
    ASSERT_NE(nullptr, rich);
    const QString txt = dir.filePath("story.txt");
    bool written_first = false;
    prompts->answers["Save As"] = QMessageBox::Ok;
    // The hook runs as the message appears, before it is answered. If the warning came ahead of
    // the write, story.txt would not exist yet and the flag would stay false.
    prompts->on_message = [&](const QString&, const QString&) {
        written_first = QFileInfo::exists(txt);
    };
    EXPECT_TRUE(window->save_tab_as(txt));
    EXPECT_EQ(QStringList{"Save As: Some formatting is not supported by this format and was dropped"},
              prompts->asked);
    EXPECT_TRUE(written_first);
    EXPECT_EQ("Bold words", read_file(txt).trimmed().toStdString());
    // The same tab object must remain: plain text keeps the rich editor, whereas a new rich format
    // gets a reopened tab. The one call of `drop_recovery_base` shows that the tab was told to let
    // go of its old recovery base.
    EXPECT_EQ(rich, window->current_tab());
    EXPECT_EQ("story.txt", window->tabs()->tabText(0).toStdString());
    EXPECT_EQ(1, rich->base_drops);

    // Plain left-aligned paragraphs lose nothing: no message.
    rich->document.setPlainText("just words");
    prompts->asked.clear();
    EXPECT_TRUE(window->save_tab_as(dir.filePath("plain.txt")));
    EXPECT_TRUE(prompts->asked.isEmpty());
}

TEST_F(SaveAs, RichSavedAsAnotherRichFormatIsReopenedInPlaceWithItsCursor) {
    auto window = make_window();
    ASSERT_NE(nullptr, open_text(*window, write_file("first.txt", "first\n")));
    ASSERT_TRUE(window->open_file(write_file("story.rtf", "{\\rtf1 Centred words\\par}"), false,
                                  std::nullopt));
    auto* rich = qobject_cast<FakeRichDocTab*>(window->current_tab());
    ASSERT_NE(nullptr, rich);
    // Centring is the formatting that FB2 will lose here. The cursor is set away from 0 so that a
    // new tab, which starts at 0, passes the later check only if the position was carried over.
    QTextCursor cursor(&rich->document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(centred);
    rich->cursor = 4;
    QPointer<FakeRichDocTab> old(rich);
    const QString fb2 = dir.filePath("story.fb2");
    bool written_first = false;
    prompts->answers["Save As"] = QMessageBox::Ok;
    prompts->on_message = [&](const QString&, const QString&) {
        written_first = QFileInfo::exists(fb2);
    };
    EXPECT_TRUE(window->save_tab_as(fb2));
    // A rich format is named in the warning, while the plain text case says "this format".
    EXPECT_EQ(QStringList{"Save As: Some formatting is not supported by FB2 and was dropped"},
              prompts->asked);
    EXPECT_TRUE(written_first);
    auto* reopened = qobject_cast<FakeRichDocTab*>(window->tabs()->widget(1));
    ASSERT_NE(nullptr, reopened);
    EXPECT_NE(rich, reopened);
    EXPECT_EQ(fb2.toStdWString(), reopened->path());
    // The codec must be the FB2 one, which shows that the file was reopened in its new format
    // instead of keeping the RTF codec under a new path.
    EXPECT_EQ(window->rich_codec_for_suffix("fb2"), reopened->rich_codec());
    EXPECT_EQ(4, reopened->cursor);
    EXPECT_EQ("story.fb2", window->tabs()->tabText(1).toStdString());
    EXPECT_EQ(reopened, window->current_tab());
    QTRY_VERIFY(old.isNull());
}

TEST_F(SaveAs, FailuresAndTheSaveCommand) {
    auto window = make_window();
    prompts->answers["Save As"] = QMessageBox::Ok;
    EditorWidget* text = open_text(*window, write_file("a.txt", "a\n"));
    ASSERT_NE(nullptr, text);
    text->controller()->type_text("b");
    // Neither folder exists and saving must not create them; the failed write leaves the tab
    // dirty, so the text can still be saved elsewhere.
    const QString nowhere = dir.filePath("missing/folder/a.txt");
    EXPECT_FALSE(window->save_tab_as(nowhere));
    EXPECT_EQ(QStringList{"Save As: Could not save the document to:\n" + nowhere}, prompts->asked);
    EXPECT_TRUE(text->is_dirty());

    // File > Save writes a titled tab without asking; an untitled one reaches the dialog.
    prompts->asked.clear();
    window->on_action_save();
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ("ba\n", read_file(dir.filePath("a.txt")).toStdString());
    // The new tab has no path, so Save turns to the dialog. No answer is queued, which cancels it,
    // and the bare title "Save As" is the one entry.
    window->on_action_new();
    window->on_action_save();
    EXPECT_EQ(QStringList{"Save As"}, prompts->asked);
}

}  // namespace

}  // namespace qel_app::test
