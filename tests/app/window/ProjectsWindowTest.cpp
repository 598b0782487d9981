// Projects in the window, on real project files in temporary folders: create, open, refusals,
// Replace, rename, folder edits with a failing write and a network folder, close and its
// questions, the stored list at start and a second window following an edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

#include "WindowFakes.h"
#include "XvfbSupport.h"
#include "app/editing/EditController.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/frame/FsPath.h"
#include "app/frame/RecentFiles.h"
#include "app/services/FileTableStorage.h"
#include "app/window/PluginLoading.h"
#include "app/workspace/ProjectFile.h"
#include "app/workspace/ProjectPaths.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"
#include "editor/platform/RemoteVolume.h"

namespace qel_app::test {

namespace {

// Drives a main window through its public calls and panel signals, with fake prompts giving the
// answers and recording the questions. The fixture gives each test a temporary folder and a fresh
// window, and its helpers write project files, age them and make dirty tabs whose records are
// already on disk. Most checks compare the window's own entry with the project file read back,
// because the two may differ after a failed write. Restores finish later than the call that starts
// them, so tests wait for the window's signal before going on.
const QString kNotOpened = "The project was not opened: close the open dialog or menu first.";
const QString kNotClosed = "The project was not closed: close the open dialog or menu first.";
const QString kNotSaved = "The project file could not be saved; the change is not stored.";
const QString kNetwork =
    "A network folder cannot be part of a project stored on another server or on a local disk. "
    "It stays in Folders.";
// The count is part of the text, so this matches a question about exactly one unsaved document.
const QString kProjectsWindowUnsavedOne =
    "Unsaved changes: 1 document(s) have unsaved changes. Save before closing?";

// A clean or dirty tab whose recovery banner may still be waiting.
class BannerTab : public FakeViewerTab {
  public:
    // The answer to recovery_pending() is fixed here, so a test can have a waiting banner without
    // restoring any text.
    BannerTab(const QString& path, bool pending)
        : FakeViewerTab(ViewerFacts::Kind::Other, path, false), pending_(pending) {}
    bool recovery_pending() override { return pending_; }

  private:
    bool pending_;
};

// No file can be made or replaced in the folder while it lives (root ignores permissions, not
// the immutable attribute).
class FrozenFolder {
  public:
    // Any result but 0 counts as not frozen: a missing tool, too few rights or a file system
    // without the attribute. A test must ask frozen() before it relies on a write failing.
    explicit FrozenFolder(const QString& folder) : folder_(folder) {
        frozen_ = QProcess::execute("chattr", {"+i", folder_}) == 0;
    }
    // The attribute must come off again, or later saves would still fail and the temporary folder
    // could not be deleted.
    ~FrozenFolder() {
        if (frozen_) QProcess::execute("chattr", {"-i", folder_});
    }
    bool frozen() const { return frozen_; }

  private:
    QString folder_;
    bool frozen_ = false;
};

// Shared ground for the tests below: one window, an empty recent list and short helpers that take
// paths relative to the temporary folder.
class Projects : public WindowTest {
  protected:
    // The base class is set up first because the window is made on top of it. The recent list is
    // cleared before the window exists, so nothing from an earlier test is in it.
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // No file tables are built here: the service stays out of these tests.
        was_loaded = plugins_loaded;
        plugins_loaded = false;
        RecentFiles::projects().clear();
        window = make_window();
    }
    // Undoes SetUp in reverse: the window goes first, while the state it was made with still
    // stands, and the base class goes last.
    void TearDown() override {
        window.reset();
        RecentFiles::projects().clear();
        plugins_loaded = was_loaded;
        WindowTest::TearDown();
    }

