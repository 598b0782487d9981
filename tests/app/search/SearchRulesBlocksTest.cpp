// The search-rules settings blocks over the program's own rule files: commits on leaving an
// editor, the conflict bar, the header commands, the error labels and the file-set editor.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <deque>

#include "app/frame/SettingsStore.h"
#include "app/search/FileSets.h"
#include "app/search/FindInFilesDock.h"
#include "app/search/SearchResultModel.h"
#include "app/search/SearchRuleFiles.h"
#include "app/search/SearchRules.h"
#include "app/search/SearchRulesBlocks.h"
#include "tests/app/frame/FrameTestSupport.h"
#include "tests/app/frame/TempSettings.h"
#include "tests/app/search/SearchWidgetsSupport.h"
#include "tests/app/window/XvfbSupport.h"
#include "tests/app/QtTryChecks.h"

namespace qel_app {
namespace {

// Drives the search-rules settings blocks with mouse clicks and key presses, then compares widgets
// with the rule files on disk. The owner of those files is one shared instance, so its files and
// saved defaults outlive a test and must be cleared around it. Typed text stays in the editor
// until focus leaves it, and then goes through the owner to the file. Outside edits are written
// straight to disk and come back through the owner, after a wait for its watcher or an explicit
// reload. One test runs this same binary again on a virtual display, and the last suite checks
// colours in a grabbed image.
SearchRuleFiles& rule_files() {
    return SearchRuleFiles::instance();
}

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one look the
// same here. Tests that care about the difference ask QFileInfo::exists instead.
QByteArray read_bytes_search_rules_blocks(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes behind the owner's back, as another program would, so the blocks learn of it through the
// watcher or a reload. A failed ASSERT here leaves this helper only; the calling test carries on.
void write_bytes_search_rules_blocks(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Both rule files and their saved defaults gone, the owner told at once.
void clear_rule_files() {
    for (RuleFile f : {RuleFile::Excludes, RuleFile::Sets}) {
        for (const QString& path : {rule_files().path_of(f), rule_files().default_path_of(f)}) {
            // RefusedWriteKeepsTheEdits puts a folder where the exclude file belongs, and
            // QFile::remove does not delete folders.
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        }
    }
    // The files were deleted without the owner taking part; until it reloads, it could still hand
    // the rules of the previous test to the next one.
    rule_files().reload_all();
}

// Shows the blocks in an active window next to a plain line edit, with both prompts replaced by
// scripted answers so that no modal dialog stops a test. Tests queue answers in yes_ and names_
// and read the questions back from asked_.
class SearchRulesBlocksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before the blocks are built, so that their editors start from the factory
        // rules.
        clear_rule_files();
        window_.resize(720, 900);
        auto* layout = new QVBoxLayout(&window_);
        // A focus target outside the blocks: clicking it is how a test leaves an editor.
        other_ = new QLineEdit(&window_);
        layout->addWidget(other_);
        SearchRulesBlocks::Prompts prompts;
        prompts.confirm = [this](QWidget*, const QString& title, const QString& text) {
            asked_.append(title + " | " + text);
            return yes_;
        };
        // Three kinds of answer: an empty queue or a queued nullopt cancels, a null QString
        // accepts the proposed text, and other strings are returned as they are. QString("   ") is
        // not null, so it reaches the blocks untrimmed.
        prompts.ask_name = [this](QWidget*, const QString& title, const QString& label,
                                  const QString& text) -> std::optional<QString> {
            asked_.append(title + " | " + label + " | " + text);
            if (names_.empty()) return std::nullopt;
            std::optional<QString> answer = names_.front();
            names_.pop_front();
            return answer ? std::optional<QString>(answer->isNull() ? text : *answer) : answer;
        };
        blocks_ = new SearchRulesBlocks(&window_, prompts);
        layout->addWidget(blocks_);
        window_.show();
        QApplication::setActiveWindow(&window_);
        // Widgets report keyboard focus only inside the active window, and the commit on leaving
        // depends on focus moving.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        excludes_ = find<QPlainTextEdit>("searchExcludes");
        patterns_ = find<QPlainTextEdit>("fileSetPatterns");
        list_ = find<QListWidget>("fileSetList");
    }
    void TearDown() override {
        // The blocks go first, so that the reload below has no widgets left to update. Deleting a
        // child also takes it out of its parent, so window_ does not delete it a second time.
        delete blocks_;
        clear_rule_files();
    }
    // Looks a widget up by its object name. A wrong name fails the test with that name in the
    // message, but the null pointer is still returned, because ASSERT cannot be used in a function
    // that returns a value.
    template <typename T>
    T* find(const char* name) const {
        T* w = blocks_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QWidget* bar(RuleFile f) const {
        return find<QWidget>(f == RuleFile::Excludes ? "searchExcludesConflict"
                                                     : "fileSetsConflict");
    }
    QLabel* error(RuleFile f) const {
        return find<QLabel>(f == RuleFile::Excludes ? "searchExcludesError" : "fileSetsError");
    }
    QMenu* header_menu(RuleFile f) const {
        return find<QToolButton>(f == RuleFile::Excludes ? "searchExcludesMenu" : "fileSetsMenu")
            ->menu();
    }
    // Finds a command by its visible text, so a changed menu label shows up as a failure carrying
    // the text that was looked for.
    QAction* header_action(RuleFile f, const QString& text) const {
        for (QAction* a : header_menu(f)->actions()) {
            if (a->text() == text) return a;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }
    // Each line after a Return, at the end of the editor.
    void append_lines(QPlainTextEdit* editor, const QStringList& lines) {
        // The click gives the editor focus but puts the cursor near the top; Ctrl+End then moves
        // it behind the last character.
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(editor->hasFocus());
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        for (const QString& line : lines) {
            // Return comes before the text, so "first/" with {"mine/"} becomes "first/" and
            // "mine/" on two lines with no newline at the end. An empty string adds a blank line.
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, line);
        }
    }
    // Moves focus out with a real click, which is what makes a block commit its edits. The focus
    // check keeps a click that missed from looking like a commit that did not happen.
    void leave_editor() {
        QTest::mouseClick(other_, Qt::LeftButton);
        ASSERT_TRUE(other_->hasFocus());
    }
    // Compares the name stored with the row, not the text shown: the row for "cpp" displays a
    // title instead. Gives -1 when no row carries the name.
    int row_of(const QString& name) const {
        for (int i = 0; i < list_->count(); ++i) {
            if (list_->item(i)->data(Qt::UserRole + 1).toString() == name) return i;
        }
        return -1;
    }
    // Clicks the middle of the row as a user would, then checks that the blocks took the set as
    // current. The list is as tall as its rows, so no scrolling is needed first.
    void select(const QString& name) {
        const int row = row_of(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {},
                          list_->visualItemRect(list_->item(row)).center());
        ASSERT_EQ(blocks_->current_set(), name);
    }
    // The sets the owner holds from "file-sets.json", in its order. A built-in set appears here
    // only once it has been overridden, and then under its id.
    QStringList own_names() const {
        QStringList out;
        for (const FileSetEntry& e : rule_files().file_sets()) out << e.name;
        return out;
    }
    QString excludes_path() const { return rule_files().path_of(RuleFile::Excludes); }

    // Declared before window_, so it is set up before the widgets exist and is destroyed after
    // them.
    test::TempSettings settings_;
    QWidget window_;
    QLineEdit* other_ = nullptr;
    SearchRulesBlocks* blocks_ = nullptr;
    QPlainTextEdit* excludes_ = nullptr;
    QPlainTextEdit* patterns_ = nullptr;
    QListWidget* list_ = nullptr;
    // The answer to confirmation prompts until a test changes it.
    bool yes_ = true;
    // Each question as its parts joined by " | ": title and text for a confirmation; title, label
    // and proposal for a name.
    QStringList asked_;
    // Answers of the name prompt in order; a null string takes the proposal, nothing cancels.
    std::deque<std::optional<QString>> names_;
};

// Typing and leaving the editor writes the file once; the block ends clean.
TEST_F(SearchRulesBlocksTest, LeavingTheExcludeEditorWritesOnce) {
    // With no file on disk the editor shows the factory lines.
    EXPECT_EQ(excludes_->toPlainText(), factory_exclude_lines().join('\n'));
    EXPECT_EQ(excludes_->height(), 96);
    // Counts the owner's notifications, so a second write for the same commit would show as a
    // count of 2.
    QSignalSpy changed(&rule_files(), &SearchRuleFiles::changed);
    append_lines(excludes_, {"out/", "*.log"});
    EXPECT_TRUE(excludes_->document()->isModified());
    // Typing alone must not touch the disk; the file first appears when focus leaves.
    EXPECT_FALSE(QFileInfo::exists(excludes_path()));
    leave_editor();
    // The file receives the complete list, not just the additions: the 10 factory lines followed
    // by the 2 typed ones.
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()),
              exclude_lines_bytes(factory_exclude_lines() + QStringList{"out/", "*.log"}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(excludes_->document()->isModified());
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());
    EXPECT_TRUE(error(RuleFile::Excludes)->isHidden());
    // Coming back and leaving without an edit writes nothing.
    QTest::mouseClick(excludes_->viewport(), Qt::LeftButton);
    leave_editor();
    EXPECT_EQ(changed.count(), 1);

    // The gitignore switch writes its preference at once.
    auto* box = find<QCheckBox>("searchUseGitignore");
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(box->toolTip(), "Nested .gitignore files and .git/info/exclude too");
    // Aims at the tick box near the left edge. The widget can be wider than its text, and a click
    // in the empty part beyond the text would not toggle it.
    const QPoint indicator(6, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    EXPECT_FALSE(SettingsStore::instance().value("settings/search/useGitignore").toBool());
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator);
    EXPECT_TRUE(SettingsStore::instance().value("settings/search/useGitignore").toBool());

    // The syntax link names git's pattern documentation.
    bool link = false;
    // Text and external opening must hold for the same label, so both are tested together while
    // going through the labels.
    for (QLabel* l : blocks_->findChildren<QLabel*>()) {
        link =
            link || (l->text() == QString("<a href=\"%1\">Syntax</a>").arg(kGitignoreSyntaxUrl) &&
                     l->openExternalLinks());
    }
    EXPECT_TRUE(link);
}

// An outside edit during unsaved edits raises the bar; "Load" takes the disk, "Keep Mine" writes
// the editor's lines; while clean, an outside edit is taken silently.
TEST_F(SearchRulesBlocksTest, OutsideEditConflictLoadAndKeepMine) {
    // A change made through the owner reaches the clean editor at once, which is why the next
    // check does not wait.
    ASSERT_TRUE(rule_files().set_excludes({"first/"}));
    EXPECT_EQ(excludes_->toPlainText(), "first/");
    // Clean: taken without a bar.
    write_bytes_search_rules_blocks(excludes_path(), "outside/\n");
    // The watcher reports through the event loop, so the text is polled until it arrives.
    QTRY_COMPARE(excludes_->toPlainText(), QString("outside/"));
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());

