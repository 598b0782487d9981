// The window's sessions: the tabs saved per owner, the start-up restore that reopens them one
// entry per event-loop turn, and the recovery records it brings back. Nothing is asked while a
// restore runs; every problem is a log line.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <csignal>

#include "SaveCloseSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/editor/RecoveryBanner.h"
#include "app/frame/SettingsStore.h"
#include "app/rich/PluginRichCodec.h"
#include "app/rich/RichEditorWidget.h"
#include "app/window/ViewerKinds.h"
#include "app/workspace/MultiRootFileModel.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/QuarantineBanner.h"
#include "app/workspace/QuarantineList.h"
#include "app/workspace/RecoveryKeeper.h"
#include "app/workspace/RecoveryPaths.h"
#include "app/workspace/SessionStore.h"
#include "editor/recovery/Patch.h"
#include "editor/recovery/RecoveryRecord.h"
#include "tests/app/frame/WarningCounter.h"

namespace qel_app::test {

namespace {

// An entry for a tab that has a file. The recovery id stays empty for a file without unsaved text;
// tests that pair the file with a record pass the id under which put_record stored it.
SessionTab file_tab(const QString& path, const QString& recovery = {}) {
    SessionTab tab;
    tab.path = path;
    tab.recovery = recovery;
    return tab;
}

// The path is left empty, which marks the entry as untitled. With no file to read from, the
// recovery id is the entry's only link to its text.
SessionTab untitled_tab(const QString& recovery, const QString& title) {
    SessionTab tab;
    tab.recovery = recovery;
    tab.title = title;
    return tab;
}

// Without braces the id has the form the tests compare directly with tab_id() and with the
// recovery field of stored sessions. It is also what recovery_file_path turns into the record's
// file name.
QString new_id() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// A text record that carries `text` whole, for a file (`path`) or an untitled tab.
editor::recovery::Record text_record(const QString& path, const QString& title,
                                     const std::string& text) {
    editor::recovery::Record record;
    record.kind = "text";
    record.path = path.toStdString();
    record.title = title.toStdString();
    record.encoding = "utf-8";
    // The patch is taken against empty text, so it holds everything and needs no file to apply to.
    // That is why base is left unset here, while the rich test below fills it from a snapshot's
    // fingerprint.
    record.payload = editor::patch::encode(editor::patch::diff({}, text, 64));
    return record;
}

// The folder is made first because a project's recovery folder may not exist yet. The checks are
// EXPECT, so a failed write marks the test failed but still returns the path, which callers use
// for quarantining and for checking whether the record survived.
QString put_record(const QString& folder, const QString& id, const editor::recovery::Record& record) {
    EXPECT_TRUE(make_recovery_folder(folder));
    const QString file = recovery_file_path(folder, id);
    EXPECT_TRUE(editor::recovery::write_record(file.toStdString(), record));
    return file;
}

void quarantine(const QString& path) {
    // Loads, adds and saves the whole list, so strikes already stored are kept. The path may be a
    // document's or a record file's; the tests use both, and a single strike is enough for the
    // restore to skip the entry.
    QuarantineList list = load_quarantine();
    list.add_strike(quarantine_item_for(path), QDateTime::currentSecsSinceEpoch());
    save_quarantine(list);
}

QString text_of(DocumentTab* tab) {
    // The cast gives null for a null tab as well as for one that is not a text editor, so both
    // yield an empty string. The read starts at 0 and is capped at 1 << 20 = 1,048,576, far above
    // any text used here.
    auto* text = qobject_cast<EditorWidget*>(tab);
    return text == nullptr ? QString()
                           : QString::fromStdString(text->document()->table().text(0, 1 << 20));
}

// Each test writes sessions, records or quarantine entries first, then makes a window and runs
// restore() on it, and finally compares the tabs, the stored session, the record files and the
// log. Owners are told apart by session file: an empty owner is the main session, and a project
// has the file session_file_for_project gives.
class SessionRestore : public SaveWindowTest {
  protected:
    void SetUp() override {
        SaveWindowTest::SetUp();
        // Both settings are switched on for every test, so a test about the switched-off state has
        // to turn restoreTabs off itself, and do so before the restore runs.
        SettingsStore::instance().set_value("settings/session/restoreTabs", true);
        SettingsStore::instance().set_value("settings/session/keepUnsaved", true);
    }

    // The first window as the program entry makes it.
    std::unique_ptr<MainWindow> first_window() {
        auto window = make_window();
        // State saving has to be asked for: a window straight from make_window() reports
        // state_saving() as false and writes neither session nor workspace keys, which
        // ASecondWindowWritesNoState relies on.
        window->set_state_saving_for_test(true);
        return window;
    }

