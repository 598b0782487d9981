// Opening paths by kind: folders and project files, the reuse of an open tab, the notice for
// large files, the binary question, special files, and the PDF password loop.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>

#include "../editor/EditorWidgetSupport.h"
#include "OpenTabFakes.h"
#include "WindowFakes.h"
#include "app/rich/RichWarnings.h"
#include "app/editor/EditorTabWidget.h"
#include "app/editor/EditorWidget.h"
#include "app/window/TabKinds.h"
#include "app/workspace/ProjectTreePanel.h"
#include "app/workspace/RecoveryKeeper.h"

namespace qel_app::test {

namespace {

namespace fs = std::filesystem;

// Fixture for the tests here: a window with its own plug-in host and a temporary folder. The
// neighbours and prompts from the base class record calls and questions, so a test sets the
// answers first, opens a path, then compares the recorded strings.
class OpenPath : public WindowTest {
  protected:
    // The seams reach windows created after they are set, so they must be in place before
    // make_window(). The base SetUp runs first because neighbours and prompts are handed over
    // here.
    void SetUp() override {
        WindowTest::SetUp();
        MainWindow::set_seams_for_new_windows({neighbours, prompts, &host});
        window = make_window();
    }
    // The window goes first, while its host and the registered factories still exist. The
    // factories are then cleared because they are shared beyond one test, and some capture locals
    // of a test body by reference, which would dangle in the next one.
    void TearDown() override {
        window.reset();
        tab_kinds() = {};
        WindowTest::TearDown();
    }
    // Writes the bytes as given and returns the full path. The name may contain folders, such as
    // "p/.qel/.qelproject", and they are created first. The QFile closes on return, so the content
    // is on disk before a test opens it.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    int tab_count() const { return window->tabs()->count(); }