    append_lines(excludes_, {"mine/"});
    write_bytes_search_rules_blocks(excludes_path(), "outside2/\n");
    QTRY_VERIFY(!bar(RuleFile::Excludes)->isHidden());
    // isHidden looks only at the widget's own flag, while isVisible also needs its parents to be
    // shown; together they prove the bar is really on screen.
    EXPECT_TRUE(bar(RuleFile::Excludes)->isVisible());
    // Raising the bar leaves the unsaved text alone, and it still builds on the earlier disk
    // content "outside/".
    EXPECT_EQ(excludes_->toPlainText(), "outside/\nmine/");
    const QStringList bar_texts = [&] {
        QStringList out;
        for (QLabel* l : bar(RuleFile::Excludes)->findChildren<QLabel*>()) out << l->text();
        return out;
    }();
    EXPECT_EQ(bar_texts, (QStringList{"The file changed on disk", "search-excludes.gitignore"}));
    // Leaving the editor while the bar shows writes nothing.
    leave_editor();
    // A commit at this point would overwrite the outside edit before the user has chosen a side.
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()), "outside2/\n");
    QTest::mouseClick(find<QPushButton>("searchExcludesLoad"), Qt::LeftButton);
    // Load drops the typed "mine/" and takes the disk's lines as the new clean state.
    EXPECT_EQ(excludes_->toPlainText(), "outside2/");
    EXPECT_FALSE(excludes_->document()->isModified());
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());

    append_lines(excludes_, {"mine/"});
    write_bytes_search_rules_blocks(excludes_path(), "outside3/\n");
    QTRY_VERIFY(!bar(RuleFile::Excludes)->isHidden());
    QTest::mouseClick(find<QPushButton>("searchExcludesKeepMine"), Qt::LeftButton);
    // Keep Mine replaces the whole file without merging: "outside3/" is gone, and "outside2/" is
    // there only because the editor had loaded it earlier.
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()), "outside2/\nmine/\n");
    EXPECT_FALSE(excludes_->document()->isModified());
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());

    // An outside edit equal to the unsaved text hides the bar and clears the flag.
    append_lines(excludes_, {"same/"});
    write_bytes_search_rules_blocks(excludes_path(), "outside2/\nmine/\nsame/\n");
    // Waits on the modified flag because the bar is already hidden beforehand, so its state would
    // not show whether the outside edit had been seen.
    QTRY_VERIFY(!excludes_->document()->isModified());
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());
}