    // Returns the path of the written file, which the tests pass straight on to the window.
    QString write(const QString& relative, const QByteArray& text) {
        return write_under(dir.path(), relative, text);
    }
    // The file lies in .qel below the home, yet the folder "." means the home itself: opening
    // a/.qel/.qelproject makes a the active root.
    QString project(const QString& home,
                    const QByteArray& json = R"({"version": 1, "folders": [{"path": "."}]})") {
        return write(home + "/.qel/.qelproject", json);
    }
    // A file that cannot be read gives an empty array, the same as an empty file.
    QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Puts the modification time back, so that any later write shows.
    void age(const QString& path) {
        // The fixed time lies in 2001, so a write made during the test cannot land on it. A failed
        // assertion here ends only this helper; the calling test runs on, already marked as
        // failed.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000),
                                  QFileDevice::FileModificationTime));
    }
    // A new QFileInfo for each call, since a kept one could answer with a cached time.
    QDateTime mtime(const QString& path) { return QFileInfo(path).lastModified(); }
    // Takes the window as an argument so that a test with several windows can ask each of them.
    bool is_open(MainWindow& w, const QString& file) {
        return find_project_entry(w.open_projects(), file) != nullptr;
    }
    // Makes a file, opens it and types into it, then forces the recovery record out and waits for
    // it, so the record can be checked as soon as this returns. Gives null if the file does not
    // open in an EditorWidget; callers must check. The tab belongs to a project when the relative
    // path lies under its home.
    EditorWidget* dirty_tab(const QString& relative) {
        const QString path = write(relative, "base\n");
        if (!window->open_file(path, false, std::nullopt)) return nullptr;
        auto* tab = qobject_cast<EditorWidget*>(window->tabs()->currentWidget());
        if (tab == nullptr) return nullptr;
        tab->controller()->type_text("typed ");
        window->recovery_keeper()->flush(tab);
        window->recovery_keeper()->wait_for_writes();
        return tab;
    }
    QString status() { return window->statusBar()->currentMessage(); }

    // Declared before the window, so it is destroyed after it.
    QTemporaryDir dir;
    bool was_loaded = false;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Projects, NewProjectCreatesOrOpensWhatTheFolderHolds) {
    neighbours->record_defender_requests();
    const QString home = dir.path() + "/Proj";
    QDir().mkpath(home);
    // The folder starts as a free root so that the test can see it leave that list once the new
    // project holds it.
    window->project_panel()->add_free_root(home);
    prompts->folder_to_choose = home;
    window->on_action_new_project();
    const QString file = home + "/.qel/.qelproject";
    ASSERT_TRUE(is_open(*window, file));
    EXPECT_EQ("Proj", find_project_entry(window->open_projects(), file)->name);
    EXPECT_EQ(QStringList{file}, RecentFiles::projects().paths());
    EXPECT_FALSE(window->project_panel()->free_roots().contains(home));
    EXPECT_EQ(home, window->project_panel()->active_root());
    EXPECT_EQ(std::vector<QStringList>{{home}}, neighbours->defender_requests(1));
    EXPECT_TRUE(QFileInfo(home + "/.qel/.gitignore").isFile());

    // A folder that holds a project: it is opened, not written again.
    const QString kept =
        project("Kept", R"({"version": 1, "name": "Kept it", "folders": [{"path": "."}]})");
    // Equal bytes alone would not rule out a rewrite with the same content; the old modification
    // time does.
    age(kept);
    const QByteArray before = bytes(kept);
    prompts->folder_to_choose = dir.path() + "/Kept";
    window->on_action_new_project();
    ASSERT_TRUE(is_open(*window, kept));
    EXPECT_EQ("Kept it", find_project_entry(window->open_projects(), kept)->name);
    EXPECT_EQ(before, bytes(kept));
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(1000000000), mtime(kept));

    // Cancelled dialogs do nothing; Open Project on a folder without one says so.
    prompts->folder_to_choose.clear();
    window->on_action_new_project();
    window->on_action_open_project();
    EXPECT_EQ(2, window->open_projects().size());
    // The temporary folder holds two project homes but no .qel of its own, so choosing it must be
    // refused. The 0 picks the first button of the message.
    prompts->choices["Open Project"] = 0;
    EXPECT_FALSE(window->choose_project_folder(dir.path()));
    EXPECT_EQ(QDir::toNativeSeparators(dir.path()), prompts->last_informative);
}

