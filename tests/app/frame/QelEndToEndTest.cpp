// The real program in a home of its own: command line, settings migration, the hand-off between
// instances, recovery after a killed run and the restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <vector>

#include "FrameTestSupport.h"

using qel_test::QelHome;
using qel_test::read_file;
using qel_test::QelRun;

namespace {

void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList files_under(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found.append(it.next());
    return found;
}

// Programs of this binary running in the home (their environment names its runtime folder), by
// process id, `except` left out.
std::vector<qint64> runs_in(const QelHome& home, qint64 except) {
    const QString program = QFileInfo(QString::fromUtf8(QEL_BINARY)).canonicalFilePath();
    const QByteArray runtime = "XDG_RUNTIME_DIR=" + home.dir("runtime").toUtf8();
    std::vector<qint64> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || pid == except) continue;
        const QString proc = "/proc/" + entry;
        if (QFileInfo(proc + "/exe").canonicalFilePath() != program) continue;
        if (read_file(proc + "/environ").split('\0').contains(runtime)) found.push_back(pid);
    }
    return found;
}

// Kills the processes it was given when the test ends, however it ends.
struct KillAtEnd {
    std::vector<qint64> pids;
    ~KillAtEnd() {
        for (const qint64 pid : pids) {
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            // Not a child of the test: gone, or a zombie left for its parent to reap.
            (void)QTest::qWaitFor(
                [&] {
                    const QByteArray stat = read_file(QStringLiteral("/proc/%1/stat").arg(pid));
                    return stat.isEmpty() || stat.contains(") Z ");
                },
                QelRun::kTimeoutMs);
        }
    }
};

TEST(QelEndToEnd, CommandLineOptions) {
    QelHome home;
    QelRun version(home, {"--version"});
    ASSERT_EQ(0, version.finish());
    EXPECT_EQ("Qel 1.7.1", version.out().trimmed());

    QelRun help(home, {"--help"});
    ASSERT_EQ(0, help.finish());
    const QString text = help.out();
    EXPECT_TRUE(text.contains("Cross-platform extensible text editor"));
    EXPECT_TRUE(text.contains("Files or directories to open."));
    EXPECT_FALSE(text.contains("self-test"));

    for (const char* option : {"--self-test", "--self-test="}) {
        SCOPED_TRACE(option);
        QelRun no_report(home, {option});
        EXPECT_EQ(2, no_report.finish());
        EXPECT_TRUE(no_report.err().contains("[ERROR][app] --self-test needs a report path\n"));
        EXPECT_FALSE(no_report.err().contains("MainWindow"));
    }
    EXPECT_EQ(QStringList(), files_under(home.dir("config")));
}

// A copy of the program with nothing beside it: every check that needs a plug-in says which.
TEST(QelEndToEnd, SelfTestRunsIsolatedAndNeverClaimsSuccess) {
    QelHome home;
    const QString bin = home.dir("tmp") + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin + "/plugins"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(QEL_BINARY), bin + "/qel"));
    const QString report = home.dir("work") + "/out/report.json";
    QProcess run;
    run.setProcessEnvironment(home.environment());
    run.setWorkingDirectory(home.dir("work"));
    run.start(bin + "/qel", {"--self-test=" + report});
    ASSERT_TRUE(run.waitForFinished(QelRun::kTimeoutMs));
    EXPECT_EQ(QProcess::NormalExit, run.exitStatus());
    EXPECT_EQ(1, run.exitCode());
    const QJsonObject result = QJsonDocument::fromJson(read_file(report)).object();
    EXPECT_FALSE(result.value("ok").toBool(true));
    QStringList checks;
    for (const QJsonValue& check : result.value("checks").toArray())
        checks.append(check["name"].toString() + " " + check["status"].toString() + " " +
                      check["detail"].toString());
    EXPECT_EQ(QStringList({"native-plugins fail not loaded: codec_md, codec_csv, codec_rtf, "
                           "codec_fb2, codec_epub, codec_pdf, codec_image, tree_highlight, "
                           "theme_sheet, git_status, lsp_cpp, uproject_lsp",
                           "web-plugins fail not loaded: org.qel.webpaint, "
                           "org.qel.mermaid_preview, org.qel.html_view",
                           "extract-pdf-jpeg skipped no pdf plugin", "open-md ok ",
                           "open-csv fail opened as qel_app::EditorWidget, expected "
                           "qel_app::CsvTableWidget",
                           "open-cp1251 ok windows-1251", "open-pdf ok ",
                           "webview-render fail no Markdown preview provider"}),
              checks);
    EXPECT_TRUE(QFile::exists(home.dir("work") + "/out/report.log"));
    EXPECT_EQ(QStringList(), files_under(home.dir("config")));
    EXPECT_EQ(QStringList(), files_under(home.dir("data")));
    EXPECT_EQ(QStringList(), files_under(home.dir("home")));
}