// Hiding the page drops edits that conflict with the disk and writes plain ones.
TEST_F(SearchRulesBlocksTest, HidingThePage) {
    ASSERT_TRUE(rule_files().set_excludes({"first/"}));
    append_lines(excludes_, {"mine/"});
    write_bytes_search_rules_blocks(excludes_path(), "outside/\n");
    QTRY_VERIFY(!bar(RuleFile::Excludes)->isHidden());
    // With the conflict still open, hiding settles it in favour of the disk: "mine/" is lost and
    // the file keeps "outside/".
    blocks_->hide();
    EXPECT_EQ(excludes_->toPlainText(), "outside/");
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()), "outside/\n");
    EXPECT_TRUE(bar(RuleFile::Excludes)->isHidden());

    // The block has to be visible again before it can take clicks and keys.
    blocks_->show();
    append_lines(excludes_, {"plain/"});
    // No bar is up this time, so hiding commits just as leaving the editor does.
    blocks_->hide();
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()), "outside/\nplain/\n");
    EXPECT_FALSE(excludes_->document()->isModified());
    blocks_->show();
}

// The header menu: Reset to Factory and Restore Default ask first; Restore Default needs a copy.
TEST_F(SearchRulesBlocksTest, HeaderMenuCommands) {
    ASSERT_TRUE(rule_files().set_excludes({"mine/"}));
    QAction* restore = header_action(RuleFile::Excludes, "Restore Default");
    // The command's enabled state is brought up to date when the menu is about to open. Emitting
    // the signal by hand does that without a popup, which would grab the mouse.
    emit header_menu(RuleFile::Excludes)->aboutToShow();
    EXPECT_FALSE(restore->isEnabled());

    // A refused confirmation must leave both the editor and the file as they were.
    yes_ = false;
    header_action(RuleFile::Excludes, "Reset to Factory")->trigger();
    EXPECT_EQ(asked_, QStringList{"Reset to Factory | The current rules will be replaced."});
    EXPECT_EQ(excludes_->toPlainText(), "mine/");
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()), "mine/\n");
    yes_ = true;
    header_action(RuleFile::Excludes, "Reset to Factory")->trigger();
    // Reset removes the file rather than writing the factory lines into it; having no file is what
    // stands for the factory rules.
    EXPECT_FALSE(QFileInfo::exists(excludes_path()));
    EXPECT_EQ(excludes_->toPlainText().split('\n'), factory_exclude_lines());
    // Pins the length of the factory list, so a change to it has to be made here as well.
    EXPECT_EQ(factory_exclude_lines().size(), 10);

    // Save as Default commits the editor first, then copies the file.
    append_lines(excludes_, {"kept/"});
    // Triggered without leaving the editor first, so "kept/" can reach the copy only if the
    // command commits the pending text itself.
    header_action(RuleFile::Excludes, "Save as Default")->trigger();
    EXPECT_EQ(read_bytes_search_rules_blocks(rule_files().default_path_of(RuleFile::Excludes)),
              exclude_lines_bytes(factory_exclude_lines() + QStringList{"kept/"}));
    // A saved default exists now, and the state is worked out afresh as the menu opens.
    emit header_menu(RuleFile::Excludes)->aboutToShow();
    EXPECT_TRUE(restore->isEnabled());
    // Makes the current rules differ from the saved default; otherwise the restore would have
    // nothing visible to change.
    ASSERT_TRUE(rule_files().set_excludes({"other/"}));
    restore->trigger();
    EXPECT_EQ(asked_.last(), "Restore Default | The current rules will be replaced.");
    EXPECT_EQ(excludes_->toPlainText().split('\n'), factory_exclude_lines() + QStringList{"kept/"});
}

