// Starting the installer: the check before the start, the descriptor that runs, a declined
// prompt and the wait at exit, with a fake installer that logs its arguments and its bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>

#include "app/settings/updates/ElevatedStart.h"
#include "app/settings/updates/UpdateService.h"
#include "tests/app/TempHome.h"
#include "tests/app/settings/updates/UpdateTestSupport.h"

using namespace qel_app;
using namespace qel_app::updates;
using namespace qel_app::test;

namespace {

// Holds a release server, a service in a temporary home and a folder for the log. The installers
// are real shell scripts run as children, and tests learn what ran from the log.
class UpdateInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        ASSERT_TRUE(scratch.isValid());
        log_path = scratch.path() + "/installer.log";
    }
    // The start hook and the wait limit are process-wide, so they are put back here or they would
    // leak into the next test.
    void TearDown() override {
        ElevatedStart::set_start_for_tests({});
        set_installer_wait_ms_for_tests(900'000);
        // A child a test left behind is not waited for by the next one.
        if (installer_pid_for_tests() > 0) {
            ::kill(installer_pid_for_tests(), SIGKILL);
            // The child was just killed, so a short limit is enough to collect it. Standard error
            // is captured to keep the message of wait_for_installer out of the test output.
            set_installer_wait_ms_for_tests(5000);
            testing::internal::CaptureStderr();
            wait_for_installer();
            testing::internal::GetCapturedStderr();
            set_installer_wait_ms_for_tests(900'000);
        }
    }

    // A script that writes its arguments and the digest of what it runs from to the log.
    QByteArray script(const QString& marker, const QString& tail = "exit 3") const {
        // The marker sits in a comment line and only makes the bytes, and so the digest, differ.
        // The script logs one argument per line and then the digest of $0, the file the shell
        // reads it from: two arguments give three lines. The default tail exits with 3, a code
        // that a successful run would not give by chance.
        return QStringLiteral("#!/bin/sh\n# %1\nprintf '%s\\n' \"$@\" > '%2'\nsha256sum < \"$0\" | "
                              "cut -d' ' -f1 >> '%2'\n%3\n")
            .arg(marker, log_path, tail)
            .toUtf8();
    }

    // Downloads `bytes` as the verified installer.
    void reach_ready(const QByteArray& bytes) {
        // Takes the service through its real path: check, Available, download, Ready. Version 2.0
        // is newer than the 1.7.1 set in the fixture. A failed ASSERT returns from this helper
        // only, so the calling test still goes on.
        server.put("setup.sh", bytes);
        server.publish("2.0", {asset_json(server.url("setup.sh"), "setup.sh", bytes)});
        service.check(UpdateService::Manual);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() == UpdateService::Available; }, 15000))
            << service.error_text().toStdString();
        service.download();
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() == UpdateService::Ready; }, 15000))
            << service.error_text().toStdString();
    }

    // A missing log reads as empty, which tests take as a sign that no installer ran.
    QByteArray log() const {
        QFile f(log_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Three line ends mean that both arguments and the digest are written. The digest comes last,
    // so the log is then complete.
    bool logged() const {
        return QTest::qWaitFor([&] { return log().count('\n') >= 3; }, 10000);
    }

    // Members are destroyed in reverse order, so the temporary home outlives the server and the
    // service that work in it.
    TempHome home;
    AppVersion app_version{"1.7.1"};
    LoopbackServer server;
    UpdateService service;
    QTemporaryDir scratch;
    QString log_path;
};

}  // namespace

// The service's part ends at Installing; the child is collected by wait_for_installer. That
// returns true for any finished child, even with exit code 3, and false once there is none.
TEST_F(UpdateInstallTest, RunsTheVerifiedBytesAndWaitsForTheExitCode) {
    const QByteArray bytes = script("original");
    reach_ready(bytes);
    EXPECT_TRUE(service.install_and_restart());
    EXPECT_EQ(UpdateService::Installing, service.state());
    ASSERT_TRUE(logged());
    const QList<QByteArray> lines = log().split('\n');
    EXPECT_EQ("/quiet", lines.at(0));
    EXPECT_EQ("/norestart", lines.at(1));
    EXPECT_EQ(sha256_hex(bytes).toUtf8(), lines.at(2));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(wait_for_installer());
    // The whole of standard error is compared, so one extra line of output also fails the test.
    EXPECT_EQ("[INFO][updates] installer exited with code 3\n", testing::internal::GetCapturedStderr());
    EXPECT_FALSE(wait_for_installer()) << "nothing left to wait for";
}

// The hook runs after the check and before the start. Renaming another file over the path changes
// what the name leads to, while a descriptor opened earlier keeps the old file. Digest and exit
// code (3, not 9) both tell which one ran.
TEST_F(UpdateInstallTest, ReplacedBetweenCheckAndStartTheVerifiedBytesRun) {
    const QByteArray bytes = script("original");
    reach_ready(bytes);
    service.set_before_start_for_tests([&](const QString& path) {
        const QString other = path + ".new";
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script("impostor", "exit 9"));
        f.close();
        // The replacement is made executable, so that a start by path would really run it and show
        // up in the log.
        QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner);
        // std::rename replaces an existing file in one step; QFile::rename refuses when the target
        // exists.
        ASSERT_EQ(0, std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()));
    });
    ASSERT_TRUE(service.install_and_restart());
    ASSERT_TRUE(logged());
    EXPECT_EQ(sha256_hex(bytes).toUtf8(), log().split('\n').at(2));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(wait_for_installer());
    EXPECT_EQ("[INFO][updates] installer exited with code 3\n", testing::internal::GetCapturedStderr());
}