// Settings of an older name move into the current location once, when it is empty.
TEST(QelEndToEnd, LegacySettingsMigrateIntoAnEmptyLocation) {
    const QByteArray dwo = "[settings]\neditor\\tabWidth=8\n\n[recent]\nfiles=/a, /b\n";
    const QByteArray editor = "[settings]\nfile\\recentFilesMax=3\n";
    struct Case {
        const char* name;
        bool with_dwo;
        QByteArray current;  // "Brenx/Qel.conf" before the run; "-" makes "Brenx" a plain file
        const char* seen;    // the three legacy keys as an outside INI reader sees them afterwards
        bool dwo_cleared;
        bool editor_cleared;
    };
    const Case cases[] = {
        {"dwo moves, editor stays", true, {}, "8 /a, /b -", true, false},
        {"editor moves when dwo is empty", false, {}, "- - 3", false, true},
        {"one current key blocks", true, "[session]\ncleanShutdown=true\n", "- - -", false, false},
        {"unwritable target", false, "-", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelHome home;
        if (c.current == "-")
            write_file(home.config("Brenx"), "not a folder");
        else if (!c.current.isEmpty())
            write_file(home.config("Brenx/Qel.conf"), c.current);
        if (c.with_dwo) write_file(home.config("Brenx/dwo.conf"), dwo);
        write_file(home.config("editor/editor.conf"), editor);
        {
            QelRun run(home, {});
            ASSERT_TRUE(run.wait_ready()) << run.err().toStdString();
        }
        if (c.seen != nullptr) {
            QProcess python;
            python.start("python3",
                         {"-c",
                          "import configparser,sys; c=configparser.ConfigParser(); "
                          "c.read(sys.argv[1]); g=lambda s,k: c.get(s,k,fallback='-'); "
                          "print(g('settings','editor\\\\tabWidth'), g('recent','files'), "
                          "g('settings','file\\\\recentFilesMax'))",
                          home.config("Brenx/Qel.conf")});
            ASSERT_TRUE(python.waitForFinished(10000));
            EXPECT_EQ(c.seen, python.readAllStandardOutput().trimmed());
        }
        if (c.with_dwo) {
            EXPECT_EQ(c.dwo_cleared, read_file(home.config("Brenx/dwo.conf")).trimmed().isEmpty());
        }
        EXPECT_EQ(c.editor_cleared,
                  read_file(home.config("editor/editor.conf")).trimmed().isEmpty());
    }
}

TEST(QelEndToEnd, SecondInstanceHandsItsPathsToTheFirst) {
    QelHome home;
    QelRun first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.err().toStdString();

    const QString elsewhere = home.dir("tmp") + "/elsewhere";
    QDir().mkpath(elsewhere);
    QelRun second(home, {"rel/file"}, elsewhere);
    EXPECT_EQ(0, second.finish());
    EXPECT_TRUE(first.wait_for("MainWindow::activate_and_open 1 \"" + elsewhere + "/rel/file\""));

    QelRun third(home, {});
    EXPECT_EQ(0, third.finish());
    EXPECT_TRUE(first.wait_for("MainWindow::activate_and_open 0\n"));
}

// The socket lives in the user's private runtime folder: another user cannot even reach it.
TEST(QelEndToEnd, AnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs to run a client as another user";
    QelHome home;
    QelRun first(home, {});
    ASSERT_TRUE(first.wait_ready()) << first.err().toStdString();
    const QStringList sockets =
        QDir(home.dir("runtime")).entryList({"Qel-instance-*"}, QDir::System);
    ASSERT_EQ(1, sockets.size());

    QProcess client;
    client.start("setpriv",
                 {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                  "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ntry:\n"
                  " s.connect(sys.argv[1]); s.sendall(b'\\0\\0\\0\\0'); print('sent')\n"
                  "except OSError as e: print(type(e).__name__)",
                  home.dir("runtime") + "/" + sockets.first()});
    ASSERT_TRUE(client.waitForFinished(10000));
    EXPECT_EQ("PermissionError", client.readAllStandardOutput().trimmed());
    EXPECT_FALSE(first.err().contains("activate_and_open"));
}

// A killed run leaves its socket and its marks behind; the next run takes both over.
TEST(QelEndToEnd, RunAfterAKilledOneTakesOver) {
    QelHome home;
    {
        QelRun crashed(home, {});
        ASSERT_TRUE(crashed.wait_ready()) << crashed.err().toStdString();
        crashed.kill_hard();
    }
    EXPECT_FALSE(QDir(home.dir("runtime")).entryList({"Qel-instance-*"}, QDir::System).isEmpty());
    {
        QSettings settings(home.config("Brenx/Qel.conf"), QSettings::IniFormat);
        settings.setValue("session/pendingOpen", "/w/crashed-on.txt");
    }

    QelRun next(home, {});
    ASSERT_TRUE(next.wait_ready()) << next.err().toStdString();
    const QString err = next.err();
    EXPECT_TRUE(err.contains("Previous run did not exit cleanly"));
    EXPECT_TRUE(err.contains("MainWindow::show_quarantined \"/w/crashed-on.txt\""));
    EXPECT_TRUE(err.contains("MainWindow::forget_in_sessions \"/w/crashed-on.txt\""));
    EXPECT_FALSE(QSettings(home.config("Brenx/Qel.conf"), QSettings::IniFormat)
                     .contains("session/pendingOpen"));

    QelRun second(home, {"/w/x"});
    EXPECT_EQ(0, second.finish());
    EXPECT_TRUE(next.wait_for("MainWindow::activate_and_open 1 \"/w/x\""));
}

TEST(QelEndToEnd, ProjectFilesAreRestoredTheRestOpenedInOrder) {
    QelHome home;
    const QString work = home.dir("work");
    // The paths exist: a missing one would stop the start at its error message.
    write_file(work + "/b.txt", "b\n");
    write_file(work + "/a.txt", "a\n");
    QDir().mkpath(work + "/dir");
    QDir().mkpath(work + "/p/.qel");
    write_file(work + "/p/.qel/.qelproject", R"({"version": 1, "folders": [{"path": "."}]})");
    QelRun run(home, {"b.txt", "p/.qel/.qelproject", "dir", "a.txt"});
    ASSERT_TRUE(run.wait_ready()) << run.err().toStdString();
    const QString err = run.err();
    EXPECT_TRUE(err.contains("MainWindow::restore_project 1 \"" + work + "/p/.qel/.qelproject\""));
    const QString opened = "[DEBUG][app] MainWindow::open_path \"" + work + "/b.txt\"\n" +
                           "[DEBUG][app] MainWindow::open_path \"" + work + "/dir\"\n" +
                           "[DEBUG][app] MainWindow::open_path \"" + work + "/a.txt\"\n";
    EXPECT_TRUE(err.contains(opened)) << err.toStdString();
    EXPECT_FALSE(err.contains("Previous run did not exit cleanly"));  // a first run is clean
}

// A restart asked for in a running window ends that process and starts the program again, with
// no arguments (the session brings the files back), and the new process takes over the
// single-instance socket. Standard error goes to a file, which the new process inherits: a pipe
// would close with the first process.
TEST(QelEndToEnd, RestartStartsTheProgramAgainWhichTakesTheSocketOver) {
    QelHome home;
    const QString work = home.dir("work");
    write_file(work + "/a.txt", "a\n");
    write_file(work + "/b.txt", "b\n");
    const QString log = work + "/qel.log";
    KillAtEnd guard;

    QProcess first;
    QProcessEnvironment env = home.environment();
    env.insert("QEL_TEST_RESTART_WHEN_READY", "1");
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(work);
    first.setStandardOutputFile(QProcess::nullDevice());
    first.setStandardErrorFile(log);
    first.start(QString::fromUtf8(QEL_BINARY), {"a.txt"});
    ASSERT_TRUE(first.waitForStarted(QelRun::kTimeoutMs));
    const qint64 first_pid = first.processId();  // the QProcess ends it, should the test stop
    const QString first_cmdline = QStringLiteral("/proc/%1/cmdline").arg(first_pid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !read_file(first_cmdline).isEmpty(); }, 5000));
    EXPECT_EQ(QByteArray(QEL_BINARY) + '\0' + "a.txt" + '\0', read_file(first_cmdline));
    ASSERT_TRUE(first.waitForFinished(QelRun::kTimeoutMs)) << read_file(log).toStdString();
    EXPECT_EQ(QProcess::NormalExit, first.exitStatus());
    EXPECT_EQ(0, first.exitCode());

    std::vector<qint64> next;
    (void)QTest::qWaitFor(
        [&] {
            next = runs_in(home, first_pid);
            return !next.empty();
        },
        QelRun::kTimeoutMs);
    guard.pids.insert(guard.pids.end(), next.begin(), next.end());
    ASSERT_EQ(1u, next.size()) << read_file(log).toStdString();
    const qint64 pid = next.front();
    const QByteArray program =
        QFileInfo(QString::fromUtf8(QEL_BINARY)).canonicalFilePath().toUtf8();
    EXPECT_EQ(program + '\0', read_file(QStringLiteral("/proc/%1/cmdline").arg(pid)));

    // Up: its session restore logs once the event loop runs.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return read_file(log).count("MainWindow::restore_session") >= 2; },
                        QelRun::kTimeoutMs))
        << read_file(log).toStdString();
    const QStringList sockets =
        QDir(home.dir("runtime")).entryList({"Qel-instance-*"}, QDir::System);
    ASSERT_EQ(1, sockets.size());
    // The first run is gone, so only the new one can take the paths of another start.
    QelRun second(home, {"b.txt"});
    EXPECT_EQ(0, second.finish()) << second.err().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return read_file(log).contains("MainWindow::activate_and_open 1 \"" + work.toUtf8() +
                                           "/b.txt\"");
        },
        QelRun::kTimeoutMs))
        << read_file(log).toStdString();
}

}  // namespace