// "Open as File" writes a missing file with the rules in force, then asks to open it.
TEST_F(SearchRulesBlocksTest, OpenAsFileCreatesAMissingFile) {
    QSignalSpy open(blocks_, &SearchRulesBlocks::openFileRequested);
    QTest::mouseClick(find<QPushButton>("searchExcludesOpen"), Qt::LeftButton);
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].toString(), excludes_path());
    // What lands on disk is the rule list already in force, so opening the file does not alter
    // what a search leaves out.
    EXPECT_EQ(read_bytes_search_rules_blocks(excludes_path()),
              exclude_lines_bytes(factory_exclude_lines()));
    QTest::mouseClick(find<QPushButton>("fileSetsOpen"), Qt::LeftButton);
    ASSERT_EQ(open.count(), 2);
    // With no own or overridden sets the file is an empty JSON object.
    EXPECT_EQ(read_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Sets)), "{}\n");
}

// A refused write keeps the editor's text and its modified state and says so.
TEST_F(SearchRulesBlocksTest, RefusedWriteKeepsTheEdits) {
    append_lines(excludes_, {"mine/"});
    ASSERT_TRUE(QDir().mkpath(excludes_path()));  // a folder where the file would go
    leave_editor();
    EXPECT_EQ(error(RuleFile::Excludes)->text(), "search-excludes.gitignore could not be written.");
    EXPECT_TRUE(error(RuleFile::Excludes)->isVisible());
    // The text still counts as unsaved, so the refused write does not pass for a commit.
    EXPECT_TRUE(excludes_->document()->isModified());
    EXPECT_TRUE(excludes_->toPlainText().endsWith("\nmine/"));
    // The watcher then reports the folder as an unreadable file.
    QTRY_COMPARE(error(RuleFile::Excludes)->text(),
                 QString("search-excludes.gitignore — The file is not a regular file"));
}

// Read errors in both forms: without a line, and with the JSON error's line.
TEST_F(SearchRulesBlocksTest, ReadErrorLabels) {
    const QByteArray broken = "{\n  \"mine\": [\n    *.m\n  ]\n}\n";
    QJsonParseError parse;
    // Takes the message from Qt's own parser, so the expected label follows whatever wording the
    // installed Qt uses.
    QJsonDocument::fromJson(broken, &parse);
    struct Case {
        RuleFile file;
        QByteArray bytes;
        QString shown;
    };
    // 1048577 bytes is 1024 * 1024 + 1, one byte over the limit. A file that is too large has no
    // faulty line, so its label has no line number.
    const Case cases[] = {
        {RuleFile::Excludes, QByteArray(1048577, 'x'),
         "search-excludes.gitignore — The file is larger than 1 MB"},
        {RuleFile::Sets, broken, "file-sets.json:3 — " + parse.errorString()},
    };
    for (const Case& c : cases) {
        write_bytes_search_rules_blocks(rule_files().path_of(c.file), c.bytes);
        // An explicit reload takes effect at once, so the labels can be checked without waiting
        // for the watcher.
        rule_files().reload(c.file);
        EXPECT_EQ(error(c.file)->text(), c.shown);
        EXPECT_TRUE(error(c.file)->isVisible());
        // A missing file is not an error: after the reload the label disappears.
        QFile::remove(rule_files().path_of(c.file));
        rule_files().reload(c.file);
        EXPECT_TRUE(error(c.file)->isHidden());
    }
}