TEST_F(Projects, OpenAgainOnlyActivatesAndRefusalsWaitForDialogsAndMenus) {
    const QString a = project("a");
    const QString b = project("b");
    // The spy is made before the project is opened, so the signal cannot be missed.
    QSignalSpy restored(window.get(), &MainWindow::sessionRestoreFinished);
    // A window that stores no state switches the session owner at once: a restore runs.
    ASSERT_TRUE(window->open_project(a));
    // The restore is still running when open_project returns. It has to end here, or the later
    // check that no new one was started would prove nothing.
    EXPECT_TRUE(window->restore_in_progress());
    ASSERT_TRUE(restored.wait(5000));
    EXPECT_EQ(QStringList{a}, QStringList(RecentFiles::projects().paths()));
    const QString free = dir.path() + "/free";
    QDir().mkpath(free);
    window->project_panel()->add_free_root(free);
    // Another root is made active so that opening a again has a visible effect.
    window->project_panel()->set_active_root(free);

    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Without an active modal widget the refusals below would not be tested at all.
    ASSERT_NE(nullptr, QApplication::activeModalWidget());
    neighbours->calls.clear();
    // The path goes through ".." and still has to be recognised as the open project a. Activating
    // an open project is allowed under a dialog, while opening b or closing a is not.
    EXPECT_TRUE(window->open_project(dir.path() + "/a/.qel/../.qel/.qelproject"));
    EXPECT_EQ(dir.path() + "/a", window->project_panel()->active_root());
    EXPECT_FALSE(window->restore_in_progress()) << "the owner is not switched again";
    EXPECT_FALSE(window->open_project(b));
    EXPECT_EQ(kNotOpened, status());
    EXPECT_FALSE(window->close_project(a));
    EXPECT_EQ(kNotClosed, status());
    dialog.hide();

    QMenu menu;
    menu.addAction("item");
    menu.popup(QPoint(10, 10));
    // A popup may become active only after events have run, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    EXPECT_FALSE(window->open_project(b));
    EXPECT_EQ(kNotOpened, status());
    EXPECT_FALSE(is_open(*window, b));
    EXPECT_TRUE(is_open(*window, a));
    const QString fresh = dir.path() + "/n/.qel/.qelproject";
    EXPECT_FALSE(window->create_project(fresh)) << "a create is refused without a word";
    EXPECT_FALSE(QFileInfo::exists(fresh));
    menu.close();
    // The same call that was refused twice now succeeds, so the refusals left nothing behind that
    // blocks it.
    ASSERT_TRUE(window->open_project(b));
    EXPECT_TRUE(status().isEmpty()) << "the refusal is cleared once it no longer holds";
    EXPECT_FALSE(window->project_busy());
}

