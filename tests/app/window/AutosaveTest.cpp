// Autosave: the timer's period and when it runs, which dirty tabs a tick saves and which it
// leaves alone, and the message of a failed save.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QStatusBar>
#include <QTimer>

#include <functional>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/SettingsStore.h"
#include "app/services/FileTableService.h"
#include "app/workspace/ProjectEntry.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/recovery/RecoveryRecord.h"

namespace qel_app::test {

namespace {

// Drives the window's autosave against real files in a temporary folder. A test sets the global
// setting or a project's own flag, dirties tabs through edited(), then calls autosave_tick()
// directly instead of waiting for the timer, and compares the file on disk with the tab's dirty
// flag. Settings have to be in place before the tick they should affect.
class Autosave : public SaveWindowTest {
  protected:
    // Writes the file afresh, opens it and types at its start, so the tab holds "typed base\n"
    // while the disk still holds "base\n". Gives null when the tab did not open, so callers check
    // it before use.
    EditorWidget* edited(MainWindow& window, const QString& name) {
        EditorWidget* tab = open_text(window, write_file(name, "base\n"));
        if (tab != nullptr) tab->controller()->type_text("typed ");
        return tab;
    }
};

TEST_F(Autosave, ThePeriodIsClampedAndNonNumbersGiveThirtySeconds) {
    SettingsStore& store = SettingsStore::instance();
    store.set_value("settings/autosave/enabled", true);
    auto window = make_window();
    struct Case {
        QVariant seconds;
        int ms;
    };
    // Zero, negative and non-numeric values fall back to 30 s; other values are clamped to 5 to
    // 600 s. So 1 gives 5000 ms, 3600 gives 600000 ms, and 45 passes through as 45000 ms.
    const Case cases[] = {{0, 30000}, {-5, 30000}, {"soon", 30000}, {1, 5000},
                          {3600, 600000}, {45, 45000}, {5, 5000}, {600, 600000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds.toString().toStdString());
        // The window already exists here, so each change must reach the running timer at once.
        store.set_value("settings/autosave/intervalSec", c.seconds);
        EXPECT_TRUE(window->autosave_timer()->isActive());
        EXPECT_EQ(c.ms, window->autosave_timer()->interval());
    }
    store.set_value("settings/autosave/enabled", false);
    EXPECT_FALSE(window->autosave_timer()->isActive());
}

TEST_F(Autosave, OnInOneProjectOnlySavesThatProjectsTabs) {
    QDir().mkpath(dir.filePath("proj/.qel"));
    const QString project_file = dir.filePath("proj/.qel/.qelproject");
    write_file("proj/.qel/.qelproject",
               R"({"version": 1, "name": "P", "folders": ["."], "autosave": true})");
    auto window = make_window();
    EXPECT_FALSE(window->autosave_timer()->isActive());
    put_project_entry(window->open_projects(), project_file, {dir.filePath("proj")}, "P");
    // The timer is checked straight after this, with no event loop in between, so the window has
    // to react within the emit.
    emit FileTableService::instance().projectFileChanged(project_file);
    ASSERT_TRUE(window->autosave_timer()->isActive());
    EXPECT_TRUE(window->unsaved_policy(project_file).autosave);
    // One timer serves the whole window, so running it for the project must not turn autosave on
    // for tabs outside; the tick decides tab by tab.
    EXPECT_FALSE(window->unsaved_policy(QString()).autosave);

    EditorWidget* inside = edited(*window, "proj/in.txt");
    EditorWidget* outside = edited(*window, "out.txt");
    ASSERT_TRUE(inside != nullptr && outside != nullptr);
    window->autosave_tick();
    EXPECT_EQ("typed base\n", read_file(dir.filePath("proj/in.txt")).toStdString());
    EXPECT_FALSE(inside->is_dirty());
    EXPECT_EQ("base\n", read_file(dir.filePath("out.txt")).toStdString());
    EXPECT_TRUE(outside->is_dirty());
}

TEST_F(Autosave, TabsItMustNotWriteAreLeftAlone) {
    SettingsStore::instance().set_value("settings/autosave/enabled", true);
    struct Case {
        const char* name;
        // The tab is passed by reference so that a case can swap in another one to be checked
        // afterwards. A null function marks the control case, which proves that a tick does save
        // in this setup.
        std::function<void(MainWindow&, EditorWidget*&)> arrange;
    };
    const Case cases[] = {
        {"saved when nothing stands in the way", nullptr},
        {"untitled",
         [](MainWindow& w, EditorWidget*& tab) {
             // The titled tab leaves the tab widget, so only the untitled one is dirty in it.
             w.tabs()->removeTab(w.tabs()->indexOf(tab));
             w.on_action_new();
             tab = qobject_cast<EditorWidget*>(w.current_tab());
             tab->controller()->type_text("new");
         }},
        {"read-only", [](MainWindow&, EditorWidget*& tab) { tab->set_read_only(true); }},
        {"preview block editor open",
         [this](MainWindow&, EditorWidget*&) { neighbours->preview.block_editing = true; }},
        {"recovery banner waiting",
         [this](MainWindow& w, EditorWidget*& tab) {
             w.recovery_keeper()->flush(tab);
             ASSERT_TRUE(make_pending(w, tab, "a.txt"));
         }},
        {"a character its encoding cannot hold",
         [](MainWindow&, EditorWidget*& tab) {
             // Converted first, typed second: Windows-1252 has no Cyrillic letters, so the text
             // can no longer be encoded.
             tab->convert_encoding(editor::encoding::TextEncoding::Windows1252);
             tab->controller()->type_text(QStringLiteral("\u0416"));
         }},
        {"changed by another program, not yet seen",
         [this](MainWindow&, EditorWidget*&) { write_file("a.txt", "their longer text\n"); }},
        {"a change on disk waiting on its banner",
         [this](MainWindow&, EditorWidget*& tab) {
             // Same change on disk as in the case before, but here the tab is told of it and holds
             // it pending.
             write_file("a.txt", "their longer text\n");
             tab->check_external_change(dir.filePath("a.txt"));
             ASSERT_TRUE(tab->external_change_pending());
         }},
        {"a question open",
         [](MainWindow& w, EditorWidget*&) {
             auto* dialog = new QDialog(&w);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->setModal(true);
             // Shown with show() rather than exec(), so control returns and the tick runs while
             // the modal dialog is open.
             dialog->show();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes outlive each window, so a block editor opened by an earlier case would
        // otherwise block the later ones.
        neighbours->preview = {};
        auto window = make_window();
        window->show();
        EditorWidget* tab = edited(*window, "a.txt");
        ASSERT_NE(nullptr, tab);
        const QByteArray before = read_file(dir.filePath("a.txt"));
        if (c.arrange) c.arrange(*window, tab);
        // Read again after arranging, because some cases rewrite the file themselves; the tick
        // must keep their text, not the original.
        const QByteArray arranged = read_file(dir.filePath("a.txt"));
        window->autosave_tick();
        if (c.arrange == nullptr) {
            EXPECT_EQ("typed base\n", read_file(dir.filePath("a.txt")).toStdString());
            EXPECT_FALSE(tab->is_dirty());
        } else {
            EXPECT_EQ(arranged, read_file(dir.filePath("a.txt")));
            EXPECT_TRUE(tab->is_dirty());
        }
        EXPECT_NE(QByteArray("typed base\n"), before);
        for (QDialog* d : window->findChildren<QDialog*>()) d->close();
    }
}

TEST_F(Autosave, AFailedSaveSaysSoAndLeavesTheTabDirty) {
    SettingsStore::instance().set_value("settings/autosave/enabled", true);
    auto window = make_window();
    EditorWidget* tab = edited(*window, "notes.txt");
    ASSERT_NE(nullptr, tab);
    {
        // Writes are refused only within this scope, so the later tick can succeed.
        RefusedWrites refused;
        window->autosave_tick();
    }
    EXPECT_EQ("Autosave failed: notes.txt", window->statusBar()->currentMessage().toStdString());
    EXPECT_TRUE(tab->is_dirty());
    window->autosave_tick();  // the next tick tries again
    EXPECT_FALSE(tab->is_dirty());
}

}  // namespace

}  // namespace qel_app::test