// The proposals of Create and Copy count up; built-in ids in any case are refused.
TEST_F(SearchRulesBlocksTest, CreateAndCopyNames) {
    // Nothing is selected at first. Only Create works without a selection, since the other three
    // buttons act on the current set.
    EXPECT_TRUE(blocks_->current_set().isEmpty());
    EXPECT_TRUE(patterns_->isReadOnly());
    EXPECT_TRUE(find<QPushButton>("fileSetCreate")->isEnabled());
    for (const char* off : {"fileSetCopy", "fileSetRename", "fileSetDelete"})
        EXPECT_FALSE(find<QPushButton>(off)->isEnabled()) << off;
    EXPECT_EQ(list_->item(0)->text(), "Languages");
    // The first row is a heading; having no item flags, it can be neither selected nor clicked as
    // a set.
    EXPECT_EQ(list_->item(0)->flags(), Qt::NoItemFlags);
    EXPECT_EQ(row_of("Yours"), -1);
    // The list is sized to show its rows in full: the height of row 0 times the row count, plus
    // the frame at top and bottom.
    EXPECT_EQ(list_->height(), list_->count() * list_->sizeHintForRow(0) + 2 * list_->frameWidth());

    // Two null answers accept the proposals. The second proposal is "New set 2" because "New set"
    // is taken by then.
    names_ = {QString(), QString()};
    QTest::mouseClick(find<QPushButton>("fileSetCreate"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("fileSetCreate"), Qt::LeftButton);
    EXPECT_EQ(asked_,
              (QStringList{"New set | Set name | New set", "New set | Set name | New set 2"}));
    EXPECT_EQ(own_names(), (QStringList{"New set", "New set 2"}));
    EXPECT_EQ(blocks_->current_set(), "New set 2");
    EXPECT_FALSE(patterns_->isReadOnly());

    select("cpp");
    // The shown title, not the id "cpp", is the base of the copy's name.
    const QString title = list_->currentItem()->text();
    // Copy asks for no name: the answer queue is empty here, so a prompt would count as cancelled
    // and no copy would appear.
    QTest::mouseClick(find<QPushButton>("fileSetCopy"), Qt::LeftButton);
    EXPECT_EQ(blocks_->current_set(), title + " (copy)");
    EXPECT_EQ(patterns_->toPlainText().split('\n'), *FileSets::find_set("cpp", {}));
    // The new copy has become the current set, so the original must be selected again. Its plain
    // copy name is now taken, and the next one gets " 2" at the end.
    select("cpp");
    QTest::mouseClick(find<QPushButton>("fileSetCopy"), Qt::LeftButton);
    EXPECT_EQ(blocks_->current_set(), title + " (copy) 2");

    // Snapshot against which the refused, cancelled and blank names below are compared: none of
    // them may change the file.
    const QByteArray before = read_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Sets));
    // Differs from the built-in id "cpp" only in case, and that is enough for a refusal.
    names_ = {QString("CPP")};
    QTest::mouseClick(find<QPushButton>("fileSetCreate"), Qt::LeftButton);
    EXPECT_EQ(find<QLabel>("fileSetNameError")->text(), "A set with this name exists");
    EXPECT_TRUE(find<QLabel>("fileSetNameError")->isVisible());
    EXPECT_EQ(read_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Sets)), before);
    // Cancelled or blank answers do nothing; another row hides the name error.
    names_ = {std::nullopt};
    QTest::mouseClick(find<QPushButton>("fileSetCreate"), Qt::LeftButton);
    // Spaces only are not null, so the prompt passes them on as typed and the blocks themselves
    // have to treat them as no name.
    names_ = {QString("   ")};
    QTest::mouseClick(find<QPushButton>("fileSetCreate"), Qt::LeftButton);
    EXPECT_EQ(read_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Sets)), before);
    select("New set");
    EXPECT_TRUE(find<QLabel>("fileSetNameError")->isHidden());
}

// A rename to another set's name in other case is refused; a change of case only is allowed.
TEST_F(SearchRulesBlocksTest, RenameAndDelete) {
    // Two own sets give the rename a name to collide with.
    ASSERT_TRUE(rule_files().set_file_sets({{"alpha", {"*.a"}}, {"beta", {"*.b"}}}));
    select("alpha");
    names_ = {QString("BETA")};
    QTest::mouseClick(find<QPushButton>("fileSetRename"), Qt::LeftButton);
    EXPECT_EQ(asked_.last(), "Set name | Set name | alpha");
    EXPECT_TRUE(find<QLabel>("fileSetNameError")->isVisible());
    EXPECT_EQ(own_names(), (QStringList{"alpha", "beta"}));
    // The surrounding spaces are trimmed. What is left matches only the set being renamed, so it
    // does not count as a duplicate.
    names_ = {QString(" ALPHA ")};
    QTest::mouseClick(find<QPushButton>("fileSetRename"), Qt::LeftButton);
    EXPECT_EQ(blocks_->current_set(), "ALPHA");
    EXPECT_TRUE(own_names().contains("ALPHA"));
    EXPECT_FALSE(own_names().contains("alpha"));
    // The patterns move along with the new name.
    EXPECT_EQ(*FileSets::find_set("ALPHA", {}), QStringList{"*.a"});

    QTest::mouseClick(find<QPushButton>("fileSetDelete"), Qt::LeftButton);
    EXPECT_EQ(own_names(), QStringList{"beta"});
    EXPECT_EQ(row_of("ALPHA"), -1);
    // No neighbouring row is selected after a delete, so the pattern editor has no set to write to
    // and turns read-only.
    EXPECT_TRUE(blocks_->current_set().isEmpty());
    EXPECT_TRUE(patterns_->isReadOnly());
}