    // The restore as the program entry posts it, run to its end; nothing may be asked meanwhile.
    void restore(MainWindow& window) {
        // The spy exists before the restore is posted, so the signal cannot be missed; the posted
        // call runs inside wait(), which turns the event loop. Prompts are compared with the count
        // before the restore, so earlier questions do not matter. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        QSignalSpy finished(&window, &MainWindow::sessionRestoreFinished);
        const qsizetype asked = prompts->asked.size();
        QTimer::singleShot(0, &window, &MainWindow::restore_session);
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(asked, prompts->asked.size()) << prompts->asked.join('\n').toStdString();
        EXPECT_FALSE(window.restore_in_progress());
    }

    // A project over one folder of the temporary folder, open in the window and its panel.
    QString add_project(MainWindow& window, const QString& name) {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder + "/.qel");
        const QString file = project_file_for_folder(folder);
        put_project_entry(window.open_projects(), file, {folder}, name);
        // The sections are rebuilt from every open project, not just the new one, because the
        // panel is handed a complete list. After p and then q, the second call passes two
        // sections; passing q alone would leave p out of the list.
        QList<ProjectSection> sections;
        for (const ProjectEntry& entry : window.open_projects()) {
            ProjectSection section{entry.project_file, entry.name, {}};
            for (const ProjectFolder& f : entry.folders) section.folders.append(SectionFolder{f.resolved_path, false});
            sections.append(section);
        }
        window.project_panel()->set_projects(sections);
        return file;
    }

    // Paths come in tab-bar order, so comparing the list also checks positions. An untitled tab,
    // and a widget that is no document tab, both appear as "[untitled]".
    QStringList tab_paths(MainWindow& window) {
        QStringList paths;
        for (int i = 0; i < window.tabs()->count(); ++i) {
            auto* tab = qobject_cast<DocumentTab*>(window.tabs()->widget(i));
            paths.append(tab == nullptr || tab->is_untitled() ? QStringLiteral("[untitled]")
                                                              : QString::fromStdWString(tab->path()));
        }
        return paths;
    }

    // Empty both when there is no current tab and when the current one is untitled; tests that
    // must tell these apart look at current_tab() itself.
    QString current_path(MainWindow& window) {
        DocumentTab* tab = window.current_tab();
        return tab == nullptr || tab->is_untitled() ? QString() : QString::fromStdWString(tab->path());
    }