// Each case fails to open in its own way, and only the missing file is dropped from the recent
// list; damaged and newer ones stay.
TEST_F(Projects, ProjectFileErrorsAreReportedAndMissingOnesLeaveTheRecentList) {
    struct Case {
        const char* name;
        QByteArray json;  // empty: no file
        QString title;
        QString text;
    };
    const Case cases[] = {
        {"missing", {}, "Project not found", "missing is no longer at its saved path."},
        {"invalid", "[1]", "Cannot Open Project",
         "The project file is damaged: it is not a valid project."},
        {"newer", R"({"version": 2})", "Cannot Open Project",
         "The project was saved by a newer version of Qel and cannot be opened by this one."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.path() + "/" + c.name + "/.qel/.qelproject";
        if (!c.json.isEmpty()) write(QString(c.name) + "/.qel/.qelproject", c.json);
        // The entry is added even when no file was written, since its removal is what the first
        // case looks for.
        RecentFiles::projects().add(file);
        prompts->asked.clear();
        prompts->choices[c.title] = 0;
        EXPECT_FALSE(window->open_project(file));
        EXPECT_EQ(QStringList{c.title + ": " + c.text}, prompts->asked);
        EXPECT_EQ(QDir::toNativeSeparators(file), prompts->last_informative);
        // For "missing" the JSON is empty, so the left side is true and the path must be gone. For
        // "invalid" and "newer" it is false and the path must still be listed.
        EXPECT_EQ(c.json.isEmpty(), !RecentFiles::projects().paths().contains(file));
    }
}

TEST_F(Projects, ATooNewProjectIsReplacedOnlyOnReplace) {
    const QString file = project("p", R"({"version": 7, "name": "Future"})");
    // The answers are button positions: 0 is Cancel, 1 is Replace and -1 is no button. Replace
    // comes last because it overwrites the file, and the earlier rounds need it still too new.
    for (auto [answer, replaced] :
         {std::pair{0, false}, std::pair{-1, false}, std::pair{1, true}}) {
        SCOPED_TRACE(answer);
        prompts->choices["Replace Project"] = answer;
        prompts->asked.clear();
        EXPECT_EQ(replaced, window->create_project(file));
        // The question names the project by its folder, p, and not by the name "Future" inside the
        // file.
        EXPECT_EQ((QStringList{"Replace Project: p was saved by a newer version of Qel. Replacing "
                               "it loses what this version cannot read."}),
                  prompts->asked);
        ASSERT_EQ(2, prompts->last_buttons.size());
        EXPECT_EQ(QMessageBox::Cancel, prompts->last_buttons[0].standard);
        EXPECT_EQ("Replace", prompts->last_buttons[1].text);
        EXPECT_EQ(QMessageBox::DestructiveRole, prompts->last_buttons[1].role);
        // Cancel is the default button, so accepting the default loses nothing.
        EXPECT_EQ(0, prompts->last_default);
        EXPECT_EQ(replaced, is_open(*window, file));
        EXPECT_EQ(replaced ? ProjectFile::Status::Ok : ProjectFile::Status::TooNew,
                  load_project_file(file).status);
    }
}

TEST_F(Projects, RenameTrimsAndWritesNothingForBlankOrTheSameName) {
    const QString file = project("p");
    ASSERT_TRUE(window->open_project(file));
    struct Case {
        std::optional<QString> answer;
        QString name;
        bool written;
    };
    // The cases build on each other. The first turns "  New Name  " into "New Name"; the rest must
    // leave that name and the file alone, whether the answer is blank, the same or cancelled.
    const Case cases[] = {
        {"  New Name  ", "New Name", true},
        {"   ", "New Name", false},
        {"New Name", "New Name", false},
        {std::nullopt, "New Name", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(cancel)").toStdString());
        // Aged again in each round, so a write in one case cannot be taken for a write in the
        // next.
        age(file);
        prompts->text_answer = c.answer;
        // The request goes through the panel's signal, which also tests that the window is
        // connected to it.
        emit window->project_panel()->renameProjectRequested(file);
        EXPECT_EQ(c.name, find_project_entry(window->open_projects(), file)->name);
        EXPECT_EQ(c.written, mtime(file) != QDateTime::fromSecsSinceEpoch(1000000000));
        EXPECT_EQ(c.name, load_project_file(file).name);
    }
    // The prompt starts from the project's current name.
    EXPECT_EQ("New Name", prompts->last_initial_text);
}

TEST_F(Projects, FolderEditsWithAFailingWriteKeepTheFolderAndItsTables) {
    const QString file = project("p");
    const QString extra = dir.path() + "/extra";
    QDir().mkpath(extra);
    ASSERT_TRUE(window->open_project(file));
    window->project_panel()->add_free_root(extra);

    {
        // Saving has to make or replace a file in .qel, so freezing that folder makes the save
        // fail while the project stays readable.
        FrozenFolder frozen(dir.path() + "/p/.qel");
        if (!frozen.frozen()) GTEST_SKIP() << "no immutable folders on this file system";
        window->on_add_folder_to_project(file, extra);
    }
    EXPECT_EQ(kNotSaved, status());
    const ProjectEntry* entry = find_project_entry(window->open_projects(), file);
    // The window keeps the change although the write failed: two folders in memory and marked
    // unsaved, one in the file.
    ASSERT_EQ(2, entry->folders.size());
    EXPECT_TRUE(entry->unsaved);
    EXPECT_TRUE(window->project_panel()->free_roots().contains(extra)) << "it stays a free root";
    EXPECT_EQ(1, load_project_file(file).folders.size());

    // The folder is already in the entry, but adding it again writes the pending change. Only then
    // does it stop being a free root.
    window->on_add_folder_to_project(file, extra);
    ASSERT_EQ(2, load_project_file(file).folders.size());
    EXPECT_FALSE(find_project_entry(window->open_projects(), file)->unsaved);
    EXPECT_FALSE(window->project_panel()->free_roots().contains(extra));

    // The folder's stored table and index stay while the removal is not written.
    const RootSpec spec{extra, file, nullptr};
    // The path helpers give full paths while write() takes relative ones, hence the conversion.
    // The content does not matter; only whether the files exist is checked.
    const QString table = write(QDir(dir.path()).relativeFilePath(table_path(spec)), "table");
    const QString index =
        write(QDir(dir.path()).relativeFilePath(content_index_path(spec)), "index");
    {
        FrozenFolder frozen(dir.path() + "/p/.qel");
        window->on_remove_folder_from_project(file, extra);
    }
    EXPECT_EQ(kNotSaved, status());
    // The reverse of the failed add: one folder in memory, still two in the file.
    EXPECT_EQ(1, find_project_entry(window->open_projects(), file)->folders.size());
    EXPECT_EQ(2, load_project_file(file).folders.size());
    // Deletion may happen after the call returns, so a wrong one gets time to show before the
    // files are looked for.
    QTest::qWait(100);
    EXPECT_TRUE(QFileInfo::exists(table));
    EXPECT_TRUE(QFileInfo::exists(index));

    // Adding the folder back brings memory and file to two again. The removal that follows is
    // written, and only now may the table and index go.
    window->on_add_folder_to_project(file, extra);
    window->on_remove_folder_from_project(file, extra);
    EXPECT_EQ(1, load_project_file(file).folders.size());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !QFileInfo::exists(table) && !QFileInfo::exists(index); }));
}