    // Declared before the window so that it is also destroyed after it. Plug-ins loaded into it
    // during a test are seen by the window, which holds a pointer to this same object.
    editor::PluginManager host;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

// Returns standard output and nothing about failure: the exit status and the 60 second limit are
// not reported. Callers therefore have to check the output or the files the command should have
// made.
QString shell(const QString& command) {
    QProcess sh;
    sh.start("sh", {"-c", command});
    sh.waitForFinished(60000);
    return QString::fromUtf8(sh.readAllStandardOutput());
}

}  // namespace

TEST_F(OpenPath, AnOpenFileIsReusedThroughDotDotAndLinksButNotAsText) {
    const QString path = file("b.txt", "bee\n");
    QDir().mkpath(dir.filePath("a"));
    ASSERT_TRUE(window->open_path(path));
    ASSERT_EQ(1, tab_count());
    fs::create_symlink(path.toStdString(), dir.filePath("link.txt").toStdString());
    // An untitled tab at index 1 gives the loop somewhere else to stand. Without it the file's tab
    // would be current all along, and index 0 at the end would say nothing about reuse.
    window->on_action_new();
    for (const QString& again : {dir.filePath("a/../b.txt"), dir.filePath("link.txt")}) {
        // Moves away from the file's tab before each round, so that a current index of 0 must come
        // from open_file.
        window->tabs()->setCurrentIndex(1);
        EXPECT_TRUE(window->open_file(again, false, std::nullopt)) << again.toStdString();
        EXPECT_EQ(2, tab_count());
        EXPECT_EQ(0, window->tabs()->currentIndex());
    }
    // The tabs are now the file at 0, the untitled one at 1 and the new text tab at 2. Asking for
    // text skips the reuse even though the same path is already open in an editor.
    EXPECT_TRUE(window->open_file(path, true, std::nullopt));
    EXPECT_EQ(3, tab_count()) << "as text opens a second tab";
    EXPECT_EQ("b.txt", window->tabs()->tabText(2).toStdString());
    EXPECT_EQ(path, window->tabs()->tabToolTip(2));
}

TEST_F(OpenPath, EveryKindOfTabCountsForTheReuse) {
    const QString path = file("c.txt", "x\n");
    // A tab that is no text editor but reports the same path. The untitled tab opened next takes
    // the focus from it, so open_path has to find it by path and bring it back.
    auto* diff = new FakeViewerTab(ViewerFacts::Kind::Other, path, true);
    window->tabs()->addTab(diff, "c.txt (diff)");
    window->on_action_new();
    EXPECT_TRUE(window->open_path(path));
    EXPECT_EQ(2, tab_count());
    EXPECT_EQ(diff, window->tabs()->currentWidget());
}

TEST_F(OpenPath, LargeFilesShowTheOpeningNoticeFromFourMebibytes) {
    // 4194304 is 4 * 1024 * 1024, the first size that shows the notice; one byte less stays
    // silent. The size is part of the file name, so the second round opens a fresh file instead of
    // reusing a tab.
    for (const auto& [size, shown] : {std::pair{4194304, true}, std::pair{4194303, false}}) {
        const QString name = QStringLiteral("big%1.txt").arg(size);
        const QString path = file(name, QByteArray(size, 'a'));
        // The spy must be connected before the file is opened. The notice may be replaced by a
        // later message, so the test searches everything that was shown rather than reading the
        // status bar afterwards.
        QSignalSpy messages(window->statusBar(), &QStatusBar::messageChanged);
        ASSERT_TRUE(window->open_file(path, false, std::nullopt));
        bool seen = false;
        for (const QList<QVariant>& m : messages)
            seen = seen || m.at(0).toString() == QStringLiteral("Opening %1…").arg(name);
        EXPECT_EQ(shown, seen) << size;
    }
}

TEST_F(OpenPath, BinaryQuestionFollowsTheFirstBytes) {
    // With this plug-in loaded, claimed.csv below opens without the question in spite of its NUL
    // bytes, while nul.txt, which also contains one, does ask.
    ASSERT_NE(nullptr, host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_csv.so"));
    const QString utf8 = file("u.txt", "h\xc3\xa9llo w\xc3\xb6rld\n");
    const QString le = dir.filePath("le.txt"), be = dir.filePath("be.txt");
    // iconv writes no byte order mark when the byte order is named, so printf puts it in front:
    // octal 377 376 is FF FE for little endian, and 376 377 is FE FF for big endian. The doubled
    // backslashes leave single ones for the shell.
    shell(QStringLiteral("iconv -f UTF-8 -t UTF-16LE '%1' | { printf '\\377\\376'; cat; } > '%2';"
                         "iconv -f UTF-8 -t UTF-16BE '%1' | { printf '\\376\\377'; cat; } > '%3'")
              .arg(utf8, le, be));
    // shell() does not report a failed iconv. In that case the file would hold just the two mark
    // bytes, and the cases below would pass without any UTF-16 text.
    ASSERT_GT(QFileInfo(le).size(), 4);
    QFile::copy("/bin/true", dir.filePath("elf"));
    struct Case {
        QString path;
        bool asks;
    };
    // The ASCII letters in both UTF-16 files carry a NUL byte each, so without the mark they would
    // look binary. The explicit lengths 6 and 3 keep the NUL bytes in the last two files, where a
    // plain C string would end at the first one.
    const Case cases[] = {
        {le, false},
        {be, false},
        {dir.filePath("elf"), true},
        {file("claimed.csv", QByteArray("a,b\n\0\0", 6)), false},
        {file("nul.txt", QByteArray("a\0b", 3)), true},
    };
    // Cancel makes the question visible in the result: a file that asks returns false and adds no
    // tab, and a file that does not ask never meets this answer.
    prompts->answers["Open"] = QMessageBox::Cancel;
    for (const Case& c : cases) {
        prompts->asked.clear();
        const int before = tab_count();
        EXPECT_EQ(!c.asks, window->open_file(c.path, false, std::nullopt)) << c.path.toStdString();
        EXPECT_EQ(c.asks ? before : before + 1, tab_count());
        EXPECT_EQ(c.asks ? 1 : 0, prompts->asked.size()) << c.path.toStdString();
        if (c.asks) {
            EXPECT_EQ("Open: " + QFileInfo(c.path).fileName() +
                          " looks like a binary file.\n\nOpen it as text anyway?",
                      prompts->asked.value(0));
        }
    }
    // Open answers the question; as text never asks.
    prompts->answers["Open"] = QMessageBox::Open;
    // The same file was refused in the loop above, so the answer alone changes the outcome.
    EXPECT_TRUE(window->open_file(dir.filePath("nul.txt"), false, std::nullopt));
    prompts->asked.clear();
    EXPECT_TRUE(window->open_file(dir.filePath("elf"), true, std::nullopt));
    EXPECT_TRUE(prompts->asked.isEmpty());
}

TEST_F(OpenPath, BinaryVerdictAgreesWithCountingNulBytesOverSystemFiles) {
    // An independent count for comparison: tr deletes every byte except NUL from the first 8192
    // bytes, and wc counts what is left. Each output line is the path, a tab and that count, for
    // up to 60 programs and 60 documentation files.
    const QString listing = shell(
        "for f in $(find /usr/bin -maxdepth 1 -type f -size +0 2>/dev/null | head -n 60) "
        "$(find /usr/share/doc -maxdepth 2 -type f -size +0 2>/dev/null | head -n 60); do printf '%s\\t%s\\n' \"$f\" \"$(head -c 8192 \"$f\" | tr -dc '\\0' | "
        "wc -c)\"; done");
    int checked = 0;
    // With Cancel as the answer, confirm_binary returns false exactly when it had to ask, so its
    // result can be compared directly with the NUL count.
    prompts->answers["Open"] = QMessageBox::Cancel;
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split('\t');
        // A path containing a tab or a line break would split into the wrong number of parts and
        // is left out.
        if (parts.size() != 2) continue;
        QFile f(parts[0]);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const bool nul = parts[1].trimmed().toInt() != 0;
        // The BOM exception is shown above; the oracle knows nothing of it.
        const QByteArray head = f.read(4);
        if (head.startsWith("\xff\xfe") || head.startsWith("\xfe\xff")) continue;
        // Calls the check itself instead of open_file, so no tab is made for the many system
        // files.
        EXPECT_EQ(!nul, window->confirm_binary(parts[0], QString(), false)) << line.toStdString();
        ++checked;
    }
    // An empty listing would run the loop zero times and pass, so a minimum number of compared
    // files is required.
    EXPECT_GT(checked, 20);
}

TEST_F(OpenPath, SpecialFilesAndMissingPathsFailToOpen) {
    const QString fifo = dir.filePath("pipe");
    // Opening a pipe for reading normally blocks until a writer appears, and there is none here.
    // The window has to refuse the path before such an open, or this test would hang.
    ASSERT_EQ(0, ::mkfifo(fifo.toLocal8Bit().constData(), 0600));
    prompts->answers["Open"] = QMessageBox::Ok;
    EXPECT_FALSE(window->open_file(fifo, false, std::nullopt));
    EXPECT_FALSE(window->open_path(dir.filePath("missing.txt")));
    // open_file refuses a folder with a message, unlike open_paths, which adds folders to the
    // project panel.
    EXPECT_FALSE(window->open_file(dir.path(), false, std::nullopt));
    // Exactly one message per failure, in the order of the calls, each naming the full path.
    EXPECT_EQ((QStringList{"Open: Failed to open " + fifo, "Open: Failed to open " +
                           dir.filePath("missing.txt"), "Open: Failed to open " + dir.path()}),
              prompts->asked);
    EXPECT_EQ(0, tab_count());
}

TEST_F(OpenPath, PdfPasswordLoop) {
    // The capital extension checks that case does not matter when a PDF is recognised; the tab
    // title keeps it as written.
    const QString pdf = file("locked.PDF", "%PDF-1.4\n");
    prompts->answers["Open"] = QMessageBox::Ok;
    window->open_file(pdf, false, std::nullopt);
    EXPECT_EQ((QStringList{"Open: Failed to open PDF: " + pdf + " is damaged"}), prompts->asked)
        << "no viewer yet: the reader's reason";

    // From here on the factory yields a fake viewer that demands a password, so the same file that
    // failed above can now be opened.
    tab_kinds().pdf = [](QWidget*) { return std::make_unique<ScriptedPdf>(true); };
    const QString first = "Open: The PDF is protected by a password.\nPassword:";
    const QString again = "Open: The password is wrong. Try again.\nPassword:";
    prompts->asked.clear();
    // The prompts use up one entry per question: "wrong" leads to the second wording, and "secret"
    // then opens the file.
    prompts->passwords = {"wrong", "secret"};
    EXPECT_TRUE(window->open_file(pdf, true, std::nullopt)) << "as text makes no difference";
    EXPECT_EQ((QStringList{first, again}), prompts->asked);
    EXPECT_EQ(1, tab_count());
    EXPECT_EQ("locked.PDF", window->tabs()->tabText(0).toStdString());

    // Deleting the page also removes its tab. If it stayed, the next open_file would find the path
    // already open and return true without asking for a password.
    delete window->tabs()->widget(0);
    prompts->asked.clear();
    // Just one entry for two questions: the second one finds the list empty, which counts as
    // cancelling.
    prompts->passwords = {"wrong"};
    EXPECT_FALSE(window->open_file(pdf, false, std::nullopt));
    EXPECT_EQ((QStringList{first, again}), prompts->asked) << "cancel: no message";
    EXPECT_EQ(0, tab_count());

    prompts->asked.clear();
    // While a session is being restored nobody is asked. The file fails at once and the reason
    // goes to standard error, so both places are checked.
    window->set_opening_from_session(true, "owner");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window->open_file(pdf, false, std::nullopt));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_NE(std::string::npos,
              err.find(("Open: The PDF is protected by a password and cannot be opened: " + pdf)
                           .toStdString()))
        << err;
}

TEST_F(OpenPath, TablesThatFailDoNotFallBackAndImagesDo) {
    ASSERT_NE(nullptr, host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_csv.so"));
    ASSERT_NE(nullptr, host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_roles.so"));
    int tables = 0, images = 0;
    // Returning a null tab is how a factory reports failure. The counters tell whether the window
    // tried the factory at all, which the resulting tab alone would not show.
    tab_kinds().table = [&](editor::PluginManager&, const QString&,
                            std::function<void(const QString&)>, QWidget*) {
        ++tables;
        return std::unique_ptr<DocumentTab>();
    };
    tab_kinds().image = [&](const editor::PluginManager::LoadedPlugin&, const QString&, QWidget*) {
        ++images;
        return std::unique_ptr<DocumentTab>();
    };
    prompts->answers["Open"] = QMessageBox::Ok;
    const QString csv = file("t.csv", "a,b\n");
    // A null table ends the attempt with one message and no text tab.
    EXPECT_FALSE(window->open_file(csv, false, std::nullopt));
    EXPECT_EQ((QStringList{"Open: Failed to open " + csv}), prompts->asked);
    EXPECT_TRUE(window->open_file(csv, true, std::nullopt)) << "as text skips the table";
    // Still 1 after two calls to open_file: the request for text did not touch the factory.
    EXPECT_EQ(1, tables);

    prompts->asked.clear();
    // The content has no NUL byte, so after the image factory gives up the file becomes a text tab
    // without any question.
    EXPECT_TRUE(window->open_file(file("p.png", "not an image\n"), false, std::nullopt));
    EXPECT_EQ(1, images);
    EXPECT_TRUE(prompts->asked.isEmpty());
    EXPECT_NE(nullptr, qobject_cast<EditorWidget*>(window->current_tab()));

    // A rejected image with a NUL byte early on meets the binary question on the text road.
    prompts->answers["Open"] = QMessageBox::Cancel;
    EXPECT_FALSE(window->open_file(file("q.png", QByteArray("\x89PNG\r\n\0\0", 8)), false,
                                   std::nullopt));
    // The second count shows that the image factory was tried before the binary question came up.
    EXPECT_EQ(2, images);
    EXPECT_EQ((QStringList{"Open: q.png looks like a binary file.\n\nOpen it as text anyway?"}),
              prompts->asked);
}

TEST_F(OpenPath, OpenPathsTakesProjectsFirstAndAddsFolders) {
    // Turned on before anything is opened, so that the request made for the folder is recorded for
    // the check near the end.
    neighbours->record_defender_requests();
    const QString text = file("n.txt", "n\n");
    const QString project = file("p/.qel/.qelproject", "{}");
    const QString folder = dir.filePath("f");
    QDir().mkpath(folder);
    QSignalSpy messages(window->statusBar(), &QStatusBar::messageChanged);
    // The project is given second on purpose, since the order of the arguments must not decide
    // what is opened first.
    window->open_paths({text, project, folder});
    std::vector<std::string> order;
    for (const auto& call : neighbours->calls)
        if (call.first == "open_project" || call.first == "open_path") order.push_back(call.first);
    // The project's own open_path entry comes first and leads to open_project; the text and the
    // folder follow. Plain argument order would have given open_path, open_path, open_project,
    // open_path.
    EXPECT_EQ((std::vector<std::string>{"open_path", "open_project", "open_path", "open_path"}),
              order);
    EXPECT_EQ(project, neighbours->args_of("open_project").front().value(0));
    // The text file makes the single tab; the project went to the neighbours and the folder to the
    // panel.
    EXPECT_EQ(1, tab_count());
    EXPECT_TRUE(window->project_panel()->roots().contains(folder));
    bool seen = false;
    for (const QList<QVariant>& m : messages)
        seen = seen || m.at(0).toString() == "Opened folder: " + folder;
    EXPECT_TRUE(seen);
    // One request, holding the folder alone: neither the text file nor the project file takes
    // part.
    EXPECT_EQ((std::vector<QStringList>{{folder}}), neighbours->defender_requests(1));
    // For a folder that is already among the roots, open_path returns false.
    EXPECT_FALSE(window->open_path(folder));
}

}  // namespace qel_app::test

namespace qel_app::test {

TEST_F(OpenPath, ReopenWithEncodingAsksForDirtyTabsAndKeepsARefusedOne) {
    const QString utf8 = file("src.txt", "Привет, мир!\n");  // 13 bytes in cp1251: not UTF-16
    const QString path = dir.filePath("cp.txt");
    shell(QStringLiteral("iconv -f utf-8 -t cp1251 '%1' > '%2'").arg(utf8, path));
    // Converting back with iconv gives a reference made outside the application. The comparison
    // after it also catches a failed first conversion, which shell() would not report.
    const std::string expected =
        shell(QStringLiteral("iconv -f cp1251 -t utf-8 '%1'").arg(path)).toStdString();
    ASSERT_EQ("Привет, мир!\n", expected);
    prompts->answers["Open"] = QMessageBox::Open;
    // An encoding that cannot read the file is dropped for detection, with a log line.
    testing::internal::CaptureStderr();
    // UTF-16 needs two bytes per unit and the file has an odd 13, so the requested encoding is
    // refused, yet the file still opens.
    ASSERT_TRUE(window->open_file(path, false, editor::encoding::TextEncoding::Utf16Le));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              err.find("open: " + path.toStdString() + " cannot be read as " +
                       std::string(editor::encoding::encoding_name(
                           editor::encoding::TextEncoding::Utf16Le)) +
                       " - detecting"))
        << err;
    auto* tab = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, tab);
    // Reads through the pointer taken above each time, so the checks below also require that
    // reopening works inside the same tab. The limit of 1000 is far above the length of this text.
    auto text = [&] { return tab->document()->table().text(0, 1000); };  // UTF-8

    window->on_action_reopen_with_encoding(editor::encoding::TextEncoding::Windows1251);
    EXPECT_EQ(expected, text());
    EXPECT_EQ(int(editor::encoding::TextEncoding::Windows1251), tab->encoding());

    prompts->answers["Reopen with Encoding"] = QMessageBox::Ok;
    prompts->asked.clear();
    // The tab has no changes, so the one entry expected in the list is the error and not a
    // question about losing work.
    window->on_action_reopen_with_encoding(editor::encoding::TextEncoding::Utf16Le);
    EXPECT_EQ(expected, text()) << "a refused encoding leaves the tab";
    EXPECT_EQ((QStringList{"Reopen with Encoding: cp.txt cannot be read as " +
                           EditorWidget::encoding_display_name(2) + "."}),
              prompts->asked);

    // Makes the tab dirty, which is what brings up the question before the next reopen.
    type(*tab, "x");
    ASSERT_TRUE(tab->is_dirty());
    prompts->asked.clear();
    prompts->answers["Reopen with Encoding"] = QMessageBox::Cancel;
    window->on_action_reopen_with_encoding(editor::encoding::TextEncoding::Windows1251);
    EXPECT_EQ(1, prompts->asked.size());
    EXPECT_TRUE(prompts->asked.value(0).startsWith(
        "Reopen with Encoding: Unsaved changes in cp.txt will be lost. Reopen it in "));
    EXPECT_TRUE(tab->is_dirty()) << "cancelled";
    prompts->answers["Reopen with Encoding"] = QMessageBox::Open;
    window->on_action_reopen_with_encoding(editor::encoding::TextEncoding::Windows1251);
    // The typed "x" is gone and the text equals the file again: confirming discards the changes
    // and reloads from disk.
    EXPECT_FALSE(tab->is_dirty());
    EXPECT_EQ(expected, text());
}

TEST_F(OpenPath, OpenBesideGivesAnUntitledDirtyTabWithARecord) {
    window->on_action_new();
    auto* source = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, source);
    window->open_beside(source, "kept text\n", "notes (recovered)");
    auto* tab = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, tab);
    // A new tab beside the source and not the source itself with its text replaced.
    ASSERT_NE(source, tab);
    EXPECT_TRUE(tab->is_untitled());
    EXPECT_TRUE(tab->is_dirty());
    EXPECT_EQ("kept text\n", tab->document()->table().text(0, 100));
    EXPECT_EQ("notes (recovered)", window->tab_title(tab).toStdString());
    // The record must exist as soon as open_beside returns; the test neither saves nor waits. The
    // text has no file behind it, so this record is its copy on disk.
    const QString record = window->recovery_keeper()->recovery_path(tab);
    ASSERT_FALSE(record.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(record)) << record.toStdString();
    // The session stores it under its recovery key.
    const auto [entries, current_key] = window->collect_tab_entries(false);
    EXPECT_EQ("recovery:" + tab->tab_id(), current_key);
}

}  // namespace qel_app::test