// Each edit must end in Error, with the file deleted and nothing run. The three rows change the
// size, only the bytes, and only the kind of file.
TEST_F(UpdateInstallTest, EditedAfterReadyIsDeletedAndNeverRun) {
    struct Case {
        const char* what;
        void (*edit)(const QString& path);
    };
    const Case cases[] = {
        {"appended",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write("echo more\n");
         }},
        {"same size, other bytes",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // Overwrites the third byte, turning "#!/bin/sh" into "#!Xbin/sh". The size stays the
             // same, so only the digest can reveal it.
             f.seek(2);
             f.write("X");
         }},
        {"a link in its place",
         [](const QString& path) {
             const QString moved = path + ".real";
             // The link leads to the very bytes that were verified, so size and digest would
             // match; the link itself must be refused.
             ASSERT_TRUE(QFile::rename(path, moved));
             ASSERT_TRUE(QFile::link(moved, path));
         }},
    };
    for (const Case& c : cases) {
        // Takes the service out of the Error of the previous row before the next check.
        service.cancel();
        reach_ready(script(c.what));
        const QString path = service.downloaded_file();
        c.edit(path);
        EXPECT_FALSE(service.install_and_restart()) << c.what;
        EXPECT_EQ(UpdateService::Error, service.state()) << c.what;
        EXPECT_EQ("Could not verify the update's authenticity, the file was deleted. Download the "
                  "update again.",
                  service.error_text());
        // exists() follows links, so a link still standing in front of the moved file would be
        // found here.
        EXPECT_FALSE(QFileInfo::exists(path)) << c.what;
        EXPECT_TRUE(service.downloaded_file().isEmpty());
        // Gives a script started by mistake time to write its log.
        QTest::qWait(100);
        EXPECT_TRUE(log().isEmpty()) << c.what << " ran";
        // Only the link row leaves this file; in the others the call finds nothing and does no
        // harm.
        QFile::remove(path + ".real");
    }
}

// The hook stands in for the system's prompt. A refusal is no error and leaves Ready with no text;
// a failed start gives Error with its code, here 13, but keeps the file.
TEST_F(UpdateInstallTest, DeclinedStaysReadyAndCanStartAgain) {
    reach_ready(script("original"));
    int asked = 0;
    ElevatedStart::set_start_for_tests([&](int, const QString&, const QStringList&) {
        ++asked;
        StartOutcome declined;
        declined.declined = true;
        return declined;
    });
    EXPECT_FALSE(service.install_and_restart());
    EXPECT_EQ(1, asked);
    EXPECT_EQ(UpdateService::Ready, service.state());
    EXPECT_TRUE(service.error_text().isEmpty());

    ElevatedStart::set_start_for_tests([&](int, const QString&, const QStringList&) {
        StartOutcome failed;
        failed.error = 13;
        return failed;
    });
    EXPECT_FALSE(service.install_and_restart());
    EXPECT_EQ(UpdateService::Error, service.state());
    EXPECT_EQ("Could not launch the installer (error code 13). The downloaded file has been kept — "
              "try again.",
              service.error_text());
    EXPECT_TRUE(QFileInfo::exists(service.downloaded_file()));

    service.cancel();
    // An empty hook brings back the real start for the last part.
    ElevatedStart::set_start_for_tests({});
    reach_ready(script("original"));
    EXPECT_TRUE(service.install_and_restart());
    ASSERT_TRUE(logged());
}

// The script sleeps 30 seconds against a wait of 200 ms, so the wait is sure to run out first.
TEST_F(UpdateInstallTest, AWaitThatRunsOutLeavesTheInstallerRunning) {
    reach_ready(script("original", "sleep 30"));
    ASSERT_TRUE(service.install_and_restart());
    const pid_t pid = installer_pid_for_tests();
    ASSERT_GT(pid, 0);
    set_installer_wait_ms_for_tests(200);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(wait_for_installer());
    EXPECT_EQ("[WARN][updates] installer still running (wait 0); not restarting\n",
              testing::internal::GetCapturedStderr());
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(0, ::kill(pid, 0)) << "the installer was left running";
    ::kill(pid, SIGKILL);
    int status = 0;
    // Gets the pid back only because wait_for_installer had not collected the child already.
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
}

// The limit is on the application's closing, not on the script: this one exits at once with 0, yet
// after 50 ms with the program still open the service reports an error. The child can still be
// waited for afterwards.
TEST_F(UpdateInstallTest, InstallLimitEndsInError) {
    UpdateLimits limits;
    limits.install_limit_ms = 50;
    service.set_limits(limits);
    reach_ready(script("original", "exit 0"));
    ASSERT_TRUE(service.install_and_restart());
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.state() == UpdateService::Error; }, 5000));
    EXPECT_TRUE(service.error_text().startsWith("Installation did not finish with the application closing"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(wait_for_installer());
    testing::internal::GetCapturedStderr();
}

// Covers a plain file, a hidden one, a folder with content, and links to a file and to a folder
// outside.
TEST(UpdateDownloads, StaleDownloadsGoHiddenOnesAndFoldersStay) {
    TempHome home;
    const QString dir = download_dir();
    ASSERT_TRUE(QDir().mkpath(dir + "/sub"));
    QTemporaryDir outside;
    const QString target = outside.path() + "/precious";
    for (const QString& name : {dir + "/old.deb", dir + "/.keep", dir + "/sub/inner", target}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::link(target, dir + "/link"));
    // A link to a folder goes like any other link. Taken for a folder it would stay, and followed
    // it would cost the files outside.
    ASSERT_TRUE(QFile::link(outside.path(), dir + "/dirlink"));
    remove_stale_downloads();
    EXPECT_EQ((QStringList{".keep", "sub"}), entries_of(dir));
    EXPECT_TRUE(QFileInfo::exists(dir + "/sub/inner"));
    EXPECT_TRUE(QFileInfo::exists(target)) << "a link's target stays";
}