    // As a fixture member it outlives every window made in a test body, so lines logged by one
    // window can still be checked after that window is gone.
    WarningCounter log;
};

TEST_F(SessionRestore, ACommandLineFileStaysCurrentAndBecomesItsOwnersActiveTab) {
    const QString a = write_file("a.txt", "a\n");
    const QString b = write_file("b.txt", "b\n");
    const QString c = write_file("c.txt", "c\n");
    // Index 1 makes b the stored active tab. Since c must still be current afterwards, the test
    // shows that a file opened before the restore wins over the stored choice.
    write_session({}, {{file_tab(a), file_tab(b)}, 1, {}});
    auto window = first_window();
    ASSERT_TRUE(window->open_path(c));  // the command line's file, opened before the restore runs
    restore(*window);
    // The restored tabs keep their stored order after the file opened first.
    EXPECT_EQ((QStringList{c, a, b}), tab_paths(*window));
    EXPECT_EQ(c, current_path(*window));
    const StoredSession stored = read_session({});
    ASSERT_EQ(3, stored.tabs.size());
    // The tab is looked up through activeIndex and not at a fixed place: with c, a, b stored the
    // index has to be 0, no longer the 1 written above.
    EXPECT_EQ(c, stored.tabs.at(stored.activeIndex).path);
    EXPECT_TRUE(QSettings().value("session/activeOwner").toString().isEmpty());
    // Without a file opened first, the stored active tab is current at the end.
    auto again = first_window();
    // The first window is still alive and save_session() was never called on it, so this start
    // reads what the first window stored by itself.
    restore(*again);
    EXPECT_EQ(c, current_path(*again));
    EXPECT_EQ(3, again->tabs()->count());
}

TEST_F(SessionRestore, ReorderedTabsComeBackInTheirOrderWithTheirActiveTab) {
    const QString a = write_file("a.txt", "a\n");
    const QString b = write_file("b.txt", "b\n");
    const QString c = write_file("c.txt", "c\n");
    auto window = first_window();
    restore(*window);
    for (const QString& path : {a, b, c}) ASSERT_TRUE(window->open_path(path));
    window->tabs()->tabBar()->moveTab(0, 1);  // dragged: b, a, c with c, the third, current
    ASSERT_EQ((QStringList{b, a, c}), tab_paths(*window));
    ASSERT_EQ(c, current_path(*window));
    // No save_session() comes before this. The dragged order and the current tab must reach the
    // store through the window's own saving, at the latest while it is being destroyed.
    window.reset();
    // Every later start brings back the same order and the same current tab.
    for (int start = 1; start <= 2; ++start) {
        auto again = first_window();
        restore(*again);
        EXPECT_EQ((QStringList{b, a, c}), tab_paths(*again)) << start;
        EXPECT_EQ(c, current_path(*again)) << start;
        const StoredSession stored = read_session({});
        ASSERT_EQ(3, stored.tabs.size()) << start;
        EXPECT_EQ(2, stored.activeIndex) << start;
        // Writes back what this start restored, so the second pass reads the first pass's result.
        // A restore that shifted the order or the index by one would show up at start 2 even if
        // start 1 looked right.
        again->save_session();
    }
}

TEST_F(SessionRestore, RestoreTabsOffBringsBackOnlyRecordsAndSwitchingOffDeletesTheMainSession) {
    const QString a = write_file("a.txt", "a\n");
    const QString id = new_id();
    put_record(recovery_dir(), id, text_record({}, "notes", "unsaved\n"));
    // Index 0 makes a, the plain file, the active tab. With restoreTabs off that entry is dropped,
    // and the untitled tab becomes current although the stored index does not point at it.
    write_session({}, {{file_tab(a), untitled_tab(id, "notes")}, 0, {}});
    SettingsStore::instance().set_value("settings/session/restoreTabs", false);
    auto window = first_window();
    restore(*window);
    EXPECT_EQ(QStringList{"[untitled]"}, tab_paths(*window));
    EXPECT_EQ("unsaved\n", text_of(window->current_tab()));

    // Switched on and off again: the stored list is cleared and only the record's tab written
    // back; with no such tab nothing is left of it.
    ASSERT_TRUE(window->open_path(a));
    SettingsStore::instance().set_value("settings/session/restoreTabs", true);
    ASSERT_EQ(2, read_session({}).tabs.size());
    SettingsStore::instance().set_value("settings/session/restoreTabs", false);
    const StoredSession left = read_session({});
    ASSERT_EQ(1, left.tabs.size());
    EXPECT_EQ(id, left.tabs.first().recovery);
    SettingsStore::instance().set_value("settings/session/restoreTabs", true);
    // Tab 0 is the untitled one, as it was restored before a was opened. Untracking takes the tab
    // pointer, so it has to come before the delete; passing true lets the record go too, in
    // contrast to the false used further down to leave records on disk. Only a then remains, and
    // switching off must leave an empty list.
    window->recovery_keeper()->untrack(qobject_cast<DocumentTab*>(window->tabs()->widget(0)), true);
    delete window->tabs()->widget(0);
    SettingsStore::instance().set_value("settings/session/restoreTabs", false);
    EXPECT_TRUE(read_session({}).tabs.isEmpty());
}

// Every problem on the way is a log line and the restore goes on; records left alone stay.
TEST_F(SessionRestore, ProblemsAreLogLinesAndTheRestoreGoesOn) {
    const QString a = write_file("a.txt", "a\n");
    const QString b = write_file("b.txt", "b\n");
    SessionTab odd = file_tab(a);
    odd.encoding = "klingon";
    const QString garbage_id = new_id();
    ASSERT_TRUE(make_recovery_folder(recovery_dir()));
    const QString garbage = recovery_file_path(recovery_dir(), garbage_id);
    {
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a record");
    }
    // The record describes an untitled tab, but the session entry below pairs it with the file b.
    // The two do not match, so b must open from disk and the record must stay untouched.
    const QString foreign_id = new_id();
    const QString foreign = put_record(recovery_dir(), foreign_id, text_record({}, "x", "x\n"));
    // Four entries, two tabs: a opens although its encoding id is unknown, the missing file and
    // the unreadable record give no tab, and b opens without its mismatched record.
    write_session({}, {{odd, file_tab(dir.filePath("gone.txt")), untitled_tab(garbage_id, "g"),
                        file_tab(b, foreign_id)},
                       0,
                       {}});
    auto window = first_window();
    QSignalSpy finished(window.get(), &MainWindow::sessionRestoreFinished);
    // The calls are made directly, not through restore(), because the second has to arrive while
    // the first is still at work. The first call only starts the chain; the entries follow in
    // later event-loop turns. The second must add nothing, hence the single finished signal below.
    window->restore_session();
    window->restore_session();
    EXPECT_TRUE(log.has("Session restore already in progress; ignoring re-entry"));
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(1, finished.size());
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join('\n').toStdString();
    EXPECT_EQ((QStringList{a, b}), tab_paths(*window));
    const struct {
        QString line;
    } lines[] = {
        {QStringLiteral("session: unknown encoding id klingon for %1 - detecting").arg(a)},
        {QStringLiteral("recovery: %1 cannot be read (error 3); left as it is").arg(garbage)},
        {QStringLiteral("recovery: %1 does not belong to its session record; left as it is").arg(foreign)},
    };
    for (const auto& l : lines) EXPECT_TRUE(log.has(l.line)) << l.line.toStdString() << "\n" << log.all().toStdString();
    // A file that no longer exists is skipped silently, unlike the three problems listed above.
    EXPECT_FALSE(log.has("gone.txt"));
    EXPECT_TRUE(QFileInfo::exists(garbage));
    EXPECT_TRUE(QFileInfo::exists(foreign));
}

TEST_F(SessionRestore, AProjectSessionSkipsAFileOutsideTheProjectWithTheWarning) {
    auto window = first_window();
    const QString project = add_project(*window, "p");
    const QString inside = write_file("p/in.txt", "in\n");
    const QString outside = write_file("out.txt", "out\n");
    // The active index 1 points at the outside file, the very entry that is skipped. The restore
    // must cope with an active tab that never opens and still bring back the inside file.
    ASSERT_TRUE(write_session(session_file_for_project(project),
                              {{file_tab(inside), file_tab(outside)}, 1, {}}));
    restore(*window);
    EXPECT_EQ(QStringList{inside}, tab_paths(*window));
    EXPECT_TRUE(log.has(QStringLiteral("session: %1 names %2 outside the project; skipped")
                            .arg(project, outside)))
        << log.all().toStdString();
}

TEST_F(SessionRestore, QuarantinedEntriesAreSkippedAndDroppedWhenTheChainEnds) {
    const QString a = write_file("a.txt", "a\n");
    const QString b = write_file("b.txt", "b\n");
    write_session({}, {{file_tab(a), file_tab(b)}, 0, {}});
    // The file itself still exists and is readable, so the quarantine alone can keep it out. The
    // stored list then shrinks from a, b to just b, and the next start does not meet the entry
    // again.
    quarantine(a);
    auto window = first_window();
    restore(*window);
    EXPECT_EQ(QStringList{b}, tab_paths(*window));
    const StoredSession stored = read_session({});
    ASSERT_EQ(1, stored.tabs.size());
    EXPECT_EQ(b, stored.tabs.first().path);
}

// No session is stored, so each record here is an orphan, found through the recovery folders of
// the application and of the open projects. Five records are written, and one tab must result; the
// others differ in whether their file is deleted or left in place.
TEST_F(SessionRestore, OrphanRecords) {
    auto window = first_window();
    const QString p = add_project(*window, "p");
    const QString q = add_project(*window, "q");
    const QString q_file = write_file("q/doc.txt", "q\n");
    // One id in the application's folder and in p's: queued once.
    const QString twice = new_id();
    put_record(recovery_dir(), twice, text_record({}, "twice", "one\n"));
    const QString in_p = put_record(project_recovery_dir(p), twice, text_record({}, "twice", "two\n"));
    // p's folder holding a record of q's file: left on disk.
    const QString stray = put_record(project_recovery_dir(p), new_id(), text_record(q_file, {}, "x\n"));
    // A record whose text leaves its new tab clean: deleted, no tab.
    const QString empty = put_record(recovery_dir(), new_id(), text_record({}, "empty", ""));
    // A rich record no plug-in opens: stays.
    editor::recovery::Record rich = text_record(dir.filePath("gone.xyz"), {}, "r");
    rich.kind = "plugin:com.test.none";
    const QString rich_file = put_record(recovery_dir(), new_id(), rich);

    restore(*window);
    ASSERT_EQ(QStringList{"[untitled]"}, tab_paths(*window)) << log.all().toStdString();
    DocumentTab* tab = window->current_tab();
    EXPECT_EQ("twice", window->tab_title(tab).toStdString());
    EXPECT_TRUE(tab->is_dirty());
    // The tab takes over the record's id instead of getting a new one, which is why the session
    // saved afterwards can name the same record.
    EXPECT_EQ(twice, tab->tab_id());
    EXPECT_TRUE(QFileInfo::exists(in_p));
    EXPECT_TRUE(QFileInfo::exists(stray));
    EXPECT_TRUE(log.has(QStringLiteral("recovery: orphan %1 names a path outside the project; left as it is")
                            .arg(stray)))
        << log.all().toStdString();
    EXPECT_FALSE(QFileInfo::exists(empty));
    EXPECT_TRUE(QFileInfo::exists(rich_file));
    EXPECT_TRUE(log.has(QStringLiteral("recovery: no plugin opens %1; %2 left as it is")
                            .arg(dir.filePath("gone.xyz"), rich_file)))
        << log.all().toStdString();
    // The untitled tab is stored under its recovery key.
    const StoredSession stored = read_session({});
    ASSERT_EQ(1, stored.tabs.size());
    EXPECT_EQ(twice, stored.tabs.first().recovery);
    EXPECT_EQ("twice", stored.tabs.first().title.toStdString());
}

TEST_F(SessionRestore, AHeldRecordComesBackThroughRestoreAnyway) {
    const QString a = write_file("a.txt", "base\n");
    const QString id = new_id();
    const QString file = put_record(recovery_dir(), id, text_record({}, "draft", "held text\n"));
    write_session({}, {{file_tab(a), untitled_tab(id, "draft")}, 0, {}});
    // What is quarantined is the record file's path, not a document's; the untitled tab has no
    // path of its own. So a opens normally and the draft alone is held back.
    quarantine(file);
    auto window = first_window();
    restore(*window);
    EXPECT_EQ(QStringList{a}, tab_paths(*window));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(log.has("not restored: quarantined after a previous abnormal termination"));
    QuarantineBanner* banner = window->quarantine_banner();
    EXPECT_EQ("Unsaved changes to draft not restored: the app crashed on them",
              banner->message().toStdString());
    // The click restores the tab at once: no event-loop wait follows before the tabs are compared.
    // It also lifts the quarantine from the record, as the last check shows.
    banner->restore_button()->click();
    EXPECT_EQ((QStringList{a, "[untitled]"}), tab_paths(*window));
    EXPECT_EQ("held text\n", text_of(window->current_tab()));
    EXPECT_EQ(id, window->current_tab()->tab_id());
    EXPECT_FALSE(is_quarantined(file));
}

TEST_F(SessionRestore, AnOpenFileWithUnsavedEditsLeavesTheSessionsRecord) {
    const QString a = write_file("a.txt", "base\n");
    const QString id = new_id();
    // The record's text differs from both the file and the typed edit. If the restore applied it
    // to the open tab, the text would no longer be "typed base" and the user's newer edit would be
    // lost.
    const QString file = put_record(recovery_dir(), id, text_record(a, {}, "other\n"));
    write_session({}, {{file_tab(a, id)}, 0, {}});
    auto window = first_window();
    EditorWidget* open = open_text(*window, a);
    ASSERT_NE(nullptr, open);
    open->controller()->type_text("typed ");
    restore(*window);
    EXPECT_EQ(QStringList{a}, tab_paths(*window));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(log.has(QStringLiteral("recovery: %1 is open with changes; %2 left for the next start")
                            .arg(a, file)))
        << log.all().toStdString();
    EXPECT_EQ("typed base\n", text_of(open));
}

TEST_F(SessionRestore, TwoOwnersNamingOneFileActivateTheFirstsTab) {
    auto window = first_window();
    const QString p = add_project(*window, "p");
    const QString a = write_file("p/a.txt", "a\n");
    const QString b = write_file("p/b.txt", "b\n");
    ASSERT_TRUE(write_session(session_file_for_project(p), {{file_tab(a), file_tab(b)}, 0, {}}));
    write_session({}, {{file_tab(a)}, 0, {}});
    // Makes p the stored active owner. The two sessions hold three entries for two files, and a
    // must not open twice: the main session's entry finds the tab that p's session already gave.
    QSettings().setValue("session/activeOwner", p);
    restore(*window);
    EXPECT_EQ((QStringList{a, b}), tab_paths(*window));
    EXPECT_EQ(a, current_path(*window));
}

TEST_F(SessionRestore, ASecondWindowWritesNoState) {
    const QString a = write_file("a.txt", "a\n");
    auto window = make_window();
    ASSERT_FALSE(window->state_saving());
    // Both groups are cleared first, so that a key found at the end can only have been written by
    // this window during the steps that follow.
    QSettings().remove("session");
    QSettings().remove("workspace");
    restore(*window);
    ASSERT_TRUE(window->open_path(a));
    window->project_panel()->add_free_root(dir.path());
    window->project_panel()->set_active_root(dir.path());
    const QString p = add_project(*window, "p");
    window->set_restore_in_progress(true);
    window->switch_session_owner(p, false);
    // The spy is created after the switch and still catches the signal, because the chain ends in
    // a later event-loop turn and not inside switch_session_owner.
    QSignalSpy finished(window.get(), &MainWindow::sessionRestoreFinished);
    ASSERT_TRUE(finished.wait(5000));
    // Even an explicit save has to write nothing while state saving is off, neither to the
    // settings nor to the project's session file.
    window->save_session();
    QSettings settings;
    for (const char* key : {"session/tabs", "session/activeOwner", "workspace/activeRoot",
                            "workspace/folders"})
        EXPECT_FALSE(settings.contains(key)) << key;
    EXPECT_FALSE(QFileInfo::exists(session_file_for_project(p)));
}

TEST_F(SessionRestore, ActiveRootAndActiveOwnerAreWrittenOnlyBehindTheirGates) {
    auto window = first_window();
    const QString p = add_project(*window, "p");
    const QString a = write_file("p/a.txt", "a\n");
    // The keys are removed after the project is set up, so the two checks below see only what
    // setting the root and opening the file write.
    QSettings().remove("workspace/activeRoot");
    QSettings().remove("session/activeOwner");
    // Before the restore has run: neither is written.
    window->project_panel()->set_active_root(dir.filePath("p"));
    ASSERT_TRUE(window->open_path(a));
    EXPECT_FALSE(QSettings().contains("workspace/activeRoot"));
    EXPECT_FALSE(QSettings().contains("session/activeOwner"));
    restore(*window);
    window->project_panel()->add_free_root(dir.path());
    window->project_panel()->set_active_root(dir.path());
    EXPECT_EQ(dir.path(), QSettings().value("workspace/activeRoot").toString());
    // At this point the active root is the free folder dir, yet the owner stored is p. The owner
    // follows the current tab, a file of p, and not the active root.
    window->save_session();
    EXPECT_EQ(p, QSettings().value("session/activeOwner").toString());
    // The project's session keeps its preferred root in the written form.
    window->project_panel()->set_active_root(dir.filePath("p"));
    // The root is resolved against the session file's location before the comparison, since the
    // stored form need not be the absolute path.
    const QString session_file = session_file_for_project(p);
    EXPECT_TRUE(same_path(dir.filePath("p"),
                          session_absolute_path(session_file, read_session(session_file).activeRoot)));
}

TEST_F(SessionRestore, AProjectOpenedLaterQueuesItsTabsIntoTheRunningChain) {
    auto window = first_window();
    const QString a = write_file("a.txt", "a\n");
    write_session({}, {{file_tab(a)}, 0, {}});
    restore(*window);
    // Opened after the restore: its own session is read and queued; its active tab becomes current.
    const QString q = add_project(*window, "q");
    const QString qa = write_file("q/qa.txt", "qa\n");
    const QString qb = write_file("q/qb.txt", "qb\n");
    ASSERT_TRUE(write_session(session_file_for_project(q), {{file_tab(qa), file_tab(qb)}, 0, {}}));
    QSignalSpy finished(window.get(), &MainWindow::sessionRestoreFinished);
    // The flag is set by hand before the switch, so q's session is queued as part of a running
    // restore. The chain then ends with the same finished signal as a start-up restore, and
    // exactly once.
    window->set_restore_in_progress(true);
    window->switch_session_owner(q, false);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ((QStringList{a, qa, qb}), tab_paths(*window));
    EXPECT_EQ(qa, current_path(*window));
    EXPECT_EQ(q, QSettings().value("session/activeOwner").toString());
    EXPECT_EQ(1, finished.size());
}

TEST_F(SessionRestore, AProjectOpenedLaterPutsItsActiveTabInItsStoredPlace) {
    auto window = first_window();
    restore(*window);
    const QString q = add_project(*window, "q");
    const QString qa = write_file("q/qa.txt", "qa\n");
    const QString qb = write_file("q/qb.txt", "qb\n");
    // The active tab is the second entry here, where the test before uses the first. That
    // separates being current from being placed first: qb must be current and still stand after
    // qa.
    ASSERT_TRUE(write_session(session_file_for_project(q), {{file_tab(qa), file_tab(qb)}, 1, {}}));
    QSignalSpy finished(window.get(), &MainWindow::sessionRestoreFinished);
    window->set_restore_in_progress(true);
    window->switch_session_owner(q, false);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ((QStringList{qa, qb}), tab_paths(*window));
    EXPECT_EQ(qb, current_path(*window));
}

// A run that ended without closing its window: the dirty tab's record and the session that names
// it bring the text back at the next start, into the same file.
TEST_F(SessionRestore, UnsavedTextComesBackAfterARunThatNeverClosed) {
    const QString a = write_file("a.txt", "base\n");
    {
        auto window = first_window();
        restore(*window);
        EditorWidget* tab = open_text(*window, a);
        ASSERT_NE(nullptr, tab);
        tab->controller()->type_text("typed ");
        ASSERT_TRUE(window->recovery_keeper()->flush(tab));
        window->on_action_new();
        qobject_cast<EditorWidget*>(window->current_tab())->controller()->type_text("draft");
        ASSERT_TRUE(window->recovery_keeper()->flush(window->current_tab()));
        window->save_session();
        // Record writes may still be under way after flush() returns. They have to be finished
        // before the tabs are untracked and the window goes, or the next window might find no
        // complete record.
        window->recovery_keeper()->wait_for_writes();
        // The window goes without its close; its records stay as a killed run leaves them.
        for (int i = window->tabs()->count() - 1; i >= 0; --i)
            window->recovery_keeper()->untrack(qobject_cast<DocumentTab*>(window->tabs()->widget(i)),
                                               false);
    }
    auto window = first_window();
    restore(*window);
    const QStringList paths = tab_paths(*window);
    // Only the presence of both tabs is required, not their order; the file's tab is therefore
    // looked up by its path further down.
    ASSERT_EQ(2, paths.size()) << log.all().toStdString();
    ASSERT_TRUE(paths.contains(a) && paths.contains("[untitled]")) << paths.join(',').toStdString();
    // The tab current when the run ended is current again.
    EXPECT_TRUE(window->current_tab()->is_untitled());
    EXPECT_EQ("draft", text_of(window->current_tab()));
    auto* text = qobject_cast<EditorWidget*>(window->tabs()->widget(int(paths.indexOf(a))));
    EXPECT_EQ("typed base\n", text_of(text));
    EXPECT_TRUE(text->is_dirty());
    // The tab came back bound to its file, so saving needs no file name and writes the recovered
    // text over "base".
    ASSERT_TRUE(text->save());
    EXPECT_EQ("typed base\n", read_file(a));
}

// Child side: a first window in the settings folder and home its parent names, an untitled tab
// typed into and its record written, then "ready" and a wait to be killed.
TEST(SessionRestoreChild, TypeIntoAnUntitledTabAndWait) {
    // In a normal run of the test program the variable is unset and the test skips itself. Without
    // this guard it would reach the endless loop at its end and never return.
    const QString folder = qEnvironmentVariable("QEL_SESSION_CHILD");
    if (folder.isEmpty()) GTEST_SKIP() << "run by the SessionRestore tests";
    // This has to come before the window and any other use of QSettings, so that the child reads
    // and writes the settings its parent looks at later.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       qEnvironmentVariable("QEL_SESSION_CHILD_SETTINGS"));
    MainWindow::set_seams_for_new_windows(
        {std::make_shared<RecordingNeighbours>(), std::make_shared<ScriptedPrompts>()});
    MainWindow window(nullptr, MainWindow::Folders::Empty);
    window.set_state_saving_for_test(true);
    QSignalSpy finished(&window, &MainWindow::sessionRestoreFinished);
    QTimer::singleShot(0, &window, &MainWindow::restore_session);
    ASSERT_TRUE(finished.wait(20000));
    window.on_action_new();
    auto* tab = qobject_cast<EditorWidget*>(window.current_tab());
    ASSERT_NE(nullptr, tab);
    tab->controller()->type_text("draft from a killed run");
    ASSERT_TRUE(window.recovery_keeper()->flush(tab));
    window.recovery_keeper()->wait_for_writes();
    // The file's existence is the whole message, so it stays empty. It is created only after
    // wait_for_writes(); a parent that sees it may kill this process without cutting off the
    // record.
    QFile ready(folder + "/ready");
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    // Never returns; the process ends by the parent's kill, so no destructor or closing step runs.
    // qWait keeps events going meanwhile, as in a program that is still in use.
    for (;;) QTest::qWait(100);
}

TEST_F(SessionRestore, AnUntitledTabsTextComesBackAfterAKilledRun) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QEL_SESSION_CHILD", dir.path());
    // QSettings::setPath wants the folder above the organisation's. For a settings file
    // root/Org/App.conf the inner absolutePath() gives root/Org and the outer one root; passing
    // root/Org would make the child use another settings file.
    env.insert("QEL_SESSION_CHILD_SETTINGS",
               QFileInfo(QFileInfo(QSettings().fileName()).absolutePath()).absolutePath());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=SessionRestoreChild.TypeIntoAnUntitledTabAndWait"});
    ASSERT_TRUE(child.waitForStarted(10000));
    const QString ready = dir.filePath("ready");
    // Waits at most 600 × 50 ms = 30 s and stops early if the child has ended, for instance
    // through a failed check. The following ASSERT then reports the missing file.
    for (int i = 0; i < 600 && !QFileInfo::exists(ready) && child.state() != QProcess::NotRunning; ++i)
        QTest::qWait(50);
    ASSERT_TRUE(QFileInfo::exists(ready));
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    EXPECT_EQ(QProcess::CrashExit, child.exitStatus());

