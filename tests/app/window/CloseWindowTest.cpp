// Closing one tab, a window and every window: which unsaved tabs are asked about, what each
// answer does to the tabs and their recovery records, and the window that stays alive hidden.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app::test {

namespace {

// Drives main windows through closing a tab, closing a window and quitting, with scripted answers,
// then compares the questions asked, the tabs, the files and the recovery records with what each
// answer should bring. A test makes a tab dirty, scripts the answer under the box's title, calls
// the close and reads the log of questions. Answers and log live through the whole test, so the
// log is cleared where earlier steps may have added to it. A window asks only about text that
// would not come back from a record at the next start, so several tests switch that rule off to
// reach the question.
const QString kUnsavedOne =
    "Unsaved changes: 1 document(s) have unsaved changes. Save before closing?";
const QString kUnsavedTwo =
    "Unsaved changes: 2 document(s) have unsaved changes. Save before closing?";
// A message box is logged as its title, a colon and its text; the part before the colon is also
// the key under which its answer is scripted.
const QString kCloseAnyway = "Close: Document has unsaved changes. Close anyway?";

class Closing : public SaveWindowTest {
  protected:
    // A tab on a new file with typed text, its record written.
    EditorWidget* dirty_tab(MainWindow& window, const QString& name, const QString& typed) {
        // Typing in a freshly opened tab lands before the old text: "edit " gives "edit base\n" in
        // the tab while the file keeps "base\n".
        EditorWidget* tab = open_text(window, write_file(name, "base\n"));
        if (tab == nullptr) return nullptr;
        tab->controller()->type_text(typed);
        // Writes the record now, so callers can check for its file straight away.
        window.recovery_keeper()->flush(tab);
        return tab;
    }
    QString record_of(MainWindow& window, DocumentTab* tab) {
        return window.recovery_keeper()->recovery_path(tab);
    }
};

// Each case has its own window with one dirty tab, which the pending cases then turn into a
// restored tab with a waiting banner. Both kinds ask the same question, and a box closed without a
// button counts like No: tab and record stay.
TEST_F(Closing, ADirtyOrPendingTabAsksAndOnlyYesRemovesItsRecords) {
    struct Case {
        const char* name;
        bool pending;  // restored with its banner waiting, not edited
        QMessageBox::StandardButton answer;
        bool closed;
    };
    const Case cases[] = {
        {"dirty, Yes", false, QMessageBox::Yes, true},
        {"dirty, No", false, QMessageBox::No, false},
        {"pending banner, Yes", true, QMessageBox::Yes, true},
        {"pending banner, closed otherwise", true, QMessageBox::NoButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = make_window();
        EditorWidget* tab = dirty_tab(*window, "a.txt", "edit ");
        ASSERT_NE(nullptr, tab);
        // Taken while the tab exists, because after a Yes there is no tab left to look the path up
        // by.
        const QString record = record_of(*window, tab);
        ASSERT_TRUE(QFileInfo::exists(record));
        if (c.pending) {
            // The file changed since the record: the banner waits and the record is kept.
            ASSERT_TRUE(make_pending(*window, tab, "a.txt"));
        }
        prompts->asked.clear();
        prompts->answers["Close"] = c.answer;
        // Turns null when the widget is destroyed, which tells a deleted tab from one merely taken
        // out of the tab bar.
        QPointer<EditorWidget> alive(tab);
        window->on_tab_close(0);
        // The keeper may still be at work on its files, so the record is looked for only after it
        // has finished.
        window->recovery_keeper()->wait_for_writes();
        EXPECT_EQ(QStringList{kCloseAnyway}, prompts->asked);
        EXPECT_EQ(c.closed, alive.isNull());
        EXPECT_EQ(c.closed ? 0 : 1, window->tabs()->count());
        EXPECT_EQ(!c.closed, QFileInfo::exists(record));
    }
}

// Closing takes a plain QWidget out of the tabs but does not delete it. The QPointer must still be
// set, and the test deletes the page itself.
TEST_F(Closing, APageThatIsNoDocumentLeavesWithoutAQuestionAndLives) {
    auto window = make_window();
    QPointer<QWidget> page = new QWidget;
    window->tabs()->addTab(page, "page");
    window->on_tab_close(0);
    EXPECT_EQ(0, window->tabs()->count());
    EXPECT_TRUE(prompts->asked.isEmpty());
    ASSERT_FALSE(page.isNull());
    delete page;
}

// Closing the window: which dirty tabs are asked about.
TEST_F(Closing, TheWindowAsksOnlyAboutTextNotSafeInARecord) {
    struct Case {
        const char* name;
        bool rule_on;       // records are brought back at the next start
        bool keep_unsaved;  // no record is written when off
        bool pending;
        bool asked;
    };
    const Case cases[] = {
        {"a current record", true, true, false, false},
        {"keep-unsaved off", true, false, false, true},
        {"pending banner with its record", true, true, true, false},
        {"records not restored yet", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the window is made, so the window and its tab work under this value from the
        // start.
        SettingsStore::instance().set_value("settings/session/keepUnsaved", c.keep_unsaved);
        auto window = make_window();
        window->set_records_restored_at_start(c.rule_on);
        EditorWidget* tab = open_text(*window, write_file("a.txt", "base\n"));
        ASSERT_NE(nullptr, tab);
        // Only the pending case flushes below. The "current record" case never asks for a write,
        // yet once ask_before_close returns true its record must be readable and hold this text.
        tab->controller()->type_text("kept ");
        if (c.pending) {
            window->recovery_keeper()->flush(tab);
            ASSERT_TRUE(make_pending(*window, tab, "a.txt"));
        }
        prompts->asked.clear();
        // With Cancel scripted, a question ends in false, so the return value must be the opposite
        // of having asked.
        prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
        const bool closes = window->ask_before_close();
        EXPECT_EQ(c.asked, !prompts->asked.isEmpty());
        EXPECT_EQ(!c.asked, closes);
        if (c.asked) {
            EXPECT_EQ(QStringList{kUnsavedOne}, prompts->asked);
        }
        if (!closes) continue;
        // What was not asked about comes back from its record.
        const QString record = record_of(*window, tab);
        const auto read = editor::recovery::read_record(record.toStdString());
        ASSERT_EQ(editor::recovery::RecordStatus::ok, read.status);
        // For the pending case a readable record is enough; its text is not compared.
        if (c.pending) continue;
        // A new editor outside the window stands for the next start: the record alone must give
        // back both the typed text and the old line.
        EditorWidget again(writer_host(), nullptr);
        EXPECT_EQ(0, again.restore_from_recovery(read.record, std::nullopt));
        EXPECT_EQ("kept base\n", again.encoded_text());
    }
}

// Both tabs share one question that carries their number. Cancel must leave tabs, records and
// files as they were, so the second close starts from the same state; Discard then drops the
// records but still does not write the files.
TEST_F(Closing, DiscardRemovesTheRecordsAndCancelChangesNothing) {
    auto window = make_window();
    // The question itself: text safe in a record would not be asked about (shown above).
    window->set_records_restored_at_start(false);
    EditorWidget* a = dirty_tab(*window, "a.txt", "one ");
    EditorWidget* b = dirty_tab(*window, "b.txt", "two ");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    const QStringList records = {record_of(*window, a), record_of(*window, b)};

    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    window->close();
    EXPECT_FALSE(window->closing());
    EXPECT_EQ(QStringList{kUnsavedTwo}, prompts->asked);
    EXPECT_EQ(2, window->tabs()->count());
    EXPECT_TRUE(a->is_dirty() && b->is_dirty());
    for (const QString& r : records) EXPECT_TRUE(QFileInfo::exists(r)) << r.toStdString();
    EXPECT_EQ("base\n", read_file(dir.filePath("a.txt")).toStdString());

    prompts->answers["Unsaved changes"] = QMessageBox::Discard;
    window->close();
    EXPECT_TRUE(window->closing());
    for (const QString& r : records) EXPECT_FALSE(QFileInfo::exists(r)) << r.toStdString();
    EXPECT_EQ("base\n", read_file(dir.filePath("a.txt")).toStdString());
}

// Saving goes tab by tab and stops at the first failure. With an empty Save As answer, a.txt is
// already written as "saved base\n" and stays so; with refused writes a.txt itself fails, so Save
// As for the second tab is never reached.
TEST_F(Closing, SaveStopsAtAnEmptyAnswerOrAFailedWriteAndKeepsEarlierSaves) {
    struct Case {
        const char* name;
        bool refuse_writes;
        QStringList asked;
    };
    const Case cases[] = {
        {"empty Save As answer", false, {kUnsavedTwo, "Save As"}},
        {"failed write", true, {kUnsavedTwo, "Save failed: Could not write to disk."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = make_window();
        window->set_records_restored_at_start(false);
        EditorWidget* titled = dirty_tab(*window, "a.txt", "saved ");
        ASSERT_NE(nullptr, titled);
        window->on_action_new();
        auto* untitled = qobject_cast<EditorWidget*>(window->current_tab());
        untitled->controller()->type_text("new text");
        // Puts the titled tab in front, so finding the untitled one current afterwards shows that
        // the window switched to it while saving.
        window->tabs()->setCurrentWidget(titled);
        prompts->asked.clear();
        prompts->answers["Unsaved changes"] = QMessageBox::Save;
        prompts->answers["Save failed"] = QMessageBox::Ok;
        {
            // The optional makes the guard in the failing case alone and ends it with this block,
            // before the file is read back.
            std::optional<RefusedWrites> refused;
            if (c.refuse_writes) refused.emplace();
            EXPECT_FALSE(window->ask_before_close());
        }
        EXPECT_EQ(c.asked, prompts->asked);
        EXPECT_EQ(c.refuse_writes ? "base\n" : "saved base\n",
                  read_file(dir.filePath("a.txt")).toStdString());
        EXPECT_EQ(c.refuse_writes, titled->is_dirty());
        if (!c.refuse_writes) {
            EXPECT_EQ(untitled, window->current_tab());
        }
        EXPECT_FALSE(window->closing());
    }
    // Answered with a name, the untitled tab is written there and the window may close.
    auto window = make_window();
    window->set_records_restored_at_start(false);
    window->on_action_new();
    qobject_cast<EditorWidget*>(window->current_tab())->controller()->type_text("fresh");
    prompts->asked.clear();
    // Save is still the scripted answer from the loop above, so only the file name is added here.
    prompts->save_answers = {dir.filePath("fresh.txt")};
    EXPECT_TRUE(window->ask_before_close());
    EXPECT_EQ("fresh", read_file(dir.filePath("fresh.txt")).toStdString());
}

// Asking one window covers the others still open. The window asked has no tabs of its own, and the
// count is 1, not 2, because a.txt belongs to a window already closed.
TEST_F(Closing, QuittingSkipsClosedWindowsAndAnUpdateInstallAsksNothing) {
    // The question itself: text safe in a record would not be asked about (shown above).
    auto closed = make_window();
    closed->set_records_restored_at_start(false);
    ASSERT_NE(nullptr, dirty_tab(*closed, "a.txt", "left "));
    prompts->answers["Unsaved changes"] = QMessageBox::Discard;
    closed->close();
    ASSERT_TRUE(closed->closing());

    auto open = make_window();
    open->set_records_restored_at_start(false);
    ASSERT_NE(nullptr, dirty_tab(*open, "b.txt", "open "));
    auto asking = make_window();
    prompts->asked.clear();
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    EXPECT_FALSE(asking->ask_before_quit());
    EXPECT_EQ(QStringList{kUnsavedOne}, prompts->asked) << "only the open window's tab";

    prompts->asked.clear();
    // Cancel is still scripted, so a question about b.txt would stop the close; that it goes
    // through shows the flag skips the asking.
    neighbours->installing = true;
    open->close();
    EXPECT_TRUE(open->closing());
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_TRUE(asking->ask_before_quit());
}

// A closed window lives on hidden: it lets go of its tabs' records and never saves again.
TEST_F(Closing, AClosedWindowKeepsItsRecordsStoresCachesOnceAndNeverAutosaves) {
    // Turned on before the window is made, so its timer is already running and the stop at closing
    // can be seen.
    SettingsStore::instance().set_value("settings/autosave/enabled", true);
    auto window = make_window();
    window->set_records_restored_at_start(true);
    EditorWidget* tab = dirty_tab(*window, "a.txt", "unsaved ");
    ASSERT_NE(nullptr, tab);
    const QString record = record_of(*window, tab);
    ASSERT_TRUE(window->autosave_timer()->isActive());
    const int released = neighbours->released;
    auto other = make_window();
    // Cleared after the second window is made, so only calls caused by the close are counted.
    neighbours->calls.clear();
    window->close();
    ASSERT_TRUE(window->closing());
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_FALSE(window->recovery_keeper()->is_tracked(tab));
    EXPECT_TRUE(QFileInfo::exists(record));
    EXPECT_TRUE(tab->doc_cache_entry().closing);
    EXPECT_EQ(released + 1, neighbours->released);
    // Only the window left open takes its rules again, for the roots this one no longer holds.
    EXPECT_EQ(1, neighbours->count("refresh_search_rules"));
    EXPECT_FALSE(window->autosave_timer()->isActive());

    // Called by hand, as if a tick still arrived after the close. The new interval set next must
    // not start the timer again either, and a.txt stays "base\n" through both.
    window->autosave_tick();
    SettingsStore::instance().set_value("settings/autosave/intervalSec", 10);
    EXPECT_FALSE(window->autosave_timer()->isActive());
    EXPECT_EQ("base\n", read_file(dir.filePath("a.txt")).toStdString());
    EXPECT_TRUE(window->ask_before_close());
}

}  // namespace

}  // namespace qel_app::test
