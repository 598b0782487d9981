/*
 * Covers separate helpers used around program start: reading the self-test option and deriving its
 * log path, removing the line index cache, and restarting the program. The cache tests redirect
 * the home and data folders through the environment. The restart test changes state kept for the
 * whole process and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

#include "FrameTestSupport.h"
#include "TempSettings.h"
#include "app/frame/LineIndexCache.h"
#include "app/frame/Restart.h"
#include "app/frame/SelfTestSetup.h"

namespace {

TEST(SelfTestArguments, OptionAndReportPath) {
    struct Case {
        QStringList args;
        bool requested;
        const char* report;
    };
    // The first matching option decides, so a later "--self-test x" is ignored. The form without
    // "=" takes the next argument as it stands, even "--self-test=x". Case matters, and longer
    // words such as "--self-testing" do not match.
    const Case cases[] = {
        {{"qel"}, false, ""},
        {{"qel", "a.txt"}, false, ""},
        {{"--self-test"}, false, ""},  // the program name is not an argument
        {{"qel", "--self-test"}, true, ""},
        {{"qel", "--self-test", "r.json"}, true, "r.json"},
        {{"qel", "--self-test=/t/r.json", "--self-test", "x"}, true, "/t/r.json"},
        {{"qel", "--self-test="}, true, ""},
        {{"qel", "--self-test=x", "y"}, true, "x"},
        {{"qel", "a.txt", "--self-test", "--self-test=x"}, true, "--self-test=x"},
        {{"qel", "--self-testing"}, false, ""},
        {{"qel", "--Self-Test", "r.json"}, false, ""},
        {{"qel", "--SELF-TEST=r.json"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(c.requested, qel_app::self_test::requested(c.args));
        EXPECT_EQ(QString(c.report), qel_app::self_test::report_path_arg(c.args));
    }
}

TEST(SelfTestArguments, LogBesideTheReport) {
    // Only the last extension is replaced, so run.1.json gives run.1.log, and a bare name gets
    // "./" in front. "/t/r.LOG" needs no second extension, because "/t/r.log" is a different path
    // when case counts.
    const std::pair<const char*, const char*> cases[] = {
        {"/t/run.1.json", "/t/run.1.log"},
        {"r", "./r.log"},
        {"r.json", "./r.log"},
        {"out/r.json", "out/r.log"},
        // Its extension replaced would be the report itself.
        {"r.log", "r.log.log"},
        {"/t/r.log", "/t/r.log.log"},
        {"/t/r.LOG", "/t/r.log"},
    };
    for (const auto& [report, log] : cases)
        EXPECT_EQ(QString(log), qel_app::self_test::log_path(report)) << report;
}

class LineIndexCacheTest : public ::testing::Test {
  protected:
    // Declared first because both variables below are built from its path.
    QTemporaryDir data_;
    qel_test::ScopedEnv home_{"HOME", data_.path().toUtf8()};  // test mode keeps data under it
    qel_test::ScopedEnv env_{"XDG_DATA_HOME", data_.path().toUtf8()};
    QString cache() const {
        return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
               "/line-index-cache";
    }
};

TEST_F(LineIndexCacheTest, FolderGoesWithEverythingInIt) {
    ASSERT_TRUE(QDir().mkpath(cache() + "/sub"));
    QFile(cache() + "/sub/blob").open(QIODevice::WriteOnly);
    qel_app::remove_line_index_cache();
    EXPECT_FALSE(QFileInfo::exists(cache()));
    qel_app::remove_line_index_cache();  // already gone: silent
}

TEST_F(LineIndexCacheTest, LinkIsRemovedNotFollowed) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile(elsewhere.path() + "/keep").open(QIODevice::WriteOnly));
    // Creates only the parent folder, since the link itself has to take the place of the cache
    // folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache()).path()));
    ASSERT_TRUE(QFile::link(elsewhere.path(), cache()));
    qel_app::remove_line_index_cache();
    // Asks for the link itself, because exists() would follow it to its target. The file behind it
    // must survive.
    EXPECT_FALSE(QFileInfo(cache()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.path() + "/keep"));
}

TEST(Restart, StartsTheProgramOnceWithoutArguments) {
    EXPECT_FALSE(qel_app::restart_requested());
    qel_app::request_restart();
    EXPECT_TRUE(qel_app::restart_requested());

    QTemporaryDir dir;
    const QString script = dir.path() + "/program";
    const QString record = dir.path() + "/started";
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes its argument count to a side file and then renames it, so the record
    // appears only when complete and the wait below cannot catch it half written.
    file.write(QStringLiteral("#!/bin/sh\necho \"$#\" >> '%1.part' && mv '%1.part' '%1'\n")
                   .arg(record)
                   .toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    qel_app::set_restart_program(script);
    EXPECT_TRUE(qel_app::restart_application());
    // The restarted program runs on its own, so its result has to be awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(record); }, 10000));
    QFile started(record);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    EXPECT_EQ("0\n", started.readAll());

    qel_app::set_restart_program(dir.path() + "/missing");
    EXPECT_FALSE(qel_app::restart_application());
    // Program path and request outlive this test within the process, so both are reset for the
    // tests that follow.
    qel_app::set_restart_program({});
    qel_app::clear_restart_request();
}

}  // namespace