TEST_F(Projects, ANetworkFolderIsRefusedAndStaysInFolders) {
    const QString file = project("p");
    const QString remote = dir.path() + "/net/share";
    QDir().mkpath(remote);
    ASSERT_TRUE(window->open_project(file));
    window->project_panel()->add_free_root(remote);
    // Everything under net counts as remote from here on, while the project file stays local. The
    // fake is taken back right after the call so that it cannot reach later code.
    editor::platform::fake_remote_mount(fs_path(dir.path() + "/net"));
    window->on_add_folder_to_project(file, remote);
    editor::platform::fake_remote_mount({});
    EXPECT_EQ(kNetwork, status());
    EXPECT_EQ(1, load_project_file(file).folders.size());
    // A refusal, unlike a failed write, leaves the entry in memory unchanged too.
    EXPECT_EQ(1, find_project_entry(window->open_projects(), file)->folders.size());
    EXPECT_TRUE(window->project_panel()->free_roots().contains(remote));
}

// One project is closed twice: first refused by Cancel, then let through with three tabs whose
// records meet different fates.
TEST_F(Projects, CloseAsksOnlyAboutUnsafeTextAndKeepsRecordsThatHoldIt) {
    const QString file = project("p");
    ASSERT_TRUE(window->open_project(file));
    EditorWidget* dirty = dirty_tab("p/dirty.txt");
    ASSERT_NE(nullptr, dirty);
    const QString dirty_record = window->recovery_keeper()->recovery_path(dirty);
    ASSERT_TRUE(QFileInfo::exists(dirty_record));

    // Cancel leaves the project and its tabs as they are. The question itself: text safe in a
    // record is not asked about while the records come back at the next start (shown below).
    window->set_records_restored_at_start(false);
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    EXPECT_FALSE(window->close_project(file));
    EXPECT_EQ(QStringList{kProjectsWindowUnsavedOne}, prompts->asked);
    EXPECT_TRUE(is_open(*window, file));
    EXPECT_EQ(1, window->tabs()->count());

    // A clean tab whose banner waits and a plain clean one, each with a record.
    auto record_for = [&](DocumentTab* tab) {
        return write("p/.qel/recovery/" + tab->tab_id() + ".qelrec", "record");
    };
    auto* waiting = new BannerTab(write("p/waiting.txt", "w\n"), true);
    auto* plain = new BannerTab(write("p/plain.txt", "c\n"), false);
    QString records[2];
    int i = 0;
    for (BannerTab* tab : {waiting, plain}) {
        window->tabs()->addTab(tab, "fake");
        records[i++] = record_for(tab);
        // The keeper must know which record belongs to the tab; i was already raised above, so i -
        // 1 is the one just written.
        window->recovery_keeper()->track_restored(tab, records[i - 1]);
    }
    // The tabs count as the project's own because their files lie under p.
    ASSERT_EQ(3, window->project_tabs(file).size());

    // With the records brought back at the next start, nothing needs asking.
    window->set_records_restored_at_start(true);
    prompts->asked.clear();
    EXPECT_TRUE(window->close_project(file));
    window->recovery_keeper()->wait_for_writes();
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_FALSE(is_open(*window, file));
    EXPECT_EQ(0, window->tabs()->count());
    // The unsaved text lives on only in this record once its tab is gone.
    EXPECT_TRUE(QFileInfo::exists(dirty_record));
    EXPECT_TRUE(QFileInfo::exists(records[0])) << "the waiting banner's record is its only copy";
    // A clean tab with no waiting banner has nothing to recover, so its record is deleted.
    EXPECT_FALSE(QFileInfo::exists(records[1]));
    EXPECT_TRUE(window->close_project(file)) << "a project that is not open closes at once";
}