    auto window = first_window();
    restore(*window);
    // The child never called save_session(), so the tab has to return from the record together
    // with whatever its window stored unasked.
    ASSERT_EQ(QStringList{"[untitled]"}, tab_paths(*window)) << log.all().toStdString();
    EXPECT_EQ("draft from a killed run", text_of(window->current_tab()));
    EXPECT_TRUE(window->current_tab()->is_dirty());
}

}  // namespace

}  // namespace qel_app::test

namespace qel_app::test {

TEST_F(SessionRestore, RichRecordsComeBackIntoRichTabsAlsoForAFileGone) {
    install_viewer_kinds();
    auto window = first_window();
    const QString kept = write_file("kept.rtf", "{\\rtf1\\ansi one two\\par}");
    // The keeper's record of an edit of that file.
    editor::recovery::Record record;
    {
        // The codec is declared before the tab that holds a pointer to it, so it is destroyed
        // after the tab. The tab belongs to no window; it serves to produce a genuine patch and
        // fingerprint from a real edit.
        PluginRichCodec codec(writer_host().rich_reader_for("rtf"), "rtf");
        RichEditorWidget tab(&codec, writer_host(), nullptr);
        ASSERT_TRUE(tab.load(kept.toStdWString()));
        // A new cursor stands at position 0, so the text goes in front: "one two" becomes "typed
        // one two", which is what the restored tab is checked for.
        QTextCursor(tab.document()).insertText("typed ");
        const RecoverySnapshot snapshot = tab.recovery_snapshot();
        ASSERT_EQ(kSnapshotDirty, snapshot.state);
        record.kind = snapshot.kind;
        record.base = snapshot.fingerprint;
        record.path = snapshot.path;
        record.payload = snapshot.patch;
    }
    put_record(recovery_dir(), new_id(), record);
    // Same patch and same fingerprint, but a path at which no file was ever written. The patch has
    // no base to apply to, so this tab must open with its changes pending.
    editor::recovery::Record gone = record;
    gone.path = dir.filePath("gone.rtf").toStdString();
    put_record(recovery_dir(), new_id(), gone);

    restore(*window);
    ASSERT_EQ(2, window->tabs()->count()) << log.all().toStdString();
    // The two records have random ids and no session fixes their order, so each tab is recognised
    // by its path.
    for (int i = 0; i < 2; ++i) {
        auto* tab = qobject_cast<RichEditorWidget*>(window->tabs()->widget(i));
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(tab->is_dirty());
        EXPECT_FALSE(window->recovery_keeper()->recovery_path(tab).isEmpty()) << "tracked";
        if (QString::fromStdWString(tab->path()) == kept) {
            EXPECT_FALSE(tab->recovery_pending());
            EXPECT_TRUE(tab->document()->toPlainText().startsWith("typed one two"));
        } else {
            EXPECT_EQ(dir.filePath("gone.rtf"), QString::fromStdWString(tab->path()));
            // The changes are kept as pending, not dropped: the tab is dirty and tracked like the
            // other one, and its banner tells why nothing could be applied.
            EXPECT_TRUE(tab->recovery_pending());
            EXPECT_EQ(QStringLiteral("gone.rtf was deleted: the unsaved changes from the last "
                                     "session have nothing to apply to."),
                      tab->recovery_banner()->message());
        }
    }
}

}  // namespace qel_app::test