#include "app/workspace/QuarantineList.h"

namespace qel_app::test {

TEST_F(OpenPath, QuarantinedFilesAskAndAreSkippedDuringARestore) {
    const QString crashed = file("crashed.txt", "boom\n");
    const QString other = file("other.txt", "also\n");
    QuarantineList list;
    list.add_strike(quarantine_item_for(crashed), 1);
    list.add_strike(quarantine_item_for(other), 1);
    // Stored after the window was created in SetUp, so the window has to consult the list when a
    // file is opened.
    save_quarantine(list);

    // The second argument is the key under which skipped files are collected, as the lookup in
    // skipped_quarantined() below shows.
    window->set_opening_from_session(true, "owner.qelproject");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window->open_file(crashed, false, std::nullopt));
    EXPECT_FALSE(window->open_file(other, false, std::nullopt));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos,
              err.find(("Skipping " + crashed +
                        " during session restore: quarantined after a previous abnormal "
                        "termination")
                           .toStdString()));
    // Both paths are kept in the order in which they were tried, and no question was asked for
    // either.
    EXPECT_EQ((QStringList{crashed, other}), window->skipped_quarantined().value("owner.qelproject"));
    EXPECT_TRUE(prompts->asked.isEmpty());
    window->set_opening_from_session(false);

    prompts->answers["Open"] = QMessageBox::Cancel;
    // Outside a restore the same file leads to a question. Cancel leaves the quarantine as it was,
    // so the next attempt would ask again.
    EXPECT_FALSE(window->open_file(crashed, false, std::nullopt));
    EXPECT_EQ((QStringList{"Open: On crashed.txt the application previously terminated "
                           "abnormally.\n\nOpen it anyway?"}),
              prompts->asked);
    EXPECT_TRUE(is_quarantined(crashed));
    prompts->answers["Open"] = QMessageBox::Open;
    // Agreeing to open lifts the quarantine for this path. The other file was never confirmed, so
    // it stays in the list of skipped ones.
    EXPECT_TRUE(window->open_file(crashed, false, std::nullopt));
    EXPECT_FALSE(is_quarantined(crashed));
    EXPECT_EQ(QStringList{other}, window->skipped_quarantined().value("owner.qelproject"))
        << "paths no longer quarantined leave the skipped lists";
    EXPECT_EQ(1, tab_count());
}

}  // namespace qel_app::test