// Edited patterns of a built-in set become an override under its id, marked "edited", which
// "Restore Built-in" removes.
TEST_F(SearchRulesBlocksTest, BuiltinOverrideAndRestore) {
    // Read before the edit, as the reference for both the override and the restored state.
    const QStringList builtin = *FileSets::find_set("go", {});
    select("go");
    auto* restore = blocks_->findChild<QAction*>("fileSetRestore");
    ASSERT_NE(restore, nullptr);
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_EQ(patterns_->toPlainText().split('\n'), builtin);
    // Covers the clean-up of patterns: the first line loses its outer spaces and the two blank
    // ones are dropped, so three typed lines add one pattern.
    append_lines(patterns_, {"  *.tmpl  ", "", "   "});
    leave_editor();
    const QList<FileSetEntry> written = rule_files().file_sets();
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written[0].name, "go");
    // An override holds the full pattern list of the set, not just the difference from the
    // built-in one.
    EXPECT_EQ(written[0].patterns, builtin + QStringList{"*.tmpl"});
    // The editor is refilled with the cleaned list, so what it shows equals what was written.
    EXPECT_EQ(patterns_->toPlainText().split('\n'), builtin + QStringList{"*.tmpl"});
    // The "edited" mark sits in a widget placed on the row. An unchanged built-in row has no such
    // widget, as the null check after the restore shows.
    QWidget* badge = list_->itemWidget(list_->item(row_of("go")));
    ASSERT_NE(badge, nullptr);
    auto* edited = badge->findChild<QLabel*>("fileSetEdited");
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(edited->text(), "edited");
    EXPECT_TRUE(restore->isEnabled());
    // A built-in set cannot be deleted even when overridden; removing the override is the job of
    // the restore action.
    EXPECT_FALSE(find<QPushButton>("fileSetDelete")->isEnabled());

    restore->trigger();
    EXPECT_TRUE(rule_files().file_sets().isEmpty());
    EXPECT_EQ(list_->itemWidget(list_->item(row_of("go"))), nullptr);
    EXPECT_EQ(patterns_->toPlainText().split('\n'), builtin);
    // The row stays selected, now showing the built-in patterns again.
    EXPECT_EQ(blocks_->current_set(), "go");
    EXPECT_FALSE(restore->isEnabled());
}

// A broken "file-sets.json" leaves nothing to change but the header commands; repairing it on
// disk brings every action back.
TEST_F(SearchRulesBlocksTest, BrokenSetsFileIsReadOnlyUntilRepaired) {
    // One own set and one override of a built-in, so both kinds of row can be tried while the file
    // is broken.
    ASSERT_TRUE(rule_files().set_file_sets({{"mine", {"*.m"}}, {"cpp", {"*.cxx"}}}));
    select("mine");
    const QString path = rule_files().path_of(RuleFile::Sets);
    write_bytes_search_rules_blocks(path, "{ \"mine\": [ \"*.m\" ");
    QTRY_VERIFY(error(RuleFile::Sets)->isVisible());
    EXPECT_TRUE(error(RuleFile::Sets)->text().startsWith("file-sets.json:1 — "));
    // True when nothing that could change a set is usable: the pattern editor, the four buttons
    // and the actions of the list. Separators are left out, since they may count as enabled
    // without doing anything.
    const auto all_off = [&] {
        bool any = !patterns_->isReadOnly();
        for (const char* name : {"fileSetCreate", "fileSetCopy", "fileSetRename", "fileSetDelete"})
            any = any || find<QPushButton>(name)->isEnabled();
        for (QAction* a : list_->actions()) any = any || (!a->isSeparator() && a->isEnabled());
        return !any;
    };
    EXPECT_TRUE(all_off());
    // Selecting rows still works, and moving to another set must not turn the actions back on.
    select("cpp");
    EXPECT_TRUE(all_off());
    // The header menu and Open stay usable, because through them the file can be replaced or
    // repaired.
    EXPECT_TRUE(find<QToolButton>("fileSetsMenu")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("fileSetsOpen")->isEnabled());

    write_bytes_search_rules_blocks(path, "{ \"mine\": [ \"*.m\" ], \"cpp\": [ \"*.cxx\" ] }\n");
    QTRY_VERIFY(error(RuleFile::Sets)->isHidden());
    EXPECT_FALSE(patterns_->isReadOnly());
    EXPECT_TRUE(find<QPushButton>("fileSetCreate")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("fileSetCopy")->isEnabled());
    // Restore applies again because the current set "cpp" once more has an override in the file.
    EXPECT_TRUE(blocks_->findChild<QAction*>("fileSetRestore")->isEnabled());
    EXPECT_EQ(blocks_->current_set(), "cpp");
}