TEST_F(Projects, DirtyTabsSafeInRecordsCloseUnaskedAndComeBackWithTheProject) {
    QEL_REQUIRE_TOOLS("jq");
    const QString file = project("p");
    // Saving must be on, because the close has to store the project's session for the later open
    // to read.
    window->set_state_saving_for_test(true);
    QSignalSpy restored(window.get(), &MainWindow::sessionRestoreFinished);
    // Two restores run before the real test: the one at start and the one caused by opening the
    // project. Each wait takes one signal, so the last wait below cannot be met by an old one.
    window->restore_session();
    ASSERT_TRUE(restored.wait(5000));
    ASSERT_TRUE(window->open_project(file));
    ASSERT_TRUE(restored.wait(5000));
    struct Kept {
        QString path;
        QString id;
        std::string text;
        QString record;
    };
    QList<Kept> kept;
    for (const char* name : {"p/a.txt", "p/b.txt"}) {
        EditorWidget* tab = dirty_tab(name);
        ASSERT_NE(nullptr, tab);
        // Path, id and text are copied now because the close destroys the tabs.
        kept.append({QString::fromStdWString(tab->path()), tab->tab_id(), tab->encoded_text(),
                     window->recovery_keeper()->recovery_path(tab)});
        ASSERT_TRUE(QFileInfo::exists(kept.back().record));
    }

    prompts->asked.clear();
    ASSERT_TRUE(window->close_project(file));
    window->recovery_keeper()->wait_for_writes();
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_EQ(0, window->tabs()->count());
    for (const Kept& k : kept) EXPECT_TRUE(QFileInfo::exists(k.record)) << k.path.toStdString();

    // The project's session, as the close left it, names both tabs and their records.
    QProcess jq;
    // Prints one line per tab with the last part of its path and its recovery value, which must
    // equal the tab's id.
    jq.start("jq", {"-r", R"(.tabs[] | (.path | split("/") | last) + " " + .recovery)",
                    session_file_for_project(file)});
    ASSERT_TRUE(jq.waitForFinished(10000));
    EXPECT_EQ(0, jq.exitCode()) << jq.readAllStandardError().toStdString();
    EXPECT_EQ(QString("a.txt %1\nb.txt %2\n").arg(kept[0].id, kept[1].id),
              QString::fromUtf8(jq.readAllStandardOutput()));

    ASSERT_TRUE(window->open_project(file));
    ASSERT_TRUE(restored.wait(5000));
    // The tabs come back in their order, the one that was current (b.txt) current again.
    ASSERT_EQ(2, window->tabs()->count());
    EXPECT_EQ(window->tabs()->widget(1), window->current_tab());
    const Kept* order[] = {&kept[0], &kept[1]};
    for (int i = 0; i < 2; ++i) {
        auto* tab = qobject_cast<EditorWidget*>(window->tabs()->widget(i));
        ASSERT_NE(nullptr, tab);
        EXPECT_EQ(order[i]->path, QString::fromStdWString(tab->path()));
        // The same id means the tab is again tied to the record it had before the close.
        EXPECT_EQ(order[i]->id, tab->tab_id());
        EXPECT_TRUE(tab->is_dirty());
        EXPECT_EQ(order[i]->text, tab->encoded_text());
    }
}

TEST_F(Projects, CloseOtherAndCloseAllStopAtARefusedClose) {
    const QString a = project("a");
    const QString b = project("b");
    const QString c = project("c");
    for (const QString& f : {a, b, c}) ASSERT_TRUE(window->open_project(f));
    // The dirty tab lies in b, so a can close and b asks.
    ASSERT_NE(nullptr, dirty_tab("b/dirty.txt"));
    // Its text would otherwise be safe in its record and closed without a question.
    window->set_records_restored_at_start(false);
    prompts->answers["Unsaved changes"] = QMessageBox::Cancel;
    neighbours->calls.clear();
    window->close_other_projects(c);
    // Projects are closed in the order they were opened. The one closed before the refusal stays
    // closed.
    EXPECT_EQ((std::vector<QStringList>{{a}, {b}}), neighbours->args_of("close_project"));
    EXPECT_TRUE(is_open(*window, b));
    EXPECT_TRUE(is_open(*window, c));
    EXPECT_FALSE(is_open(*window, a));
    neighbours->calls.clear();
    // An empty name spares no project. The refusal by b comes first, so c is not even tried.
    window->close_other_projects(QString());
    EXPECT_EQ((std::vector<QStringList>{{b}}), neighbours->args_of("close_project"));
    EXPECT_TRUE(is_open(*window, c));
}