#include "app/rich/PluginRichCodec.h"

namespace qel_app::test {

namespace {

// The kind of tab the window made current: "text" for the text editor, else the fake's kind.
std::string kind_of(MainWindow& window) {
    DocumentTab* tab = window.current_tab();
    if (qobject_cast<EditorWidget*>(tab) != nullptr) return "text";
    auto* fake = qobject_cast<FakeViewerTab*>(tab);
    if (fake == nullptr) return "none";
    switch (fake->facts.kind) {
        case ViewerFacts::Kind::Table: return "table";
        case ViewerFacts::Kind::Image: return "image";
        case ViewerFacts::Kind::Rich: return "rich";
        case ViewerFacts::Kind::Pdf: return "pdf";
        case ViewerFacts::Kind::Other: break;
    }
    return "other";
}

// Every kind registered and loading whatever it is given; a rich tab remembers its codec.
struct RichFake : FakeViewerTab {
    RichFake(const QString& path, PluginRichCodec& c)
        : FakeViewerTab(ViewerFacts::Kind::Rich, path, false), codec(&c) {}
    // Refers to the codec the window handed to the factory and does not own it. The test compares
    // its plug-in to see which reader was chosen.
    PluginRichCodec* codec;
};

// Replaces all four factories with ones that never fail, so that a test sees which kind the window
// picks and not whether a viewer can read the content. TearDown clears them again.
void register_loading_kinds() {
    tab_kinds().pdf = [](QWidget*) { return std::make_unique<ScriptedPdf>(false); };
    tab_kinds().table = [](editor::PluginManager&, const QString& path,
                           std::function<void(const QString&)> open_as_text, QWidget*) {
        auto table = std::make_unique<FakeTableTab>(path);
        // The callback is captured by value because the factory's parameter is gone by the time
        // the signal fires. With the table as the context object too, the connection ends together
        // with the tab.
        QObject::connect(table.get(), &FakeTableTab::openAsTextRequested, table.get(),
                         [open_as_text](const QString& p) { open_as_text(p); });
        return std::unique_ptr<DocumentTab>(std::move(table));
    };
    tab_kinds().image = [](const editor::PluginManager::LoadedPlugin&, const QString& path,
                           QWidget*) -> std::unique_ptr<DocumentTab> {
        return std::make_unique<FakeViewerTab>(ViewerFacts::Kind::Image, path, true);
    };
    tab_kinds().rich = [](PluginRichCodec& codec, editor::PluginManager&, const QString& path,
                          QWidget*) -> std::unique_ptr<DocumentTab> {
        return std::make_unique<RichFake>(path, codec);
    };
}

}  // namespace

TEST_F(OpenPath, TheKindFollowsTheExtensionThePlugInsAndAsText) {
    register_loading_kinds();
    const auto* csv = host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_csv.so");
    const auto* roles = host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_roles.so");
    const auto* frt = host.load(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt.so");
    // Loaded after the plug-in it doubles, since the load order settles which of two readers of
    // one extension is used.
    const auto* twin = host.load(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt_twin.so");
    const auto* rtf = host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_rich.so");
    ASSERT_TRUE(csv && roles && frt && twin && rtf);
    ASSERT_NE(nullptr, rtf->info->recovery_diff) << "a reader with its recovery pair";
    editor::PluginManager none;
    // Affects windows made from now on, so the fixture's window keeps its own host and just the
    // new one works without plug-ins.
    MainWindow::set_seams_for_new_windows({neighbours, prompts, &none});
    std::unique_ptr<MainWindow> bare = make_window();

    struct Case {
        const char* name;
        bool plugins;
        bool as_text;
        const char* kind;
    };
    // Asking for text turns a table or an image into a text tab, but b.epub stays rich and r.PDF
    // stays a PDF. Without plug-ins everything falls back to text except the PDF, whose viewer
    // does not depend on one.
    const Case cases[] = {
        {"t.csv", true, false, "table"},  {"t.csv", true, true, "text"},
        {"t.csv", false, false, "text"},  {"T.TSV", true, false, "table"},
        {"p.png", true, false, "image"},  {"p.png", true, true, "text"},
        {"p.png", false, false, "text"},  {"b.epub", true, false, "rich"},
        {"b.epub", true, true, "rich"},   {"b.epub", false, false, "text"},
        {"d.frt", true, false, "rich"},   {"d.frt", false, false, "text"},
        {"w.rtf", true, false, "rich"},   {"w.rtf", false, false, "text"},
        {"n.txt", true, false, "text"},   {"n.txt", false, true, "text"},
        {"r.PDF", true, true, "pdf"},     {"r.pdf", false, false, "pdf"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, such as case0/t.csv and case1/t.csv. With a shared path,
        // later cases could be answered by a tab that is already open.
        const QString path = file(QStringLiteral("case%1/%2").arg(i++).arg(c.name), "a,b\n");
        MainWindow& w = c.plugins ? *window : *bare;
        const std::string label = std::string(c.name) + (c.plugins ? " with" : " without") +
                                  " plug-ins" + (c.as_text ? ", as text" : "");
        ASSERT_TRUE(w.open_file(path, c.as_text, std::nullopt)) << label;
        EXPECT_EQ(c.kind, kind_of(w)) << label;
        EXPECT_EQ(path, QString::fromStdWString(w.current_tab()->path())) << label;
        // RichFake declares no Q_OBJECT, so qobject_cast could not tell it from its base class;
        // dynamic_cast can.
        if (auto* rich = dynamic_cast<RichFake*>(w.current_tab())) {
            const QString name(c.name);
            EXPECT_EQ(name.endsWith("frt") ? frt : name.endsWith("rtf") ? rtf : roles,
                      rich->codec->plugin())
                << label << ": the first reader of the extension, not its twin";
        }
    }
    EXPECT_TRUE(prompts->asked.isEmpty()) << prompts->asked.join('|').toStdString();
    // The window holds a pointer to the empty host, so it has to go before that host does.
    bare.reset();
}

TEST_F(OpenPath, TheOpenFileDialogOpensItsAnswerAndAProjectFileAsText) {
    // An empty answer stands for a cancelled dialog. The title is recorded even so, which shows
    // that the dialog did appear.
    prompts->file_to_open.clear();
    window->on_action_open_file();
    EXPECT_EQ(QStringList{"Open File"}, prompts->asked);
    EXPECT_EQ(0, tab_count()) << "cancelled";

    const QString project = file("p/.qel/.qelproject", "{\"version\": 1}\n");
    const QString text = file("notes.txt", "notes\n");
    // The same kind of project path that open_paths passes on to open_project becomes an ordinary
    // text tab when chosen in this dialog.
    for (const QString& chosen : {text, project}) {
        prompts->file_to_open = chosen;
        window->on_action_open_file();
        auto* tab = qobject_cast<EditorWidget*>(window->current_tab());
        ASSERT_NE(nullptr, tab) << chosen.toStdString();
        EXPECT_EQ(chosen, QString::fromStdWString(tab->path()));
    }
    EXPECT_EQ(2, tab_count());
    EXPECT_EQ(0, neighbours->count("open_project"));
}

TEST_F(OpenPath, APdfTabsExtractRequestsReachTheWindow) {
    register_loading_kinds();
    const QString pdf = file("report.pdf", "%PDF-1.4\n");
    ASSERT_TRUE(window->open_file(pdf, false, std::nullopt));
    auto* tab = qobject_cast<FakePdfTab*>(window->current_tab());
    ASSERT_NE(nullptr, tab);
    // No PDF reader is loaded here: each request that reaches the window says so.
    prompts->answers["PDF"] = QMessageBox::Ok;
    // The flag differs between the two requests, but both must arrive at the window and end in the
    // same message, hence the list of two equal strings.
    emit tab->extractRequested(pdf, true);
    emit tab->extractRequested(pdf, false);
    EXPECT_EQ(QStringList(2, "PDF: " + pdf_extract_error_text(-2)), prompts->asked);
}

TEST_F(OpenPath, OpenAsTextFromATableOpensASecondTextTab) {
    register_loading_kinds();
    ASSERT_NE(nullptr, host.load(fs::path(QEL_CORE_FIXTURE_DIR) / "libfixture_csv.so"));
    const QString csv = file("t.csv", "a,b\n1,2\n");
    ASSERT_TRUE(window->open_file(csv, false, std::nullopt));
    auto* table = qobject_cast<FakeTableTab*>(window->current_tab());
    ASSERT_NE(nullptr, table);
    // The signal runs the callback that the window gave to the table factory. The path is already
    // open as a table, so a second tab shows that the callback asks for text and skips the reuse.
    emit table->openAsTextRequested(csv);
    ASSERT_EQ(2, tab_count());
    EXPECT_EQ(table, window->tabs()->widget(0)) << "the table stays";
    auto* text = qobject_cast<EditorWidget*>(window->current_tab());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(csv, QString::fromStdWString(text->path()));
    EXPECT_EQ("a,b\n1,2\n", text->document()->table().text(0, 100));
}

TEST_F(OpenPath, FilesOpenedDuringARestoreStayCurrentAtItsEnd) {
    register_loading_kinds();
    ASSERT_NE(nullptr, host.load(fs::path(QEL_SEARCH_PLUGIN_DIR) / "libfixture_search_frt.so"));
    // A rich tab without a path: a tab that is untitled is never kept.
    tab_kinds().rich = [](PluginRichCodec&, editor::PluginManager&, const QString&,
                          QWidget*) -> std::unique_ptr<DocumentTab> {
        return std::make_unique<FakeViewerTab>(ViewerFacts::Kind::Rich, QString(), false);
    };
    const QString a = file("a.txt", "a\n"), b = file("b.txt", "b\n"), c = file("c.txt", "c\n");
    const QString rich = file("u.frt", "<p>u</p>");
    const QString missing = dir.filePath("missing.txt");
    prompts->answers["Open"] = QMessageBox::Ok;

    // The key is set although no restore is running, to show that opening a file at such a time
    // neither keeps a tab nor clears the key.
    window->set_restore_in_progress(false, "stored-key");
    window->open_paths({a});
    EXPECT_EQ(nullptr, window->keep_tab()) << "no restore running";
    EXPECT_EQ("stored-key", window->activate_key().toStdString());

    struct Case {
        QStringList paths;
        int kept;  // index of the tab kept, -1 for none
    };
    // Tab 0 is a.txt from the call above, so b.txt becomes 1 and c.txt 2; the missing file after
    // them does not undo the choice. The folder and the missing path give nothing to keep.
    const Case cases[] = {
        {{b, c, missing}, 2},       // the last file opened
        {{a}, 0},                   // a tab already open counts
        {{dir.path(), missing}, -1},
        {{rich}, -1},
    };
    for (const Case& k : cases) {
        // Starting a restore also forgets the tab kept before: the third case expects none right
        // after the second one kept tab 0.
        window->set_restore_in_progress(true, "stored-key");
        window->open_paths(k.paths);
        const std::string label = k.paths.join(',').toStdString();
        if (k.kept < 0) {
            EXPECT_EQ(nullptr, window->keep_tab()) << label;
            EXPECT_FALSE(window->keep_current()) << label;
            EXPECT_EQ("stored-key", window->activate_key().toStdString()) << label;
        } else {
            EXPECT_EQ(window->tabs()->widget(k.kept), window->keep_tab()) << label;
            EXPECT_TRUE(window->keep_current()) << label;
            // The stored key is emptied once a tab is kept, so the key saved with the session no
            // longer competes with the file the user opened.
            EXPECT_TRUE(window->activate_key().isEmpty()) << label;
        }
        window->set_restore_in_progress(false);
    }
}

}  // namespace qel_app::test