// An outside edit of "file-sets.json" against different unsaved patterns raises the set block's
// bar; "Load" shows the set as on disk, "Keep Mine" writes the editor's patterns.
TEST_F(SearchRulesBlocksTest, SetsConflictLoadAndKeepMine) {
    ASSERT_TRUE(rule_files().set_file_sets({{"mine", {"*.m"}}}));
    const QString path = rule_files().path_of(RuleFile::Sets);
    select("mine");
    append_lines(patterns_, {"*.mine"});
    write_bytes_search_rules_blocks(path, "{ \"mine\": [ \"*.disk\" ] }\n");
    QTRY_VERIFY(!bar(RuleFile::Sets)->isHidden());
    EXPECT_EQ(patterns_->toPlainText(), "*.m\n*.mine");
    leave_editor();  // nothing written while the bar shows
    // The owner already serves the disk's patterns while the editor still holds its own: searches
    // follow the file, not the unsaved text.
    EXPECT_EQ(*FileSets::find_set("mine", {}), QStringList{"*.disk"});
    QTest::mouseClick(find<QPushButton>("fileSetsLoad"), Qt::LeftButton);
    EXPECT_EQ(patterns_->toPlainText(), "*.disk");
    EXPECT_TRUE(bar(RuleFile::Sets)->isHidden());

    // The stray spaces check that Keep Mine cleans patterns the same way an ordinary commit does.
    append_lines(patterns_, {"  *.kept "});
    write_bytes_search_rules_blocks(path, "{ \"mine\": [ \"*.other\" ] }\n");
    QTRY_VERIFY(!bar(RuleFile::Sets)->isHidden());
    QTest::mouseClick(find<QPushButton>("fileSetsKeepMine"), Qt::LeftButton);
    // The editor's list replaces the set as a whole, so the disk's "*.other" is dropped.
    EXPECT_EQ(*FileSets::find_set("mine", {}), (QStringList{"*.disk", "*.kept"}));
    EXPECT_EQ(patterns_->toPlainText(), "*.disk\n*.kept");
    EXPECT_FALSE(patterns_->document()->isModified());
    EXPECT_TRUE(bar(RuleFile::Sets)->isHidden());
}

// End to end in a child run with a home of its own (XDG folders included), on a virtual X
// display: the blocks and the Search page in one real window; typed exclude lines reach the file
// and, compiled, keep the folder out of a search.
TEST(SearchRulesEndToEnd, TypedExcludesKeepTheFolderOutOfASearch) {
    // The parent uses cmp to compare the files, and the child uses import to take the screenshot.
    QEL_REQUIRE_TOOLS("xvfb-run", "cmp", "import");
    const qel_test::QelHome home;
    const QString report = home.dir("tmp") + "/report.txt";
    const QString shot = QStringLiteral(QEL_APP_TEST_OUTPUT "/search-rules-end-to-end.png");
    QDir().mkpath(QStringLiteral(QEL_APP_TEST_OUTPUT));
    // The two variables tell the child where to put its report and its screenshot. The script ends
    // with an echo, so its own exit status says nothing about the test; the printed "rc=" line
    // carries the child's result.
    const QString script = QStringLiteral(
                               "export QEL_RULES_END_TO_END='%1' QEL_RULES_END_TO_END_SHOT='%2'\n"
                               "'%3' --gtest_also_run_disabled_tests "
                               "--gtest_filter=SearchRulesEndToEndChild.DISABLED_Run > '%4' 2>&1\n"
                               "echo rc=$?\n")
                               .arg(report, shot, QCoreApplication::applicationFilePath(),
                                    home.dir("tmp") + "/child.log");
    int status = 0;
    const QString out = test::run_on_display(home, script, home.dir("work"), 160, &status);
    const QString log =
        QString::fromUtf8(read_bytes_search_rules_blocks(home.dir("tmp") + "/child.log"));
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("rc=0")) << out.toStdString() << log.toStdString();
    // A filter that matches no test also exits with 0, so the log has to show that one test really
    // ran and passed.
    ASSERT_TRUE(log.contains("[  PASSED  ] 1 test")) << log.toStdString();
    const QString written = QString::fromUtf8(read_bytes_search_rules_blocks(report)).trimmed();
    // The child reports which exclude file it used. It must lie inside the temporary home;
    // otherwise the run would have written to the user's own settings.
    ASSERT_TRUE(written.startsWith(home.dir("home"))) << written.toStdString();
    const QString expected = home.dir("tmp") + "/expected.gitignore";
    write_bytes_search_rules_blocks(
        expected, exclude_lines_bytes(factory_exclude_lines() + QStringList{"gen/"}));
    // A comparison of bytes by an outside tool, independent of the code that wrote the file.
    QProcess cmp;
    cmp.start("cmp", {expected, written});
    ASSERT_TRUE(cmp.waitForFinished(10000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();
    EXPECT_TRUE(QFileInfo(shot).size() > 0);
}

// The DISABLED_ prefix keeps this out of normal runs. The parent test starts it by name, and
// without the report variable it stops at once.
TEST(SearchRulesEndToEndChild, DISABLED_Run) {
    const QString report = qEnvironmentVariable("QEL_RULES_END_TO_END");
    ASSERT_FALSE(report.isEmpty());
    test::TempSettings settings;
    QTemporaryDir tree;
    // Both files hold the same word, so a search without the typed rule would find two matches and
    // one with it finds a single match.
    for (const char* rel : {"src/a.txt", "gen/b.txt"}) {
        QDir().mkpath(QFileInfo(tree.path() + "/" + rel).absolutePath());
        write_bytes_search_rules_blocks(tree.path() + "/" + rel, "needle\n");
    }
    // Declared before the window, so it outlives the search page that was given a reference to it.
    editor::PluginManager plugins;
    QWidget window;
    window.setWindowTitle("Search rules");
    window.resize(900, 700);
    auto* layout = new QHBoxLayout(&window);
    auto* blocks = new SearchRulesBlocks(&window);
    auto* page = new FindInFilesDock(plugins, &window);
    layout->addWidget(blocks);
    layout->addWidget(page);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.isWindow());
    page->set_workspace(tree.path(), {tree.path()}, {}, "", "");

    auto* editor = blocks->findChild<QPlainTextEdit*>("searchExcludes");
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    ASSERT_TRUE(editor->hasFocus());
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "gen/");
    auto* query = page->findChild<QLineEdit*>("searchEdit");
    // Besides focusing the search field, this click takes focus from the exclude editor, which
    // writes "gen/" to the file. It has to come before the rules are compiled.
    QTest::mouseClick(query, Qt::LeftButton);
    ASSERT_TRUE(query->hasFocus());
    const QString path = SearchRuleFiles::instance().path_of(RuleFile::Excludes);
    write_bytes_search_rules_blocks(report, path.toUtf8() + "\n");

    // Compiled with no project files, so the rules come from the program's own exclude file as it
    // stands after the commit.
    page->set_root_rules({{tree.path(), SearchRules::compile({})}});
    QTest::keyClicks(query, "needle");
    QTest::keyClick(query, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->running(); }, 20000));
    // The search having stopped does not mean that its results are already in the model, so the
    // count is polled.
    QTRY_COMPARE(page->model()->match_count(), qint64(1));
    const QModelIndex first = page->model()->index(0, 0);
    EXPECT_TRUE(first.data(SearchResultModel::PathRole).toString().endsWith("/src/a.txt"))
        << first.data(SearchResultModel::PathRole).toString().toStdString();
    // Shows that the run used a real X display and not an offscreen platform.
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    const QString shot = qEnvironmentVariable("QEL_RULES_END_TO_END_SHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(200);
        QProcess import;
        import.start("import", {"-window", "root", shot});
        EXPECT_TRUE(import.waitForFinished(20000));
    }
}