TEST_F(Projects, StartReadsTheOpenListOrElseTheCurrentProjectAndTheCommandLine) {
    const QString a = project("a");
    const QString b = project("b");
    const QString c = project("c");
    struct Case {
        const char* name;
        // No value means the key is absent, which differs from a stored empty list.
        std::optional<QStringList> open;
        QString current;
        QStringList arguments;
        QStringList opened;
        QString owner;
    };
    const Case cases[] = {
        {"open list wins", QStringList{a}, b, {}, {a}, QString()},
        {"current when no list", std::nullopt, b, {}, {b}, b},
        {"command line owns", QStringList{a}, QString(), {c, dir.path() + "/x.txt"}, {a, c}, c},
        {"listed argument once", QStringList{a}, QString(), {a}, {a}, a},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each case, or a key from the case before would decide the result. The values
        // must be in place before the new window reads them.
        QSettings settings;
        settings.clear();
        if (k.open) settings.setValue("project/open", *k.open);
        if (!k.current.isEmpty()) settings.setValue("project/current", k.current);
        auto fresh = make_window();
        neighbours->calls.clear();
        fresh->restore_project(k.arguments);
        QStringList opened;
        for (const ProjectEntry& e : fresh->open_projects()) opened.append(e.project_file);
        // With a in the list and c and x.txt as arguments, a and c open. The text file is passed
        // over, and c is the owner because it was named on the command line.
        EXPECT_EQ(k.opened, opened);
        EXPECT_EQ(k.owner, fresh->startup_owner());
        EXPECT_EQ(k.opened.size(), fresh->project_panel()->project_roots().size());
    }
}

TEST_F(Projects, BeforeTheRestoreAProjectBecomesTheStartUpOwnerAfterItTheOwnerSwitches) {
    const QString a = project("a");
    const QString b = project("b");
    const QString c = project("c");
    window->set_state_saving_for_test(true);
    // The third round opens a again: it becomes the owner once more but gets no second entry.
    for (const QString& f : {a, b, a}) {
        ASSERT_TRUE(window->open_project(f));
        EXPECT_EQ(f, window->startup_owner()) << "opened again, it is the owner again";
        EXPECT_FALSE(window->restore_in_progress());
    }
    EXPECT_EQ(dir.path() + "/a", window->project_panel()->active_root());
    QSignalSpy restored(window.get(), &MainWindow::sessionRestoreFinished);
    // The projects opened so far only chose an owner. This call does the restore and uses that
    // choice up, so c, opened afterwards, starts a restore of its own.
    window->restore_session();
    ASSERT_TRUE(restored.wait(5000));
    EXPECT_TRUE(window->startup_owner().isEmpty()) << "the restore took it";
    ASSERT_TRUE(window->open_project(c));
    EXPECT_TRUE(window->restore_in_progress());
    EXPECT_TRUE(window->startup_owner().isEmpty());
    ASSERT_TRUE(restored.wait(5000));
    // The stored list keeps the order of first opening; reopening a neither moved nor repeated it.
    EXPECT_EQ((QStringList{a, b, c}), QSettings().value("project/open").toStringList());
}

TEST_F(Projects, ASecondWindowFollowsAnEditOfTheProjectFile) {
    const QString file = project("p");
    const QString extra = dir.path() + "/extra";
    QDir().mkpath(extra);
    auto second = make_window();
    ASSERT_TRUE(window->open_project(file));
    ASSERT_TRUE(second->open_project(file));
    // Only the second window has the free root, so its disappearance below shows that the other
    // window's edit reached it.
    second->project_panel()->add_free_root(extra);
    prompts->text_answer = QString("Shared");
    window->rename_project(file);
    // Checked with no wait in between: the second window has to be up to date when the first one's
    // call returns.
    EXPECT_EQ("Shared", find_project_entry(second->open_projects(), file)->name);
    window->on_add_folder_to_project(file, extra);
    EXPECT_EQ(2, find_project_entry(second->open_projects(), file)->folders.size());
    EXPECT_TRUE(second->project_panel()->project_folders(file).contains(extra));
    EXPECT_FALSE(second->project_panel()->free_roots().contains(extra));
}

}  // namespace

}  // namespace qel_app::test