// The conflict bar on the warning colour and a read error in the error colour, in both kinds.
class SearchRulesBlocksLooks : public test::BothKinds {};

TEST_P(SearchRulesBlocksLooks, ConflictBarAndErrorLabel) {
    // This suite does not use the fixture above, so it clears the shared rule files itself, before
    // and after.
    clear_rule_files();
    {
        // The inner scope destroys the window before the last clean-up, so the reload there finds
        // no blocks to update.
        QWidget window;
        window.resize(720, 760);
        auto* layout = new QVBoxLayout(&window);
        auto* blocks = new SearchRulesBlocks(&window);
        layout->addWidget(blocks);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        ASSERT_TRUE(rule_files().set_excludes({"first/"}));
        auto* editor = blocks->findChild<QPlainTextEdit*>("searchExcludes");
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        // No Return comes first, so the unsaved text is "first/x". It differs from the outside
        // edit below, and that is what raises the bar.
        QTest::keyClicks(editor, "x");
        write_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Excludes), "outside/\n");
        auto* bar = blocks->findChild<QWidget*>("searchExcludesConflict");
        QTRY_VERIFY(bar->isVisible());
        // A lone brace is broken JSON and brings up the error label of the other block; the reload
        // shows it without a wait.
        write_bytes_search_rules_blocks(rule_files().path_of(RuleFile::Sets), "{");
        rule_files().reload(RuleFile::Sets);
        auto* error = blocks->findChild<QLabel*>("fileSetsError");
        ASSERT_TRUE(error->isVisible());

        const QImage image = test::grab_image(blocks);
        test::save_grab(image, "search-rules-blocks-" + kind_name());
        const QRect bar_rect(bar->mapTo(blocks, QPoint(0, 0)), bar->size());
        // Samples the page 2 pixels above the bar, since the bar is translucent and its final
        // colour depends on what lies under it.
        const QColor under = image.pixelColor(bar_rect.left() + 2, bar_rect.top() - 2);
        // An alpha of 40 out of 255 is a tint of about 16 percent, so the expected colour is
        // mostly the page background.
        QColor warn40 = theme().warn;
        warn40.setAlpha(40);
        const QColor in_bar = image.pixelColor(bar_rect.left() + 4, bar_rect.center().y());
        EXPECT_TRUE(test::near_color(in_bar, test::over(under, warn40), 4))
            << in_bar.name().toStdString() << " " << test::over(under, warn40).name().toStdString();
        const QRect error_rect(error->mapTo(blocks, QPoint(0, 0)), error->size());
        // Counts label pixels near the error colour. Smoothed glyph edges blend into the
        // background, hence the wide tolerance of 30 and a minimum count instead of an exact one.
        int red = 0;
        for (int x = error_rect.left(); x < error_rect.right(); ++x) {
            for (int y = error_rect.top(); y < error_rect.bottom(); ++y)
                red += test::near_color(image.pixelColor(x, y), theme().danger, 30) ? 1 : 0;
        }
        EXPECT_GT(red, 20);
    }
    clear_rule_files();
}

// Runs the check once for each of the two kinds; a parameterised test has no runs without such a
// list.
INSTANTIATE_TEST_SUITE_P(Kinds, SearchRulesBlocksLooks, ::testing::Values(0, 1));

}  // namespace
}  // namespace qel_app
